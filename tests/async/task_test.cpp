#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/interval.hpp"
#include "async/runtime.hpp"
#include "async/task.hpp"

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
  EXPECT_EQ(**r, "elsewhere, sqlite busy");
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

}  // namespace
}  // namespace corvane::async
