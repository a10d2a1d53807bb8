#pragma once
// Suspended operations of one primitive (channel, mutex, oneshot, clock), guarded by
// the primitive's own mutex. Each waiter completes exactly once: woken by the owner
// (success) or cancelled through its handler's cancellation slot (operation_aborted).
// A completion never runs inside the call that wakes it, so a thread that wakes waiters
// (a sender, an unlock) is never blocked by them, and none of its locks is held while
// they run. Most are posted to the waiter's executor; the steps of a chain go into a
// run (post_completion below).
//
// Threading: every member is safe from any thread. The owner's mutex is held only for
// list updates; handlers run after it is released. A run belongs to the thread that
// drains it; nothing else touches it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution.hpp>
#include <boost/asio/require.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace corvane::async::detail {

using WaitHandler = boost::asio::any_completion_handler<void(boost::system::error_code)>;

// A suspended operation: its handler, and its executor holding outstanding work so that
// the handler's execution context keeps running while the operation is pending.
// (any_completion_handler's own move assignment recurses in this Boost version, so
// handlers and waiters are only ever move-constructed.)
struct Waiter {
  boost::asio::any_io_executor work;
  std::optional<WaitHandler> handler;

  Waiter() = default;
  template <class Handler>
    requires(!std::is_same_v<std::decay_t<Handler>, Waiter>)
  explicit Waiter(Handler&& h)
      : work(boost::asio::prefer(boost::asio::get_associated_executor(h),
                                 boost::asio::execution::outstanding_work.tracked)),
        handler(std::in_place, std::forward<Handler>(h)) {}
  Waiter(Waiter&& other) noexcept : work(std::move(other.work)) {
    if (other.handler) handler.emplace(std::move(*other.handler));
    other.handler.reset();
  }
  Waiter& operator=(Waiter&&) = delete;
};

// The completion of a waiter as a move-only function object.
struct WaiterCompletion {
  Waiter waiter;
  boost::system::error_code ec;
  WaiterCompletion(Waiter w, boost::system::error_code e) : waiter(std::move(w)), ec(e) {}
  WaiterCompletion(WaiterCompletion&&) = default;
  WaiterCompletion(const WaiterCompletion&) = delete;
  void operator()() { std::move(*waiter.handler)(ec); }
};

// Queues `f` on `ex`, never inline, with the relationship the executor carries. A
// waiter whose executor prefers continuation (a connection's strand, a market stream's
// task) and that is woken by a thread of its own pool is then run by that thread once
// it is free, instead of by an idle thread woken for it: the next step of a chain costs
// no wake-up. asio::post would make every completion a fork.
template <class F>
void queue_on(const boost::asio::any_io_executor& ex, F&& f) {
  boost::asio::require(ex, boost::asio::execution::blocking.never).execute(std::forward<F>(f));
}

// Runs a waiter's handler on its associated executor, never inline. The queued
// completion counts as work on its context until it runs, so the waiter's own hold on
// the executor is dropped here, by the waking thread, and not by the thread that runs
// the handler: asio counts shared executor copies down with a fence, which
// ThreadSanitizer cannot see, so a copy dropped on two threads reads as a race.
inline void queue_completion(Waiter waiter, boost::system::error_code ec) {
  auto ex = std::move(waiter.work);
  queue_on(ex, WaiterCompletion(std::move(waiter), ec));
}

// Completes a waiter, never inside this call. A waiter whose executor prefers
// continuation (a task on `continuing`, see task.hpp) is a step of a chain: it starts a
// run, a job queued on its executor that completes it and then every further such
// waiter woken on that thread while the run goes on, in the order they were woken. A
// step the run resumes that wakes the next adds that one to the same run, so a chain of
// hand-overs costs one queued job and no thread wake-up, however long it is. The
// completions after the first enter their own executors as a dispatch would: at once
// when the strand is free, behind its current holder otherwise, so strands exclude as
// before. A run yields after kRunLength completions, the rest going on in a fresh job
// behind what else is queued. Every other waiter is queued on its own executor
// (queue_completion).
void post_completion(Waiter waiter, boost::system::error_code ec);

// Completions a run takes before it lets the pool's other work in.
inline constexpr std::size_t kRunLength = 64;

// A run opened by a step that is not itself a woken waiter: the completion of a socket
// operation that goes on with a chain (see continued.hpp). The waiters of `context` that
// continue and that the step wakes join it, and drain() completes those on this thread
// once the step has returned, in the same job; what they wake in turn goes on in one
// queued job, as from a run. A reader's loop that hands each message to the task that
// consumes it then takes its next read only once that task has taken the message: the
// consumer never falls behind its reader (nor does a channel between them fill up),
// and the reader is not held for the rest of the chain, which another thread carries
// on meanwhile. Within a run that is already draining here it does nothing (the steps
// join that run). What is left when a completion throws goes on in a queued job too.
// Made, drained and destroyed on one thread, in that order, within one handler.
class ChainRun {
 public:
  explicit ChainRun(boost::asio::execution_context& context);
  ~ChainRun();
  ChainRun(const ChainRun&) = delete;
  ChainRun& operator=(const ChainRun&) = delete;
  void drain();

 private:
  void* run_ = nullptr;  // the run opened here, if any
};

// Whether this thread is draining a run of chained completions: then the steps that
// would hand a waiter its next value are mostly in this same run, behind the waiter,
// and cannot run while it watches for that value.
bool draining_here();

// Completes many waiters with success. The caller posts one job per execution context
// (not one per waiter), which then posts each waiter's completion to the waiter's own
// executor: a send that wakes many receivers costs its thread little, and a waiter is
// only ever woken through its own context, so a context that is not running holds up
// no other context's waiters.
void post_completions(std::vector<Waiter> ready);

// Memory for wait-queue nodes, kept by each thread for the next waits: a task that
// waits for every value of a busy channel would otherwise allocate and free a node a
// value. Blocks of any other size go to operator new.
void* allocate_node(std::size_t size);
void free_node(void* p, std::size_t size) noexcept;

template <class T>
struct NodeAllocator {
  using value_type = T;
  NodeAllocator() = default;
  template <class U>
  NodeAllocator(const NodeAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocate_node(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { free_node(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const NodeAllocator<U>&) const noexcept {
    return true;
  }
};

class WaitQueue : public std::enable_shared_from_this<WaitQueue> {
 public:
  // A waiter in the queue: a list node of its own, held by the queue while linked (and
  // by its cancellation handler for as long as the handler is installed).
  struct Node {
    Node(Waiter w, std::int64_t k) : waiter(std::move(w)), key(k) {}
    Waiter waiter;
    std::int64_t key = 0;  // free for the owner: a deadline, for instance
    bool linked = false;
    Node* prev = nullptr;
    Node* next = nullptr;
    std::shared_ptr<Node> hold;  // the queue's, while linked
  };

  WaitQueue() = default;
  WaitQueue(const WaitQueue&) = delete;
  WaitQueue& operator=(const WaitQueue&) = delete;
  // Waiters still queued are destroyed with the queue, never completed.
  virtual ~WaitQueue() {
    while (head_) (void)unlink(head_);
  }

  // Suspends until woken. g++ 12 destroys a lambda closure (or any brace-initialised
  // aggregate) created inside a co_await expression twice, so `still_wait` must capture
  // only trivially destructible values (raw pointers, numbers); callers keep their shared
  // state alive in a named local. `still_wait` runs under mutex() at initiation: when it answers
  // false the operation completes at once (it may also claim a resource, as a lock does).
  template <class Pred>
  boost::asio::awaitable<void> wait(Pred still_wait, std::int64_t key = 0) {
    return async_wait(std::move(still_wait), key, boost::asio::use_awaitable);
  }

  // The same wait for any completion token. It completes with an error code
  // (operation_aborted when cancelled), so a race built with `deferred` loses without
  // throwing.
  template <class Pred, class Token>
  auto async_wait(Pred still_wait, std::int64_t key, Token&& token) {
    auto self = shared_from_this();
    return boost::asio::async_initiate<Token, void(boost::system::error_code)>(
        [self, key, still_wait = std::move(still_wait)](auto handler) mutable {
          auto slot = boost::asio::get_associated_cancellation_slot(handler);
          self->enqueue(Waiter(std::move(handler)), slot, still_wait, key);
        },
        token);
  }

  // Queues a waiter made elsewhere (a clock's type-erased sleep); `slot` is the slot of
  // the handler inside it. Same rules as wait().
  template <class Pred>
  void enqueue(Waiter waiter, boost::asio::cancellation_slot slot, Pred& still_wait, std::int64_t key) {
    std::unique_lock lock(mutex_);
    if (!still_wait()) {
      lock.unlock();
      post_completion(std::move(waiter), {});
      return;
    }
    auto node = std::allocate_shared<Node>(NodeAllocator<Node>(), std::move(waiter), key);
    link_back(node);
    // Emission happens on the waiter's own executor, which is running this initiation,
    // so installing the handler here cannot race with it.
    if (slot.is_connected()) slot.template emplace<CancelHandler>(CancelHandler{weak_from_this(), std::move(node)});
  }

  std::mutex& mutex() const { return mutex_; }

  // The following take the lock themselves; callers must not hold it.
  void wake_all() {
    std::vector<Waiter> ready;
    {
      std::lock_guard lock(mutex_);
      take_all_locked(ready);
    }
    post_completions(std::move(ready));
  }

  // Under the lock: unlinks every waiter and hands back its handler, to be completed
  // (with post_completion) once the lock is released.
  void take_all_locked(std::vector<Waiter>& out) {
    while (head_) out.push_back(std::move(unlink(head_)->waiter));
  }

  // Under the lock: the oldest waiter's handler, if any.
  bool take_front_locked(std::optional<Waiter>& out) {
    if (!head_) return false;
    out.emplace(std::move(unlink(head_)->waiter));
    return true;
  }

  // Under the lock: every waiter whose key satisfies `pred`, oldest first.
  template <class KeyPred>
  void take_if_locked(KeyPred pred, std::vector<Waiter>& out) {
    for (Node* node = head_; node;) {
      Node* next = node->next;
      if (pred(node->key)) out.push_back(std::move(unlink(node)->waiter));
      node = next;
    }
  }

  bool empty_locked() const { return head_ == nullptr; }
  std::size_t size_locked() const { return size_; }

  // Number of waiters whose key is `key`.
  std::size_t count_key_locked(std::int64_t key) const {
    std::size_t n = 0;
    for (const Node* node = head_; node; node = node->next) n += node->key == key ? 1 : 0;
    return n;
  }

  // Smallest key among the waiters; false when there are none.
  bool min_key_locked(std::int64_t& key) const {
    bool found = false;
    for (const Node* node = head_; node; node = node->next) {
      if (!found || node->key < key) key = node->key;
      found = true;
    }
    return found;
  }

 private:
  struct CancelHandler {
    std::weak_ptr<WaitQueue> queue;
    std::shared_ptr<Node> node;
    void operator()(boost::asio::cancellation_type_t type) {
      if (type == boost::asio::cancellation_type::none) return;
      auto q = queue.lock();
      if (!q) return;
      std::optional<Waiter> h;
      {
        std::lock_guard lock(q->mutex_);
        if (!node->linked) return;  // already woken
        h.emplace(std::move(q->unlink(node.get())->waiter));
      }
      post_completion(std::move(*h), boost::asio::error::operation_aborted);
    }
  };

  // Under the lock.
  void link_back(const std::shared_ptr<Node>& node) {
    node->hold = node;
    node->linked = true;
    node->prev = tail_;
    node->next = nullptr;
    (tail_ ? tail_->next : head_) = node.get();
    tail_ = node.get();
    ++size_;
  }
  // Under the lock: takes the node out; answers the queue's hold on it, which keeps it
  // alive while the caller moves its waiter out.
  std::shared_ptr<Node> unlink(Node* node) {
    (node->prev ? node->prev->next : head_) = node->next;
    (node->next ? node->next->prev : tail_) = node->prev;
    node->prev = node->next = nullptr;
    node->linked = false;
    --size_;
    return std::move(node->hold);
  }

  mutable std::mutex mutex_;
  Node* head_ = nullptr;  // oldest first; under mutex_
  Node* tail_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace corvane::async::detail
