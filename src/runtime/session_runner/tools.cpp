/*
 * Answers the three session tools by passing each call to a shared SessionControl. Two of them
 * take no input and return the status, so they share one handler template and differ in the
 * function it runs; the third sets a wake. A handler without a control refuses before doing
 * anything else. Starting a session is the one path that takes the pass lock: it checks the
 * setting, the market window and the current day under it, starts, and reads the status once the
 * lock is released.
 */
#include "runtime/session_runner/tools.hpp"

#include <utility>

#include "core/calendar.hpp"
#include "host/invoker.hpp"
#include "host/tool.hpp"
#include "runtime/tools/module_tool_specs.hpp"

namespace corvane::runtime::session_runner {

namespace asio = boost::asio;
using host::ToolErrorCode;
using host::ToolErrorInfo;
using host::ToolFuture;
using protocol::TradingSessionInput;
using protocol::TradingSessionStatus;
using protocol::WakeAtInput;
using protocol::WakeAtOutput;

namespace {

// Marked retryable, so the caller may try the same call again later.
ToolErrorInfo no_runner() { return ToolErrorInfo(ToolErrorCode::unavailable, std::string(kNoRunner)).with_retryable(true); }

// The window that is open at `now` and more than ten minutes from its break, if any.
std::optional<DayWindow> open_window(core::Timestamp now) {
  // The windows are looked up by trade date, which can differ from the calendar date of `now`. The
  // start counts as inside and the close-out time as outside: with a close-out at 16:50, a call at
  // 16:49:59 finds the window and one at 16:50:00 does not.
  const auto date = core::trade_date(core::SessionCalendar::cme_equity_index, now);
  for (const auto& window : core::day_session_windows(date))
    if (window.start <= now && now < window.close_out_at) return window;
  return std::nullopt;
}

// Date and opening time together identify the window, as one date can have several. A day in
// another phase, such as skipped, does not count as running, so the user can try again in a window
// whose earlier start failed.
bool runs(const Day& day, const DayWindow& window) {
  return day.date == window.trade_date && day.opens_at == window.start &&
         (day.phase == protocol::TradingPhase::trading || day.phase == protocol::TradingPhase::closing);
}

// The start now, in order; the first refusal ends it and changes nothing.
ToolFuture<TradingSessionStatus> start_now(std::shared_ptr<SessionControl> control) {
  {
    // Held from the checks to the end of the start, so two calls cannot both find no running
    // session and both start one. The block ends before the status is read, which releases it.
    auto pass = co_await control->lock_pass();
    // The setting and the time are read after the wait for the lock, since both may have changed
    // while another pass held it.
    auto setting = control->read_setting();
    if (!setting.enabled) co_return std::unexpected(ToolErrorInfo::invalid_input("Trading sessions are off: turn them on first"));
    const auto now = control->now();
    const auto window = open_window(now);
    if (!window)
      co_return std::unexpected(ToolErrorInfo::invalid_input(
          "The market is closed: a session starts while it is open, up to ten minutes before its next break"));
    if (const auto day = control->current_day(); day && runs(*day, *window))
      co_return std::unexpected(ToolErrorInfo(ToolErrorCode::conflict, "This session is already running"));
    auto started = co_await control->start(*window, now, std::move(setting));
    if (!started)
      co_return std::unexpected(ToolErrorInfo(ToolErrorCode::unavailable, std::move(started.error())).with_retryable(true));
  }
  co_return co_await control->status();
}

// Holds the control for the handlers below; the pointer may be null, and each handler checks it in
// its run.
class RunnerHandler {
 public:
  explicit RunnerHandler(std::shared_ptr<SessionControl> control) : control_(std::move(control)) {}

 protected:
  std::shared_ptr<SessionControl> control_;  // none: no runner in this runtime
};

// Gives the member call the plain function shape that StatusHandler takes as its template
// argument.
ToolFuture<TradingSessionStatus> read_status(std::shared_ptr<SessionControl> control) {
  co_return co_await control->status();
}

// The two tools that take no input and answer the status: `answer` runs the call.
template <ToolFuture<TradingSessionStatus> (*answer)(std::shared_ptr<SessionControl>)>
class StatusHandler : RunnerHandler {
 public:
  using Input = TradingSessionInput;
  using Output = TradingSessionStatus;
  using RunnerHandler::RunnerHandler;
  ToolFuture<Output> run(Input, host::ToolContext&) const {
    // The copy lives in the coroutine, so the control outlasts its suspensions whatever happens to
    // the handler.
    auto control = control_;
    if (!control) co_return std::unexpected(no_runner());
    co_return co_await answer(std::move(control));
  }
};
using TradingSessionHandler = StatusHandler<&read_status>;
using StartTradingSessionHandler = StatusHandler<&start_now>;

class WakeAtHandler : RunnerHandler {
 public:
  using Input = WakeAtInput;
  using Output = WakeAtOutput;
  using RunnerHandler::RunnerHandler;
  ToolFuture<Output> run(Input input, host::ToolContext& ctx) const {
    auto control = control_;
    if (!control) co_return std::unexpected(no_runner());
    std::optional<std::string> caller;
    // The session id is passed on only when the call comes from an agent; otherwise `caller` stays
    // empty, and wake_at decides what that means.
    if (const auto* analyst = ctx.origin.agent()) caller = analyst->session_id.text();
    co_return control->wake_at(std::move(caller), input.at, input.note);
  }
};

// Builds one immutable handler around the shared control and registers it under the given spec.
template <class Handler>
std::expected<void, host::RegisterError> add(host::ToolRegistry& registry, host::ToolSpec spec,
                                             const std::shared_ptr<SessionControl>& control) {
  return registry.register_tool(host::make_tool(std::move(spec), std::make_shared<const Handler>(control)));
}

}  // namespace

// Stops at the first error and returns it; tools registered before that are not taken back here.
std::expected<void, host::RegisterError> register_session_runner_tools(host::ToolRegistry& registry,
                                                                       std::shared_ptr<SessionControl> control) {
  if (auto done = add<TradingSessionHandler>(registry, tools::agent_trading_session_spec(), control); !done)
    return done;
  if (auto done = add<StartTradingSessionHandler>(registry, tools::agent_start_trading_session_spec(), control); !done)
    return done;
  return add<WakeAtHandler>(registry, tools::agent_wake_at_spec(), control);
}

}  // namespace corvane::runtime::session_runner
