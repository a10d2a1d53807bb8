#pragma once
// A clock for code that only reads the wall time: a test sets its wall reading to any
// instant, backwards as well as forwards (async::FakeClock only moves ahead). Its
// monotonic reading stands still and it wakes no sleeper: a sleep on it fails with
// operation_not_supported, so a test that needs timers uses async::FakeClock.
// Threading: reads and sets are safe from any thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>

#include <boost/asio/error.hpp>

#include "async/clock.hpp"

namespace corvane::testing {

class SetWallClock final : public async::Clock {
 public:
  explicit SetWallClock(std::int64_t utc_ns = 0) : utc_ns_(utc_ns) {}

  async::MonoTime now() const override { return async::MonoTime{}; }
  core::Timestamp utc_now() const override { return core::Timestamp{utc_ns_.load(std::memory_order_relaxed)}; }
  boost::asio::awaitable<void> sleep_until(async::MonoTime) override {
    throw std::logic_error("SetWallClock tells the time only; sleep on an async::FakeClock");
    co_return;
  }

  void set(std::int64_t utc_ns) { utc_ns_.store(utc_ns, std::memory_order_relaxed); }
  void advance(std::chrono::nanoseconds d) { utc_ns_.fetch_add(d.count(), std::memory_order_relaxed); }

 protected:
  void start_sleep(async::MonoTime, async::detail::Waiter waiter, boost::asio::cancellation_slot) override {
    async::detail::queue_completion(std::move(waiter), boost::asio::error::operation_not_supported);
  }

 private:
  std::atomic<std::int64_t> utc_ns_;
};

}  // namespace corvane::testing
