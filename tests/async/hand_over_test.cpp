// Hand-overs between tasks on `continuing` executors: a woken step runs after its waker,
// never inside it; a chain of them takes one queued job, or, after a continued
// completion, its first step in that completion's job and one queued job; a run keeps
// the order of its wakes and lets other work in; aborts and strands behave as with
// posted completions.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <malloc.h>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "async/continued.hpp"
#include "async/mpsc.hpp"
#include "async/runtime.hpp"
#include "async/task.hpp"

namespace corvane::async {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;

// Passes every item from `in` to `out`, or records it when there is no `out`.
awaitable<void> relay(MpscReceiver<int> in, std::optional<MpscSender<int>> out, std::vector<int>* seen) {
  for (;;) {
    auto next = co_await in.recv();
    if (next.index() != 0) co_return;
    if (seen) seen->push_back(std::get<0>(next));
    if (out) out->send(std::get<0>(next));
  }
}

std::size_t poll_all(boost::asio::io_context& io) {
  io.restart();
  std::size_t n = 0;
  while (io.poll_one() > 0) ++n;
  return n;
}

// first -> a -> b -> c -> last, each stage a task of its own on `ex`, every stage waiting
// once made. `head` feeds the first stage; `first` and `last` record what the ends saw.
struct RelayChain {
  template <class Executor>
  RelayChain(boost::asio::io_context& io, const Executor& ex) : RelayChain(ex, make_mpsc<int>()) {
    poll_all(io);
  }
  RelayChain(const RelayChain&) = delete;

  void stop(boost::asio::io_context& io) {
    for (auto& t : tasks) t.abort();
    poll_all(io);
  }

  MpscSender<int> head;
  std::vector<int> first, last;
  std::vector<TaskHandle<void>> tasks;

 private:
  template <class Executor>
  RelayChain(const Executor& ex, std::pair<MpscSender<int>, MpscReceiver<int>> in) : head(std::move(in.first)) {
    auto [tx1, rx1] = make_mpsc<int>();
    auto [tx2, rx2] = make_mpsc<int>();
    auto [tx3, rx3] = make_mpsc<int>();
    tasks.push_back(spawn(ex, relay(std::move(in.second), std::move(tx1), &first)));
    tasks.push_back(spawn(ex, relay(std::move(rx1), std::move(tx2), nullptr)));
    tasks.push_back(spawn(ex, relay(std::move(rx2), std::move(tx3), nullptr)));
    tasks.push_back(spawn(ex, relay(std::move(rx3), std::nullopt, &last)));
  }
};

TEST(HandOver, AChainOfContinuingTasksRunsAfterItsWakerInOneJob) {
  boost::asio::io_context io;
  const auto ex = continuing(io.get_executor());
  RelayChain chain(io, ex);

  bool woken_inside_send = true;
  boost::asio::post(io, [&] {
    chain.head.send(7);
    woken_inside_send = !chain.first.empty();
  });
  io.restart();
  ASSERT_EQ(io.poll_one(), 1u);  // the sender's step
  EXPECT_FALSE(woken_inside_send);
  EXPECT_TRUE(chain.first.empty());
  ASSERT_EQ(io.poll_one(), 1u);  // one job carries the item through every stage
  EXPECT_EQ(chain.first, std::vector<int>{7});
  EXPECT_EQ(chain.last, std::vector<int>{7});
  EXPECT_EQ(poll_all(io), 0u);

  chain.stop(io);
}

// A reader's completion completes the consumer it wakes in its own job, so the consumer
// never falls behind its reader, and leaves the rest of the chain to one job of its own,
// so the reader is not held while the chain runs (fed faster than the whole chain takes
// a message, it would wait on the chain, one message after the other on one thread).
TEST(HandOver, AContinuedCompletionTakesTheStepItWakesAndLeavesTheRestToOneJob) {
  struct Case {
    const char* name;
    int items;                 // sent by the completion
    bool throws;               // the completion throws after sending
    std::vector<int> at_once;  // what the first stage took in the completion's job
  };
  // The first stage is woken once, with the first item; it waits again for the second,
  // and that wait, woken by its own step, goes on with the rest of the chain.
  for (const Case& c : {Case{"one item", 1, false, {0}}, Case{"two items", 2, false, {0}},
                        Case{"the completion throws", 1, true, {}}}) {
    SCOPED_TRACE(c.name);
    boost::asio::io_context io;
    const auto ex = continuing(io.get_executor());
    RelayChain chain(io, ex);

    // As a socket's completion would run: on the io_context, bound to its executor.
    bool woken_inside = true;
    auto completion = continued(boost::asio::bind_executor(ex, [&] {
      for (int i = 0; i < c.items; ++i) chain.head.send(i);
      woken_inside = !chain.first.empty();
      if (c.throws) throw std::runtime_error("completion failed");
    }));
    boost::asio::post(io, [&completion, throws = c.throws] {
      try {
        completion();
      } catch (const std::runtime_error&) {
        EXPECT_TRUE(throws);
      }
    });
    std::vector<int> expected(static_cast<std::size_t>(c.items));
    for (int i = 0; i < c.items; ++i) expected[static_cast<std::size_t>(i)] = i;
    io.restart();
    ASSERT_EQ(io.poll_one(), 1u);
    EXPECT_FALSE(woken_inside);
    // Nothing further down the chain ran in the completion's job.
    EXPECT_EQ(chain.first, c.at_once);
    EXPECT_TRUE(chain.last.empty());
    ASSERT_EQ(io.poll_one(), 1u);  // one job carries the items the rest of the way
    EXPECT_EQ(chain.first, expected);
    EXPECT_EQ(chain.last, expected);
    EXPECT_EQ(poll_all(io), 0u);

    chain.stop(io);
  }
}

TEST(HandOver, ARunKeepsTheOrderOfItsWakesAndLetsOtherWorkIn) {
  boost::asio::io_context io;
  const auto ex = continuing(io.get_executor());
  constexpr int kWaiters = 150;  // more than one run takes before it yields
  std::vector<int> order;
  std::vector<MpscSender<int>> to_waiter;
  std::vector<TaskHandle<void>> tasks;
  for (int k = 0; k < kWaiters; ++k) {
    auto [tx, rx] = make_mpsc<int>();
    to_waiter.push_back(std::move(tx));
    tasks.push_back(spawn(ex, relay(std::move(rx), std::nullopt, &order)));
  }
  // The waker is itself a woken step, so every waiter it wakes joins its run.
  auto waker = [](MpscReceiver<int> trigger, std::vector<MpscSender<int>>& to, std::vector<int>& order,
                  boost::asio::io_context& io) -> awaitable<void> {
    (void)co_await trigger.recv();
    for (int k = 0; k < static_cast<int>(to.size()); ++k) to[k].send(k);
    boost::asio::post(io, [&order] { order.push_back(-1); });
  };
  auto [trigger_tx, trigger_rx] = make_mpsc<int>();
  tasks.push_back(spawn(ex, waker(std::move(trigger_rx), to_waiter, order, io)));
  poll_all(io);
  boost::asio::post(io, [&tx = trigger_tx] { tx.send(0); });
  poll_all(io);

  std::vector<int> woken;
  std::ptrdiff_t other_at = -1;
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (order[i] == -1) other_at = static_cast<std::ptrdiff_t>(i);
    else woken.push_back(order[i]);
  }
  std::vector<int> expected(kWaiters);
  for (int k = 0; k < kWaiters; ++k) expected[k] = k;
  EXPECT_EQ(woken, expected);
  // The other job got in while the run still had waiters left.
  EXPECT_GT(other_at, 0);
  EXPECT_LT(other_at, kWaiters);

  for (auto& t : tasks) t.abort();
  poll_all(io);
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator stands in for malloc's (g++ ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

// The bytes the program holds from the heap.
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  const auto m = mallinfo2();
  return m.uordblks + m.hblkhd;
#endif
}

// Two tasks hand one item back and forth for good: each wakes the other inside the same
// run, which never empties and yields again and again. The run holds what it has left,
// not every completion it took: a hundred thousand hand-overs cost it no memory.
TEST(HandOver, ARunThatNeverEmptiesHoldsOnlyWhatItHasLeft) {
  boost::asio::io_context io;
  const auto ex = continuing(io.get_executor());
  auto bounce = [](MpscReceiver<int> in, MpscSender<int> out, std::size_t& hops) -> awaitable<void> {
    for (;;) {
      auto next = co_await in.recv();
      if (next.index() != 0) co_return;
      ++hops;
      out.send(std::get<0>(next));
    }
  };
  auto [tx0, rx0] = make_mpsc<int>();
  auto [tx1, rx1] = make_mpsc<int>();
  std::size_t hops = 0;
  std::vector<TaskHandle<void>> tasks;
  tasks.push_back(spawn(ex, bounce(std::move(rx0), tx1, hops)));
  tasks.push_back(spawn(ex, bounce(std::move(rx1), tx0, hops)));
  poll_all(io);
  tx0.send(1);
  io.restart();
  const auto jobs = [&](int n) {
    for (int k = 0; k < n; ++k) ASSERT_EQ(io.poll_one(), 1u);
  };
  jobs(100);
  const std::size_t hops_before = hops;
  const std::size_t held_before = heap_in_use();
  jobs(2'000);
  const std::size_t held_after = heap_in_use();
  EXPECT_GE(hops - hops_before, 100'000u) << "the hand-overs run as one run's jobs";
  EXPECT_LT(held_after, held_before + 256 * 1024) << "from " << held_before << " to " << held_after << " bytes";

  for (auto& t : tasks) t.abort();
  poll_all(io);
}

TEST(HandOver, AnAbortRacingAWakeInTheSameRunEndsTheTaskAfterItsItem) {
  struct Case {
    const char* name;
    bool abort_first;
  };
  for (const Case& c : {Case{"abort, then wake", true}, Case{"wake, then abort", false}}) {
    SCOPED_TRACE(c.name);
    boost::asio::io_context io;
    const auto ex = continuing(io.get_executor());
    auto [tx, rx] = make_mpsc<int>();
    std::vector<int> seen;
    auto target = spawn(ex, relay(std::move(rx), std::nullopt, &seen), "target");
    auto waker = [](MpscReceiver<int> trigger, MpscSender<int>& to, TaskHandle<void>& target,
                    bool abort_first) -> awaitable<void> {
      (void)co_await trigger.recv();
      if (abort_first) target.abort();
      to.send(5);
      if (!abort_first) target.abort();
    };
    auto [trigger_tx, trigger_rx] = make_mpsc<int>();
    auto w = spawn(ex, waker(std::move(trigger_rx), tx, target, c.abort_first));
    poll_all(io);
    boost::asio::post(io, [&t = trigger_tx] { t.send(0); });
    poll_all(io);

    // The wake took the waiter first: the item is received once, then the abort ends
    // the task at its next wait.
    EXPECT_EQ(seen, std::vector<int>{5});
    ASSERT_TRUE(target.is_finished());
    std::optional<TaskHandle<void>::Result> result;
    auto join = [](TaskHandle<void>& t, std::optional<TaskHandle<void>::Result>& r) -> awaitable<void> {
      r.emplace(co_await t.join());
    };
    spawn(io.get_executor(), join(target, result));
    poll_all(io);
    ASSERT_TRUE(result && !result->has_value());
    EXPECT_TRUE(result->error().aborted());
  }
}

TEST(HandOver, StagesSharingAStrandOnAPoolNeverOverlapAndKeepTheOrder) {
  struct Case {
    const char* name;
    bool from_the_pool;  // the producer is a task on the pool, or a foreign thread
  };
  for (const Case& c : {Case{"foreign producer", false}, Case{"producer on the pool", true}}) {
    SCOPED_TRACE(c.name);
    Runtime rt(Runtime::Options{.workers = 4, .blocking = 1});
    const auto shared = make_continuation_strand(rt.executor());
    constexpr int kItems = 20'000;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<bool> out_of_order{false};
    std::promise<void> finished;

    // Two of the four stages run on one strand (each task on that strand itself).
    auto stage = [](MpscReceiver<int> in, MpscSender<int> out, std::atomic<int>& inside,
                    std::atomic<bool>& overlapped) -> awaitable<void> {
      for (;;) {
        auto next = co_await in.recv();
        if (next.index() != 0) co_return;
        if (inside.fetch_add(1) != 0) overlapped = true;
        out.send(std::get<0>(next));
        inside.fetch_sub(1);
      }
    };
    auto sink = [](MpscReceiver<int> in, std::atomic<bool>& bad, std::promise<void>& done) -> awaitable<void> {
      int expect = 0;
      for (;;) {
        auto next = co_await in.recv();
        if (next.index() != 0) co_return;
        if (std::get<0>(next) != expect) bad = true;
        if (++expect == kItems) done.set_value();
      }
    };
    auto pass = [](MpscReceiver<int> in, MpscSender<int> out) -> awaitable<void> {
      for (;;) {
        auto next = co_await in.recv();
        if (next.index() != 0) co_return;
        out.send(std::get<0>(next));
      }
    };
    auto [tx0, rx0] = make_mpsc<int>();
    auto [tx1, rx1] = make_mpsc<int>();
    auto [tx2, rx2] = make_mpsc<int>();
    auto [tx3, rx3] = make_mpsc<int>();
    std::vector<TaskHandle<void>> tasks;
    tasks.push_back(spawn(shared, stage(std::move(rx0), std::move(tx1), inside, overlapped)));
    tasks.push_back(spawn(continuing(rt.executor()), pass(std::move(rx1), std::move(tx2))));
    tasks.push_back(spawn(shared, stage(std::move(rx2), std::move(tx3), inside, overlapped)));
    tasks.push_back(spawn(continuing(rt.executor()), sink(std::move(rx3), out_of_order, finished)));

    if (c.from_the_pool) {
      // Yields now and then, so the stages also run beside it.
      auto produce = [](MpscSender<int> to) -> awaitable<void> {
        auto ex = co_await boost::asio::this_coro::executor;
        for (int i = 0; i < kItems; ++i) {
          to.send(i);
          if (i % 64 == 0) co_await boost::asio::post(ex, boost::asio::use_awaitable);
        }
      };
      tasks.push_back(spawn(continuing(rt.executor()), produce(std::move(tx0))));
    } else {
      for (int i = 0; i < kItems; ++i) tx0.send(i);
    }
    ASSERT_EQ(finished.get_future().wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(overlapped);
    EXPECT_FALSE(out_of_order);
    for (auto& t : tasks) t.abort();
    rt.shutdown();
  }
}

}  // namespace
}  // namespace corvane::async
