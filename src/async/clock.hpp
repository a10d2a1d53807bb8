#pragma once
// The clock every timed wait goes through, so tests can drive time by hand.
// `now` is monotonic (deadlines, intervals); `utc_now` is the wall clock (records).
// Threading: safe from any thread.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include "async/detail/wait_queue.hpp"
#include "core/time.hpp"

namespace corvane::async {

using MonoTime = std::chrono::steady_clock::time_point;
using Duration = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual MonoTime now() const = 0;
  virtual core::Timestamp utc_now() const = 0;
  // Completes once now() >= deadline. Cancellable (throws operation_aborted).
  virtual boost::asio::awaitable<void> sleep_until(MonoTime deadline) = 0;
  boost::asio::awaitable<void> sleep_for(Duration d) { return sleep_until(now() + d); }

  // sleep_until for any completion token. It completes with an error code
  // (operation_aborted when cancelled through the handler's slot) and never throws, so
  // a race of it against another wait (see deadline.hpp) loses quietly.
  template <class Token>
  auto async_sleep_until(MonoTime deadline, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [this, deadline](auto handler) {
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          start_sleep(deadline, detail::Waiter(std::move(handler)), slot);
        },
        token);
  }

 protected:
  // Completes `waiter` once now() >= deadline, or with operation_aborted when `slot`
  // (the slot of the handler inside it) is cancelled.
  virtual void start_sleep(MonoTime deadline, detail::Waiter waiter, boost::asio::cancellation_slot slot) = 0;
};

// The process clocks, with Asio timers on the awaiting task's executor.
class SystemClock final : public Clock {
 public:
  MonoTime now() const override;
  core::Timestamp utc_now() const override;
  boost::asio::awaitable<void> sleep_until(MonoTime deadline) override;

 protected:
  void start_sleep(MonoTime deadline, detail::Waiter waiter, boost::asio::cancellation_slot slot) override;
};

std::shared_ptr<Clock> system_clock();

// A clock that moves only when told. Sleepers whose deadline is reached by advance()
// are woken on their own executors; run the executor afterwards to let them proceed.
class FakeClock final : public Clock {
 public:
  // Starts at an arbitrary monotonic point and at the given wall time.
  explicit FakeClock(core::Timestamp utc_start = core::Timestamp{1'767'225'600'000'000'000});
  ~FakeClock() override;

  MonoTime now() const override;
  core::Timestamp utc_now() const override;
  boost::asio::awaitable<void> sleep_until(MonoTime deadline) override;

  // Moves both clocks forward and wakes every sleeper that is due.
  void advance(Duration d);
  // Number of tasks currently sleeping on this clock.
  std::size_t sleepers() const;
  // Number of tasks sleeping until exactly `deadline`: lets a test wait for one timer
  // among background tasks that sleep on the same clock.
  std::size_t sleepers_until(MonoTime deadline) const;
  // Earliest deadline of a sleeper, if any.
  std::optional<MonoTime> next_deadline() const;

 protected:
  void start_sleep(MonoTime deadline, detail::Waiter waiter, boost::asio::cancellation_slot slot) override;

 private:
  std::shared_ptr<detail::WaitQueue> queue_;
  std::int64_t mono_ns_ = 0;  // under queue_->mutex()
  std::int64_t utc_ns_ = 0;
};

}  // namespace corvane::async
