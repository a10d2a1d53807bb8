/*
 * Provides a clock that reads the system's time and sleeps on Asio timers, and one whose time is a
 * pair of counters moved by hand. In the second, a sleep becomes an entry in a WaitQueue keyed by
 * its deadline in nanoseconds, and advance takes out the entries that are due. The queue's mutex
 * also guards the counters, so time and sleepers are read and changed together.
 */
#include "async/clock.hpp"

#include <optional>
#include <vector>

#include <boost/asio/consign.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include "async/detail/wait_queue.hpp"

namespace corvane::async {

MonoTime SystemClock::now() const { return std::chrono::steady_clock::now(); }

core::Timestamp SystemClock::utc_now() const {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  return core::Timestamp{std::chrono::duration_cast<std::chrono::nanoseconds>(d).count()};
}

boost::asio::awaitable<void> SystemClock::sleep_until(MonoTime deadline) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, deadline);
  co_await timer.async_wait(boost::asio::use_awaitable);
}

void SystemClock::start_sleep(MonoTime deadline, detail::Waiter waiter, boost::asio::cancellation_slot) {
  // The timer lives as long as its wait. The handler carries its own cancellation slot,
  // which the timer honours.
  auto timer = std::make_shared<boost::asio::steady_timer>(waiter.work, deadline);
  // consign keeps the timer alive until the handler is done; without it the last reference would
  // go when this function returns, and destroying a timer cancels its wait.
  timer->async_wait(boost::asio::consign(std::move(*waiter.handler), timer, std::move(waiter.work)));
}

std::shared_ptr<Clock> system_clock() {
  // Initialised once even when threads race to the first call; callers share the one instance.
  static const auto clock = std::make_shared<SystemClock>();
  return clock;
}

FakeClock::FakeClock(core::Timestamp utc_start)
    : queue_(std::make_shared<detail::WaitQueue>()), utc_ns_(utc_start.ns) {}

FakeClock::~FakeClock() = default;

MonoTime FakeClock::now() const {
  std::lock_guard lock(queue_->mutex());
  return MonoTime{std::chrono::nanoseconds{mono_ns_}};
}

core::Timestamp FakeClock::utc_now() const {
  std::lock_guard lock(queue_->mutex());
  return core::Timestamp{utc_ns_};
}

boost::asio::awaitable<void> FakeClock::sleep_until(MonoTime deadline) {
  const std::int64_t at =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  // The coroutine's own reference keeps the queue alive while the task is suspended.
  auto queue = queue_;
  // mono_ns_ is read under the queue's mutex, which wait() holds while asking.
  co_await queue->wait([this, at] { return at > mono_ns_; }, at);
}

void FakeClock::start_sleep(MonoTime deadline, detail::Waiter waiter, boost::asio::cancellation_slot slot) {
  const std::int64_t at =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
  // The opposite of the test in advance: at time 100 a deadline of 100 has been reached and needs
  // no wait.
  auto still_wait = [this, at] { return at > mono_ns_; };
  queue_->enqueue(std::move(waiter), slot, still_wait, at);
}

void FakeClock::advance(Duration d) {
  std::vector<detail::Waiter> due;
  {
    std::lock_guard lock(queue_->mutex());
    mono_ns_ += d.count();
    utc_ns_ += d.count();
    const std::int64_t now = mono_ns_;
    // From time 0 with sleepers at 5 and 10, advancing by 5 takes the first and leaves the second.
    queue_->take_if_locked([now](std::int64_t at) { return at <= now; }, due);
  }
  // Posted after the mutex is released, so a woken task can use the clock without meeting a lock
  // held here. The empty error code means the sleep ran its full time.
  for (auto& h : due) detail::post_completion(std::move(h), {});
}

std::size_t FakeClock::sleepers() const {
  std::lock_guard lock(queue_->mutex());
  return queue_->size_locked();
}

std::size_t FakeClock::sleepers_until(MonoTime deadline) const {
  std::lock_guard lock(queue_->mutex());
  return queue_->count_key_locked(
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count());
}

std::optional<MonoTime> FakeClock::next_deadline() const {
  std::lock_guard lock(queue_->mutex());
  std::int64_t at = 0;
  // False means that nobody sleeps, and `at` then holds no deadline.
  if (!queue_->min_key_locked(at)) return std::nullopt;
  return MonoTime{std::chrono::nanoseconds{at}};
}

}  // namespace corvane::async
