#pragma once
// A completion handler marked as the continuation of the step that started its
// operation. A socket mostly takes a write (or has a read's bytes) at once, and Asio then
// queues the completion: as a continuation, on the starting thread, which runs it once
// it is free; otherwise on the pool's shared queue, waking an idle thread to run it and
// moving the chain to another core. Asio's executor binder drops the hook of the handler
// it binds, so a wrapper that binds an executor must be wrapped in this in turn.
// The wrapped handler's executor, allocator and cancellation slot stay its own.
//
// The steps of continuing tasks that the handler wakes itself (a reader's loop handing
// a message to the task that consumes it) are completed on this thread right after it,
// in the same job (detail::ChainRun); what those steps wake in turn, the rest of the
// chain, goes on in one queued job of its own, on another thread while this one reads
// on.
//
// Use for operations started by a step of a strand or task whose completion goes on
// with that same chain (a connection's writer, a reader's loop).
//
// Threading: the wrapper holds nothing but the handler; it runs where the handler's own
// executor runs it, and is moved and called as the handler would be.
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/associator.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>

#include "async/detail/wait_queue.hpp"

namespace corvane::async {

template <class Handler>
struct Continued {
  Handler handler;
  template <class... Args>
  void operator()(Args&&... args) {
    detail::ChainRun run(boost::asio::query(boost::asio::get_associated_executor(handler),
                                            boost::asio::execution::context));
    std::move(handler)(std::forward<Args>(args)...);
    run.drain();
  }
  friend bool asio_handler_is_continuation(Continued*) { return true; }
};

template <class Handler>
Continued<std::decay_t<Handler>> continued(Handler&& handler) {
  return {std::forward<Handler>(handler)};
}

}  // namespace corvane::async

template <template <typename, typename> class Associator, typename Handler, typename DefaultCandidate>
struct boost::asio::associator<Associator, corvane::async::Continued<Handler>, DefaultCandidate>
    : Associator<Handler, DefaultCandidate> {
  static typename Associator<Handler, DefaultCandidate>::type get(
      const corvane::async::Continued<Handler>& h) noexcept {
    return Associator<Handler, DefaultCandidate>::get(h.handler);
  }
  static auto get(const corvane::async::Continued<Handler>& h, const DefaultCandidate& c) noexcept
      -> decltype(Associator<Handler, DefaultCandidate>::get(h.handler, c)) {
    return Associator<Handler, DefaultCandidate>::get(h.handler, c);
  }
};
