#pragma once
// A completion handler marked as the continuation of the step that started its
// operation. A socket mostly takes a write (or has a read's bytes) at once, and Asio then
// queues the completion: as a continuation, on the starting thread, which runs it once
// it is free; otherwise on the pool's shared queue, waking an idle thread to run it and
// moving the chain to another core. Asio's executor binder drops the hook of the handler
// it binds, so a wrapper that binds an executor must be wrapped in this in turn.
// The wrapped handler's executor, allocator and cancellation slot stay its own.
//
// Use for operations started by a step of a strand or task whose completion goes on
// with that same chain (a connection's writer, a reader's loop).
//
// Threading: the wrapper holds nothing but the handler; it runs where the handler's own
// executor runs it, and is moved and called as the handler would be.
#include <utility>

#include <boost/asio/associator.hpp>

namespace corvane::async {

template <class Handler>
struct Continued {
  Handler handler;
  template <class... Args>
  void operator()(Args&&... args) {
    std::move(handler)(std::forward<Args>(args)...);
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
