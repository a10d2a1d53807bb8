#include "async/detail/wait_queue.hpp"

#include <boost/asio/query.hpp>

namespace corvane::async::detail {

namespace {

// Posts the completions of one context's waiters from inside that context.
class HandOver {
 public:
  explicit HandOver(std::vector<Waiter> waiters) : waiters_(std::move(waiters)) {}
  HandOver(HandOver&&) = default;
  HandOver(const HandOver&) = delete;
  void operator()() {
    for (auto& w : waiters_) post_completion(std::move(w), {});
  }

 private:
  std::vector<Waiter> waiters_;
};

boost::asio::execution_context* context_of(const Waiter& w) {
  return &boost::asio::query(w.work, boost::asio::execution::context);
}

}  // namespace

void post_completions(std::vector<Waiter> ready) {
  // For one or two waiters a hand-over would only add a post.
  if (ready.size() <= 2) {
    for (auto& w : ready) post_completion(std::move(w), {});
    return;
  }
  while (!ready.empty()) {
    // The waiters of one context usually make up the whole list; others are split off.
    auto* ctx = context_of(ready.front());
    std::vector<Waiter> group;
    std::vector<Waiter> rest;
    group.reserve(ready.size());
    for (auto& w : ready) (context_of(w) == ctx ? group : rest).push_back(std::move(w));
    ready = std::move(rest);
    if (group.size() == 1) {
      post_completion(std::move(group.front()), {});
      continue;
    }
    // The hand-over runs on the first waiter's executor: the group's context, which the
    // waiters' own outstanding work keeps running until it has run.
    auto ex = group.front().work;
    queue_on(ex, HandOver(std::move(group)));
  }
}

}  // namespace corvane::async::detail
