// The trading sessions' tools through their registered wrappers: the start's refusals in
// order and the window it picks, the wake's caller, and a runtime without a runner.
#include "runtime/session_runner/tools.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "runtime/session_runner/module.hpp"
#include "support/io_loop.hpp"

namespace corvane::runtime::session_runner {
namespace {

namespace asio = boost::asio;
namespace json = core::json;
using host::ToolErrorCode;

// New York is five hours behind UTC in December.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr core::Timestamp kWed10 = core::Timestamp(1'797'433'200 * kSecond);  // Wed 16 Dec 2026 10:00
// Hours and minutes are New York clock times, `days` after Wednesday, worked out as an offset from
// kWed10 with no zone lookup. at_ny(18, 0, -1) is -24 + 18 - 10 = -16 hours, so Tue 18:00. This
// holds only while New York keeps the same offset from UTC, as it does on the December dates used
// here.
constexpr core::Timestamp at_ny(std::int64_t hours, std::int64_t minutes, std::int64_t days = 0) {
  return core::Timestamp(kWed10.ns + ((days * 24 + hours - 10) * 3600 + minutes * 60) * kSecond);
}

// Stands in for the runner behind the tools. A test sets the answers before a call and reads the
// recordings after it. Each test keeps its own shared pointer to the object it registers, so later
// changes to it reach the registered tools.
struct FakeControl : SessionControl {
  async::AsyncMutex pass;
  protocol::SessionRunnerSetting setting;
  core::Timestamp clock = kWed10;
  std::optional<Day> day;
  std::expected<void, std::string> start_answer;
  // Counts calls of now(), so a test can tell that a refusal came before the time was looked at.
  int clock_reads = 0;
  std::vector<DayWindow> started;
  // Stays false when start is never reached, so it is only worth checking once `started` has an
  // entry.
  bool held_at_start = false;
  // One entry for each wake, in call order. An empty entry means the tool passed no calling
  // session.
  std::vector<std::optional<std::string>> wake_callers;
  std::expected<protocol::WakeAtOutput, host::ToolErrorInfo> wake_answer = protocol::WakeAtOutput{};

  asio::awaitable<async::AsyncMutex::Guard> lock_pass() override { co_return co_await pass.lock(); }
  protocol::SessionRunnerSetting read_setting() override { return setting; }
  core::Timestamp now() override {
    ++clock_reads;
    return clock;
  }
  std::optional<Day> current_day() const override { return day; }
  // The window is recorded before the answer is given, so a start that the runner refuses also
  // leaves an entry in `started`.
  asio::awaitable<std::expected<void, std::string>> start(DayWindow window, core::Timestamp,
                                                          protocol::SessionRunnerSetting) override {
    started.push_back(window);
    // A pass waiting meanwhile must not get in: the lock is still held.
    held_at_start = !pass.try_lock().has_value();
    co_return start_answer;
  }
  std::expected<protocol::WakeAtOutput, host::ToolErrorInfo> wake_at(std::optional<std::string> caller,
                                                                     core::Timestamp, std::string_view) override {
    wake_callers.push_back(std::move(caller));
    return wake_answer;
  }
  asio::awaitable<protocol::TradingSessionStatus> status() override {
    protocol::TradingSessionStatus out;
    out.setting = setting;
    out.instructions_path = "/home/u/instructions.md";
    co_return out;
  }
};

class SessionTools : public ::testing::Test {
 protected:
  // The registry is emptied first because the table test calls this once per case, and the same
  // three tool names would otherwise be registered again on top of the old ones, still bound to
  // the previous case's control.
  void make(std::shared_ptr<SessionControl> control) {
    registry_ = {};
    ASSERT_TRUE(register_session_runner_tools(registry_, std::move(control)).has_value());
  }
  // Runs one tool to its end on the fixture's io_context and returns its result, so `ctx` outlives
  // the coroutine that uses it. The input must be valid JSON, since the parse result is
  // dereferenced unchecked. Calls count as the user's unless a test gives another origin.
  host::ToolResult<host::ToolReply> call(std::string_view name, std::string_view input,
                                         core::Origin origin = core::Origin::user()) {
    host::ToolContext ctx;
    ctx.origin = std::move(origin);
    auto tool = registry_.get(name);
    EXPECT_TRUE(tool) << name;
    return corvane::testing::run_task(io_, tool->run(*json::parse(input), ctx));
  }
  // Joins the code's text and the message with a space, so one comparison checks both. A success
  // gives "ok", which makes an unexpected success readable in the failure output.
  static std::string error_of(const host::ToolResult<host::ToolReply>& r) {
    return r ? "ok" : std::string(host::tool_error_code_text(r.error().code)) + " " + r.error().message;
  }

  asio::io_context io_;
  host::ToolRegistry registry_;
};

TEST_F(SessionTools, RegisteredInOrderWithoutSummaries) {
  auto control = std::make_shared<FakeControl>();
  make(control);
  EXPECT_EQ(registry_.registration_order(),
            (std::vector<std::string>{"agent.trading_session", "agent.start_trading_session", "agent.wake_at"}));
  // An empty object and an empty array both count as no arguments.
  for (std::string_view input : {"{}", "[]"}) {
    auto got = call("agent.trading_session", input);
    ASSERT_TRUE(got) << error_of(got);
    EXPECT_FALSE(got->summary);
    const auto& out = got->output.value();
    for (const char* key : {"setting", "instructionsPath", "missing"}) EXPECT_TRUE(out.find(key)) << key;
  }
}

TEST_F(SessionTools, TheStartRefusesInOrder) {
  // Serves two purposes: the day the runner already holds in the last three cases, and the window
  // that every successful start must pick, including the case where no day is held.
  Day running;
  running.date = core::CalendarDate{date::year{2026} / 12 / 16};
  running.opens_at = at_ny(18, 0, -1);  // the trade date's window opened Tue 18:00
  running.closes_at = at_ny(17, 0);
  struct Case {
    std::string what;
    bool enabled = true;
    core::Timestamp now = kWed10;
    // Empty means that the runner holds no day at all, which is a different case from a day that
    // is done.
    std::optional<protocol::TradingPhase> day;
    std::string refused;  // empty: started
  };
  const std::string closed =
      "invalid_input The market is closed: a session starts while it is open, up to ten minutes before its next "
      "break";
  // The edge is the close-out, ten minutes before the 17:00 break: 16:49 still starts, while 16:50
  // is already refused. A day that is trading or closing blocks a second start, but one that is
  // done does not, so the same window can be started again.
  const std::vector<Case> cases = {
      {"off", false, kWed10, std::nullopt, "invalid_input Trading sessions are off: turn them on first"},
      {"eleven minutes before the break", true, at_ny(16, 49), std::nullopt, ""},
      {"at the close-out", true, at_ny(16, 50), std::nullopt, closed},
      {"nine minutes before the break", true, at_ny(16, 51), std::nullopt, closed},
      {"a Saturday", true, at_ny(12, 0, 3), std::nullopt, closed},
      {"Christmas Day", true, at_ny(12, 0, 9), std::nullopt, closed},
      {"the window trades", true, kWed10, protocol::TradingPhase::trading, "conflict This session is already running"},
      {"the window closes out", true, kWed10, protocol::TradingPhase::closing,
       "conflict This session is already running"},
      {"the window's day is done", true, kWed10, protocol::TradingPhase::done, ""},
  };
  for (const auto& c : cases) {
    auto control = std::make_shared<FakeControl>();
    control->setting.enabled = c.enabled;
    control->clock = c.now;
    if (c.day) {
      // The day is copied before its phase is set, so `running` stays unchanged for the window
      // checks below.
      control->day = running;
      control->day->phase = *c.day;
    }
    make(control);
    auto got = call("agent.start_trading_session", "{}");
    if (c.refused.empty()) {
      ASSERT_TRUE(got) << c.what << ": " << error_of(got);
      EXPECT_FALSE(got->summary);
      ASSERT_EQ(control->started.size(), 1u) << c.what;
      EXPECT_EQ(control->started[0].start, running.opens_at) << c.what;
      EXPECT_EQ(control->started[0].end, running.closes_at) << c.what;
      EXPECT_TRUE(control->held_at_start) << c.what;
    } else {
      EXPECT_EQ(error_of(got), c.refused) << c.what;
      EXPECT_FALSE(got.error().retryable) << c.what;
      EXPECT_TRUE(control->started.empty()) << c.what;
    }
    // With sessions off the refusal comes before the clock is read, which shows that the setting
    // is checked ahead of the market hours.
    if (!c.enabled) {
      EXPECT_EQ(control->clock_reads, 0) << "the clock read while off";
    }
    // The lock is given back however the call ended.
    EXPECT_TRUE(control->pass.try_lock().has_value()) << c.what;
  }
}

TEST_F(SessionTools, AStartTheRunnerRefusesIsUnavailable) {
  auto control = std::make_shared<FakeControl>();
  control->setting.enabled = true;
  // The runner answers with plain text. The tool passes it on under the code `unavailable` and
  // marks it retryable, unlike the refusals in the table above, which are not.
  control->start_answer = std::unexpected("Pick the account it trades");
  make(control);
  auto got = call("agent.start_trading_session", "[]");
  EXPECT_EQ(error_of(got), "unavailable Pick the account it trades");
  EXPECT_TRUE(got.error().retryable);
}

TEST_F(SessionTools, AWakeNamesItsCaller) {
  auto control = std::make_shared<FakeControl>();
  make(control);
  const std::string wake = R"({"at": "2026-12-16T10:30:00-05:00", "note": "the open"})";
  // Only the agent origin carries a session id, and that id becomes the caller. The user and an
  // external client both arrive without one.
  ASSERT_TRUE(call("agent.wake_at", wake, core::Origin::agent(core::SessionId("ses_1"), "claude-code")));
  ASSERT_TRUE(call("agent.wake_at", wake));
  ASSERT_TRUE(call("agent.wake_at", wake, core::Origin::external("client-1")));
  EXPECT_EQ(control->wake_callers,
            (std::vector<std::optional<std::string>>{"ses_1", std::nullopt, std::nullopt}));
  // The runner's refusal reaches the caller as it is.
  control->wake_answer = std::unexpected(host::ToolErrorInfo::invalid_input("Say what the wake is for in its note"));
  EXPECT_EQ(error_of(call("agent.wake_at", wake)), "invalid_input Say what the wake is for in its note");
}

TEST_F(SessionTools, WithoutARunnerEveryToolIsUnavailableOnceItsInputReads) {
  // The module of a runtime without an analyst service still registers the three.
  SessionRunnerModule module(nullptr);
  // Registers straight into the fixture's still empty registry instead of through make(), because
  // the module with its null service is what is tested here.
  ASSERT_TRUE(module.register_tools(registry_).has_value());
  EXPECT_EQ(registry_.size(), 3u);
  const std::vector<std::pair<std::string, std::string>> good = {
      {"agent.trading_session", "{}"},
      {"agent.start_trading_session", "[]"},
      {"agent.wake_at", R"({"at": "2026-12-16T10:30:00-05:00", "note": "the open"})"}};
  for (const auto& [name, input] : good) {
    auto got = call(name, input);
    EXPECT_EQ(error_of(got), "unavailable the analyst is not running in this Corvane") << name;
    EXPECT_TRUE(!got && got.error().retryable) << name;
  }
  // Input is read before the runner is looked for, so a malformed call gets invalid_input even
  // here, where a good one gets unavailable. "[1]" fails although "[]" passes, and a wake without
  // its note is refused at this stage too.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"agent.trading_session", R"({"x":1})"},
      {"agent.start_trading_session", R"({"x":1})"},
      {"agent.start_trading_session", "[1]"},
      {"agent.wake_at", R"({"x":1})"},
      {"agent.wake_at", R"({"at": "2026-12-16T10:30:00-05:00"})"}};
  for (const auto& [name, input] : bad) {
    auto got = call(name, input);
    ASSERT_FALSE(got) << name << " " << input;
    EXPECT_EQ(got.error().code, ToolErrorCode::invalid_input) << name << " " << input;
  }
}

}  // namespace
}  // namespace corvane::runtime::session_runner
