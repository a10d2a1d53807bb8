#pragma once
// The task runtime: a pool of threads running one io_context for tasks, and a separate
// pool for blocking work. Created once by the program; tests mostly use a bare
// io_context and a FakeClock instead.
// With the default worker count the pool runs one worker and keeps spare workers:
// threads that run the io_context beside it only while the threads in have been busy
// for a while, or a handler has waited for one (a watcher thread samples the time each
// ran or waited for a CPU, and times a probe through the queue), and sleep apart
// otherwise; the first two come in together, at half the lone worker's time. An idle
// worker is woken for each handler queued while it sleeps, the one that has slept
// longest first, so every worker more makes each wake-up of a light load colder; a load
// that keeps every worker busy wants more of them.
// Threading: spawn and spawn_blocking are safe from any thread; shutdown from outside
// the pool's threads.
// Lifetime: a task waiting on a channel, a mutex or a clock keeps work on the runtime's
// context through that object, so drop such objects (the bus, modules) before the
// Runtime itself.
#include <time.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "async/blocking.hpp"
#include "async/task.hpp"
#include "async/unique_fd.hpp"

namespace corvane::async {

namespace detail {
// The spare workers' watcher, after a look at the threads running the context: `share`
// is how busy they were over the last window (the time they ran or waited for a CPU over
// its length, averaged), `stalled` whether a handler it queued a while ago is still
// waiting for a thread, `in` how many spares are in of `limit`, `settled` how long
// since that count changed. Answers how many it wants in.
std::size_t spares_wanted(std::size_t in, std::size_t limit, double share, bool stalled,
                          std::chrono::nanoseconds settled);

// How long one thread has been busy: its CPU time and, where the kernel counts it, the
// time it waited runnable for a CPU. On a machine whose cores other programs keep busy a
// loaded worker gets far less CPU than its work asks and spends the rest waiting; the CPU
// time alone would call it half idle, and the pool would keep too few threads to get
// its share of the machine. Made on the thread it measures, read from any one thread.
class ThreadBusy {
 public:
  static ThreadBusy of_this_thread();

  // Seconds busy since the thread started (0 when nothing can be read). A look that
  // cannot read the wait adds the last wait read to the CPU time, so the figure never
  // jumps back.
  double seconds();
  // Whether the waits are counted (the kernel's scheduler statistics could be read).
  bool counts_waits() const { return static_cast<bool>(schedstat_); }

 private:
  clockid_t clock_ = -1;  // the thread's CPU clock, -1: none
  UniqueFd schedstat_;    // the thread's own scheduler statistics, if they can be read
  double last_wait_ = 0;
};
}  // namespace detail

class Runtime {
 public:
  struct Options {
    std::size_t workers = 0;   // 0: one, and spare ones where the machine has the threads
    std::size_t blocking = 8;  // threads for blocking work
  };

  explicit Runtime(Options options);
  Runtime() : Runtime(Options{}) {}
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context::executor_type executor() { return io_.get_executor(); }
  boost::asio::io_context& io_context() { return io_; }
  BlockingPool& blocking() { return blocking_; }

  template <class T>
  TaskHandle<T> spawn(boost::asio::awaitable<T> body, std::string name = "task") {
    return async::spawn(io_.get_executor(), std::move(body), std::move(name));
  }

  template <class F>
  auto spawn_blocking(F f) {
    return async::spawn_blocking(blocking_, std::move(f));
  }

  // Spare workers running the context now (0 when the pool keeps none).
  std::size_t spare_workers_in();

  // Stops the task threads (pending tasks are dropped) and waits for them and for the
  // blocking pool; then destroys what either still holds queued. Idempotent.
  void shutdown();

 private:
  struct TaskContext : boost::asio::io_context {
    using io_context::io_context;
    void destroy_queued() { shutdown(); }
  };
  void run_worker();
  void run_spare(std::size_t index);
  void watch_load();
  // Under spare_mutex_: starts spare `index` if it has not run yet; false when no thread
  // could be made for it (the limit then stays at the spares there are).
  bool start_spare(std::size_t index);

  // What the stop left queued on one side may name the other as it is destroyed: a task
  // holding a strand of the pool, a blocking job holding a service whose broadcast wakes
  // its waiters on the io_context. Both are emptied while both live.
  void destroy_queued();

  // Declared first so it goes last: what is posted to the io_context after the stop is
  // destroyed with it, and may still name the pool.
  BlockingPool blocking_;
  TaskContext io_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  std::vector<std::thread> threads_;
  std::vector<detail::ThreadBusy> worker_busy_;  // of threads_, in order

  // Spare workers: started by the watcher the first time it wants each, then kept.
  std::size_t spare_limit_ = 0;
  std::mutex spare_mutex_;
  std::condition_variable spare_wake_;  // the spares' and the watcher's
  std::size_t spares_wanted_ = 0;       // spares below this index run the context
  bool stopping_ = false;
  std::vector<std::thread> spares_;
  std::vector<detail::ThreadBusy> spare_busy_;  // of spares_, in order
  std::thread watcher_;
  bool stopped_ = false;
};

}  // namespace corvane::async
