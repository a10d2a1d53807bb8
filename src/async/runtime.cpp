#include "async/runtime.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <latch>
#include <memory>
#include <system_error>

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

namespace corvane::async {

namespace {
// One io_context has one queue under one lock. While a thread waits in the reactor for
// the sockets, a worker that takes one of their completions wakes another to wait in its
// place, and every handler queued while a worker sleeps wakes one: with two workers or
// more each quote that comes alone pays one thread's wake-up and switch more than the
// work itself. One worker takes the completion, runs what it hands on (the chain's next
// steps are queued on the same thread) and goes back to the reactor itself: at 2,000
// quotes a second serve then spent a quarter to a third less CPU a quote. So a light
// load runs on one worker, and the pool's other threads are spares.
constexpr std::size_t kDefaultWorkers = 1;
// Spare workers the default pool may add beside it, where the machine has the threads:
// seven keep the pool at eight threads at most, as three workers and five spares did.
constexpr std::size_t kSpareWorkers = 7;

// The watcher looks every kLookWindow, also while the pool is idle, so a burst after a
// quiet spell gets its spares within a window or two. It weighs how busy the threads in
// were over the window (each on average), and whether the probe it queues every
// kProbeEvery had not run by the time the next was due: a handler waited that long for a
// thread, because the threads in are busy or held by a handler that sleeps (a wait the
// busy measure calls idle). The probe wakes an idle worker, hence the slower pace.
constexpr auto kLookWindow = std::chrono::milliseconds(10);
constexpr auto kProbeEvery = std::chrono::milliseconds(50);
// The first kStandbySpares come in together, as soon as the lone worker is busy for
// kStandbyJoin of a window (or a handler waited): from there the pool runs as three
// workers did, which keeps quotes at 100,000 a second as quick as they were; they leave
// together once the three were busy less than kStandbyLeave each for kStandbyLeaveAfter,
// well below what brings them back.
constexpr std::size_t kStandbySpares = 2;
constexpr double kStandbyJoin = 0.5;
constexpr double kStandbyLeave = 0.15;
constexpr auto kStandbyLeaveAfter = std::chrono::milliseconds(1000);
// Past those, a spare joins when the threads in were busy for at least kJoinBusy of the
// window (or a handler waited), and leaves (the last one in first) when they were busy
// less than kLeaveBusy and nothing waited, having run for kLeaveAfter at least.
constexpr double kJoinBusy = 0.85;
constexpr double kLeaveBusy = 0.5;
constexpr auto kLeaveAfter = std::chrono::milliseconds(200);
// A spare runs the context in slices, looking between them whether it is still wanted.
constexpr auto kSpareSlice = std::chrono::milliseconds(20);

// The workers a pool runs, and the spares it may add: an asked count exactly, with none.
struct PoolSize {
  std::size_t workers = 0;
  std::size_t spares = 0;
  std::size_t threads() const { return workers + spares; }
};
PoolSize pool_size(std::size_t asked) {
  if (asked > 0) return {asked, 0};
  const std::size_t cores = std::thread::hardware_concurrency();
  const std::size_t workers = std::clamp<std::size_t>(cores, 1, kDefaultWorkers);
  return {workers, cores > workers ? std::min(kSpareWorkers, cores - workers) : 0};
}

}  // namespace

namespace detail {
std::size_t spares_wanted(std::size_t in, std::size_t limit, double share, bool stalled,
                          std::chrono::nanoseconds settled) {
  const std::size_t standby = std::min(kStandbySpares, limit);
  if (in < standby) return share >= kStandbyJoin || stalled ? standby : in;
  if ((share >= kJoinBusy || stalled) && in < limit) return in + 1;
  if (stalled) return in;
  if (in == standby) return share < kStandbyLeave && settled >= kStandbyLeaveAfter ? 0 : in;
  return share < kLeaveBusy && settled >= kLeaveAfter ? in - 1 : in;
}

namespace {
// The nanoseconds run and waited runnable from an open scheduler statistics file.
bool read_schedstat(int fd, std::uint64_t& ran, std::uint64_t& waited) {
  char text[96];
  const ssize_t n = ::pread(fd, text, sizeof text, 0);
  if (n <= 0) return false;
  const char* const end = text + n;
  auto r = std::from_chars(text, end, ran);
  if (r.ec != std::errc{} || r.ptr == end || *r.ptr != ' ') return false;
  r = std::from_chars(r.ptr + 1, end, waited);
  return r.ec == std::errc{};
}
}  // namespace

ThreadBusy ThreadBusy::of_this_thread() {
  ThreadBusy b;
  clockid_t clock{};
  if (pthread_getcpuclockid(pthread_self(), &clock) == 0) b.clock_ = clock;
  // The scheduler's figures for this thread: nanoseconds run, nanoseconds waited
  // runnable, time slices. The file stays this thread's whoever reads it.
  b.schedstat_ = UniqueFd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC));
  std::uint64_t ran = 0, waited = 0;
  if (b.schedstat_ && !read_schedstat(b.schedstat_.get(), ran, waited)) b.schedstat_.reset();
  return b;
}

double ThreadBusy::seconds() {
  std::uint64_t ran = 0, waited = 0;
  if (schedstat_ && read_schedstat(schedstat_.get(), ran, waited)) {
    last_wait_ = static_cast<double>(waited) / 1e9;
    return static_cast<double>(ran) / 1e9 + last_wait_;
  }
  if (clock_ == -1) return 0;
  timespec t{};
  if (clock_gettime(clock_, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9 + last_wait_;
}
}  // namespace detail

Runtime::Runtime(Options options)
    : blocking_(std::max<std::size_t>(1, options.blocking)),
      io_(static_cast<int>(pool_size(options.workers).threads())),
      work_(boost::asio::make_work_guard(io_)) {
  const auto [n, spares] = pool_size(options.workers);
  spare_limit_ = spares;
  threads_.reserve(n);
  // Only a pool that may take spares has its threads measured, each on itself before it
  // runs the context.
  const bool measured = spare_limit_ > 0;
  if (measured) worker_busy_.resize(n);
  std::latch started(measured ? static_cast<std::ptrdiff_t>(n) : 0);
  for (std::size_t i = 0; i < n; ++i) {
    threads_.emplace_back([this, i, measured, &started] {
      if (measured) {
        worker_busy_[i] = detail::ThreadBusy::of_this_thread();
        started.count_down();
      }
      run_worker();
    });
  }
  started.wait();
  spares_.reserve(spare_limit_);
  spare_busy_.resize(spare_limit_);
  if (spare_limit_ > 0) watcher_ = std::thread([this] { watch_load(); });
}

void Runtime::run_worker() {
  for (;;) {
    try {
      io_.run();
      return;
    } catch (const std::exception& e) {
      // A handler outside any task threw; keep the thread serving.
      spdlog::error("task runtime handler failed error={}", e.what());
    }
  }
}

void Runtime::run_spare(std::size_t index) {
  for (;;) {
    {
      std::unique_lock lock(spare_mutex_);
      spare_wake_.wait(lock, [&] { return stopping_ || spares_wanted_ > index; });
      if (stopping_) return;
    }
    try {
      io_.run_for(kSpareSlice);
    } catch (const std::exception& e) {
      spdlog::error("task runtime handler failed error={}", e.what());
    }
  }
}

std::size_t Runtime::spare_workers_in() {
  std::lock_guard lock(spare_mutex_);
  return spares_wanted_;
}

bool Runtime::start_spare(std::size_t index) {
  if (index < spares_.size()) return true;
  std::latch started(1);
  try {
    spares_.emplace_back([this, index, &started] {
      spare_busy_[index] = detail::ThreadBusy::of_this_thread();
      started.count_down();
      run_spare(index);
    });
  } catch (const std::system_error& e) {
    // Out of threads: the pool goes on with those it has.
    spdlog::warn("task runtime spare worker not started error={}", e.what());
    spare_limit_ = spares_.size();
    return false;
  }
  started.wait();
  return true;
}

void Runtime::watch_load() {
  using Clock = std::chrono::steady_clock;
  // Busy seconds of each thread running the context at the last look: workers first,
  // then the spares in.
  std::vector<double> before;
  std::vector<double> now_busy;
  auto sample = [&](std::size_t in, std::vector<double>& out) {
    out.clear();
    for (auto& busy : worker_busy_) out.push_back(busy.seconds());
    for (std::size_t i = 0; i < in; ++i) out.push_back(spare_busy_[i].seconds());
  };
  // The probe: a handler queued at a look, which marks when a thread ran it. One is out
  // at a time; what is queued when the context stops is destroyed with it.
  auto probe_ran = std::make_shared<std::atomic<bool>>(true);
  std::unique_lock lock(spare_mutex_);
  std::size_t in = 0;
  sample(in, before);
  auto last = Clock::now();
  auto changed = last;
  auto probe_sent = last - kProbeEvery;
  while (!spare_wake_.wait_for(lock, kLookWindow, [&] { return stopping_; })) {
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - last).count();
    sample(in, now_busy);
    double busy = 0;
    for (std::size_t i = 0; i < now_busy.size(); ++i) busy += now_busy[i] - before[i];
    const double share = elapsed > 0 ? busy / elapsed / static_cast<double>(now_busy.size()) : 0;
    const bool probe_due = now - probe_sent >= kProbeEvery;
    const bool stalled = probe_due && !probe_ran->load(std::memory_order_acquire);
    std::size_t wanted = detail::spares_wanted(in, spare_limit_, share, stalled, now - changed);
    if (wanted != in) {
      for (std::size_t i = in; i < wanted; ++i)
        if (!start_spare(i)) wanted = i;
      spdlog::debug("task runtime spare workers in={} busy={:.2f} stalled={}", wanted, share, stalled);
      spares_wanted_ = wanted;
      changed = now;
      spare_wake_.notify_all();
    }
    if (probe_due && !stalled) {
      probe_ran->store(false, std::memory_order_relaxed);
      boost::asio::post(io_, [probe_ran] { probe_ran->store(true, std::memory_order_release); });
      probe_sent = now;
    }
    // The same threads are weighed from this look on; a changed set is read afresh.
    if (spares_wanted_ == in) {
      before.swap(now_busy);
    } else {
      in = spares_wanted_;
      sample(in, before);
    }
    last = now;
  }
}

Runtime::~Runtime() {
  shutdown();
  destroy_queued();  // what was posted since the stop
}

void Runtime::shutdown() {
  if (stopped_) return;
  stopped_ = true;
  {
    std::lock_guard lock(spare_mutex_);
    stopping_ = true;
  }
  spare_wake_.notify_all();
  if (watcher_.joinable()) watcher_.join();
  work_.reset();
  io_.stop();
  for (auto& t : threads_) t.join();
  threads_.clear();
  for (auto& t : spares_) t.join();
  spares_.clear();
  blocking_.stop();
  blocking_.join();
  destroy_queued();
}

void Runtime::destroy_queued() {
  // Each round destroys what the other side's last round posted, as it went; a handler
  // destroyed is gone, so the rounds end. Three cover the chains seen (a request holding
  // the router, a job holding the views that hold the router).
  for (int round = 0; round < 3; ++round) {
    io_.destroy_queued();
    blocking_.destroy_queued();
  }
}

}  // namespace corvane::async
