#pragma once
// The trading sessions' three tools: `agent.trading_session` (where they stand),
// `agent.start_trading_session` (the user's start now, also while the market is already
// open) and `agent.wake_at` (the running session's analyst sets a wake on the clock).
// Without a runner in this runtime every one answers "the analyst is not running in this
// Corvane" (unavailable, retryable) and does nothing else. None words a summary.
//
// Threading: the handlers are immutable; the runner protects itself.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "async/mutex.hpp"
#include "host/tool_error.hpp"
#include "host/tool_registry.hpp"
#include "protocol/agent/trading_sessions.hpp"
#include "runtime/session_runner/day.hpp"

namespace corvane::runtime::session_runner {

inline constexpr std::string_view kNoRunner = "the analyst is not running in this Corvane";

// What the tools ask of the runner; the runtime's SessionRunner answers it, tests script it.
class SessionControl {
 public:
  virtual ~SessionControl() = default;
  // The runner's pass lock, held across a whole start.
  virtual boost::asio::awaitable<async::AsyncMutex::Guard> lock_pass() = 0;
  virtual protocol::SessionRunnerSetting read_setting() = 0;
  virtual core::Timestamp now() = 0;
  virtual std::optional<Day> current_day() const = 0;
  // A start the user asked for in `window` at `now`: nothing, or why it did not start.
  virtual boost::asio::awaitable<std::expected<void, std::string>> start(DayWindow window, core::Timestamp now,
                                                                         protocol::SessionRunnerSetting setting) = 0;
  // `caller` is the calling analyst session, none for the user or an MCP client.
  virtual std::expected<protocol::WakeAtOutput, host::ToolErrorInfo> wake_at(std::optional<std::string> caller,
                                                                             core::Timestamp at,
                                                                             std::string_view note) = 0;
  virtual boost::asio::awaitable<protocol::TradingSessionStatus> status() = 0;
};

// Adds the three tools in order (`control` none: no runner); the first error stops it.
std::expected<void, host::RegisterError> register_session_runner_tools(host::ToolRegistry& registry,
                                                                       std::shared_ptr<SessionControl> control);

}  // namespace corvane::runtime::session_runner
