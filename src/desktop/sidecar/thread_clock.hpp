#pragma once
// The supervisor's time: a monotonic now() and a blocking sleep for its plain threads
// that a stop request cuts short. Tests hand in a clock they move by hand.
// Threading: safe from any thread.
#include <chrono>
#include <memory>
#include <stop_token>

#include "async/clock.hpp"

namespace corvane::desktop {

class ThreadClock {
 public:
  virtual ~ThreadClock() = default;
  virtual async::MonoTime now() const = 0;
  // Sleeps for `d`; false (at once) when `stop` is or becomes requested first.
  virtual bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop) = 0;
};

std::shared_ptr<ThreadClock> steady_thread_clock();

}  // namespace corvane::desktop
