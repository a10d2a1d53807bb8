#pragma once
// A thread clock moved by hand and a launcher that hands out scripted children, for the
// supervisor's tests. Sleepers block until the test advances the clock past their end
// or the supervisor stops.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "desktop/sidecar/child_process.hpp"
#include "desktop/sidecar/sidecar.hpp"
#include "desktop/sidecar/thread_clock.hpp"
#include "support/io_loop.hpp"

namespace corvane::desktop::testing {

using namespace std::chrono_literals;
inline constexpr auto kBound = 30s;  // a hung test's safety net, not a timing assumption

class ManualThreadClock final : public ThreadClock {
 public:
  async::MonoTime now() const override {
    std::lock_guard l(m_);
    return now_;
  }
  bool sleep_for(std::chrono::nanoseconds d, std::stop_token stop) override {
    std::unique_lock l(m_);
    const auto until = now_ + d;
    auto it = pending_.insert(pending_.end(), {until, d});
    slept_.push_back(d);
    cv_.notify_all();
    const bool due = cv_.wait(l, stop, [&] { return now_ >= until; });
    pending_.erase(it);
    cv_.notify_all();
    return due;
  }
  // Waits until some thread sleeps for exactly `d` and is not yet due.
  bool wait_for_sleeper(std::chrono::nanoseconds d) {
    std::unique_lock l(m_);
    // A sleeper already due has been woken and is on its way out.
    return cv_.wait_for(l, kBound, [&] {
      return std::any_of(pending_.begin(), pending_.end(), [&](const auto& p) { return p.second == d && p.first > now_; });
    });
  }
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard l(m_);
    now_ += d;
    cv_.notify_all();
  }
  // Waits until no thread sleeps for `d` any more.
  bool wait_until_none_sleeps(std::chrono::nanoseconds d) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, kBound, [&] {
      return std::none_of(pending_.begin(), pending_.end(), [&](const auto& p) { return p.second == d; });
    });
  }
  // How many threads sleep now.
  std::size_t sleepers() const {
    std::lock_guard l(m_);
    return pending_.size();
  }
  std::vector<std::chrono::nanoseconds> slept() const {
    std::lock_guard l(m_);
    return slept_;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable_any cv_;
  async::MonoTime now_{std::chrono::hours(1000)};
  std::list<std::pair<async::MonoTime, std::chrono::nanoseconds>> pending_;
  std::vector<std::chrono::nanoseconds> slept_;
};

// What one scripted child does.
struct ChildScript {
  std::string stdout_text;                // written to its stdout at start
  std::optional<ExitStatus> exit_at_start;  // ended before the first question
  bool ends_when_stdin_closes = true;
  std::optional<std::string> launch_error;  // the launch fails with this text
};

struct ChildRecord {
  std::mutex m;
  std::condition_variable killed_cv;
  std::optional<ExitStatus> ended;
  bool killed = false;
  bool ends_when_stdin_closes = true;
  bool hold_exit = false;  // while set, an ended child still reads as running
  UniqueFd stdin_read;
  UniqueFd stdout_write;
  std::string stdin_text;

  // Waits until the supervisor has killed the child.
  bool wait_killed() {
    std::unique_lock l(m);
    return killed_cv.wait_for(l, kBound, [&] { return killed; });
  }
  // Reads what has come on stdin; true once it closed.
  bool drain_stdin() {
    char buf[256];
    for (;;) {
      const ssize_t n = ::read(stdin_read.get(), buf, sizeof buf);
      if (n > 0) {
        stdin_text.append(buf, static_cast<std::size_t>(n));
        continue;
      }
      return n == 0;
    }
  }
};

class ScriptedChild final : public ChildProcess {
 public:
  explicit ScriptedChild(std::shared_ptr<ChildRecord> r) : r_(std::move(r)) {}
  std::expected<std::optional<ExitStatus>, std::string> try_wait() override {
    std::lock_guard l(r_->m);
    if (!r_->ended && r_->drain_stdin() && r_->ends_when_stdin_closes) r_->ended = ExitStatus{};
    if (r_->ended) r_->stdout_write.reset();
    if (r_->hold_exit) return std::optional<ExitStatus>{};
    return r_->ended;
  }
  void terminate() override {
    std::lock_guard l(r_->m);
    if (r_->ended) return;
    r_->killed = true;
    r_->ended = ExitStatus{ExitStatus::Kind::signal, 9};
    r_->stdout_write.reset();
    r_->killed_cv.notify_all();
  }
  void wait() override {}
  int pid() const override { return 0; }

 private:
  std::shared_ptr<ChildRecord> r_;
};

class ScriptedLauncher final : public Launcher {
 public:
  // Scripts for the next launches, in order; later launches reuse the last one.
  void script(std::vector<ChildScript> s) {
    std::lock_guard l(m_);
    scripts_.assign(s.begin(), s.end());
  }
  // Runs inside the next launch, before the child is handed back.
  void during_launch(std::function<void()> f) {
    std::lock_guard l(m_);
    during_launch_ = std::move(f);
  }
  std::expected<SpawnedChild, std::string> launch(const LaunchSpec&) override {
    std::unique_lock l(m_);
    if (auto f = std::exchange(during_launch_, nullptr)) {
      l.unlock();
      f();
      l.lock();
    }
    ChildScript s = scripts_.empty() ? ChildScript{} : scripts_.front();
    if (scripts_.size() > 1) scripts_.pop_front();
    ++attempts_;
    cv_.notify_all();
    if (s.launch_error) return std::unexpected(*s.launch_error);
    auto rec = std::make_shared<ChildRecord>();
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string("pipe"));
    ::fcntl(in[0], F_SETFL, O_NONBLOCK);
    rec->stdin_read = UniqueFd(in[0]);
    rec->stdout_write = UniqueFd(out[1]);
    rec->ended = s.exit_at_start;
    rec->ends_when_stdin_closes = s.ends_when_stdin_closes;
    if (!s.stdout_text.empty()) write_all_no_sigpipe(out[1], s.stdout_text);
    children_.push_back(rec);
    cv_.notify_all();
    return SpawnedChild{std::make_unique<ScriptedChild>(rec), UniqueFd(in[1]), UniqueFd(out[0])};
  }
  bool wait_attempts(std::size_t n) {
    std::unique_lock l(m_);
    return cv_.wait_for(l, kBound, [&] { return attempts_ >= n; });
  }
  std::size_t attempts() const {
    std::lock_guard l(m_);
    return attempts_;
  }
  std::shared_ptr<ChildRecord> child(std::size_t i) const {
    std::lock_guard l(m_);
    return children_.at(i);
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<ChildScript> scripts_;
  std::function<void()> during_launch_;
  std::vector<std::shared_ptr<ChildRecord>> children_;
  std::size_t attempts_ = 0;
};

// The supervisor's stderr lines.
struct LineLog {
  std::mutex m;
  std::vector<std::string> lines;
  std::vector<std::string> get() {
    std::lock_guard l(m);
    return lines;
  }
};

inline std::string ready_text(int port, std::string_view token = "tok") {
  return "{\"event\":\"ready\",\"port\":" + std::to_string(port) + ",\"token\":\"" + std::string(token) +
         "\",\"version\":\"0.1.0\"}\n";
}

// Blocks until the supervisor's state satisfies `pred`; false when the supervisor went
// away first.
// The test thread's io_context. It is never destroyed: a supervisor thread that wakes a
// task posts to it and may still hold its executor for a moment after the task ended.
inline boost::asio::io_context& test_io() {
  static auto* io = new boost::asio::io_context;
  return *io;
}

// Blocks until the supervisor's state satisfies `pred`; false when the supervisor went
// away first or the bound ran out.
template <class Pred>
bool wait_state(const Sidecar& s, Pred pred) {
  // The task owns what it uses: after a bound that ran out it may still run later.
  auto waiting = [](async::WatchReceiver<SidecarState> rx, Pred pred) -> boost::asio::awaitable<bool> {
    while (!pred(rx.get_and_update()))
      if (!co_await rx.changed()) co_return false;
    co_return true;
  };
  try {
    return corvane::testing::run_task(test_io(), waiting(s.subscribe(), pred));
  } catch (const std::runtime_error&) {
    return false;
  }
}

template <class T>
bool holds(const SidecarState& s) {
  return std::holds_alternative<T>(s);
}

}  // namespace corvane::desktop::testing
