/*
 * Keeps one due time, which tick() waits for and then advances according to the policy.
 */
#include "async/interval.hpp"

#include <cassert>

namespace corvane::async {

Interval::Interval(std::shared_ptr<Clock> clock, Duration period, MissedTick policy,
                   std::optional<MonoTime> first)
    : clock_(std::move(clock)), period_(period), policy_(policy) {
  assert(period_.count() > 0);
  next_ = first ? *first : clock_->now() + period_;
}

// If the sleep throws, next_ has not moved, so the same tick stays due.
boost::asio::awaitable<MonoTime> Interval::tick() {
  if (clock_->now() < next_) co_await clock_->sleep_until(next_);
  const MonoTime due = next_;
  const MonoTime now = clock_->now();
  next_ = due + period_;
  if (policy_ == MissedTick::skip && next_ <= now) {
    // Next point of the grid strictly after now.
    const auto behind = (now - due) / period_;
    // With period 10, due 100 and now 120, behind is 2 and next_ becomes 130.
    next_ = due + (behind + 1) * period_;
  } else if (policy_ == MissedTick::delay && now > due) {
    // Shifts the grid: due 100, now 103, next 113.
    next_ = now + period_;
  }
  co_return due;
}

void Interval::reset() { next_ = clock_->now() + period_; }

}  // namespace corvane::async
