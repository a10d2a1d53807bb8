#pragma once
// The runtime supervisor: starts `corvane-runtime`, learns its port and token from the
// ready line it prints, restarts it when it ends on its own (at most `max_restarts` times
// in ten minutes, after waits of 0.5 s doubling to 8 s), gives up with a readable message
// when it cannot be kept alive, and stops it when the shell exits or installs an update.
//
// Everything here runs on plain threads with blocking waits: each start attempt has
// three watcher threads (stdout reader, ready watchdog, exit watcher) that retire once a
// newer attempt has begun. The supervisor owns them: a stop cuts their sleeps short and
// joins them, and the destructor stops (killing a runtime still running), so no thread
// outlives the object. The state is a watch cell; `runtime_connection`
// (runtime_connection.hpp) waits on it.
// Threading: every member is safe from any thread. `inner_` orders every change of the
// child, the attempt and the state: a watcher acts only while its attempt is the current
// one, so a late watcher never touches a newer child. It is never held while sleeping or
// while waiting for a child to end. Stop from outside the supervisor's own threads.
// Kept only in memory: a restarted shell starts a fresh runtime, so nothing is lost.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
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

class Sidecar {
 public:
  // Starts nothing.
  static std::shared_ptr<Sidecar> create(SidecarConfig config, SidecarState initial, SidecarSeams seams = {});

  // One start attempt: the state becomes Starting and, when the child starts, its three
  // watcher threads begin; a child that cannot be started leaves the state Failed.
  void spawn_runtime();
  // Closes the runtime's stdin and waits up to `grace` for it to end, then kills it.
  // The state ends Stopped, no runtime is started again and the supervisor's threads
  // have ended. Blocks; never fails.
  void stop_sidecar(std::chrono::seconds grace);
  // Writes {"event":"updated"} to the runtime's stdin, then stops it with 30 s grace.
  void send_updated_notice();

  SidecarState state() const { return state_.get(); }
  async::WatchReceiver<SidecarState> subscribe() const { return state_.subscribe(); }
  const SidecarConfig& config() const { return config_; }

  Sidecar(SidecarConfig config, SidecarState initial, SidecarSeams seams);
  // Stops at once (no grace: a runtime still running is killed) and joins every thread.
  ~Sidecar();
  Sidecar(const Sidecar&) = delete;
  Sidecar& operator=(const Sidecar&) = delete;

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void set_state(SidecarState s) { state_.send(std::move(s)); }
  void read_runtime_stdout(std::uint64_t g, UniqueFd out);
  void ready_watchdog(std::uint64_t g);
  void watch_runtime_exit(std::uint64_t g);
  // Under inner_: what follows the end of the current child; the restart's number, or
  // none when nothing is started again.
  std::optional<std::uint32_t> after_exit_locked(const std::string& status, bool data_dir_in_use);
  // Ends the child (after up to `grace`) and every thread; nothing is started again.
  void halt(std::chrono::seconds grace);
  void start_thread(const char* name, std::function<void()> body);
  void join_threads();
  void log_line(std::string_view text) const;

  const SidecarConfig config_;
  const SidecarSeams seams_;
  async::WatchSender<SidecarState> state_;
  std::mutex inner_;
  UniqueFd stdin_;                          // under inner_
  std::unique_ptr<ChildProcess> child_;     // under inner_; the current attempt's child
  std::deque<async::MonoTime> restarts_;    // under inner_
  std::uint64_t generation_ = 0;            // under inner_; the current attempt
  bool stopping_ = false;                   // under inner_; set once, never cleared
  std::stop_source stop_;                   // requested by a stop: ends the watchers' sleeps
  UniqueFd wake_read_, wake_write_;         // written once the child is gone: ends the readers
  std::mutex threads_m_;
  std::list<Worker> threads_;  // under threads_m_
};

// The texts the supervisor shows.
std::string start_failure_message(const std::filesystem::path& program, std::string_view os_error);
std::string no_ready_line_message(std::chrono::nanoseconds timeout);

}  // namespace corvane::desktop
