/*
 * Runs the runner's pass on a two-second interval until the runner is gone.
 */
#include <chrono>
#include <utility>

#include "async/interval.hpp"
#include "runtime/session_runner/runner.hpp"

namespace corvane::runtime::session_runner {

boost::asio::awaitable<void> session_runner_loop(std::weak_ptr<SessionRunner> runner) {
  std::shared_ptr<async::Clock> clock;
  if (auto strong = runner.lock()) {
    // The loop shares the clock but not the runner, which can therefore be destroyed between
    // ticks.
    clock = strong->clock();
  } else {
    co_return;
  }
  const auto first = clock->now();
  async::Interval ticks(std::move(clock), std::chrono::seconds(2), async::MissedTick::burst, first);
  for (;;) {
    (void)co_await ticks.tick();
    // Held for one pass only.
    auto strong = runner.lock();
    if (!strong) co_return;
    co_await strong->pass();
  }
}

}  // namespace corvane::runtime::session_runner
