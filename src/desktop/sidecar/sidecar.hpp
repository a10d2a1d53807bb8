#pragma once
// The runtime supervisor: starts `corvane-runtime`, learns its port and token from the
// ready line it prints, restarts it when it ends on its own (at most `max_restarts` times
// in ten minutes, after waits of 0.5 s doubling to 8 s), gives up with a readable message
// when it cannot be kept alive, and stops it when the shell exits or installs an update.
//
// Everything here runs on plain threads with blocking waits: each start attempt has
// three detached watcher threads (stdout reader, ready watchdog, exit watcher) that hold
// a reference to the supervisor and retire once a newer attempt has begun. The state is
// a watch cell; `runtime_connection` (runtime_connection.hpp) waits on it.
// Threading: every member is safe from any thread. `inner_` is the only lock; it is
// never held while the state is set, while sleeping or while waiting for a child.
// Kept only in memory: a restarted shell starts a fresh runtime, so nothing is lost.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "async/watch.hpp"
#include "desktop/sidecar/child_process.hpp"
#include "desktop/sidecar/thread_clock.hpp"

namespace corvane::desktop {

struct SidecarConfig {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> envs;
  std::chrono::nanoseconds ready_timeout = std::chrono::seconds(60);
  std::uint32_t max_restarts = 5;
};

struct SidecarStarting {
  bool operator==(const SidecarStarting&) const = default;
};
struct SidecarReady {
  std::uint16_t port = 0;
  std::string token;
  bool operator==(const SidecarReady&) const = default;
};
struct SidecarFailed {
  std::string message;
  bool operator==(const SidecarFailed&) const = default;
};
struct SidecarStopped {
  bool operator==(const SidecarStopped&) const = default;
};
using SidecarState = std::variant<SidecarStarting, SidecarReady, SidecarFailed, SidecarStopped>;

// What the supervisor needs from outside: how to start a child, the clock of its
// threads, and where its own lines go (the shell's stderr, "[corvane-desktop] " added).
struct SidecarSeams {
  std::shared_ptr<Launcher> launcher = posix_launcher();
  std::shared_ptr<ThreadClock> clock = steady_thread_clock();
  std::function<void(std::string_view)> log;
};

class Sidecar : public std::enable_shared_from_this<Sidecar> {
 public:
  // Starts nothing.
  static std::shared_ptr<Sidecar> create(SidecarConfig config, SidecarState initial, SidecarSeams seams = {});

  // One start attempt: the state becomes Starting and, when the child starts, its three
  // watcher threads begin; a child that cannot be started leaves the state Failed.
  void spawn_runtime();
  // Closes the runtime's stdin and waits up to `grace` for it to end, then kills it.
  // The state ends Stopped and no runtime is started again. Blocks; never fails.
  void stop_sidecar(std::chrono::seconds grace);
  // Writes {"event":"updated"} to the runtime's stdin, then stops it with 30 s grace.
  void send_updated_notice();

  SidecarState state() const { return state_.get(); }
  async::WatchReceiver<SidecarState> subscribe() const { return state_.subscribe(); }
  const SidecarConfig& config() const { return config_; }

  Sidecar(SidecarConfig config, SidecarState initial, SidecarSeams seams);

 private:
  void set_state(SidecarState s) { state_.send(std::move(s)); }
  void read_runtime_stdout(std::uint64_t g, UniqueFd out);
  void ready_watchdog(std::uint64_t g);
  void watch_runtime_exit(std::uint64_t g);
  void start_thread(const char* name, std::function<void()> body);
  void log_line(std::string_view text) const;

  const SidecarConfig config_;
  const SidecarSeams seams_;
  async::WatchSender<SidecarState> state_;
  std::mutex inner_;
  UniqueFd stdin_;                               // under inner_
  std::unique_ptr<ChildProcess> child_;          // under inner_
  std::deque<async::MonoTime> restarts_;         // under inner_
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<bool> stopping_{false};
};

// The texts the supervisor shows.
std::string start_failure_message(const std::filesystem::path& program, std::string_view os_error);
std::string no_ready_line_message(std::chrono::nanoseconds timeout);

}  // namespace corvane::desktop
