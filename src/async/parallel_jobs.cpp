#include "async/parallel_jobs.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#include <boost/asio/post.hpp>

#include "async/blocking.hpp"

namespace corvane::async {

Helpers Helpers::up_to(BlockingPool* pool, std::size_t most) {
  if (!pool) return {};
  const std::size_t hardware = std::max<std::size_t>(1, std::thread::hardware_concurrency());
  return {pool, std::min(most, hardware - 1)};
}

struct ParallelJobs::Shared {
  std::mutex mutex;
  std::condition_variable wake;   // a job queued, or the queue closed
  std::condition_variable ended;  // a running job ended
  std::deque<std::function<void()>> queue;  // under mutex
  std::size_t running = 0;                  // under mutex
  std::size_t idle = 0;                     // under mutex: helpers waiting for a job
  bool closed = false;                      // under mutex
  std::exception_ptr error;                 // under mutex: the first job's

  // Runs a job taken off the queue (running counted already), keeping its exception.
  void run(std::function<void()>& job) {
    std::exception_ptr failed;
    try {
      job();
    } catch (...) {
      failed = std::current_exception();
    }
    job = nullptr;  // what it captured goes before the caller hears it ended
    {
      std::lock_guard lock(mutex);
      if (failed && !error) error = failed;
      --running;
    }
    ended.notify_all();
  }

  // A helper: jobs until the queue is closed and empty.
  void help() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex);
        ++idle;
        wake.wait(lock, [&] { return closed || !queue.empty(); });
        --idle;
        if (queue.empty()) return;
        job = std::move(queue.front());
        queue.pop_front();
        ++running;
      }
      run(job);
    }
  }

  // The oldest queued job taken for the caller, or none.
  std::function<void()> take() {
    std::lock_guard lock(mutex);
    if (queue.empty()) return nullptr;
    std::function<void()> job = std::move(queue.front());
    queue.pop_front();
    ++running;
    return job;
  }
};

ParallelJobs::ParallelJobs(Helpers helpers) : shared_(std::make_shared<Shared>()), helpers_(helpers) {
  if (!helpers_.pool) helpers_.count = 0;
}

ParallelJobs::~ParallelJobs() {
  if (finished_) return;
  std::deque<std::function<void()>> dropped;
  std::unique_lock lock(shared_->mutex);
  dropped.swap(shared_->queue);
  shared_->closed = true;
  shared_->wake.notify_all();
  shared_->ended.wait(lock, [&] { return shared_->running == 0; });
}

void ParallelJobs::add(std::function<void()> job) {
  if (helpers_.count == 0) {
    // Alone: at once, as `finish` would have run it; a failure waits for `finish`.
    std::lock_guard lock(shared_->mutex);
    ++shared_->running;
  } else {
    // A few jobs waiting are enough to keep the helpers busy; past that the caller helps.
    const std::size_t most_waiting = 2 * helpers_.count;
    bool full = false;
    bool idle = false;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->queue.push_back(std::move(job));
      full = shared_->queue.size() > most_waiting;
      idle = shared_->idle > 0;
    }
    // A busy helper looks at the queue when its job ends: only an idle one is woken (each
    // wake-up may cost the caller its turn on a busy machine).
    if (idle) shared_->wake.notify_one();
    if (posted_ < helpers_.count) {
      ++posted_;
      boost::asio::post(helpers_.pool->executor(), [shared = shared_] { shared->help(); });
    }
    if (!full) return;
    job = shared_->take();
    if (!job) return;
  }
  shared_->run(job);
}

void ParallelJobs::finish() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->closed = true;
  }
  shared_->wake.notify_all();
  while (auto job = shared_->take()) shared_->run(job);
  std::unique_lock lock(shared_->mutex);
  shared_->ended.wait(lock, [&] { return shared_->running == 0; });
  finished_ = true;
  if (shared_->error) std::rethrow_exception(shared_->error);
}

}  // namespace corvane::async
