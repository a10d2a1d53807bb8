#pragma once
// A periodic timer on a Clock. The first tick is due one period after creation (or at
// the given start). When ticks were missed (the task was busy or the process paused),
// the policy decides: `burst` delivers every missed tick at once, back to back, to make
// up for them; `skip` drops them and resumes on the period's grid after now.
// Threading: one task uses an Interval at a time.
#include <memory>
#include <optional>

#include "async/clock.hpp"

namespace corvane::async {

enum class MissedTick { burst, skip, delay };

class Interval {
 public:
  Interval(std::shared_ptr<Clock> clock, Duration period, MissedTick policy,
           std::optional<MonoTime> first = std::nullopt);

  // Waits for the next tick and answers the time it was due. Cancellable.
  boost::asio::awaitable<MonoTime> tick();

  // Starts the schedule afresh: the next tick is one period from now.
  void reset();

  Duration period() const { return period_; }
  // When the next tick is due; tick() answers at once from then on.
  MonoTime due() const { return next_; }

 private:
  std::shared_ptr<Clock> clock_;
  Duration period_;
  MissedTick policy_;
  MonoTime next_;
};

}  // namespace corvane::async
