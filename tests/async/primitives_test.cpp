#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "async/broadcast.hpp"
#include "async/mpsc.hpp"
#include "async/mutex.hpp"
#include "async/semaphore.hpp"
#include "async/oneshot.hpp"
#include "async/task.hpp"
#include "async/watch.hpp"
#include "async/watch_any.hpp"

namespace corvane::async {
namespace {

using boost::asio::awaitable;

// Runs everything that is ready on a single-threaded context.
void drain(boost::asio::io_context& io) {
  io.restart();
  io.poll();
}

awaitable<void> yield_once() {
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

TEST(Broadcast, SlowReceiverIsToldHowManyItMissed) {
  struct Case {
    std::size_t capacity;
    int sends;
    std::uint64_t missed;
    int first_kept;
  };
  // 5: a ring whose size is not a power of two, wrapped twice.
  for (const Case c : {Case{4, 10, 6, 6}, Case{1, 3, 2, 2}, Case{0, 3, 2, 2}, Case{8, 8, 0, 0}, Case{5, 12, 7, 7}}) {
    SCOPED_TRACE(c.capacity);
    auto [tx, rx] = make_broadcast<int>(c.capacity);
    for (int i = 0; i < c.sends; ++i) EXPECT_EQ(tx.send(i), 1u);
    auto first = rx.try_recv();
    ASSERT_TRUE(first);
    int expect = c.first_kept;
    if (c.missed > 0) {
      EXPECT_EQ(std::get<Lagged>(*first), Lagged{c.missed});
    } else {
      EXPECT_EQ(std::get<int>(*first), expect++);
    }
    while (auto r = rx.try_recv()) EXPECT_EQ(std::get<int>(*r), expect++);
    EXPECT_EQ(expect, c.sends);
  }
}

// A value whose copy runs a hook: the receiver copies values out of the ring, so the
// hook runs in the middle of a receive.
struct Watched {
  int n = 0;
  std::string text;
  static inline std::function<void()> on_copy;

  Watched(int v) : n(v), text("value " + std::to_string(v) + std::string(40, '.')) {}
  Watched(const Watched& o) : n(o.n), text(o.text) {
    if (auto hook = std::exchange(on_copy, nullptr)) hook();
  }
  Watched(Watched&&) = default;
  Watched& operator=(Watched&&) = default;
  bool whole() const { return *this == Watched(n); }
  bool operator==(const Watched& o) const { return n == o.n && text == o.text; }
};

// The sender laps the receiver while it copies a value out: the receiver still gets
// that value whole, then learns what it missed, then reads on from the oldest value
// held.
TEST(Broadcast, ReceiverOvertakenWhileCopyingGetsTheValueWholeThenTheLag) {
  auto [tx, rx] = make_broadcast<Watched>(4);
  tx.send(Watched(0));
  std::atomic<int> sent{0};
  std::thread sender;
  Watched::on_copy = [&, tx = std::move(tx)]() mutable {
    sender = std::thread([&sent, tx = std::move(tx)]() mutable {
      for (int i = 1; i <= 6; ++i) {
        tx.send(Watched(i));
        ++sent;
      }
    });
    // Every other slot is rewritten; the next send is into the slot being copied.
    while (sent.load() < 3) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  };
  auto first = rx.try_recv();
  sender.join();
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<Watched>(*first));
  EXPECT_EQ(std::get<Watched>(*first).n, 0);
  EXPECT_TRUE(std::get<Watched>(*first).whole());
  // Sent 0..6 into four slots: 3..6 are held, 1 and 2 were missed.
  auto lag = rx.try_recv();
  ASSERT_TRUE(lag);
  EXPECT_EQ(std::get<Lagged>(*lag), Lagged{2});
  for (int expect = 3; expect <= 6; ++expect) {
    auto r = rx.try_recv();
    ASSERT_TRUE(r);
    ASSERT_TRUE(std::holds_alternative<Watched>(*r));
    EXPECT_EQ(std::get<Watched>(*r).n, expect);
    EXPECT_TRUE(std::get<Watched>(*r).whole());
  }
  auto end = rx.try_recv();
  ASSERT_TRUE(end);
  EXPECT_TRUE(std::holds_alternative<Closed>(*end));
}

TEST(Broadcast, NewReceiverStartsAtTheTailAndSendWithoutReceiversIsFine) {
  auto [tx, rx0] = make_broadcast<int>(4);
  { auto drop = std::move(rx0); }
  EXPECT_EQ(tx.send(1), 0u);
  auto rx = tx.subscribe();
  EXPECT_FALSE(rx.try_recv());
  tx.send(2);
  EXPECT_EQ(std::get<int>(*rx.try_recv()), 2);
}

TEST(Broadcast, WaitingReceiverWakesOnSendAndSeesCloseAfterDraining) {
  boost::asio::io_context io;
  auto [tx, rx] = make_broadcast<int>(4);
  std::vector<std::string> seen;
  auto task = [](Receiver<int> r, std::vector<std::string>& out) -> awaitable<void> {
    for (;;) {
      auto got = co_await r.recv();
      if (std::holds_alternative<Closed>(got)) {
        out.push_back("closed");
        co_return;
      }
      out.push_back(std::to_string(std::get<int>(got)));
    }
  };
  auto h = spawn(io.get_executor(), task(std::move(rx), seen));
  drain(io);
  EXPECT_TRUE(seen.empty());
  tx.send(7);
  tx.send(8);
  drain(io);
  { auto gone = std::move(tx); }
  drain(io);
  EXPECT_EQ(seen, (std::vector<std::string>{"7", "8", "closed"}));
  EXPECT_TRUE(h.is_finished());
}

TEST(Broadcast, RacingTwoReceiversForReadinessTakesNothing) {
  // Both channels have a value before the race: recv() || recv() would drop one of them.
  boost::asio::io_context io;
  auto [a_tx, a] = make_broadcast<int>(4);
  auto [b_tx, b] = make_broadcast<int>(4);
  a_tx.send(1);
  b_tx.send(2);
  bool raced = false;
  auto race = [](Receiver<int>& x, Receiver<int>& y, bool& done) -> awaitable<void> {
    using namespace boost::asio::experimental::awaitable_operators;
    co_await (x.ready() || y.ready());
    done = true;
  };
  auto h = spawn(io.get_executor(), race(a, b, raced));
  drain(io);
  EXPECT_TRUE(raced);
  EXPECT_EQ(std::get<int>(*a.try_recv()), 1);
  EXPECT_EQ(std::get<int>(*b.try_recv()), 2);

  // With nothing pending it waits, and a send or the channel's end wakes it.
  raced = false;
  auto again = spawn(io.get_executor(), race(a, b, raced));
  drain(io);
  EXPECT_FALSE(raced);
  { auto gone = std::move(b_tx); }
  drain(io);
  EXPECT_TRUE(raced);
  EXPECT_TRUE(std::holds_alternative<Closed>(*b.try_recv()));
}

// One send wakes every waiting receiver (handed over together); receivers stopped while
// waiting stay counted until the next send, which must then find nobody to wake.
TEST(Broadcast, OneSendWakesEveryWaiterAndStoppedWaitersAreHarmless) {
  boost::asio::io_context io;
  auto [tx, rx] = make_broadcast<int>(4);
  std::vector<int> seen;
  auto once = [](Receiver<int> r, std::vector<int>& out) -> awaitable<void> {
    auto got = co_await r.recv();
    out.push_back(std::holds_alternative<int>(got) ? std::get<int>(got) : -1);
  };
  std::vector<TaskHandle<void>> waiting;
  for (int i = 0; i < 3; ++i) waiting.push_back(spawn(io.get_executor(), once(rx.resubscribe(), seen)));
  auto stopped = spawn(io.get_executor(), once(rx.resubscribe(), seen));
  drain(io);
  stopped.abort();
  drain(io);
  tx.send(5);
  drain(io);
  EXPECT_EQ(seen, (std::vector<int>{5, 5, 5}));
  for (auto& h : waiting) EXPECT_TRUE(h.is_finished());

  std::vector<TaskHandle<void>> gone;
  for (int i = 0; i < 2; ++i) gone.push_back(spawn(io.get_executor(), once(rx.resubscribe(), seen)));
  drain(io);
  for (auto& h : gone) h.abort();
  drain(io);
  tx.send(6);  // both waiters are counted but gone
  drain(io);
  EXPECT_EQ(seen.size(), 3u);
}

// Waiters on two contexts: each is woken through its own, so a context that is not
// running delays none of the other's receivers.
TEST(Broadcast, ASendWakesEachWaiterThroughItsOwnContext) {
  boost::asio::io_context first;
  boost::asio::io_context second;
  auto [tx, rx] = make_broadcast<int>(4);
  std::vector<int> seen_first;
  std::vector<int> seen_second;
  auto once = [](Receiver<int> r, std::vector<int>& out) -> awaitable<void> {
    auto got = co_await r.recv();
    out.push_back(std::holds_alternative<int>(got) ? std::get<int>(got) : -1);
  };
  std::vector<TaskHandle<void>> tasks;
  // Interleaved, three on each: both groups are large enough to be handed over.
  for (int i = 0; i < 3; ++i) {
    tasks.push_back(spawn(first.get_executor(), once(rx.resubscribe(), seen_first)));
    tasks.push_back(spawn(second.get_executor(), once(rx.resubscribe(), seen_second)));
  }
  drain(first);
  drain(second);
  tx.send(9);
  drain(second);
  EXPECT_EQ(seen_second, (std::vector<int>{9, 9, 9}));
  EXPECT_TRUE(seen_first.empty());
  drain(first);
  EXPECT_EQ(seen_first, (std::vector<int>{9, 9, 9}));
}

TEST(Oneshot, DeliversTheValueOrReportsASenderThatLeft) {
  boost::asio::io_context io;
  std::vector<std::string> out;
  auto take = [](OneshotReceiver<std::string> r, std::vector<std::string>& o) -> awaitable<void> {
    auto v = co_await r.recv();
    o.push_back(std::holds_alternative<Closed>(v) ? "closed" : std::get<0>(v));
  };
  {
    auto [tx, rx] = make_oneshot<std::string>();
    spawn(io.get_executor(), take(std::move(rx), out));
    drain(io);
    EXPECT_TRUE(tx.send("hello"));
  }
  {
    auto [tx, rx] = make_oneshot<std::string>();
    spawn(io.get_executor(), take(std::move(rx), out));
    drain(io);
  }  // tx dropped unsent
  drain(io);
  EXPECT_EQ(out, (std::vector<std::string>{"hello", "closed"}));

  auto [tx, rx] = make_oneshot<int>();
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_FALSE(tx.send(1));
}

// Taking all at once: what is queued in order, nothing (and not the end) while open and
// empty, what was queued before the close, then the end.
TEST(Mpsc, TakingAllGivesWhatIsQueuedInOrderThenTheEnd) {
  auto [tx, rx] = make_mpsc<std::string>();
  std::deque<std::string> got;
  EXPECT_TRUE(rx.take_all(got));
  EXPECT_TRUE(got.empty());
  tx.send("a");
  const std::string b = "b";
  tx.send(b);
  EXPECT_TRUE(rx.take_all(got));
  EXPECT_EQ(got, (std::deque<std::string>{"a", "b"}));
  EXPECT_EQ(b, "b") << "a sent lvalue stays";
  got.clear();
  tx.send("c");
  tx.reset();
  EXPECT_TRUE(rx.take_all(got));
  EXPECT_EQ(got, (std::deque<std::string>{"c"}));
  got.clear();
  EXPECT_FALSE(rx.take_all(got));
  EXPECT_TRUE(got.empty());
}

// Readiness takes nothing: a waiter woken by a send still finds the item, and the close
// of the last sender is ready too, after what was queued.
TEST(Mpsc, ReadinessTakesNothingAndCountsTheClose) {
  boost::asio::io_context io;
  auto [tx, rx] = make_mpsc<int>();
  EXPECT_FALSE(rx.is_ready());
  bool woke = false;
  auto wait = [](MpscReceiver<int>& r, bool& w) -> awaitable<void> {
    co_await r.ready();
    w = true;
  };
  spawn(io.get_executor(), wait(rx, woke));
  drain(io);
  EXPECT_FALSE(woke);
  tx.send(7);
  drain(io);
  EXPECT_TRUE(woke);
  EXPECT_TRUE(rx.is_ready());
  EXPECT_EQ(rx.try_recv(), std::optional<int>(7));
  EXPECT_FALSE(rx.is_ready());
  tx.send(8);
  tx.reset();
  EXPECT_EQ(rx.try_recv(), std::optional<int>(8));
  EXPECT_TRUE(rx.is_ready()) << "closed and drained";
  EXPECT_EQ(rx.try_recv(), std::nullopt);
}

TEST(Watch, ReceiverSeesTheLatestValueAndTheSenderLeaving) {
  boost::asio::io_context io;
  auto tx = std::make_unique<WatchSender<int>>(0);
  auto rx = tx->subscribe();
  std::vector<int> seen;
  auto follow = [](WatchReceiver<int> r, std::vector<int>& out) -> awaitable<void> {
    while (co_await r.changed()) out.push_back(r.get());
    out.push_back(-1);
  };
  spawn(io.get_executor(), follow(std::move(rx), seen));
  drain(io);
  tx->send(1);
  tx->send(2);  // coalesced with 1
  drain(io);
  tx->modify([](int& v) { v += 10; });
  drain(io);
  tx.reset();
  drain(io);
  EXPECT_EQ(seen, (std::vector<int>{2, 12, -1}));
}

// One task following three cells: a burst on one cell is one wake, a change on each of
// two cells is one wake each, a pending change on one cell does not starve another,
// an abort marks nothing seen, and a sender leaving ends the wait.
TEST(Watch, AnyChangedWakesOncePerCellWithChangesAndEndsWhenASenderGoes) {
  boost::asio::io_context io;
  std::vector<std::unique_ptr<WatchSender<int>>> tx;
  std::vector<WatchReceiver<int>> rx;
  for (int i = 0; i < 3; ++i) {
    tx.push_back(std::make_unique<WatchSender<int>>(0));
    rx.push_back(tx.back()->subscribe());
  }
  std::vector<int> woke;
  auto follow = [&]() -> awaitable<void> {
    std::size_t from = 0;
    while (auto i = co_await any_changed(std::span(rx), from)) {
      woke.push_back(static_cast<int>(*i));
      from = *i + 1;
    }
    woke.push_back(-1);
  };
  tx[1]->send(1);  // before the task waits: seen at once
  auto task = spawn(io.get_executor(), follow());
  drain(io);
  EXPECT_EQ(woke, (std::vector<int>{1}));

  for (int v = 0; v < 5; ++v) tx[2]->send(v);  // a burst: one wake
  drain(io);
  tx[0]->send(1);
  tx[2]->send(9);  // two cells at once: one wake each, taken in turn after the last one
  drain(io);
  EXPECT_EQ(woke, (std::vector<int>{1, 2, 0, 2}));

  tx[1].reset();  // a sender gone with nothing new ends the wait
  drain(io);
  EXPECT_EQ(woke, (std::vector<int>{1, 2, 0, 2, -1}));
  EXPECT_TRUE(task.is_finished());

  // An aborted wait leaves a later change unseen.
  std::vector<WatchReceiver<int>> one{tx[0]->subscribe()};
  auto wait_one = [&]() -> awaitable<void> { (void)co_await any_changed(std::span(one)); };
  auto waiting = spawn(io.get_executor(), wait_one());
  drain(io);
  waiting.abort();
  drain(io);
  EXPECT_TRUE(waiting.is_finished());
  tx[0]->send(5);
  EXPECT_TRUE(one[0].has_changed());
}

TEST(AsyncMutex, GrantsInRequestOrderAndSkipsAbortedWaiters) {
  boost::asio::io_context io;
  AsyncMutex m;
  std::vector<int> order;
  auto first = m.try_lock();
  ASSERT_TRUE(first);
  EXPECT_FALSE(m.try_lock());
  auto worker = [](AsyncMutex& mx, int id, std::vector<int>& out) -> awaitable<void> {
    auto g = co_await mx.lock();
    out.push_back(id);
    co_await yield_once();  // held across an await on purpose
  };
  std::vector<TaskHandle<void>> tasks;
  for (int id = 1; id <= 4; ++id) {
    tasks.push_back(spawn(io.get_executor(), worker(m, id, order)));
    drain(io);  // queue them one after the other
  }
  tasks[1].abort();  // id 2 leaves the queue
  drain(io);
  first.reset();
  io.restart();
  io.run();
  EXPECT_EQ(order, (std::vector<int>{1, 3, 4}));
  EXPECT_TRUE(m.try_lock());
}

TEST(AsyncMutex, SerialisesCriticalSectionsAcrossThreads) {
  boost::asio::io_context io;
  AsyncMutex m;
  long counter = 0;  // plain: only the lock protects it
  auto worker = [](AsyncMutex& mx, long& c) -> awaitable<void> {
    for (int i = 0; i < 500; ++i) {
      auto g = co_await mx.lock();
      long v = c;
      co_await yield_once();
      c = v + 1;
    }
  };
  for (int i = 0; i < 8; ++i) spawn(io.get_executor(), worker(m, counter));
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 8 * 500);
}

TEST(Semaphore, LetsNHoldersInAndGrantsTheRestInRequestOrder) {
  boost::asio::io_context io;
  Semaphore permits(2);
  std::vector<int> entered;
  std::vector<std::optional<Semaphore::Permit>> held(6);
  auto worker = [](Semaphore& s, int id, std::vector<int>& out,
                   std::optional<Semaphore::Permit>& keep) -> awaitable<void> {
    keep = co_await s.acquire();
    out.push_back(id);
  };
  std::vector<TaskHandle<void>> tasks;
  for (int id = 1; id <= 5; ++id) {
    tasks.push_back(spawn(io.get_executor(), worker(permits, id, entered, held[id])));
    drain(io);
  }
  EXPECT_EQ(entered, (std::vector<int>{1, 2}));  // two permits, the others wait
  EXPECT_EQ(permits.available(), 0u);
  tasks[2].abort();  // id 3 leaves the queue
  drain(io);
  held[1].reset();
  drain(io);
  EXPECT_EQ(entered, (std::vector<int>{1, 2, 4}));
  held[2].reset();
  held[4].reset();
  drain(io);
  EXPECT_EQ(entered, (std::vector<int>{1, 2, 4, 5}));
  held[5].reset();
  EXPECT_EQ(permits.available(), 2u);
}

TEST(Broadcast, ConcurrentSenderAndReceiversAccountForEveryValue) {
  constexpr int kSends = 20000;
  constexpr int kReceivers = 8;
  boost::asio::io_context io;
  auto [tx, rx0] = make_broadcast<int>(16);
  std::atomic<int> bad{0};
  std::vector<TaskHandle<std::uint64_t>> tasks;
  auto count = [](Receiver<int> r, std::atomic<int>& bad) -> awaitable<std::uint64_t> {
    std::uint64_t accounted = 0;
    int last = -1;
    for (;;) {
      auto got = co_await r.recv();
      if (std::holds_alternative<Closed>(got)) co_return accounted;
      if (auto* lag = std::get_if<Lagged>(&got)) {
        accounted += lag->missed;
        last += static_cast<int>(lag->missed);
        continue;
      }
      int v = std::get<int>(got);
      if (v != last + 1) ++bad;
      last = v;
      ++accounted;
    }
  };
  for (int i = 0; i < kReceivers; ++i)
    tasks.push_back(spawn(io.get_executor(), count(rx0.resubscribe(), bad)));
  { auto unused = std::move(rx0); }
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { io.run(); });
  std::thread sender([tx = std::move(tx)]() mutable {
    for (int i = 0; i < kSends; ++i) tx.send(i);
  });
  sender.join();
  for (auto& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
  boost::asio::io_context joiner;
  std::vector<std::uint64_t> totals;
  auto join_all = [](std::vector<TaskHandle<std::uint64_t>>& ts,
                     std::vector<std::uint64_t>& out) -> awaitable<void> {
    for (auto& t : ts) {
      auto r = co_await t.join();
      out.push_back(r ? *r : 0);
    }
  };
  spawn(joiner.get_executor(), join_all(tasks, totals));
  joiner.run();
  EXPECT_EQ(totals, std::vector<std::uint64_t>(kReceivers, kSends));
}

// Senders that keep their sends apart under a lock of their own, and skip the channel's:
// each value (a number taken under that lock) reaches every receiver in that order, or
// is reported missed, and the receivers see the channel close once the last sender goes.
TEST(Broadcast, SendsUnderTheOwnersLockArriveInTheOrderTheLockAdmittedThem) {
  for (const int senders : {1, 3}) {
    SCOPED_TRACE(senders);
    constexpr int kSendsEach = 8000;
    constexpr int kReceivers = 4;
    boost::asio::io_context io;
    auto [tx, rx0] = make_broadcast<int>(16);
    std::atomic<int> bad{0};
    std::vector<std::uint64_t> totals(kReceivers, 0);
    auto count = [](Receiver<int> r, std::atomic<int>& bad, std::uint64_t& accounted) -> awaitable<void> {
      int last = -1;
      for (;;) {
        auto got = co_await r.recv();
        if (std::holds_alternative<Closed>(got)) co_return;
        if (auto* lag = std::get_if<Lagged>(&got)) {
          accounted += lag->missed;
          last += static_cast<int>(lag->missed);
          continue;
        }
        const int v = std::get<int>(got);
        if (v != last + 1) ++bad;
        last = v;
        ++accounted;
      }
    };
    for (int i = 0; i < kReceivers; ++i) spawn(io.get_executor(), count(rx0.resubscribe(), bad, totals[i]));
    { auto unused = std::move(rx0); }
    std::vector<std::thread> workers;
    for (int i = 0; i < 2; ++i) workers.emplace_back([&] { io.run(); });
    std::mutex own_lock;
    int next = 0;
    std::vector<std::thread> sending;
    for (int s = 0; s < senders; ++s)
      sending.emplace_back([&own_lock, &next, mine = tx]() mutable {
        for (int i = 0; i < kSendsEach; ++i) {
          std::lock_guard lock(own_lock);
          mine.send_under_own_lock(next++);
        }
      });
    { auto last_copy = std::move(tx); }
    for (auto& t : sending) t.join();
    for (auto& t : workers) t.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(totals, std::vector<std::uint64_t>(kReceivers, static_cast<std::uint64_t>(senders) * kSendsEach));
  }
}

// An empty queue that is still open is never the end: a receiver woken for an item that
// was gone when it looked (here the test takes it between the wake and the receiver's
// turn) waits on, takes the next item, and sees Closed only once the last sender left.
TEST(Mpsc, AWakeThatFindsNothingQueuedIsNotTheEnd) {
  boost::asio::io_context io;
  auto [tx, rx] = make_mpsc<int>();
  std::vector<std::variant<int, Closed>> got;
  auto take = [](MpscReceiver<int>& rx, std::vector<std::variant<int, Closed>>& got) -> awaitable<void> {
    for (;;) {
      got.push_back(co_await rx.recv());
      if (std::holds_alternative<Closed>(got.back())) co_return;
    }
  };
  spawn(io.get_executor(), take(rx, got));
  drain(io);
  ASSERT_TRUE(tx.send(1));
  ASSERT_EQ(rx.try_recv(), std::optional<int>(1));
  drain(io);
  EXPECT_TRUE(got.empty());
  ASSERT_TRUE(tx.send(2));
  drain(io);
  EXPECT_EQ(rx.poll(), std::nullopt);  // empty and open
  tx.reset();
  drain(io);
  EXPECT_EQ(got, (std::vector<std::variant<int, Closed>>{2, Closed{}}));
  EXPECT_EQ(rx.poll(), (std::optional<std::variant<int, Closed>>{Closed{}}));
}

// The one receiver, waiting for readiness and then taking what is queued, on a pool of
// threads while two threads send: every wake finds an item or the close, never an
// empty open queue (a send wakes the receiver under the lock of its push, so the item
// cannot be taken between the two), and every item arrives, each sender's in order.
TEST(Mpsc, EveryWakeOfTheReceiverFindsAnItemOrTheClose) {
  constexpr int kSenders = 2;
  constexpr int kSendsEach = 20000;
  boost::asio::io_context io;
  auto [tx, rx] = make_mpsc<int>();
  int empty_wakes = 0;
  std::vector<int> last(kSenders, -1);
  int received = 0;
  int out_of_order = 0;
  auto take = [&](MpscReceiver<int> rx) -> awaitable<void> {
    for (;;) {
      co_await rx.async_wait_ready(boost::asio::use_awaitable);
      auto next = rx.poll();
      if (!next) ++empty_wakes;
      for (; next; next = rx.poll()) {  // all that is queued, as the audit writer takes a batch
        if (std::holds_alternative<Closed>(*next)) co_return;
        const int v = std::get<int>(*next);
        if (v % kSendsEach != last[v / kSendsEach] + 1) ++out_of_order;
        last[v / kSendsEach] = v % kSendsEach;
        ++received;
      }
    }
  };
  spawn(continuing(io.get_executor()), take(std::move(rx)));
  std::vector<std::thread> workers;
  for (int i = 0; i < 2; ++i) workers.emplace_back([&] { io.run(); });
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([s, mine = tx]() mutable {
      for (int i = 0; i < kSendsEach; ++i) mine.send(s * kSendsEach + i);
    });
  tx.reset();
  for (auto& t : senders) t.join();
  for (auto& t : workers) t.join();
  EXPECT_EQ(empty_wakes, 0);
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(received, kSenders * kSendsEach);
}

}  // namespace
}  // namespace corvane::async
