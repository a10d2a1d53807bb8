// run_bounded: a body run inside the caller's turn on its strand, raced against its
// deadline only when it waits, aborted at the deadline, and stopped when its caller goes.
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "async/bounded_run.hpp"
#include "async/clock.hpp"
#include "async/task.hpp"

namespace corvane::async {
namespace {

using boost::asio::awaitable;
using namespace std::chrono_literals;
using Run = BoundedRun<int>;

void drain(boost::asio::io_context& io) {
  io.restart();
  io.poll();
}

// The body: waits `wait` on the clock (none: answers at once), then answers 7 and marks
// that it got past its wait. `stubborn` goes on waiting once more after an abort.
struct Body {
  Duration wait{0};
  bool stubborn = false;
  bool crash = false;
};

awaitable<int> body(std::shared_ptr<FakeClock> clock, Body b, bool& past_wait) {
  if (b.crash) throw std::runtime_error("handler fell over");
  if (b.wait > Duration::zero()) {
    try {
      co_await clock->sleep_for(b.wait);
    } catch (const boost::system::system_error&) {
      if (!b.stubborn) throw;
    }
    if (b.stubborn) {
      co_await boost::asio::this_coro::reset_cancellation_state();
      co_await clock->sleep_for(b.wait);
    }
  }
  past_wait = true;
  co_return 7;
}

struct Observed {
  std::optional<Run> run;
  bool queued_ran = false;  // a step queued on the caller's strand before the run
  bool same_turn = false;   // the run ended before that step: within the caller's turn
};

awaitable<void> caller(std::shared_ptr<FakeClock> clock, Body b, bool& past_wait, Observed& seen) {
  // A step queued on the strand behind this one shows whether the run left the turn.
  boost::asio::post(co_await boost::asio::this_coro::executor, [&seen] { seen.queued_ran = true; });
  auto work = body(clock, b, past_wait);
  auto run = co_await run_bounded(std::move(work), *clock, clock->now() + 10s, 1s, "test body");
  seen.same_turn = !seen.queued_ran;
  seen.run.emplace(std::move(run));
}

TEST(BoundedRun, EndsInTimeStoppedOrStillRunningAsTheBodyWaits) {
  struct Case {
    const char* name;
    Body body;
    Duration advance;  // how far the clock moves after the start
    Run::End end;
    bool past_wait;   // the body's code after its wait ran
    bool same_turn;   // the caller went on within its own turn
  };
  const Case cases[] = {
      {"answers at once", {}, 0s, Run::End::in_time, true, true},
      {"waits within its time", {.wait = 5s}, 5s, Run::End::in_time, true, false},
      {"waits past its deadline", {.wait = 1h}, 11s, Run::End::stopped, false, false},
      {"ignores the abort", {.wait = 1h, .stubborn = true}, 12s, Run::End::still_running, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    boost::asio::io_context io;
    auto clock = std::make_shared<FakeClock>();
    bool past_wait = false;
    Observed seen;
    auto strand = boost::asio::make_strand(io.get_executor());
    auto h = spawn(strand, caller(clock, c.body, past_wait, seen), "caller");
    drain(io);
    for (auto step = 0s; step < c.advance; step += 1s) {
      clock->advance(1s);
      drain(io);
    }
    ASSERT_TRUE(seen.run);
    EXPECT_EQ(seen.run->end, c.end);
    EXPECT_EQ(past_wait, c.past_wait);
    if (c.same_turn) {
      EXPECT_TRUE(seen.same_turn) << "a body that does not wait costs no hop";
    }
    switch (c.end) {
      case Run::End::in_time:
        ASSERT_TRUE(seen.run->result && seen.run->result->has_value());
        EXPECT_EQ(**seen.run->result, 7);
        break;
      case Run::End::stopped:
        ASSERT_TRUE(seen.run->result && !seen.run->result->has_value());
        EXPECT_TRUE(seen.run->result->error().aborted()) << seen.run->result->error().message;
        break;
      case Run::End::still_running:
        EXPECT_FALSE(seen.run->result);
        break;
    }
    // The stubborn body is still asleep; it ends on the clock like any task, its result dropped.
    clock->advance(2h);
    drain(io);
    EXPECT_EQ(clock->sleepers(), 0u);
  }
}

TEST(BoundedRun, ACrashIsAnAnswerNotAnEscape) {
  boost::asio::io_context io;
  auto clock = std::make_shared<FakeClock>();
  bool past_wait = false;
  Observed seen;
  const Body crashing{.crash = true};
  auto h = spawn(io.get_executor(), caller(clock, crashing, past_wait, seen), "caller");
  drain(io);
  ASSERT_TRUE(seen.run && seen.run->result);
  EXPECT_EQ(seen.run->end, Run::End::in_time);
  ASSERT_FALSE(seen.run->result->has_value());
  EXPECT_EQ(seen.run->result->error().kind, TaskError::Kind::crashed);
  EXPECT_EQ(seen.run->result->error().message, "handler fell over");
}

// A caller aborted while its body waits takes the body with it: the body's code after
// its wait never runs, and nothing is left asleep on the clock.
TEST(BoundedRun, AnAbandonedRunStopsItsBody) {
  boost::asio::io_context io;
  auto clock = std::make_shared<FakeClock>();
  bool past_wait = false;
  Observed seen;
  auto strand = boost::asio::make_strand(io.get_executor());
  const Body waiting{.wait = 5s};
  auto h = spawn(strand, caller(clock, waiting, past_wait, seen), "caller");
  drain(io);
  EXPECT_EQ(clock->sleepers(), 2u) << "the body and the deadline";
  h.abort();
  drain(io);
  clock->advance(1h);
  drain(io);
  EXPECT_FALSE(seen.run);
  EXPECT_FALSE(past_wait);
  EXPECT_EQ(clock->sleepers(), 0u);
}

}  // namespace
}  // namespace corvane::async
