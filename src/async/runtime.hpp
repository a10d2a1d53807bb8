#pragma once
// The task runtime: a pool of threads running one io_context for tasks, and a separate
// pool for blocking work. Created once by the program; tests mostly use a bare
// io_context and a FakeClock instead.
// Threading: spawn and spawn_blocking are safe from any thread; shutdown from outside
// the pool's threads.
// Lifetime: a task waiting on a channel, a mutex or a clock keeps work on the runtime's
// context through that object, so drop such objects (the bus, modules) before the
// Runtime itself.
#include <cstddef>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "async/blocking.hpp"
#include "async/task.hpp"

namespace corvane::async {

class Runtime {
 public:
  struct Options {
    std::size_t workers = 0;   // 0: one per hardware thread, at most 4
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

  // Stops the task threads (pending tasks are dropped) and waits for them and for the
  // blocking pool; then destroys what either still holds queued. Idempotent.
  void shutdown();

 private:
  struct TaskContext : boost::asio::io_context {
    using io_context::io_context;
    void destroy_queued() { shutdown(); }
  };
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
  bool stopped_ = false;
};

}  // namespace corvane::async
