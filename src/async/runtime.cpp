#include "async/runtime.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <latch>
#include <system_error>

#include <spdlog/spdlog.h>

namespace corvane::async {

namespace {
// One io_context has one queue under one lock, and every handler queued while a worker
// sleeps wakes one. The steps that run on it are short (whatever takes long runs on the
// blocking pool), so past a few workers more of them add wake-ups, switches and fights
// over that lock, not throughput: with one per core a tool call's p99 at 16 connections
// was four times what it is with four. Three keep one connection's calls quicker than
// four do (each worker more makes the wake-ups of a light load colder), and the quotes'
// pace the same; a load that keeps them busy gets the spares.
constexpr std::size_t kDefaultWorkers = 3;
// Spare workers the default pool may add beside them, where the machine has the threads:
// four of them beside four workers ran tool calls from 16 connections at once at 1.7
// times the rate of the four workers alone, where one connection's calls kept their pace;
// beside three workers, five keep the pool at the same eight threads at most.
constexpr std::size_t kSpareWorkers = 5;

// The watcher's sampling: slow while the pool is mostly idle, fast once it is half busy
// or spares are in. A spare joins when the threads running the context were busy for
// at least kJoinBusy of the last window each on average, and leaves (the last one in
// first) when they were busy less than kLeaveBusy, having run for kLeaveAfter at least.
constexpr auto kSlowWindow = std::chrono::milliseconds(100);
constexpr auto kFastWindow = std::chrono::milliseconds(10);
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
SpareLook next_spare_look(std::size_t in, std::size_t limit, double share, std::chrono::nanoseconds settled) {
  std::size_t wanted = in;
  if (share >= kJoinBusy && in < limit) {
    wanted = in + 1;
  } else if (share < kLeaveBusy && in > 0 && settled >= kLeaveAfter) {
    wanted = in - 1;
  }
  return {wanted, share >= kLeaveBusy || wanted > 0 ? kFastWindow : kSlowWindow};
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
  std::unique_lock lock(spare_mutex_);
  std::size_t in = 0;
  sample(in, before);
  auto last = Clock::now();
  auto changed = last;
  std::chrono::milliseconds window = kSlowWindow;
  while (!spare_wake_.wait_for(lock, window, [&] { return stopping_; })) {
    const auto now = Clock::now();
    const double elapsed = std::chrono::duration<double>(now - last).count();
    sample(in, now_busy);
    double busy = 0;
    for (std::size_t i = 0; i < now_busy.size(); ++i) busy += now_busy[i] - before[i];
    const double share = elapsed > 0 ? busy / elapsed / static_cast<double>(now_busy.size()) : 0;
    const auto look = detail::next_spare_look(in, spare_limit_, share, now - changed);
    if (look.in != in) {
      std::size_t wanted = look.in;
      for (std::size_t i = in; i < wanted; ++i)
        if (!start_spare(i)) wanted = i;
      spdlog::debug("task runtime spare workers in={} busy={:.2f}", wanted, share);
      spares_wanted_ = wanted;
      in = wanted;
      changed = now;
      spare_wake_.notify_all();
    }
    sample(in, before);
    last = Clock::now();
    window = look.next_look;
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
