#pragma once
// CPU work split into independent jobs, run by the calling thread and a few helpers on a
// blocking pool. The caller adds jobs as it goes (a helper starts on one at once) and then
// finishes: it runs itself every job no helper has taken and waits only for the jobs that
// are running, so it never waits for a helper that has not started. A call from a thread
// of the same pool, or with the pool busy or stopped, therefore still ends: the caller
// alone then runs every job, in the order added. Each job should write only its own
// result, so that what the jobs make does not depend on which thread ran which.
//
// A caller that adds faster than the helpers take runs the oldest waiting job itself
// before queueing more, so at most a few jobs wait at any time. With no helpers a job runs
// inside `add`.
//
// The first exception a job throws is rethrown by `finish` once every job has ended (the
// others still run). Dropping a ParallelJobs without finishing drops the jobs not started
// and waits for the running ones.
//
// Threading: make, add to, finish and drop it on one thread; the jobs run on that thread
// or on the pool's, and a helper that starts late finds nothing and returns.
#include <cstddef>
#include <functional>
#include <memory>

namespace corvane::async {

class BlockingPool;

// Where CPU work may be shared: a blocking pool and the most threads of it to take.
struct Helpers {
  BlockingPool* pool = nullptr;
  std::size_t count = 0;

  // Up to `most` helpers on `pool`, fewer when the machine has fewer threads to spare
  // (one stays for the caller); none without a pool. A pool with fewer free threads
  // starts fewer of them: the caller does the rest.
  static Helpers up_to(BlockingPool* pool, std::size_t most);
};

class ParallelJobs {
 public:
  explicit ParallelJobs(Helpers helpers);
  ~ParallelJobs();
  ParallelJobs(const ParallelJobs&) = delete;
  ParallelJobs& operator=(const ParallelJobs&) = delete;

  void add(std::function<void()> job);
  // Runs what is left, waits for what is running; rethrows the first job's exception.
  void finish();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  Helpers helpers_;
  std::size_t posted_ = 0;
  bool finished_ = false;
};

// `job(first, end)` over [0, count) in stretches of at most `grain` indices, on the
// caller and the helpers; returns once all are done (rethrowing as `finish` does).
template <class F>
void for_each_stretch(Helpers helpers, std::size_t count, std::size_t grain, F&& job) {
  if (grain == 0) grain = 1;
  ParallelJobs jobs(helpers);
  for (std::size_t first = 0; first < count; first += grain) {
    const std::size_t end = count - first < grain ? count : first + grain;
    jobs.add([&job, first, end] { job(first, end); });
  }
  jobs.finish();
}

}  // namespace corvane::async
