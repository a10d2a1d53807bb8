// A Codex thread's notifications turned into its session's events, on a fake clock:
// activity, deltas, messages, reasoning with its duration, errors, turn ends and the
// token usage of a turn.
#include "agent/codex/codex_threads.hpp"

#include <array>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace corvane::agent {
namespace {

namespace json = core::json;
namespace pe = provider_event;

// Each test starts with thread t1 already registered for session ses_1. Notices go in through
// notice(), and the events they cause are read from the other end of the channel.
class CodexThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto [tx, rx] = async::make_mpsc<SessionEventMessage>();
    source.emplace(std::move(rx));
    threads.add("t1", "ses_1", std::move(tx));
  }
  // One notification of thread t1: `params` without the thread id.
  void notice(std::string_view method, std::string_view params) {
    // The thread id is put in here, so the params have to be an object, and a threadId given by a
    // test would be overwritten.
    auto v = *json::parse(params);
    v["threadId"] = "t1";
    threads.on_notice(method, v);
  }
  // Takes everything queued so far without waiting, so it relies on on_notice having sent its
  // events before it returns. Each call empties the queue, and the next one sees only newer
  // events.
  std::vector<ProviderEvent> events() {
    std::vector<ProviderEvent> out;
    while (auto e = source->try_recv()) {
      EXPECT_EQ(e->session_id, "ses_1");
      out.push_back(std::move(e->event));
    }
    return out;
  }
  // Expects the completion to be the only event queued, so a test has to drain earlier events
  // first. Token usage updates send none and may come before it.
  pe::TurnFinished finished(std::string_view params) {
    notice("turn/completed", params);
    auto got = events();
    EXPECT_EQ(got.size(), 1u);
    return got.empty() ? pe::TurnFinished{} : std::get<pe::TurnFinished>(got[0]);
  }

  // Has to be declared before threads, whose initializer takes it: members are initialized in the
  // order of their declaration.
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  CodexThreads threads{clock};
  // Empty until SetUp creates the channel, because the receiver comes into being together with its
  // sender.
  std::optional<EventSource> source;
};

// A failed ASSERT leaves only this helper, not the calling test. Just the four counts listed are
// compared.
void expect_usage(const std::optional<TokenUsage>& got, const std::optional<TokenUsage>& want) {
  ASSERT_EQ(got.has_value(), want.has_value());
  if (!got) return;
  EXPECT_EQ((std::array{got->input, got->output, got->cache_read, got->reasoning}),
            (std::array{want->input, want->output, want->cache_read, want->reasoning}));
}

// Ten notices give six events. A command execution, an item that is a bare string, a completed
// tool call and thread/started give none.
TEST_F(CodexThreadsTest, ItemsGiveActivityMessagesAndDeltas) {
  notice("item/started", R"({"item":{"type":"agentMessage","id":"m1"}})");
  notice("item/started", R"({"item":{"type":"mcpToolCall"}})");
  notice("item/started", R"({"item":{"type":"commandExecution"}})");
  notice("item/started", R"({"item":"agentMessage"})");
  notice("item/agentMessage/delta", R"({"itemId":"m1","delta":"Hel"})");
  notice("item/agentMessage/delta", R"({"itemId":"m1","delta":"lo"})");
  // A delta without an item id and with a number as its text is not dropped: both parts become
  // empty strings.
  notice("item/agentMessage/delta", R"({"delta":5})");
  notice("item/completed", R"({"item":{"type":"agentMessage","id":"m1","text":"Hello"}})");
  notice("item/completed", R"({"item":{"type":"mcpToolCall","id":"c1"}})");
  notice("thread/started", "{}");
  auto got = events();
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(std::get<pe::Activity>(got[0]).state, AgentActivity::writing);
  EXPECT_EQ(std::get<pe::Activity>(got[1]).state, AgentActivity::running_tool);
  EXPECT_EQ(std::get<pe::Delta>(got[2]), (pe::Delta{"m1", "Hel"}));
  EXPECT_EQ(std::get<pe::Delta>(got[3]), (pe::Delta{"m1", "lo"}));
  EXPECT_EQ(std::get<pe::Delta>(got[4]), (pe::Delta{"", ""}));
  EXPECT_EQ(std::get<pe::Message>(got[5]), (pe::Message{"m1", "Hello"}));
}

// These calls go around notice(), which would replace the thread id with t1. An unknown id, an id
// that is no string and params that are no object are all ignored.
TEST_F(CodexThreadsTest, NoticesOfOtherThreadsOrWithoutOneAreIgnored) {
  threads.on_notice("item/started", *json::parse(R"({"threadId":"t2","item":{"type":"agentMessage"}})"));
  threads.on_notice("item/started", *json::parse(R"({"threadId":1,"item":{"type":"agentMessage"}})"));
  threads.on_notice("item/started", *json::parse(R"(["t1"])"));
  // Once removed, the thread's own notices are ignored like those of a stranger.
  threads.remove("t1");
  notice("item/started", R"({"item":{"type":"agentMessage"}})");
  EXPECT_TRUE(events().empty());
}

// Six notices give four events: r3 has only blank summary parts and r4 has no summary, so neither
// completion sends any reasoning. The 7 among r1's parts is skipped and the others are joined by a
// newline. r2 was never started, so it has text but no duration.
TEST_F(CodexThreadsTest, ReasoningSummariesCarryTheirDuration) {
  notice("item/started", R"({"item":{"type":"reasoning","id":"r1"}})");
  // The fake clock moves only here, which makes the duration exact: 1500500 microseconds are
  // 1500.5 milliseconds.
  clock->advance(std::chrono::microseconds(1500500));
  notice("item/completed", R"({"item":{"type":"reasoning","id":"r1","summary":["First.",7,"Second."]}})");
  notice("item/completed", R"({"item":{"type":"reasoning","id":"r2","summary":["Unstarted"]}})");
  notice("item/started", R"({"item":{"type":"reasoning","id":"r3"}})");
  notice("item/completed", R"({"item":{"type":"reasoning","id":"r3","summary":[" ",""]}})");
  notice("item/completed", R"({"item":{"type":"reasoning","id":"r4"}})");
  auto got = events();
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(std::get<pe::Activity>(got[0]).state, AgentActivity::thinking);
  EXPECT_EQ(std::get<pe::Reasoning>(got[1]), (pe::Reasoning{1500.5, "First.\nSecond."}));
  EXPECT_EQ(std::get<pe::Reasoning>(got[2]), (pe::Reasoning{std::nullopt, "Unstarted"}));
  EXPECT_EQ(std::get<pe::Activity>(got[3]).state, AgentActivity::thinking);
}

// Only the boolean true holds an error back; the string "true" does not. An error without a
// message gets the fixed text.
TEST_F(CodexThreadsTest, ErrorsUnlessCodexRetries) {
  const struct {
    const char* params;
    std::optional<std::string> error;
  } cases[] = {
      {R"({"willRetry":true,"error":{"message":"slow"}})", std::nullopt},
      {R"({"willRetry":false,"error":{"message":"quota"}})", "quota"},
      {R"({"willRetry":"true"})", "Codex reported an error"},
      {"{}", "Codex reported an error"},
  };
  for (const auto& c : cases) {
    notice("error", c.params);
    auto got = events();
    if (!c.error) {
      EXPECT_TRUE(got.empty()) << c.params;
      // Nothing was sent, so got[0] below must not be reached.
      continue;
    }
    ASSERT_EQ(got.size(), 1u) << c.params;
    EXPECT_EQ(std::get<pe::Error>(got[0]).message, *c.error) << c.params;
  }
}

// Only "interrupted" and "failed" change the outcome here; a missing status, or even "inProgress",
// ends the turn as completed.
TEST_F(CodexThreadsTest, ATurnEndsByItsStatus) {
  const struct {
    const char* params;
    TurnEnd outcome;
    std::optional<std::string> error;
  } cases[] = {
      {"{}", TurnEnd::completed, std::nullopt},
      {R"({"turn":{"status":"interrupted"}})", TurnEnd::interrupted, std::nullopt},
      {R"({"turn":{"status":"failed","error":{"message":"model gone"}}})", TurnEnd::failed, "model gone"},
      {R"({"turn":{"status":"inProgress"}})", TurnEnd::completed, std::nullopt},
  };
  for (const auto& c : cases) {
    // Set again for every case, because each completion clears the thread's current turn, as the
    // last check of the loop shows.
    threads.set_turn("t1", "turn_1");
    auto f = finished(c.params);
    EXPECT_EQ(f.outcome, c.outcome) << c.params;
    EXPECT_EQ(f.error, c.error) << c.params;
    EXPECT_FALSE(f.usage) << c.params;
    EXPECT_EQ(threads.turn("t1"), std::nullopt) << c.params;
  }
}

// The base is the thread's total before the turn, total minus last at the turn's first update. The
// turn's usage is the latest total minus that base: 180 - 60 = 120 input, 30 - 0 = 30 output, 90 -
// 50 = 40 cached and 5 - 0 = 5 reasoning.
TEST_F(CodexThreadsTest, ATurnsUsageIsItsShareOfTheThreadsTotals) {
  auto update = [&](std::string_view turn, std::string_view total, std::string_view last) {
    notice("thread/tokenUsage/updated",
           fmt::format(R"({{"turnId":"{}","tokenUsage":{{"total":{},"last":{}}}}})", turn, total, last));
  };
  // Has to be constexpr, since fmt checks format strings at compile time. The doubled braces print
  // as single ones.
  constexpr auto counts = R"({{"inputTokens":{},"outputTokens":{},"cachedInputTokens":{},"reasoningOutputTokens":{}}})";
  update("u1", fmt::format(counts, 100, 10, 50, 5), fmt::format(counts, 40, 10, 0, 5));  // base (60, 0, 50, 0)
  update("u1", fmt::format(counts, 180, 30, 90, 5), fmt::format(counts, 80, 20, 40, 0));
  expect_usage(finished(R"({"turn":{"id":"u1"}})").usage, TokenUsage{120, 30, 40, 5});

  // Last above total floors the base at 0; counters that are no count read 0.
  update("u2", R"({"inputTokens":10,"outputTokens":-1,"cachedInputTokens":2.5,"reasoningOutputTokens":"3"})",
         R"({"inputTokens":20})");
  // The input base would be 10 - 20 = -10; floored at 0 it leaves 10, not 20.
  expect_usage(finished(R"({"turn":{"id":"u2"}})").usage, TokenUsage{10, 0, 0, 0});

  // A completion of another turn, or of none, carries no usage; the next turn starts afresh.
  update("u3", fmt::format(counts, 50, 5, 0, 0), fmt::format(counts, 10, 5, 0, 0));
  EXPECT_FALSE(finished(R"({"turn":{"id":"other"}})").usage);
  update("u4", fmt::format(counts, 70, 9, 0, 0), fmt::format(counts, 20, 4, 0, 0));
  EXPECT_FALSE(finished("{}").usage);
  // The id matches this time, but the completion without an id has already discarded what was
  // counted for u4.
  EXPECT_FALSE(finished(R"({"turn":{"id":"u4"}})").usage);
  // An update missing a part changes nothing.
  notice("thread/tokenUsage/updated", R"({"turnId":"u5","tokenUsage":{"total":{"inputTokens":5}}})");
  // Without last no base can be worked out, so the turn has no usage even though a total was
  // given.
  EXPECT_FALSE(finished(R"({"turn":{"id":"u5"}})").usage);
}

// Each session is told through its own channel, and the threads are forgotten afterwards, which is
// why the second stop_all sends nothing.
TEST_F(CodexThreadsTest, StoppingTellsEachSessionOnce) {
  auto [tx, rx] = async::make_mpsc<SessionEventMessage>();
  threads.add("t2", "ses_2", std::move(tx));
  threads.stop_all("Codex stopped");
  auto got = events();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<pe::Stopped>(got[0]).message, "Codex stopped");
  auto other = rx.try_recv();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->session_id, "ses_2");
  // A second event here would mean that ses_2 was told twice.
  EXPECT_FALSE(rx.try_recv());
  EXPECT_FALSE(threads.contains("t1"));
  threads.stop_all("Codex stopped");
  EXPECT_TRUE(events().empty());
}

}  // namespace
}  // namespace corvane::agent
