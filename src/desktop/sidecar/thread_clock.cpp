#include "desktop/sidecar/thread_clock.hpp"

#include <thread>

namespace corvane::desktop {

namespace {
class SteadyThreadClock final : public ThreadClock {
 public:
  async::MonoTime now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};
}  // namespace

std::shared_ptr<ThreadClock> steady_thread_clock() { return std::make_shared<SteadyThreadClock>(); }

}  // namespace corvane::desktop
