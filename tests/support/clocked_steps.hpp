#pragma once
// Steps for tests of work begun at once: each waits on a fake clock a number of times,
// then answers its name (leaving it in `trail`) or throws. Run on `io`; `settle` runs
// what is ready.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include "async/clock.hpp"

namespace corvane::testing {

struct ClockedSteps {
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  std::vector<std::string> trail;  // what the steps did, in order

  // Step `name`: waits `waits` times for `sleep` on the clock (0: never waits), then
  // answers its name or, when `crash`, throws.
  boost::asio::awaitable<std::string> step(std::string name, int waits,
                                           async::Duration sleep = std::chrono::seconds(1), bool crash = false) {
    for (int i = 0; i < waits; ++i) co_await clock->sleep_for(sleep);
    if (crash) throw std::runtime_error("broken " + name);
    trail.push_back(name);
    co_return name;
  }
  void settle() {
    io.restart();
    io.poll();
  }
};

}  // namespace corvane::testing
