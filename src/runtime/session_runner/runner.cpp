#include "runtime/session_runner/runner.hpp"

#include <utility>

#include "host/invoker.hpp"
#include "runtime/settings/settings.hpp"
#include "runtime/telemetry/telemetry.hpp"

namespace corvane::runtime::session_runner {

namespace asio = boost::asio;

SessionRunner::SessionRunner(Parts parts)
    : analyst_(std::move(parts.analyst)),
      settings_(std::move(parts.settings)),
      rows_(std::move(parts.rows)),
      clock_(std::move(parts.clock)),
      issues_(std::move(parts.issues)),
      blocking_(parts.blocking) {}

std::shared_ptr<SessionRunner> SessionRunner::make(Parts parts) { return std::make_shared<SessionRunner>(std::move(parts)); }

void SessionRunner::set_invoker(std::shared_ptr<host::Invoker> invoker) {
  std::lock_guard lock(links_mutex_);
  if (!invoker_) invoker_ = std::move(invoker);
}

void SessionRunner::set_telemetry(std::shared_ptr<telemetry::Telemetry> telemetry) {
  std::lock_guard lock(links_mutex_);
  if (!telemetry_) telemetry_ = std::move(telemetry);
}

std::optional<Day> SessionRunner::current_day() const {
  std::lock_guard lock(state_mutex_);
  return day_;
}

bool SessionRunner::owns_session(std::string_view) const { return false; }

asio::awaitable<async::AsyncMutex::Guard> SessionRunner::lock_pass() { co_return co_await pass_lock_.lock(); }

asio::awaitable<void> SessionRunner::pass() { co_return; }

asio::awaitable<std::expected<void, std::string>> SessionRunner::start(StartRequest) {
  co_return std::unexpected(std::string("the trading session runner is not built yet"));
}

std::expected<protocol::WakeAtOutput, host::ToolErrorInfo> SessionRunner::wake_at(std::optional<std::string>,
                                                                                  core::Timestamp, std::string_view) {
  return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::invalid_input,
                                             "Only the analyst of a running trading session sets a wake, for its own session"));
}

asio::awaitable<std::expected<void, std::string>> SessionRunner::tell_analyst(std::string, std::string) {
  co_return std::unexpected(std::string("the trading session is closing out"));
}

asio::awaitable<std::expected<protocol::AgentSendOutput, std::string>> SessionRunner::send_to_analyst(std::string,
                                                                                                     std::string) {
  co_return std::unexpected(std::string("the trading session is closing out"));
}

asio::awaitable<std::expected<research::StudySignal, std::string>> SessionRunner::read_signal(std::string) {
  co_return std::unexpected(std::string("Corvane is still starting"));
}

void SessionRunner::add_issue(host::SessionIssue) {}

core::Timestamp SessionRunner::now() { return clock_->utc_now(); }

protocol::SessionRunnerSetting SessionRunner::read_setting() { return {}; }

asio::awaitable<std::expected<core::json::Value, std::string>> SessionRunner::call_tool(std::string,
                                                                                        core::json::Value) {
  co_return std::unexpected(std::string("Corvane is still starting"));
}

asio::awaitable<void> SessionRunner::drop_wakes(std::string, Day& day) {
  day.wakes.clear();
  co_return;
}

asio::awaitable<std::vector<agent::AgentEventEnvelope>> SessionRunner::session_events(std::string) {
  co_return std::vector<agent::AgentEventEnvelope>{};
}

asio::awaitable<std::expected<void, std::string>> SessionRunner::add_card(std::string, host::Card) {
  co_return std::unexpected(std::string("not built yet"));
}

void SessionRunner::save_day(Day day) {
  std::lock_guard lock(state_mutex_);
  day_ = std::move(day);
}

void SessionRunner::session_ended(std::size_t) {}

asio::awaitable<void> SessionRunner::sleep(std::chrono::nanoseconds for_) { co_await clock_->sleep_for(for_); }

std::shared_ptr<SessionRunner> make_session_runner(std::shared_ptr<agent::AgentService>,
                                                   std::shared_ptr<settings::Settings> settings,
                                                   store::SettingsRepo rows, std::shared_ptr<async::Clock> clock,
                                                   async::BlockingPool* blocking, std::shared_ptr<IssueFiler> issues) {
  return SessionRunner::make({nullptr, std::move(settings), std::move(rows), std::move(clock), std::move(issues),
                              blocking});
}

asio::awaitable<void> session_runner_loop(std::weak_ptr<SessionRunner>) { co_return; }

}  // namespace corvane::runtime::session_runner
