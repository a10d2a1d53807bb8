#include "async/detail/wait_queue.hpp"

#include <algorithm>
#include <memory>
#include <type_traits>
#include <vector>

#include <boost/asio/query.hpp>

namespace corvane::async::detail {

namespace {

// The completions handed over on one thread of one execution context, oldest first:
// those before `head` are taken.
struct Run {
  boost::asio::execution_context* context = nullptr;
  std::vector<WaiterCompletion> queue;
  std::size_t head = 0;

  bool empty() const { return head == queue.size(); }
  WaiterCompletion& front() { return queue[head]; }
};

// The run this thread is draining, if any.
thread_local Run* draining = nullptr;

// A drained run kept for the next one started on this thread. Nearly every wake-up of a
// chain's first step starts a run, and a run's memory is then taken again, not
// allocated and freed each time.
thread_local std::unique_ptr<Run> spare_run;

std::unique_ptr<Run> new_run(boost::asio::execution_context& context) {
  auto run = spare_run ? std::move(spare_run) : std::make_unique<Run>();
  run->context = &context;
  return run;
}

// Moves what is left of a run to the front of its queue, so that a run which yields with
// completions left holds only those: a chain that never quiets (two tasks handing one
// item back and forth) keeps its run for good, and the completions it took would
// otherwise pile up behind it. The completions cannot be assigned, only constructed, so
// each is made again in its new place.
void drop_taken(Run& run) {
  static_assert(std::is_nothrow_move_constructible_v<WaiterCompletion>);
  if (run.head == 0) return;  // nothing taken (a chain run that drained none)
  auto& q = run.queue;
  const std::size_t left = q.size() - run.head;
  for (std::size_t i = 0; i < left; ++i) {
    std::destroy_at(&q[i]);
    std::construct_at(&q[i], std::move(q[run.head + i]));
  }
  while (q.size() > left) q.pop_back();
  run.head = 0;
}

void recycle(std::unique_ptr<Run> run) {
  run->queue.clear();
  run->head = 0;
  if (!spare_run) spare_run = std::move(run);
}

bool prefers_continuation(const Waiter& w) {
  return boost::asio::query(w.work, boost::asio::execution::relationship) ==
         boost::asio::execution::relationship.continuation;
}

// Completes up to `limit` of a run's completions on this thread, oldest first, with
// the run draining here: what they wake joins it. The oldest may have no executor of
// its own (the job queued on its executor runs it), and is then run directly. Each later
// one enters its executor with blocking allowed: a free strand runs it here and now, a
// busy one queues it behind its holder.
void drain_some(Run& run, std::size_t limit = kRunLength) {
  for (std::size_t taken = 0; taken < limit && !run.empty(); ++taken) {
    auto next = std::move(run.front());
    ++run.head;
    if (!next.waiter.work) {
      next();
      continue;
    }
    auto ex = std::move(next.waiter.work);
    boost::asio::prefer(ex, boost::asio::execution::blocking.possibly).execute(std::move(next));
  }
}

// Drains a run. The job is queued on the executor of the run's oldest completion, so
// that one runs here directly. What is left when the run yields, or when a handler
// throws, goes on in a fresh job.
class RunJob {
 public:
  explicit RunJob(std::unique_ptr<Run> run) : run_(std::move(run)) {}
  RunJob(RunJob&&) = default;
  RunJob(const RunJob&) = delete;

  static void queue(std::unique_ptr<Run> run) {
    auto ex = std::move(run->front().waiter.work);
    queue_on(ex, RunJob(std::move(run)));
  }

  // Queues what is left of `run`, or keeps its memory for the next run.
  static void finish(std::unique_ptr<Run> run) {
    if (run->empty()) return recycle(std::move(run));
    drop_taken(*run);
    queue(std::move(run));
  }

  void operator()() {
    struct Restore {
      Run* outer;
      RunJob& job;
      ~Restore() {
        draining = outer;
        if (job.run_) finish(std::move(job.run_));
      }
    } restore{std::exchange(draining, run_.get()), *this};
    drain_some(*run_);
  }

 private:
  std::unique_ptr<Run> run_;
};

// Posts the completions of one context's waiters from inside that context.
class HandOver {
 public:
  explicit HandOver(std::vector<Waiter> waiters) : waiters_(std::move(waiters)) {}
  HandOver(HandOver&&) = default;
  HandOver(const HandOver&) = delete;
  void operator()() {
    for (auto& w : waiters_) queue_completion(std::move(w), {});
  }

 private:
  std::vector<Waiter> waiters_;
};

boost::asio::execution_context* context_of(const Waiter& w) {
  return &boost::asio::query(w.work, boost::asio::execution::context);
}

// Freed node blocks kept by this thread, all of one size (there is one node type).
// Plain data, so that a node freed late in the thread's exit, after the blocks were
// given back, still finds it (closed).
struct NodeCache {
  static constexpr std::size_t kKept = 16;
  std::size_t size;
  std::size_t count;
  bool closed;
  void* blocks[kKept];
};
thread_local constinit NodeCache node_cache{};

// Gives the kept blocks back when the thread ends.
struct NodeCacheRelease {
  ~NodeCacheRelease() {
    while (node_cache.count > 0) ::operator delete(node_cache.blocks[--node_cache.count]);
    node_cache.closed = true;
  }
};

NodeCache& node_cache_here() {
  thread_local NodeCacheRelease release;
  (void)release;
  return node_cache;
}

}  // namespace

void* allocate_node(std::size_t size) {
  auto& cache = node_cache_here();
  if (cache.count > 0 && cache.size == size) return cache.blocks[--cache.count];
  return ::operator new(size);
}

void free_node(void* p, std::size_t size) noexcept {
  auto& cache = node_cache;
  if (!cache.closed) {
    if (cache.count == 0) cache.size = size;
    if (cache.size == size && cache.count < NodeCache::kKept) {
      (void)node_cache_here();
      cache.blocks[cache.count++] = p;
      return;
    }
  }
  ::operator delete(p);
}

ChainRun::ChainRun(boost::asio::execution_context& context) {
  if (draining) return;  // the steps woken join the run already draining here
  auto run = new_run(context);
  draining = run.get();
  run_ = run.release();
}

ChainRun::~ChainRun() {
  if (!run_) return;
  std::unique_ptr<Run> run(static_cast<Run*>(run_));
  draining = nullptr;
  RunJob::finish(std::move(run));
}

void ChainRun::drain() {
  if (!run_) return;
  auto* run = static_cast<Run*>(run_);
  // Only the steps the completion woke itself; what they wake joins the run behind them
  // and is queued by the destructor. A step that throws leaves the rest to it as well.
  drain_some(*run, std::min(run->queue.size(), kRunLength));
}

bool draining_here() { return draining != nullptr; }

void post_completion(Waiter waiter, boost::system::error_code ec) {
  if (!prefers_continuation(waiter)) return queue_completion(std::move(waiter), ec);
  auto& context = boost::asio::query(waiter.work, boost::asio::execution::context);
  if (draining && draining->context == &context) {
    draining->queue.emplace_back(std::move(waiter), ec);
    return;
  }
  auto run = new_run(context);
  run->queue.emplace_back(std::move(waiter), ec);
  RunJob::queue(std::move(run));
}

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
