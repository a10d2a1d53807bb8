#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/deadline.hpp"
#include "async/interval.hpp"
#include "async/runtime.hpp"
#include "async/task.hpp"
#include "async/task_group.hpp"

namespace corvane::async {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;

void drain(boost::asio::io_context& io) {
  io.restart();
  io.poll();
}

template <class T>
std::optional<typename TaskHandle<T>::Result> join_now(boost::asio::io_context& io, TaskHandle<T>& h) {
  std::optional<typename TaskHandle<T>::Result> out;
  auto waiter = [](TaskHandle<T>& t, std::optional<typename TaskHandle<T>::Result>& o) -> awaitable<void> {
    o.emplace(co_await t.join());
  };
  spawn(io.get_executor(), waiter(h, out));
  drain(io);
  return out;
}

awaitable<void> sleep_then_mark(std::shared_ptr<Clock> clock, Duration d, bool& marked) {
  co_await clock->sleep_for(d);
  marked = true;
}

TEST(Task, AbortedSleepingTaskNeverRunsItsLaterSideEffect) {
  struct Case {
    const char* name;
    std::shared_ptr<Clock> clock;
  };
  auto fake = std::make_shared<FakeClock>();
  for (const Case& c : {Case{"fake", fake}, Case{"system", system_clock()}}) {
    SCOPED_TRACE(c.name);
    boost::asio::io_context io;
    bool marked = false;
    auto h = spawn(io.get_executor(), sleep_then_mark(c.clock, 1h, marked), "sleeper");
    drain(io);
    EXPECT_FALSE(h.is_finished());
    h.abort();
    drain(io);
    fake->advance(2h);
    drain(io);
    EXPECT_FALSE(marked);
    auto r = join_now(io, h);
    ASSERT_TRUE(r);
    ASSERT_FALSE(r->has_value());
    EXPECT_TRUE(r->error().aborted());
  }
  EXPECT_EQ(fake->sleepers(), 0u);
}

TEST(Task, AbortBeforeTheFirstRunAndAfterTheEndAreBothSafe) {
  boost::asio::io_context io;
  auto fake = std::make_shared<FakeClock>();
  bool marked = false;
  auto early = spawn(io.get_executor(), sleep_then_mark(fake, 1s, marked));
  early.abort();
  drain(io);
  EXPECT_TRUE(join_now(io, early)->error().aborted());

  struct NoDefault {
    explicit NoDefault(int v) : value(v) {}
    int value;
  };
  auto value = [](int v) -> awaitable<NoDefault> { co_return NoDefault(v); };
  auto done = spawn(io.get_executor(), value(5));
  drain(io);
  done.abort();
  drain(io);
  auto r = join_now(io, done);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->value, 5);
}

TEST(Task, EscapedExceptionIsACrashedTaskNotASilentLoss) {
  boost::asio::io_context io;
  auto boom = []() -> awaitable<int> {
    throw std::runtime_error("disk on fire");
    co_return 1;
  };
  auto h = spawn(io.get_executor(), boom(), "boom");
  drain(io);
  auto r = join_now(io, h);
  ASSERT_TRUE(r && !r->has_value());
  EXPECT_EQ(r->error().kind, TaskError::Kind::crashed);
  EXPECT_EQ(r->error().message, "disk on fire");
}

// A task that ends at the very instant its waiter's timer fires. Whichever side the race
// picks, the result must still be there to join: the race only waited.
TEST(Task, RaceOfDoneAgainstATimerNeverTakesTheResult) {
  struct Case {
    const char* name;
    Duration task_ends;  // after the start; the waiter's limit is 10 s
  };
  for (const Case& c : {Case{"before", 10s - 1ns}, Case{"together", 10s}, Case{"after", 10s + 1ns}}) {
    SCOPED_TRACE(c.name);
    boost::asio::io_context io;
    auto fake = std::make_shared<FakeClock>();
    auto work = [](std::shared_ptr<Clock> clock, Duration d) -> awaitable<int> {
      co_await clock->sleep_for(d);
      co_return 42;
    };
    auto h = spawn(io.get_executor(), work(fake, c.task_ends), "worker");
    std::optional<bool> ended;
    std::optional<TaskHandle<int>::Result> joined;
    auto waiter = [](TaskHandle<int>& t, std::shared_ptr<FakeClock> clock, std::optional<bool>& e,
                     std::optional<TaskHandle<int>::Result>& j) -> awaitable<void> {
      e = co_await ended_by(t, *clock, clock->now() + 10s);
      co_await t.done();  // as often as wanted
      co_await t.done();
      j.emplace(co_await t.join());
    };
    spawn(io.get_executor(), waiter(h, fake, ended, joined));
    drain(io);
    fake->advance(10s - 1ns);
    drain(io);
    fake->advance(1ns);
    drain(io);
    fake->advance(1ns);
    drain(io);
    ASSERT_TRUE(ended);
    if (c.task_ends < 10s) {
      EXPECT_TRUE(*ended);
    } else if (c.task_ends > 10s) {
      EXPECT_FALSE(*ended);
    }
    ASSERT_TRUE(joined);
    ASSERT_TRUE(joined->has_value()) << joined->error().message;
    EXPECT_EQ(**joined, 42);
    EXPECT_EQ(fake->sleepers(), 0u) << "the losing side of the race is cancelled";
  }
}

TEST(Task, SecondJoinIsRefusedButDoneStillAnswers) {
  boost::asio::io_context io;
  auto value = []() -> awaitable<int> { co_return 7; };
  auto h = spawn(io.get_executor(), value());
  drain(io);
  EXPECT_EQ(**join_now(io, h), 7);
  auto again = join_now(io, h);
  ASSERT_TRUE(again && !again->has_value());
  EXPECT_EQ(again->error().message, "result already taken");
  bool waited = false;
  auto waiter = [](TaskHandle<int>& t, bool& w) -> awaitable<void> {
    co_await t.done();
    w = true;
  };
  spawn(io.get_executor(), waiter(h, waited));
  drain(io);
  EXPECT_TRUE(waited);
}

// Cancelling a task that is inside a race is its normal end: aborted, logged at debug,
// whether the race is ours or the || of awaitable operators (which reports two
// cancelled sides as multiple_exceptions).
TEST(Task, AbortDuringARaceIsACancellationNotACrash) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(32);
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("test", sink));
  spdlog::set_level(spdlog::level::debug);
  using namespace boost::asio::experimental::awaitable_operators;
  auto fake = std::make_shared<FakeClock>();
  auto ours = [](std::shared_ptr<FakeClock> clock, TaskHandle<int>& other) -> awaitable<void> {
    (void)co_await ended_by(other, *clock, clock->now() + 1h);
  };
  auto operators = [](std::shared_ptr<FakeClock> clock) -> awaitable<void> {
    (void)co_await (clock->sleep_for(1h) || clock->sleep_for(2h));
  };
  boost::asio::io_context io;
  auto forever = [](std::shared_ptr<FakeClock> clock) -> awaitable<int> {
    co_await clock->sleep_for(24h);
    co_return 1;
  };
  auto other = spawn(io.get_executor(), forever(fake), "other");
  auto a = spawn(io.get_executor(), ours(fake, other), "ours");
  auto b = spawn(io.get_executor(), operators(fake), "operators");
  drain(io);
  a.abort();
  b.abort();
  drain(io);
  for (auto* h : {&a, &b}) {
    auto r = join_now(io, *h);
    ASSERT_TRUE(r && !r->has_value());
    EXPECT_TRUE(r->error().aborted()) << r->error().message;
  }
  other.abort();
  drain(io);
  const auto lines = sink->last_formatted();
  spdlog::set_default_logger(previous);
  for (const auto& line : lines) EXPECT_EQ(line.find("crashed"), std::string::npos) << line;
  EXPECT_EQ(fake->sleepers(), 0u);
}

TEST(Task, DroppedHandleDetachesTheTask) {
  boost::asio::io_context io;
  auto fake = std::make_shared<FakeClock>();
  bool marked = false;
  { auto h = spawn(io.get_executor(), sleep_then_mark(fake, 1s, marked)); }
  drain(io);
  fake->advance(1s);
  drain(io);
  EXPECT_TRUE(marked);
}

// What the group counts is the task's frame: a task that holds something is done with
// it only once the frame is gone, also when it was aborted before it ever ran.
TEST(TaskGroup, WaitEndsOnceEveryFrameIsGoneAlsoOfTasksStartedDuringIt) {
  auto fake = std::make_shared<FakeClock>();
  boost::asio::io_context io;
  TaskGroup group;
  auto held = std::make_shared<int>(0);
  auto hold = [](std::shared_ptr<Clock> clock, std::shared_ptr<int>) -> awaitable<void> { co_await clock->sleep_for(1h); };
  auto never_ran = AbortOnDrop<void>(group.spawn(io.get_executor(), hold(fake, held), "never ran"));
  never_ran.handle().abort();
  auto first = group.spawn(io.get_executor(), hold(fake, held), "first");
  drain(io);
  EXPECT_EQ(group.running(), 1u) << "a task aborted unstarted is no longer counted";
  std::optional<std::vector<std::string>> left;
  auto waiter = [](TaskGroup& g, std::shared_ptr<FakeClock> clock,
                   std::optional<std::vector<std::string>>& out) -> awaitable<void> {
    out.emplace(co_await g.wait_until(*clock, clock->now() + 2h));
  };
  spawn(io.get_executor(), waiter(group, fake, left), "waiter");
  drain(io);
  auto second = group.spawn(io.get_executor(), hold(fake, held), "second");
  drain(io);
  first.abort();
  drain(io);
  EXPECT_FALSE(left) << "the second task still runs";
  second.abort();
  drain(io);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty());
  EXPECT_EQ(held.use_count(), 1) << "no frame holds what the tasks held";
}

TEST(TaskGroup, WaitNamesTheTasksStillRunningAtTheDeadline) {
  auto fake = std::make_shared<FakeClock>();
  boost::asio::io_context io;
  TaskGroup group;
  auto stuck = [](std::shared_ptr<Clock> clock) -> awaitable<void> { co_await clock->sleep_for(24h); };
  auto task = group.spawn(io.get_executor(), stuck(fake), "stuck");
  std::optional<std::vector<std::string>> left;
  auto waiter = [](TaskGroup& g, std::shared_ptr<FakeClock> clock,
                   std::optional<std::vector<std::string>>& out) -> awaitable<void> {
    out.emplace(co_await g.wait_until(*clock, clock->now() + 5s));
  };
  spawn(io.get_executor(), waiter(group, fake, left), "waiter");
  drain(io);
  fake->advance(5s);
  drain(io);
  ASSERT_TRUE(left);
  EXPECT_EQ(*left, std::vector<std::string>{"stuck"});
  task.abort();
  drain(io);
  EXPECT_EQ(group.running(), 0u);
}

TEST(FakeClock, WakesOnlySleepersThatAreDue) {
  boost::asio::io_context io;
  auto fake = std::make_shared<FakeClock>();
  bool a = false, b = false;
  spawn(io.get_executor(), sleep_then_mark(fake, 10s, a));
  spawn(io.get_executor(), sleep_then_mark(fake, 20s, b));
  drain(io);
  EXPECT_EQ(fake->sleepers(), 2u);
  EXPECT_EQ(fake->next_deadline(), fake->now() + 10s);
  const auto utc0 = fake->utc_now();
  fake->advance(10s);
  drain(io);
  EXPECT_TRUE(a);
  EXPECT_FALSE(b);
  EXPECT_EQ(fake->utc_now().ns - utc0.ns, 10'000'000'000);
  fake->advance(10s);
  drain(io);
  EXPECT_TRUE(b);
}

TEST(Interval, MissedTicksAreMadeUpOrSkipped) {
  struct Case {
    MissedTick policy;
    std::vector<int> due_seconds;  // due time of each tick; the clock stalls from 1 s to 3.5 s
  };
  for (const Case& c : {Case{MissedTick::burst, {1, 2, 3, 4}}, Case{MissedTick::skip, {1, 2, 4, 5}}}) {
    boost::asio::io_context io;
    auto fake = std::make_shared<FakeClock>();
    const auto start = fake->now();
    Interval interval(fake, 1s, c.policy);
    std::vector<int> got;
    auto ticker = [](Interval& iv, MonoTime t0, std::vector<int>& out, std::size_t n) -> awaitable<void> {
      while (out.size() < n) {
        auto due = co_await iv.tick();
        out.push_back(static_cast<int>((due - t0) / 1s));
      }
    };
    spawn(io.get_executor(), ticker(interval, start, got, c.due_seconds.size()));
    drain(io);
    fake->advance(1s);  // first tick on time
    drain(io);
    fake->advance(2500ms);  // stalled: ticks 2 and 3 missed
    drain(io);
    fake->advance(1s);
    drain(io);
    fake->advance(1s);
    drain(io);
    EXPECT_EQ(got, c.due_seconds);
  }
}

TEST(SpawnBlocking, RunsOffTheTaskThreadAndCarriesValuesAndErrors) {
  Runtime rt(Runtime::Options{.workers = 2, .blocking = 2});
  auto body = [](Runtime& r) -> awaitable<std::string> {
    const auto task_thread = std::this_thread::get_id();
    auto other = co_await r.spawn_blocking([] { return std::this_thread::get_id(); });
    std::string out = other != task_thread ? "elsewhere" : "same thread";
    try {
      co_await r.spawn_blocking([]() -> int { throw std::runtime_error("sqlite busy"); });
    } catch (const std::runtime_error& e) {
      out += std::string(", ") + e.what();
    }
    co_await r.spawn_blocking([] {});
    // try_spawn_blocking answers the error's text instead of throwing it.
    auto answered = co_await try_spawn_blocking(r.blocking(), []() -> int { throw std::runtime_error("disk gone"); });
    out += ", " + (answered ? std::string("no error") : answered.error());
    auto value = co_await try_spawn_blocking(r.blocking(), [] { return 7; });
    out += ", " + std::to_string(value.value_or(0));
    co_return out;
  };
  auto h = rt.spawn(body(rt), "blocking");
  boost::asio::io_context io;
  std::optional<TaskHandle<std::string>::Result> r;
  auto waiter = [](TaskHandle<std::string>& t, std::optional<TaskHandle<std::string>::Result>& o) -> awaitable<void> {
    o.emplace(co_await t.join());
  };
  spawn(io.get_executor(), waiter(h, r));
  io.run();
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ(**r, "elsewhere, sqlite busy, disk gone, 7");
}

TEST(SpawnBlocking, ReleasesWhatTheFunctionCapturedBeforeTheTaskResumes) {
  // A task that waits on work holding a shared object must find the object released once
  // the wait is over; a loop that stops when its owner is gone relies on it.
  Runtime rt(Runtime::Options{.workers = 1, .blocking = 1});
  auto body = [](Runtime& r) -> awaitable<int> {
    int still_held = 0;
    for (int i = 0; i < 200; ++i) {
      auto owned = std::make_shared<int>(i);
      std::weak_ptr<int> seen = owned;
      auto work = [owned = std::move(owned)] { return *owned; };
      co_await r.spawn_blocking(std::move(work));
      if (!seen.expired()) ++still_held;
    }
    co_return still_held;
  };
  auto h = rt.spawn(body(rt), "captures");
  boost::asio::io_context io;
  std::optional<TaskHandle<int>::Result> r;
  auto waiter = [](TaskHandle<int>& t, std::optional<TaskHandle<int>::Result>& o) -> awaitable<void> {
    o.emplace(co_await t.join());
  };
  spawn(io.get_executor(), waiter(h, r));
  io.run();
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ(**r, 0);
}

// A default pool runs one worker; its first two spares come in together.
TEST(Runtime, SpareWorkersJoinABusyOrHeldPoolAndLeaveOnceItEasesAndSettles) {
  using std::chrono::milliseconds;
  struct Case {
    const char* what;
    std::size_t in, limit;
    double share;
    bool stalled;
    milliseconds settled;
    std::size_t want_in;
  };
  const Case cases[] = {
      {"idle: none", 0, 4, 0.05, false, 0ms, 0},
      {"the lone worker under half busy: alone", 0, 4, 0.45, false, 0ms, 0},
      {"the lone worker half busy: the two standby spares together", 0, 4, 0.5, false, 0ms, 2},
      {"held (a handler waited), though not busy: the two", 0, 4, 0.02, true, 0ms, 2},
      {"a pool of two spares at most: both", 0, 2, 0.9, false, 0ms, 2},
      {"three in, busy: one more", 2, 4, 0.86, false, 0ms, 3},
      {"three in, held: one more", 2, 4, 0.3, true, 5000ms, 3},
      {"three in, between the marks: as it is", 2, 4, 0.3, false, 5000ms, 2},
      {"three in, quiet but not for long: as it is", 2, 4, 0.1, false, 500ms, 2},
      {"three in, quiet and settled: both leave", 2, 4, 0.1, false, 1000ms, 0},
      {"busy, more in: one more", 3, 5, 0.9, false, 0ms, 4},
      {"busy at the limit: no more", 4, 4, 0.99, true, 5000ms, 4},
      {"more in, eased but just changed: stays", 4, 5, 0.3, false, 50ms, 4},
      {"more in, eased and settled: one leaves", 4, 5, 0.3, false, 300ms, 3},
      {"more in, eased and settled but held: one more", 3, 5, 0.3, true, 300ms, 4},
  };
  for (const auto& c : cases)
    EXPECT_EQ(detail::spares_wanted(c.in, c.limit, c.share, c.stalled, c.settled), c.want_in) << c.what;
}

// Two threads spinning on one CPU: each runs about half the time (less where other
// programs share it) and waits runnable the rest. The pool's measure counts both, where
// the CPU clock alone would call a thread starved by other programs half idle and keep
// the pool from taking spares. The scheduler adds a wait when the wait ends, so the
// figure trails by up to a round of turns on the CPU, long where many threads share it:
// hence the margin.
TEST(Runtime, AThreadWaitingForACpuCountsAsBusy) {
  cpu_set_t one{};
  CPU_ZERO(&one);
  {
    cpu_set_t mine{};
    if (sched_getaffinity(0, sizeof mine, &mine) != 0) GTEST_SKIP() << "no CPU affinity here";
    for (int c = 0; c < CPU_SETSIZE; ++c) {
      if (CPU_ISSET(c, &mine)) {
        CPU_SET(c, &one);
        break;
      }
    }
  }
  std::atomic<bool> stop{false};
  std::atomic<int> pinned{0};
  auto spin = [&] {
    if (sched_setaffinity(0, sizeof one, &one) == 0) ++pinned;
    while (!stop) {
    }
  };
  std::thread other(spin);
  std::promise<detail::ThreadBusy> measure;
  std::thread measured([&] {
    measure.set_value(detail::ThreadBusy::of_this_thread());
    spin();
  });
  auto busy = measure.get_future().get();
  clockid_t cpu{};
  ASSERT_EQ(pthread_getcpuclockid(measured.native_handle(), &cpu), 0);
  const auto cpu_seconds = [&] {
    timespec t{};
    clock_gettime(cpu, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
  };
  std::this_thread::sleep_for(50ms);  // both pinned and taking turns
  const auto wall_from = std::chrono::steady_clock::now();
  const double busy_from = busy.seconds(), cpu_from = cpu_seconds();
  std::this_thread::sleep_for(400ms);
  const double busy_for = busy.seconds() - busy_from, cpu_for = cpu_seconds() - cpu_from;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_from).count();
  stop = true;
  other.join();
  measured.join();
  if (pinned != 2) GTEST_SKIP() << "the threads could not share one CPU";
  if (!busy.counts_waits()) GTEST_SKIP() << "the kernel gives no scheduler statistics";
  EXPECT_LT(cpu_for, 0.75 * wall) << "the two did not take turns";
  // Of the time the thread did not run, at least half is counted as waiting.
  EXPECT_GT(busy_for - cpu_for, 0.5 * (wall - cpu_for))
      << "busy " << busy_for << " s of " << wall << " s, CPU " << cpu_for << " s";
}

// Handlers that keep a pool's threads busy: each spins for a millisecond and queues
// itself again until `stop`, noting the threads that ran it.
struct Spinners {
  std::atomic<bool> stop{false};
  std::atomic<long> runs{0};
  std::mutex mutex;
  std::set<std::thread::id> threads;

  void start(Runtime& rt, int n) {
    for (int i = 0; i < n; ++i) spin(rt.executor());
  }
  void spin(boost::asio::io_context::executor_type ex) {
    boost::asio::post(ex, [this, ex] {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
      }
      ++runs;
      const auto until = std::chrono::steady_clock::now() + 1ms;
      while (std::chrono::steady_clock::now() < until) {
      }
      if (!stop) spin(ex);
    });
  }
  std::size_t distinct() {
    std::lock_guard lock(mutex);
    return threads.size();
  }
};

TEST(Runtime, APoolOfAnAskedSizeRunsOnThoseWorkersAlone) {
  Spinners spinners;
  Runtime rt(Runtime::Options{.workers = 2, .blocking = 1});
  spinners.start(rt, 8);
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(rt.spare_workers_in(), 0u);
  spinners.stop = true;
  rt.shutdown();
  EXPECT_LE(spinners.distinct(), 2u);
}

TEST(Runtime, ADefaultPoolStopsWhileItsSpareWorkersAreIn) {
  if (std::thread::hardware_concurrency() <= 1) GTEST_SKIP() << "no spare workers on a machine of one thread";
  Spinners spinners;
  Runtime rt;
  spinners.start(rt, 16);
  // How soon spares come in depends on the CPU the machine gives the pool; the stop must
  // work whether they are in or not.
  for (int i = 0; i < 300 && rt.spare_workers_in() == 0; ++i) std::this_thread::sleep_for(10ms);
  rt.shutdown();
  const long ran = spinners.runs;
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(spinners.runs, ran) << "a handler ran after the stop";
  EXPECT_LE(spinners.distinct(), 8u) << "one worker and at most seven spares";
}

// The default pool's lone worker held by a handler that sleeps (a wait the CPU measure
// calls idle): the handler queued behind it still runs, on a spare the watcher brings in
// because its probe waited behind them.
TEST(Runtime, ADefaultPoolRunsQueuedHandlersWhileOneHoldsItsWorker) {
  if (std::thread::hardware_concurrency() <= 1) GTEST_SKIP() << "no spare workers on a machine of one thread";
  Runtime rt;
  std::promise<void> released;
  auto release = released.get_future();
  std::promise<bool> held;
  auto held_outcome = held.get_future();
  boost::asio::post(rt.executor(), [&] { held.set_value(release.wait_for(10s) == std::future_status::ready); });
  boost::asio::post(rt.executor(), [&] { released.set_value(); });
  ASSERT_EQ(held_outcome.wait_for(15s), std::future_status::ready);
  EXPECT_TRUE(held_outcome.get()) << "the queued handler waited for the held one";
  rt.shutdown();
}

TEST(Runtime, AbortFromAnotherThreadStopsATaskOnThePool) {
  Runtime rt(Runtime::Options{.workers = 4, .blocking = 1});
  std::atomic<int> started{0};
  std::atomic<bool> marked{false};
  auto sleeper = [](std::atomic<int>& s, std::atomic<bool>& m) -> awaitable<void> {
    ++s;
    co_await system_clock()->sleep_for(1h);
    m = true;
  };
  std::vector<TaskHandle<void>> hs;
  for (int i = 0; i < 32; ++i) hs.push_back(rt.spawn(sleeper(started, marked)));
  for (auto& h : hs) h.abort();
  boost::asio::io_context io;
  int aborted = 0;
  auto waiter = [](std::vector<TaskHandle<void>>& ts, int& n) -> awaitable<void> {
    for (auto& t : ts) {
      auto r = co_await t.join();
      if (!r && r.error().aborted()) ++n;
    }
  };
  spawn(io.get_executor(), waiter(hs, aborted));
  io.run();
  EXPECT_EQ(aborted, 32);
  EXPECT_FALSE(marked);
}

// A task the stop dropped is destroyed with the task runtime, after the stop joined the
// blocking pool's threads; what it holds may name the pool (a strand of it), which must
// still be there then.
TEST(TaskRuntime, ATaskDroppedAtTheStopMayHoldAStrandOfTheBlockingPool) {
  auto rt = std::make_unique<Runtime>(Runtime::Options{.workers = 1, .blocking = 1});
  auto strand = boost::asio::make_strand(rt->blocking().executor());
  rt->shutdown();
  boost::asio::post(rt->executor(), [strand = std::move(strand)] {});  // never runs: the runtime is stopped
  rt.reset();
}

// The other way round: a blocking job the stop left queued is destroyed while the
// io_context still stands, so what it holds may post there as it goes (a broadcast
// waking its waiters, say).
TEST(TaskRuntime, AJobLeftQueuedAtTheStopMayPostToTheTasksAsItGoes) {
  auto rt = std::make_unique<Runtime>(Runtime::Options{.workers = 1, .blocking = 1});
  // Posts to the tasks when destroyed.
  struct PostsWhenDestroyed {
    boost::asio::io_context::executor_type tasks;
    ~PostsWhenDestroyed() { boost::asio::post(tasks, [] {}); }
  };
  // The one blocking thread is busy while the stop comes, so the next job stays queued.
  boost::asio::post(rt->blocking().executor(), [] { std::this_thread::sleep_for(300ms); });
  auto holder = std::make_shared<PostsWhenDestroyed>(PostsWhenDestroyed{rt->executor()});
  boost::asio::post(rt->blocking().executor(), [holder = std::move(holder)] {});
  rt.reset();
}

}  // namespace
}  // namespace corvane::async
