#pragma once
// The supervisor's time: a monotonic now() and a blocking sleep for its plain threads.
// Tests hand in a clock they move by hand. Threading: safe from any thread.
#include <chrono>
#include <memory>

#include "async/clock.hpp"

namespace corvane::desktop {

class ThreadClock {
 public:
  virtual ~ThreadClock() = default;
  virtual async::MonoTime now() const = 0;
  virtual void sleep_for(std::chrono::nanoseconds d) = 0;
};

std::shared_ptr<ThreadClock> steady_thread_clock();

}  // namespace corvane::desktop
