#include "async/runtime.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace corvane::async {

namespace {
std::size_t worker_count(std::size_t asked) {
  if (asked > 0) return asked;
  return std::max<std::size_t>(1, std::thread::hardware_concurrency());
}
}  // namespace

Runtime::Runtime(Options options)
    : blocking_(std::max<std::size_t>(1, options.blocking)),
      io_(static_cast<int>(worker_count(options.workers))),
      work_(boost::asio::make_work_guard(io_)) {
  const std::size_t n = worker_count(options.workers);
  threads_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    threads_.emplace_back([this] {
      for (;;) {
        try {
          io_.run();
          return;
        } catch (const std::exception& e) {
          // A handler outside any task threw; keep the thread serving.
          spdlog::error("task runtime handler failed error={}", e.what());
        }
      }
    });
  }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
  threads_.clear();
  blocking_.stop();
  blocking_.join();
}

}  // namespace corvane::async
