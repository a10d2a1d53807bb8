/*
 * Puts the supervisor's clock on the steady clock, sleeping in a wait that nothing notifies.
 */
#include "desktop/sidecar/thread_clock.hpp"

#include <condition_variable>
#include <mutex>

namespace corvane::desktop {

namespace {
class SteadyThreadClock final : public ThreadClock {
 public:
  async::MonoTime now() const override { return std::chrono::steady_clock::now(); }
  bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop) override {
    std::mutex m;
    std::condition_variable_any cv;
    std::unique_lock lock(m);
    // The predicate stays false, so a spurious wakeup resumes waiting; only the elapsed time or a
    // stop ends it.
    cv.wait_for(lock, stop, d, [] { return false; });
    return !stop.stop_requested();
  }
};
}  // namespace

std::shared_ptr<ThreadClock> steady_thread_clock() { return std::make_shared<SteadyThreadClock>(); }

}  // namespace corvane::desktop
