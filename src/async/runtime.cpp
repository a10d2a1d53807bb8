#include "async/runtime.hpp"

#include <algorithm>

#include <spdlog/spdlog.h>

namespace corvane::async {

namespace {
// One io_context has one queue under one lock, and every handler queued while a worker
// sleeps wakes one. The steps that run on it are short (whatever takes long runs on the
// blocking pool), so past a few workers more of them add wake-ups, switches and fights
// over that lock, not throughput: with one per core a tool call's p99 at 16 connections
// was four times what it is with four.
constexpr std::size_t kDefaultWorkers = 4;

std::size_t worker_count(std::size_t asked) {
  if (asked > 0) return asked;
  return std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kDefaultWorkers);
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

Runtime::~Runtime() {
  shutdown();
  destroy_queued();  // what was posted since the stop
}

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  work_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
  threads_.clear();
  blocking_.stop();
  blocking_.join();
  destroy_queued();
}

void Runtime::destroy_queued() {
  // Each round destroys what the other side's last round posted, as it went; a handler
  // destroyed is gone, so the rounds end. Three cover the chains seen (a request holding
  // the router, a job holding the views that hold the router).
  for (int round = 0; round < 3; ++round) {
    io_.destroy_queued();
    blocking_.destroy_queued();
  }
}

}  // namespace corvane::async
