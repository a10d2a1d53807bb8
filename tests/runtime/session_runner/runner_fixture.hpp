#pragma once
// A trading session runner over a throw-away settings table, a fake clock, a scripted
// analyst and a real invoker whose tools answer from a script; and a way to run the
// runner's coroutines to their end while the fake clock moves in 250 ms steps (the
// close-out waits on it).
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "async/clock.hpp"
#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "host/tool.hpp"
#include "runtime/session_runner/runner.hpp"
#include "runtime/settings_fixture.hpp"
#include "support/io_loop.hpp"
#include "support/quiet_observer.hpp"

namespace corvane::runtime::session_runner::testing {

namespace asio = boost::asio;
namespace json = core::json;
using SendAnswer = std::expected<protocol::AgentSendOutput, std::string>;

inline constexpr std::string_view kSession = "ses_day";

// The analyst as the runner sees it, answering from a script and keeping every call.
class ScriptedAnalyst final : public Analyst {
 public:
  struct Sent {
    std::string session;
    std::string text;
    std::optional<protocol::Delivery> delivery;
  };

  bool answering = false;
  std::expected<std::string, std::string> start_answer = std::string(kSession);
  std::deque<SendAnswer> send_answers;  // none left: a turn starts
  bool queue_held = false;
  std::expected<void, std::string> release_answer;
  std::vector<protocol::AgentProviderInfo> provider_list{
      {.id = "claude-code", .name = "Claude Code", .enabled = true, .status = core::HealthStatus::ok}};

  std::vector<protocol::AgentStartSessionInput> starts;
  std::vector<Sent> sent;
  std::vector<std::string> full_access;  // sessions set to full access, in order
  std::vector<std::string> removed;      // queued ids taken out
  int interrupts = 0;
  int releases = 0;
  std::vector<host::Card> cards;
  std::function<void()> while_interrupting;  // runs while a pass waits on the stop of a turn

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& s : sent) out.push_back(s.text);
    return out;
  }

  bool is_answering(const std::string&) override { return answering; }
  asio::awaitable<std::expected<protocol::AgentSessionSummary, std::string>> session(std::string id) override {
    protocol::AgentSessionSummary summary;
    summary.id = core::SessionId(id);
    summary.queue_held = queue_held;
    co_return summary;
  }
  asio::awaitable<std::expected<void, std::string>> release_queue(std::string) override {
    ++releases;
    if (release_answer) queue_held = false;
    co_return release_answer;
  }
  asio::awaitable<std::expected<std::string, std::string>> start_session(
      protocol::AgentStartSessionInput input) override {
    starts.push_back(std::move(input));
    co_return start_answer;
  }
  std::expected<void, std::string> set_mode(const std::string& id, protocol::SessionMode mode) override {
    if (mode == protocol::SessionMode::full_access) full_access.push_back(id);
    return {};
  }
  asio::awaitable<SendAnswer> send(protocol::AgentSendInput input) override {
    sent.push_back({input.session_id.text(), input.text, input.delivery});
    if (send_answers.empty())
      co_return protocol::AgentSendOutput{.session_id = input.session_id, .delivered = protocol::Delivered::turn};
    auto next = std::move(send_answers.front());
    send_answers.pop_front();
    co_return next;
  }
  asio::awaitable<void> interrupt(std::string) override {
    ++interrupts;
    if (while_interrupting) while_interrupting();
    answering = false;
    co_return;
  }
  std::expected<void, std::string> remove_queued(const std::string&, const std::string& queued_id) override {
    removed.push_back(queued_id);
    return {};
  }
  asio::awaitable<std::vector<corvane::agent::AgentEventEnvelope>> session_events(std::string) override {
    co_return std::vector<corvane::agent::AgentEventEnvelope>{};
  }
  asio::awaitable<std::expected<void, std::string>> add_card(std::string, host::Card card) override {
    cards.push_back(std::move(card));
    co_return std::expected<void, std::string>{};
  }
  asio::awaitable<std::vector<protocol::AgentProviderInfo>> providers() override { co_return provider_list; }
};

// Files nothing, keeping what it was asked.
class ScriptedFiler final : public IssueFiler {
 public:
  std::vector<std::string> titles;
  asio::awaitable<std::expected<std::string, std::string>> file(std::string, std::string title, std::string) override {
    titles.push_back(std::move(title));
    co_return "https://github.com/acme/desk/issues/1";
  }
};

using ToolAnswer = std::function<std::expected<json::Value, host::ToolErrorInfo>(const json::Value&)>;

// The tools the runner calls by name, each answering from `answers` (unscripted: a
// tool error) and keeping its inputs in `calls`.
struct ScriptedTools {
  std::map<std::string, ToolAnswer> answers;
  std::vector<std::pair<std::string, json::Value>> calls;

  std::vector<std::string> called(std::string_view name) const {
    std::vector<std::string> out;
    for (const auto& [n, input] : calls)
      if (n == name) out.push_back(json::print(input));
    return out;
  }
};

// One tool of the script: any input, any output.
class ScriptedTool final : public host::Tool {
 public:
  ScriptedTool(std::string name, std::shared_ptr<ScriptedTools> tools)
      : spec_(host::ToolSpec::make(name, "T", host::ToolRisk::read)),
        descriptor_(host::ToolDescriptor::from_spec(spec_, json::Value(true), json::Value(true))),
        name_(std::move(name)),
        tools_(std::move(tools)) {}
  const host::ToolSpec& spec() const override { return spec_; }
  const host::ToolDescriptor& descriptor() const override { return descriptor_; }
  host::ToolResult<void> parse_input(const json::Value&) const override { return {}; }
  host::ToolFuture<host::ToolReply> run(json::Value input, host::ToolContext&) const override {
    tools_->calls.emplace_back(name_, input);
    auto it = tools_->answers.find(name_);
    if (it == tools_->answers.end())
      co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::unavailable, name_ + " is not scripted"));
    auto answer = it->second(input);
    if (!answer) co_return std::unexpected(std::move(answer.error()));
    co_return host::ToolReply{json::ValueText(std::move(*answer)), std::nullopt};
  }
  host::ToolFuture<json::Value> preview(json::Value input, host::ToolContext&) const override { co_return input; }
  host::ToolFuture<void> recheck(json::Value, host::ToolContext&) const override {
    co_return host::ToolResult<void>{};
  }
  host::ToolFuture<std::optional<host::ToolTarget>> target(json::Value, host::ToolContext&) const override {
    co_return std::optional<host::ToolTarget>{};
  }

 private:
  host::ToolSpec spec_;
  host::ToolDescriptor descriptor_;
  std::string name_;
  std::shared_ptr<ScriptedTools> tools_;
};

inline const std::vector<std::string>& scripted_tool_names() {
  static const std::vector<std::string> names{
      "research.study_signal", "research.get_study", "portfolio.get_accounts", "orders.flatten",
      "journal.list_trades",   "journal.get_catalog", "journal.save_setup",    "journal.bulk_update",
      "journal.get_day",       "journal.save_day",    "alerts.list",           "alerts.pause"};
  return names;
}

// Mon 5 Jan 2026's open stretch: from Sun 4 Jan 18:00 to Mon 5 Jan 17:00 New York time.
inline DayWindow monday_window() { return core::day_session_windows(core::CalendarDate(2026, 1, 5)).front(); }

inline core::Timestamp plus_s(core::Timestamp at, std::int64_t seconds) {
  return core::Timestamp(at.ns + seconds * 1'000'000'000);
}

class RunnerTest : public settings::testing::SettingsTest {
 protected:
  void SetUp() override {
    SettingsTest::SetUp();
    for (const auto& name : scripted_tool_names())
      ASSERT_TRUE(registry->register_tool(std::make_shared<ScriptedTool>(name, tools)));
    instructions = tmp_.path() / "instructions.md";
    std::ofstream(instructions) << "Trade the opening range only.\n";
    tools->answers["portfolio.get_accounts"] = [](const json::Value&) { return accounts("paper"); };
  }

  // The blocking pool's threads may still hold the io_context's executor for a moment
  // after handing back a read: they end before the io_context does.
  void TearDown() override {
    runner.reset();
    corvane::testing::run_ready(io);
    pool_.join();
  }

  // The account list with one account, its three limits set.
  static std::expected<json::Value, host::ToolErrorInfo> accounts(std::string_view environment) {
    auto text = fmt::format(
        R"({{"accounts":[{{"account":{{"id":"paper-1","displayName":"Evaluation 1","environment":"{}"}},)"
        R"("limits":{{"accountId":"paper-1","own":true,"dailyLossLimit":{{"amount":"500","currency":"USD"}},)"
        R"("maxRiskPerTrade":{{"amount":"100","currency":"USD"}},"maxPositionQty":2,"locked":false,"asOf":0}}}}]}})",
        environment);
    auto value = json::parse(text);
    if (!value) return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, "bad fixture"));
    return *value;
  }

  // Sessions on, on the paper account, with the instructions file.
  void turn_on(bool enabled = true) {
    auto value = json::parse(fmt::format(
        R"({{"enabled":{},"accountId":"paper-1","provider":"claude-code","model":" ","effort":"","instructionsPath":"{}"}})",
        enabled ? "true" : "false", instructions.string()));
    ASSERT_TRUE(value);
    auto set_to = set("agent.sessionRunner", *value);
    ASSERT_TRUE(set_to) << set_to.error().message;
  }

  // The runner at `now`, its day read from the table as a restart reads it.
  void make_runner(core::Timestamp now, bool with_invoker = true) {
    clock = std::make_shared<async::FakeClock>(now);
    invoker = host::Invoker::make(registry, std::make_shared<corvane::testing::QuietObserver>(), clock,
                                  io.get_executor());
    runner = SessionRunner::make({analyst, settings_, store::SettingsRepo(*store_), clock, filer, &pool_});
    if (with_invoker) runner->set_invoker(invoker);
  }

  // Moves the clock to `at` (forward only).
  void move_to(core::Timestamp at) {
    const auto now = clock->utc_now();
    ASSERT_GE(at.ns, now.ns);
    clock->advance(std::chrono::nanoseconds(at.ns - now.ns));
  }

  // Runs `op` to its end; while it waits, the clock moves on 250 ms at a time.
  template <class T>
  T run(asio::awaitable<T> op) {
    auto done = asio::co_spawn(io, std::move(op), asio::use_future);
    for (int step = 0; step < 4000; ++step) {
      corvane::testing::run_ready(io);
      if (done.wait_for(std::chrono::seconds(0)) == std::future_status::ready) return done.get();
      if (clock->sleepers() > 0) {
        clock->advance(std::chrono::milliseconds(250));
      } else {
        io.restart();
        io.run_one_for(std::chrono::milliseconds(5));
      }
    }
    ADD_FAILURE() << "the runner's task did not end";
    return done.get();
  }

  void pass() { run(runner->pass()); }

  // A day that trades `window` with the session since its open.
  static Day trading_day(const DayWindow& window) {
    Day day;
    day.date = window.trade_date;
    day.phase = protocol::TradingPhase::trading;
    day.account_id = "paper-1";
    day.account_name = "Evaluation 1";
    day.opens_at = window.start;
    day.closes_at = window.end;
    day.session_id = std::string(kSession);
    day.started_at = window.start;
    return day;
  }

  std::optional<Day> stored_day() {
    auto text = row_text(kDayRow);
    if (!text) return std::nullopt;
    auto day = json::from_text<Day>(*text);
    EXPECT_TRUE(day) << *text;
    if (!day) return std::nullopt;
    return *day;
  }

  asio::io_context io;
  std::filesystem::path instructions;
  std::shared_ptr<ScriptedAnalyst> analyst = std::make_shared<ScriptedAnalyst>();
  std::shared_ptr<ScriptedFiler> filer = std::make_shared<ScriptedFiler>();
  std::shared_ptr<ScriptedTools> tools = std::make_shared<ScriptedTools>();
  std::shared_ptr<host::ToolRegistry> registry = std::make_shared<host::ToolRegistry>();
  std::shared_ptr<async::FakeClock> clock;
  std::shared_ptr<host::Invoker> invoker;
  std::shared_ptr<SessionRunner> runner;
};

}  // namespace corvane::runtime::session_runner::testing
