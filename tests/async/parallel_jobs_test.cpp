#include "async/parallel_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <algorithm>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/post.hpp>

#include "async/blocking.hpp"

namespace corvane::async {
namespace {

// Every index is run exactly once, whoever runs it: with no pool, with helpers (the
// caller also taking jobs when the queue is long), and with stretches that do not divide
// the count.
TEST(ParallelJobs, EveryIndexRunsOnceOnTheCallerAndTheHelpers) {
  BlockingPool pool(4);
  struct Case {
    const char* name;
    Helpers helpers;
    std::size_t count;
    std::size_t grain;
  };
  const Case cases[] = {
      {"alone", {}, 1000, 7},
      {"three helpers", {&pool, 3}, 10'000, 13},
      {"one stretch", {&pool, 3}, 5, 100},
      {"nothing to do", {&pool, 3}, 0, 4},
      {"grain zero is one", {&pool, 2}, 50, 0},
  };
  for (const Case& c : cases) {
    std::vector<std::atomic<int>> runs(c.count);
    for_each_stretch(c.helpers, c.count, c.grain, [&](std::size_t first, std::size_t end) {
      ASSERT_LT(first, end);
      ASSERT_LE(end, c.count);
      for (std::size_t i = first; i < end; ++i) runs[i].fetch_add(1);
    });
    for (std::size_t i = 0; i < c.count; ++i) ASSERT_EQ(runs[i].load(), 1) << c.name << " index " << i;
  }
}

// A helper that cannot start (its pool's one thread is busy) is never waited for: the
// caller runs every job itself and finishes; the helper, once it starts, finds nothing.
TEST(ParallelJobs, FinishesWithoutAHelperThatNeverStarted) {
  BlockingPool pool(1);
  std::promise<void> release;
  std::promise<void> busy;
  boost::asio::post(pool.executor(), [&, held = release.get_future().share()] {
    busy.set_value();
    held.wait();
  });
  busy.get_future().wait();
  std::vector<std::thread::id> ran_on;
  {
    ParallelJobs jobs(Helpers{&pool, 1});
    for (int i = 0; i < 20; ++i) jobs.add([&] { ran_on.push_back(std::this_thread::get_id()); });
    jobs.finish();
  }
  ASSERT_EQ(ran_on.size(), 20u);
  for (const auto id : ran_on) EXPECT_EQ(id, std::this_thread::get_id());
  release.set_value();
  pool.join();
}

// The first job's exception comes out of finish, after the others have all run.
TEST(ParallelJobs, AJobsExceptionIsRethrownOnceAllHaveRun) {
  BlockingPool pool(3);
  for (const Helpers helpers : {Helpers{}, Helpers{&pool, 2}}) {
    std::atomic<int> ran = 0;
    ParallelJobs jobs(helpers);
    for (int i = 0; i < 100; ++i)
      jobs.add([&, i] {
        ran.fetch_add(1);
        if (i == 10) throw std::runtime_error("job 10");
      });
    try {
      jobs.finish();
      ADD_FAILURE() << "no exception with " << helpers.count << " helpers";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "job 10");
    }
    EXPECT_EQ(ran.load(), 100) << helpers.count << " helpers";
  }
}

TEST(ParallelJobs, HelpersLeaveOneThreadForTheCaller) {
  BlockingPool pool(2);
  EXPECT_EQ(Helpers::up_to(nullptr, 4).count, 0u);
  const std::size_t spare = std::max<std::size_t>(1, std::thread::hardware_concurrency()) - 1;
  EXPECT_EQ(Helpers::up_to(&pool, 4).count, std::min<std::size_t>(4, spare));
  EXPECT_EQ(Helpers::up_to(&pool, 0).count, 0u);
}

}  // namespace
}  // namespace corvane::async
