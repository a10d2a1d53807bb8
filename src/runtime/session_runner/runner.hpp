#pragma once
// The trading session runner: one per runtime, shared by the `session-runner` module, its
// tools, its day loop and the alerts' way to the analyst. It lets the analyst trade the
// chosen account on its own for one open stretch of the CME market at a time (a day):
// it starts the day's analyst session at the open, wakes it when it asked to be woken
// and when the followed study's signal changes, asks it to close out ten minutes before
// the market's next break and closes the day out at the break.
//
// State. The current day, behind the state lock (a mutex held only to copy, edit or
// replace the day, never across a wait), stored after every change of substance as the
// settings row "agent.session_runner.day", so a restart picks the day up where it stood.
// Every change is made to the current day under that lock and the changed day copied
// and stored: a pass, a start or a close-out never writes back a stale whole copy over
// an alarm or a queued message id set meanwhile. The start-failure slot (the five-minute
// grace of an automatic start) has a lock of its own and is kept in memory only: a
// restart gives a failing start a fresh five minutes, which only delays its report.
//
// The pass lock is an asynchronous mutex with one holder, held across a whole pass of
// the loop and across a start asked for by the user, so that two passes, or a pass and a
// manual start, never overlap.
//
// The runner reaches the analyst only through `Analyst` and every other part of the
// system only by tool name on the tool invoker, origin user (so `orders.flatten` at the
// close runs without a draft).
//
// Threading: every member is safe from any thread; the awaitable ones run on the
// caller's task.
#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "core/json/json.hpp"
#include "host/card.hpp"
#include "host/tool_error.hpp"
#include "protocol/agent/sessions.hpp"
#include "protocol/agent/trading_sessions.hpp"
#include "research/study/signal.hpp"
#include "runtime/session_runner/analyst.hpp"
#include "runtime/session_runner/close_out.hpp"
#include "runtime/session_runner/day.hpp"
#include "runtime/session_runner/issues.hpp"
#include "runtime/session_runner/readiness.hpp"
#include "runtime/session_runner/tools.hpp"
#include "runtime/session_runner/words.hpp"
#include "store/settings_repo.hpp"

namespace corvane::host {
class Invoker;
}
namespace corvane::runtime::settings {
class Settings;
}
namespace corvane::runtime::telemetry {
class Telemetry;
}

namespace corvane::runtime::session_runner {

// The settings row that holds the current day.
inline constexpr std::string_view kDayRow = "agent.session_runner.day";

// One start of a day: the window it runs in, the time the caller took, the setting it
// read, and whether the day loop starts it (automatic) or the user asked for it.
struct StartRequest {
  DayWindow window;
  core::Timestamp now;
  protocol::SessionRunnerSetting setting;
  bool automatic = false;
};

class SessionRunner final : public CloseOutPorts,
                            public ReadinessPorts,
                            public SessionControl,
                            public std::enable_shared_from_this<SessionRunner> {
 public:
  struct Parts {
    std::shared_ptr<Analyst> analyst;
    std::shared_ptr<settings::Settings> settings;
    store::SettingsRepo rows;
    std::shared_ptr<async::Clock> clock;
    std::shared_ptr<IssueFiler> issues;
    // The instructions file and the rows are read there; none: on the caller's thread.
    async::BlockingPool* blocking = nullptr;
    // Where HOME comes from ("~/" of the instructions path).
    corvane::agent::EnvReader env = corvane::agent::process_env_reader();
  };

  // Restores the current day from its row: a missing row, a failed read or a value that
  // does not read as a day leaves none, and nothing is logged.
  static std::shared_ptr<SessionRunner> make(Parts parts);

  // Each is kept once; a second call keeps the first. The invoker is held weakly (its
  // tools hold the runner).
  void set_invoker(const std::shared_ptr<host::Invoker>& invoker);
  void set_telemetry(std::shared_ptr<telemetry::Telemetry> telemetry);

  // A copy of the current day, taken under the state lock.
  std::optional<Day> current_day() const override;
  // Whether the day the runner runs (trading, or asked to close out) has this analyst
  // session, the ids compared byte for byte: its alerts then go through `tell_analyst`.
  bool owns_session(std::string_view session_id) const;

  const std::shared_ptr<async::Clock>& clock() const { return clock_; }
  const std::shared_ptr<settings::Settings>& settings() const { return settings_; }
  Analyst& analyst() const { return *analyst_; }
  async::BlockingPool* blocking() const { return blocking_; }

  // The pass lock; hold the guard for the whole of a manual start.
  boost::asio::awaitable<async::AsyncMutex::Guard> lock_pass() override;

  // One pass of the day loop, under the pass lock (taken here); nothing once stopped.
  boost::asio::awaitable<void> pass();
  // Waits for the pass or start that runs, then makes every later pass do nothing: the
  // runtime stops the runner before the analyst service it drives.
  boost::asio::awaitable<void> stop();

  // Opens the day's analyst session and sends it its first message, or reports why it
  // could not (a skipped day, an issue filed, the journal's day). The caller holds the
  // pass lock. The failure text is the reason in the user's words.
  boost::asio::awaitable<std::expected<void, std::string>> start(StartRequest request);
  // The user's start (the tool's, under the pass lock it holds).
  boost::asio::awaitable<std::expected<void, std::string>> start(DayWindow window, core::Timestamp now,
                                                                 protocol::SessionRunnerSetting setting) override;
  boost::asio::awaitable<protocol::TradingSessionStatus> status() override;

  // The wake of `agent.wake_at`: `caller` is the calling analyst session's id, none for
  // the user or an MCP client. Refusals are `invalid_input`.
  std::expected<protocol::WakeAtOutput, host::ToolErrorInfo> wake_at(std::optional<std::string> caller,
                                                                     core::Timestamp at,
                                                                     std::string_view note) override;

  // A runner message, or an alert meant for the day's analyst: refused with "the trading
  // session is closing out" unless the current day trades with that session; a message
  // that waits in the analyst's queue is kept in the day's `wakes`.
  boost::asio::awaitable<std::expected<void, std::string>> tell_analyst(std::string session_id, std::string text);
  // Full access, then the message with the default delivery (queued behind a running turn).
  boost::asio::awaitable<std::expected<protocol::AgentSendOutput, std::string>> send_to_analyst(
      std::string session_id, std::string text);
  // The study's signal through `research.study_signal`.
  boost::asio::awaitable<std::expected<research::StudySignal, std::string>> read_signal(std::string study_id);
  // Adds the issue to the current day unless one of that title is there; no day: dropped.
  void add_issue(host::SessionIssue issue);

  // The close-out's, the readiness check's and the tools' view of the runner.
  core::Timestamp now() override;
  std::optional<core::json::Value> setting_value(std::string_view key) override;
  boost::asio::awaitable<std::vector<protocol::AgentProviderInfo>> providers() override;
  boost::asio::awaitable<InstructionsRead> read_instructions(std::filesystem::path path) override;
  std::optional<std::string> home_directory() override;
  protocol::SessionRunnerSetting read_setting() override;
  boost::asio::awaitable<std::expected<core::json::Value, std::string>> call_tool(std::string name,
                                                                                  core::json::Value input) override;
  boost::asio::awaitable<void> drop_wakes(std::string session_id, Day& day) override;
  boost::asio::awaitable<std::vector<corvane::agent::AgentEventEnvelope>> session_events(std::string session_id) override;
  boost::asio::awaitable<std::expected<void, std::string>> add_card(std::string session_id, host::Card card) override;
  void save_day(Day day) override;
  IssueFiler& issue_filer() override { return *issues_; }
  void session_ended(std::size_t issues) override;
  boost::asio::awaitable<void> sleep(std::chrono::nanoseconds for_) override;

  explicit SessionRunner(Parts parts);

 private:
  struct Grace {
    core::Timestamp opens_at;
    core::Timestamp first_at;
  };

  boost::asio::awaitable<void> start_rule(const protocol::SessionRunnerSetting& setting, core::Timestamp now);
  boost::asio::awaitable<void> watch_day(Day day, const protocol::SessionRunnerSetting& setting, core::Timestamp now);
  boost::asio::awaitable<void> trading_watch(const std::string& session_id, core::Timestamp now);
  boost::asio::awaitable<void> resume_held_queue(const std::string& session_id);
  boost::asio::awaitable<void> deliver_due_alarms(const std::string& session_id, core::Timestamp now);
  boost::asio::awaitable<void> watch_signal(const std::string& session_id, core::Timestamp now);
  boost::asio::awaitable<void> begin_closing(Day day, core::Timestamp now, bool answering);
  // Marks the current day as closing out in memory (no more wakes or runner messages),
  // then runs the close-out.
  boost::asio::awaitable<void> run_close_out(Day day);
  boost::asio::awaitable<void> report_not_started(const StartRequest& request, const std::string& text,
                                                  const std::optional<AccountFacts>& account);
  // Whether a failing automatic start of the window is still within its five minutes.
  bool start_grace(core::Timestamp opens_at, core::Timestamp now);

  // Edits the current day when it is still `day`'s (same date, opening and session),
  // then stores it; false (nothing done) when the current day is another.
  template <class F>
  bool edit_day(const Day& day, F&& edit);
  // Writes the current day to its row (a failure is logged).
  void persist_current();
  void store_day(const Day& day);

  std::shared_ptr<Analyst> analyst_;
  std::shared_ptr<settings::Settings> settings_;
  store::SettingsRepo rows_;
  std::shared_ptr<async::Clock> clock_;
  std::shared_ptr<IssueFiler> issues_;
  async::BlockingPool* blocking_;
  corvane::agent::EnvReader env_;
  async::AsyncMutex pass_lock_;
  bool stopped_ = false;  // under the pass lock

  std::mutex row_mutex_;  // one write of the row at a time
  mutable std::mutex state_mutex_;
  std::optional<Day> day_;  // under state_mutex_
  bool closing_out_ = false;  // under state_mutex_: the close-out of the current day runs

  std::mutex grace_mutex_;
  std::optional<Grace> grace_;  // under grace_mutex_

  mutable std::mutex links_mutex_;
  std::weak_ptr<host::Invoker> invoker_;                // under links_mutex_
  bool invoker_set_ = false;                            // under links_mutex_
  std::shared_ptr<telemetry::Telemetry> telemetry_;     // under links_mutex_
};

// The runner of a runtime with an analyst service; `issues` none: issues go through `gh`.
std::shared_ptr<SessionRunner> make_session_runner(std::shared_ptr<corvane::agent::AgentService> service,
                                                   std::shared_ptr<settings::Settings> settings,
                                                   store::SettingsRepo rows, std::shared_ptr<async::Clock> clock,
                                                   async::BlockingPool* blocking,
                                                   std::shared_ptr<IssueFiler> issues = nullptr);

// The day loop: a pass every 2 seconds (the first at once; ticks missed while a pass
// runs are made up), for as long as the runner lives. Holds only a weak reference
// between passes.
boost::asio::awaitable<void> session_runner_loop(std::weak_ptr<SessionRunner> runner);

}  // namespace corvane::runtime::session_runner
