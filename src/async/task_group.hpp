#pragma once
// Tasks an owner waits for together, such as those its own tasks start beside them. A
// task that holds a helper task in an AbortOnDrop asks it to stop when it ends, but
// nothing waits for the helper's end; an owner that must know nothing of its tasks is
// left (before its threads stop, say) spawns the helpers through a group and waits for
// the group. A task counts as running until its frame is gone, also one aborted before
// it started. The group only counts: it neither aborts nor holds what it started.
//
// Threading: safe from any thread; wait_until from a task on a strand, as every wait.
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/deferred.hpp>

#include "async/clock.hpp"
#include "async/deadline.hpp"
#include "async/detail/wait_queue.hpp"
#include "async/task.hpp"

namespace corvane::async {

class TaskGroup {
 public:
  TaskGroup() : state_(std::make_shared<State>()) {}

  // spawn(), counted by the group until the task's frame is destroyed.
  template <class Executor>
  TaskHandle<void> spawn(const Executor& ex, boost::asio::awaitable<void> body, std::string name = "task") {
    std::list<std::string>::iterator pos;
    {
      std::lock_guard lock(state_->mutex());
      pos = state_->running.insert(state_->running.end(), name);
    }
    // The membership is a parameter, so it lives in the frame and goes with it, whether
    // the body ran or was dropped unstarted.
    auto run = [](Membership, boost::asio::awaitable<void> b) -> boost::asio::awaitable<void> {
      co_await std::move(b);
    };
    return async::spawn(ex, run(Membership(state_, pos), std::move(body)), std::move(name));
  }

  std::size_t running() const {
    std::lock_guard lock(state_->mutex());
    return state_->running.size();
  }

  // Waits until no task of the group runs (also those started during the wait) or
  // `deadline` passes; answers the names of the tasks still running then.
  boost::asio::awaitable<std::vector<std::string>> wait_until(Clock& clock, MonoTime deadline) {
    auto state = state_;
    for (;;) {
      auto idle = state->async_wait([s = state.get()] { return !s->running.empty(); }, 0, boost::asio::deferred);
      if (!co_await before_deadline(clock, deadline, std::move(idle))) break;
      // Woken as the last one ended; one started since keeps the wait going.
      if (running() == 0) co_return std::vector<std::string>{};
    }
    std::lock_guard lock(state->mutex());
    co_return std::vector<std::string>(state->running.begin(), state->running.end());
  }

 private:
  struct State : detail::WaitQueue {
    std::list<std::string> running;  // under mutex()
  };

  class Membership {
   public:
    Membership(std::shared_ptr<State> state, std::list<std::string>::iterator pos)
        : state_(std::move(state)), pos_(pos) {}
    Membership(Membership&& other) noexcept : state_(std::move(other.state_)), pos_(other.pos_) {}
    Membership& operator=(Membership&&) = delete;
    ~Membership() {
      if (!state_) return;
      bool idle = false;
      {
        std::lock_guard lock(state_->mutex());
        state_->running.erase(pos_);
        idle = state_->running.empty();
      }
      if (idle) state_->wake_all();
    }

   private:
    std::shared_ptr<State> state_;
    std::list<std::string>::iterator pos_;
  };

  std::shared_ptr<State> state_;
};

}  // namespace corvane::async
