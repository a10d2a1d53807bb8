/*
 * Tests how a stored analyst conversation becomes a shared page. Small makers build single events,
 * `envelopes` numbers them, and `page_of` hands them straight to the page builder, so the rules on
 * masking, grouping and size limits run without a coroutine. The ConversationPage fixture goes the
 * longer way, through the coroutine that first asks the sources for the session and the accounts.
 * Both ways use FakeSources, whose public members a test sets before the call. Transcript reading
 * and the choice of account words are tested by direct calls.
 */
#include "runtime/share/conversation.hpp"

#include <map>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "runtime/tool_title.hpp"
#include "support/io_loop.hpp"

namespace corvane::runtime::share {
namespace {

namespace asio = boost::asio;
using agent::AgentEvent;
using agent::AgentEventEnvelope;

// A session's stored form and the broker's accounts, as a test sets them.
class FakeSources final : public ConversationSources {
 public:
  // The default is a read that succeeds but finds nothing, which the page reports as a
  // conversation that is gone. A test of a failing read puts an unexpected value here.
  std::expected<StoredConversation, std::string> stored = StoredConversation{};
  std::expected<std::vector<core::TradingAccount>, std::string> listed = std::vector<core::TradingAccount>{};
  // The transparent `std::less<>` lets `tool_title` look up a string_view without building a
  // string first. Tools left out of this map take the humanised name instead.
  std::map<std::string, std::string, std::less<>> titles{{"orders.place", "Place an order"},
                                                         {"market.get_bars", "Read bars"}};

  // The coroutine returns a copy of the member, so a test can call twice, and can change `stored`
  // between the calls to get another answer.
  asio::awaitable<std::expected<StoredConversation, std::string>> read(std::string) override { co_return stored; }
  asio::awaitable<std::expected<std::vector<core::TradingAccount>, std::string>> accounts() override {
    co_return listed;
  }
  std::string tool_title(std::string_view tool) const override {
    if (auto it = titles.find(tool); it != titles.end()) return it->second;
    // The fallback turns a name such as chart.add_study into "Add study", which the steps test
    // expects.
    return humanise_tool_name(tool);
  }
};

std::vector<AgentEventEnvelope> envelopes(std::vector<AgentEvent> events) {
  std::vector<AgentEventEnvelope> out;
  for (auto& e : events) {
    AgentEventEnvelope envelope;
    envelope.session_id = core::SessionId("S15");
    // `out` has not grown yet at this point, so the first event gets 1. A sequence of 0 is never
    // made, which matches readers that start after 0.
    envelope.seq = out.size() + 1;
    envelope.event = std::move(e);
    out.push_back(std::move(envelope));
  }
  return out;
}

// A missing title and a title of blanks are different inputs here, and the steps test uses both to
// show that they end in the same fallback.
agent::ToolCallStarted started(std::string call, std::string tool, std::optional<std::string> title) {
  agent::ToolCallStarted s;
  s.call_id = std::move(call);
  s.tool = std::move(tool);
  s.title = std::move(title);
  return s;
}
agent::ToolCallFinished finished(std::string call, std::string tool, double ms,
                                 protocol::ToolOutcome outcome = protocol::ToolOutcome::ok) {
  agent::ToolCallFinished f;
  f.call_id = std::move(call);
  f.tool = std::move(tool);
  f.duration_ms = ms;
  f.outcome = outcome;
  return f;
}
agent::AssistantMessage answer(std::string id, std::string text, std::vector<agent::ContentBlock> blocks = {}) {
  return agent::AssistantMessage{std::move(id), std::move(text), std::move(blocks)};
}
// `source` ties a block to the tool call it came from, by call id. Without it the block belongs to
// no call and is judged on its own.
agent::ContentBlock block(std::string text, std::optional<std::string> source = std::nullopt) {
  agent::ContentBlock b;
  b.text = std::move(text);
  b.source_call_id = std::move(source);
  return b;
}
agent::TurnFinished turn_end(double ms) {
  agent::TurnFinished t;
  t.duration_ms = ms;
  return t;
}

SharedConversation page_of(const std::vector<AgentEventEnvelope>& events, bool show_pnl = false) {
  FakeSources sources;
  return shared_conversation(events, {{}, show_pnl}, sources, "T");
}

// `std::get` throws when the turn is the user's, so a wrong kind of turn fails the test instead of
// being read as something else.
const SharedAnalystTurn& analyst(const SharedTurn& turn) { return std::get<SharedAnalystTurn>(turn); }

// Everything between the user's message and the end of the turn gathers into one analyst turn:
// four calls, two deltas and a message. Call c2 has a title that names an account and a size, so
// the page must show the tool's own title, "Place an order". The blank title of c3 and the missing
// one of c4 fall back in the same way.
TEST(SharedConversation, StepsCarryDurationsFailuresAndTheToolsOwnTitlesForAccounts) {
  const auto page = page_of(envelopes({
      agent::UserMessage{"How is NQ? I bought 3 contracts", {{}, {}, {}}},
      started("c1", "market.get_bars", "Reading NQ bars"),
      finished("c1", "market.get_bars", 1'234),
      started("c2", "orders.place", "Selling 2 NQ for ACC123"),
      finished("c2", "orders.place", 999.6, protocol::ToolOutcome::denied),
      started("c3", "chart.add_study", "  "),
      finished("c3", "chart.add_study", 125'000, protocol::ToolOutcome::error),
      started("c4", "market.get_quote", std::nullopt),
      finished("c4", "market.get_quote", -1, protocol::ToolOutcome::pending_approval),
      agent::AssistantDelta{"m1", "NQ is up; "},
      agent::AssistantDelta{"m1", "made 500"},
      answer("m2", "  more  ", {block("from the order", "c2"), block("from the bars", "c1"), block("plain")}),
      turn_end(2'400.4),
  }));
  ASSERT_EQ(page.turns.size(), 2u);
  // The size in "3 contracts" is masked even in the user's own words. Of the three attachments
  // only their count reaches the page.
  const auto& user = std::get<SharedUserTurn>(page.turns[0]);
  EXPECT_EQ(user.text, "How is NQ? I bought [size]");
  EXPECT_EQ(user.files, 3u);
  const auto& turn = analyst(page.turns[1]);
  // The unit is chosen before rounding: 999.6 ms is under a second, so it shows as "1000 ms" and
  // not as "1.0 s". 125,000 ms is two minutes and five seconds, with the seconds padded to two
  // digits. A negative duration shows none. Denied and error count as failures, while a call
  // waiting for approval does not.
  const std::vector<SharedWork> work{
      {"market", "Reading NQ bars", "1.2 s", false},
      {"orders", "Place an order", "1000 ms", true},
      {"chart", "Add study", "2 min 05 s", true},
      {"market", "Get quote", std::nullopt, false},
  };
  EXPECT_EQ(turn.work, work);
  // The deltas of m1 join without a separator and need no closing message. The text of m2 is
  // trimmed and follows after a blank line.
  EXPECT_EQ(turn.answer, "NQ is up; made [amount]\n\nmore");
  // The block sourced from c2, the denied order call, is left out. The one from c1 and the one
  // without a source stay, in their order.
  ASSERT_EQ(turn.blocks.size(), 2u);
  EXPECT_EQ(turn.blocks[0].text, "from the bars");
  EXPECT_EQ(turn.blocks[1].text, "plain");
  EXPECT_EQ(turn.blocks[1].title, std::nullopt);
  EXPECT_EQ(turn.worked_ms, 2'400u);
}

TEST(SharedConversation, EveryKeyIsWrittenAndTurnsAreTaggedByRole) {
  const auto page = page_of(envelopes({agent::UserMessage{"hi", {}}, answer("m", "hello")}));
  // The exact text pins the order of the keys and the rule that empty values are written. No event
  // ends this analyst turn, so it is closed by the end of the list and its workedMs is null.
  EXPECT_EQ(core::json::to_text(page),
            R"({"v":1,"title":"T","amounts":false,"turns":[{"role":"user","text":"hi","files":0},)"
            R"({"role":"analyst","work":[],"workedMs":null,"answer":"hello","blocks":[]}]})");
}

TEST(SharedConversation, KeepsTheNewest400TurnsAndTheFirst300StepsAnd40Blocks) {
  std::vector<AgentEvent> events;
  for (int i = 0; i < 450; ++i) events.push_back(agent::UserMessage{"turn " + std::to_string(i), {}});
  auto page = page_of(envelopes(std::move(events)));
  ASSERT_EQ(page.turns.size(), 400u);
  // Of turns 0 to 449 the first 50 are dropped, so the page opens with number 50.
  EXPECT_EQ(std::get<SharedUserTurn>(page.turns.front()).text, "turn 50");

  // The vector was moved from above, and clearing it brings it back to a known state before it is
  // filled again. The calls that follow never finish, yet they count as steps.
  events.clear();
  for (int i = 0; i < 350; ++i) events.push_back(started("c" + std::to_string(i), "market.get_bars", std::nullopt));
  std::vector<agent::ContentBlock> blocks;
  for (int i = 0; i < 50; ++i) blocks.push_back(block("b" + std::to_string(i)));
  events.push_back(answer("m", "done", std::move(blocks)));
  page = page_of(envelopes(std::move(events)));
  ASSERT_EQ(page.turns.size(), 1u);
  EXPECT_EQ(analyst(page.turns[0]).work.size(), 300u);
  ASSERT_EQ(analyst(page.turns[0]).blocks.size(), 40u);
  EXPECT_EQ(analyst(page.turns[0]).blocks.back().text, "b39");
}

// Blank text and no steps leave nothing to show, and the duration in the closing event does not
// keep the turn alive.
TEST(SharedConversation, ABlankTurnMakesNoTurn) {
  const auto page = page_of(envelopes({agent::AssistantDelta{"m", "  \n"}, turn_end(10), agent::UserMessage{"x", {}}}));
  ASSERT_EQ(page.turns.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<SharedUserTurn>(page.turns[0]));
}

// Blocks of about 49 kB (19,000 characters of text and 100 rows of 300): a page holds
// about 20 of them.
std::vector<agent::ContentBlock> big_blocks(int n, char fill) {
  std::vector<agent::ContentBlock> out;
  for (int i = 0; i < n; ++i) {
    auto b = block(std::string(19'000, fill));
    b.rows.assign(100, {std::string(150, fill), std::string(150, fill)});
    out.push_back(std::move(b));
  }
  return out;
}

TEST(SharedConversation, AnOversizedPageLosesOldTurnsThenTheNewestTurnsBlocks) {
  // Three analyst turns of 8 big blocks each (about 390 kB a turn): the oldest goes whole.
  std::vector<AgentEvent> events;
  // A fill of its own makes each turn recognisable by its answer. The closing event matters,
  // because answers without one between them would gather in a single turn.
  for (char fill : {'a', 'b', 'c'}) {
    events.push_back(answer(std::string(1, fill), std::string("answer ") + fill, big_blocks(8, fill)));
    events.push_back(turn_end(1));
  }
  auto page = page_of(envelopes(events));
  EXPECT_LE(measured_page_size(page), kPageBytes);
  // Three turns hold 24 blocks, more than the 20 or so that fit. Without the oldest there are 16,
  // so the remaining turns keep all their blocks.
  ASSERT_EQ(page.turns.size(), 2u);
  EXPECT_EQ(analyst(page.turns[0]).answer, "answer b");
  EXPECT_EQ(analyst(page.turns[0]).blocks.size(), 8u);
  // The measure counts the title a second time and adds 64 bytes, so it is larger than the written
  // page.
  EXPECT_EQ(measured_page_size(page), core::json::to_text(page).size() + page.title.size() + 64);

  // The newest turn alone over the limit: it stays, shedding blocks from its end, then
  // cards; its answer stays whole.
  std::vector<AgentEvent> one;
  for (int i = 0; i < 300; ++i) one.push_back(started("c" + std::to_string(i), "market.get_bars", std::string(190, 'w')));
  one.push_back(answer("m", "only", big_blocks(40, 'z')));
  page = page_of(envelopes(std::move(one)));
  ASSERT_EQ(page.turns.size(), 1u);
  const auto size = measured_page_size(page);
  EXPECT_LE(size, kPageBytes);
  // A block is about 49 kB, so more than 50,000 free bytes would mean that a block was dropped
  // without need.
  EXPECT_GT(size, kPageBytes - 50'000);
  EXPECT_EQ(analyst(page.turns[0]).answer, "only");
  EXPECT_EQ(analyst(page.turns[0]).work.size(), 300u);
  EXPECT_LT(analyst(page.turns[0]).blocks.size(), 40u);
}

TEST(ReadTranscript, ReadsPagesOf1000UntilAShortOne) {
  std::vector<std::pair<std::int64_t, std::uint32_t>> reads;
  const auto read = [&](std::uint64_t total) {
    reads.clear();
    return read_transcript([&](std::int64_t after, std::uint32_t limit) {
      reads.emplace_back(after, limit);
      std::vector<AgentEventEnvelope> page;
      // This stands in for the store: `after` is exclusive, so a read after 1,000 starts at 1,001,
      // and a page ends at `limit` or at the last event.
      for (auto seq = static_cast<std::uint64_t>(after) + 1; seq <= total && page.size() < limit; ++seq) {
        AgentEventEnvelope e;
        e.seq = seq;
        page.push_back(e);
      }
      return store::StoreResult<std::vector<AgentEventEnvelope>>(std::move(page));
    });
  };
  auto events = read(1'000);
  ASSERT_TRUE(events.has_value());
  EXPECT_EQ(events->size(), 1'000u);
  // A full page cannot tell that it was the last, so exactly 1,000 events cost a second, empty
  // read. With 999 the first page is already short and reading stops.
  EXPECT_EQ(reads, (std::vector<std::pair<std::int64_t, std::uint32_t>>{{0, 1'000}, {1'000, 1'000}}));
  events = read(999);
  EXPECT_EQ(events->size(), 999u);
  EXPECT_EQ(reads.size(), 1u);
}

TEST(ShareAccountWords, TakesIdsTheirNumbersAndNamesOfThreeOrMore) {
  std::vector<core::TradingAccount> accounts(3);
  accounts[0].id = core::AccountId("live:ACC123");
  accounts[0].display_name = " Pat Trader ";
  accounts[1].id = core::AccountId("AB");
  accounts[1].display_name = "Pa";
  accounts[2].id = core::AccountId("ACC123");
  // ACC123 comes from two accounts but is listed once, and the name loses its blanks. "AB" and
  // "Pa" have two characters and are left out, as they would match inside ordinary words.
  EXPECT_EQ(share_account_words(accounts), (std::vector<std::string>{"ACC123", "Pat Trader", "live:ACC123"}));
}

// Runs the whole coroutine to its end on an io_context of its own. The test keeps a shared pointer
// to the sources, so it can change their answers between two calls of `page`.
class ConversationPage : public ::testing::Test {
 protected:
  std::expected<SharedConversation, host::ToolErrorInfo> page(bool show_pnl = false) {
    return testing::run_task(io_, conversation_page(sources_, "  S15 ", show_pnl));
  }
  asio::io_context io_;
  std::shared_ptr<FakeSources> sources_ = std::make_shared<FakeSources>();
};

TEST_F(ConversationPage, AnUnknownSessionIsGoneAndAnUnreadableOneMayComeBack) {
  // Nothing has been set, so the read succeeds with neither a record nor events. That is final,
  // unlike the failed read below, which is marked retryable.
  auto got = page();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error(), host::ToolErrorInfo(host::ToolErrorCode::not_found, "That conversation is gone."));

  sources_->stored = std::unexpected(std::string("database is locked"));
  got = page();
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().code, host::ToolErrorCode::unavailable);
  EXPECT_TRUE(got.error().retryable);
}

TEST_F(ConversationPage, TitlesAndAccountWordsComeFromTheSessionAndTheBroker) {
  std::vector<core::TradingAccount> accounts(1);
  accounts[0].id = core::AccountId("live:ACC123");
  accounts[0].display_name = "Pat Trader";
  sources_->listed = accounts;
  sources_->stored = StoredConversation{"ACC123 review, P&L: $300", envelopes({agent::UserMessage{"Pat Trader?", {}}})};
  auto got = page();
  ASSERT_TRUE(got.has_value()) << got.error().message;
  EXPECT_EQ(got->title, "[account] review, P&L: [amount]");
  EXPECT_FALSE(got->amounts);
  EXPECT_EQ(std::get<SharedUserTurn>(got->turns[0]).text, "[account]?");
  // Showing amounts lifts the masking of "$300" only. The account stays masked either way.
  got = page(true);
  EXPECT_EQ(got->title, "[account] review, P&L: $300");
  EXPECT_TRUE(got->amounts);

  // No record, events only; accounts that cannot be read leave no words.
  sources_->listed = std::unexpected(std::string("no broker"));
  sources_->stored = StoredConversation{std::nullopt, envelopes({agent::UserMessage{"ACC123", {}}})};
  got = page();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->title, "Analyst conversation");

  // A record without events is a page without turns.
  sources_->stored = StoredConversation{"  ", {}};
  // A title of blanks falls back just as a missing one does. The record alone is enough to keep
  // this from being reported as gone.
  got = page();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->title, "Analyst conversation");
  EXPECT_TRUE(got->turns.empty());
}

}  // namespace
}  // namespace corvane::runtime::share
