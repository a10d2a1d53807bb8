#include "desktop/sidecar/sidecar.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include <fmt/format.h>

#include "core/system_tools.hpp"
#include "desktop/sidecar/ready_line.hpp"

namespace corvane::desktop {

using namespace std::chrono_literals;

namespace {
constexpr auto kExitPoll = 200ms;
constexpr auto kStopPoll = 25ms;
constexpr auto kRestartWindow = std::chrono::seconds(600);
constexpr std::string_view kUpdatedLine = "{\"event\":\"updated\"}\n";

std::chrono::nanoseconds backoff(std::uint32_t n) {
  const std::uint32_t shift = std::min<std::uint32_t>(n, 5) - 1;
  return 500ms * (1u << shift);
}
}  // namespace

std::string start_failure_message(const std::filesystem::path& program, std::string_view os_error) {
  return fmt::format("could not start {}: {}", program.string(), os_error);
}

std::string no_ready_line_message(std::chrono::nanoseconds timeout) {
  return fmt::format("corvane-runtime printed no ready line within {}s",
                     std::chrono::duration_cast<std::chrono::seconds>(timeout).count());
}

std::shared_ptr<Sidecar> Sidecar::create(SidecarConfig config, SidecarState initial, SidecarSeams seams) {
  return std::make_shared<Sidecar>(std::move(config), std::move(initial), std::move(seams));
}

Sidecar::Sidecar(SidecarConfig config, SidecarState initial, SidecarSeams seams)
    : config_(std::move(config)), seams_(std::move(seams)), state_(std::move(initial)) {
  // Without the pipe a reader still ends when the child's stdout closes.
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC) == 0) {
    wake_read_ = UniqueFd(wake[0]);
    wake_write_ = UniqueFd(wake[1]);
  }
}

// The state is left as it stands: its receivers learn that the supervisor is gone.
Sidecar::~Sidecar() { halt(std::chrono::seconds(0)); }

void Sidecar::log_line(std::string_view text) const {
  if (seams_.log) seams_.log(text);
}

void Sidecar::start_thread(const char* name, std::function<void()> body) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(threads_m_);
  // The threads of retired attempts that have ended are joined here, so the list holds
  // only the living.
  for (auto it = threads_.begin(); it != threads_.end();) {
    if (it->done->load()) {
      it->thread.join();
      it = threads_.erase(it);
    } else {
      ++it;
    }
  }
  // A thread that cannot be created is simply missing.
  try {
    threads_.push_back(Worker{std::thread([name, body = std::move(body), done] {
                                pthread_setname_np(pthread_self(), name);
                                body();
                                done->store(true);
                              }),
                              done});
  } catch (const std::system_error&) {
  }
}

void Sidecar::join_threads() {
  // A thread may start another while it is joined (the exit watcher's restart): take one
  // at a time until none is left. A stop from one of these threads itself skips it.
  const auto self = std::this_thread::get_id();
  for (;;) {
    std::thread next;
    {
      std::lock_guard lock(threads_m_);
      auto it = std::find_if(threads_.begin(), threads_.end(), [&](const Worker& w) { return w.thread.get_id() != self; });
      if (it == threads_.end()) return;
      next = std::move(it->thread);
      threads_.erase(it);
    }
    next.join();
  }
}

void Sidecar::spawn_runtime() {
  std::uint64_t g = 0;
  {
    std::lock_guard lock(inner_);
    if (stopping_) return;
    g = ++generation_;
    set_state(SidecarStarting{});
  }
  auto spawned = seams_.launcher->launch(LaunchSpec{config_.program, config_.args, config_.envs});
  std::unique_lock lock(inner_);
  if (!spawned) {
    if (!stopping_ && generation_ == g) set_state(SidecarFailed{start_failure_message(config_.program, spawned.error())});
    return;
  }
  if (stopping_ || generation_ != g) {
    // Stopped while the child was being created: it never runs on.
    lock.unlock();
    spawned->child->terminate();
    spawned->child->wait();
    return;
  }
  stdin_ = std::move(spawned->stdin_write);
  child_ = std::move(spawned->child);
  // Started under the lock: a stop that follows finds them in the list and joins them.
  start_thread("crv-rt-stdout", [this, g, out = std::make_shared<UniqueFd>(std::move(spawned->stdout_read))] {
    read_runtime_stdout(g, std::move(*out));
  });
  start_thread("crv-rt-ready", [this, g] { ready_watchdog(g); });
  start_thread("crv-rt-wait", [this, g] { watch_runtime_exit(g); });
}

void Sidecar::read_runtime_stdout(std::uint64_t g, UniqueFd out) {
  std::string pending;
  char buf[4096];
  // One line: false ends the reader.
  auto take = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (core::utf8_lossy(line) != line) return false;
    std::lock_guard lock(inner_);
    // A retired attempt's line, or one read after its child ended, announces nothing.
    if (generation_ != g || !child_) return false;
    auto ready = accept_ready_line(line);
    // The watchdog already gave this child up and killed it.
    if (ready && !std::holds_alternative<SidecarFailed>(state_.get()))
      set_state(SidecarReady{ready->port, std::move(ready->token)});
    return true;
  };
  for (;;) {
    pollfd fds[2] = {{out.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
    const int polled = ::poll(fds, 2, -1);
    if (polled < 0 && errno == EINTR) continue;
    if (polled < 0 || fds[1].revents != 0) return;
    const ssize_t n = ::read(out.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0 && !pending.empty()) take(pending);
      return;
    }
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t lf; (lf = pending.find('\n', start)) != std::string::npos; start = lf + 1) {
      if (!take(std::string_view(pending).substr(start, lf - start))) return;
    }
    pending.erase(0, start);
  }
}

void Sidecar::ready_watchdog(std::uint64_t g) {
  if (!seams_.clock->sleep_for(config_.ready_timeout, stop_.get_token())) return;
  std::lock_guard lock(inner_);
  // Only a child still running as the current attempt that has not announced itself: a
  // watchdog that wakes late must not give up a newer child, nor one that already ended.
  if (generation_ != g || !child_ || !std::holds_alternative<SidecarStarting>(state_.get())) return;
  set_state(SidecarFailed{no_ready_line_message(config_.ready_timeout)});
  stdin_.reset();
  // The exit watcher reaps it and takes it through the restart policy.
  child_->terminate();
}

void Sidecar::watch_runtime_exit(std::uint64_t g) {
  const auto stop = stop_.get_token();
  std::optional<std::uint32_t> restart;
  for (;;) {
    // A stop reaps the child itself.
    if (!seams_.clock->sleep_for(kExitPoll, stop)) return;
    std::lock_guard lock(inner_);
    if (generation_ != g || !child_) return;
    auto asked = child_->try_wait();
    if (asked && !*asked) continue;
    std::string status;
    bool data_dir_in_use = false;
    if (asked) {
      const ExitStatus ended = **asked;
      status = status_text(ended);
      data_dir_in_use = ended.kind == ExitStatus::Kind::code && ended.value == 3;
    } else {
      status = asked.error();
    }
    child_.reset();
    stdin_.reset();
    restart = after_exit_locked(status, data_dir_in_use);
    break;
  }
  if (!restart) return;
  if (!seams_.clock->sleep_for(backoff(*restart), stop)) return;
  spawn_runtime();
}

std::optional<std::uint32_t> Sidecar::after_exit_locked(const std::string& status, bool data_dir_in_use) {
  if (data_dir_in_use) {
    set_state(SidecarFailed{fmt::format(
        "corvane-runtime exited ({}): its data directory is in use by another corvane-runtime (the shell's log "
        "names its PID); stop it or set CORVANE_DATA_DIR",
        status)});
    return std::nullopt;
  }
  const auto now = seams_.clock->now();
  std::erase_if(restarts_, [&](async::MonoTime t) { return t <= now && now - t >= kRestartWindow; });
  restarts_.push_back(now);
  const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(restarts_.size(), UINT32_MAX));
  if (n > config_.max_restarts) {
    set_state(SidecarFailed{fmt::format("corvane-runtime exited ({}); gave up after {} restarts in {} minutes", status,
                                        config_.max_restarts, 10)});
    return std::nullopt;
  }
  log_line(fmt::format("corvane-runtime exited ({}); restart {}", status, n));
  set_state(SidecarStarting{});
  return n;
}

void Sidecar::stop_sidecar(std::chrono::seconds grace) {
  halt(grace);
  set_state(SidecarStopped{});
}

void Sidecar::halt(std::chrono::seconds grace) {
  std::unique_ptr<ChildProcess> child;
  {
    std::lock_guard lock(inner_);
    stopping_ = true;
    stdin_.reset();  // the runtime's signal to shut down
    child = std::move(child_);
  }
  // The watchers have nothing left to do: their sleeps end now.
  stop_.request_stop();
  if (child) {
    const auto deadline = seams_.clock->now() + grace;
    bool ended = false;
    for (;;) {
      auto asked = child->try_wait();
      if (!asked) break;
      if (*asked) {
        ended = true;
        break;
      }
      if (seams_.clock->now() >= deadline) break;
      seams_.clock->sleep_for(kStopPoll, std::stop_token{});
    }
    if (!ended) {
      child->terminate();
      child->wait();
    }
  }
  // Only now the readers let go of the child's stdout: a runtime that writes there while
  // it shuts down must not meet a closed pipe.
  if (wake_write_) {
    const char wake = 1;
    [[maybe_unused]] const auto n = ::write(wake_write_.get(), &wake, 1);
  }
  join_threads();
}
void Sidecar::send_updated_notice() {
  {
    std::lock_guard lock(inner_);
    if (stdin_) {
      // A write error is ignored: the stop below still ends the runtime.
      write_all_no_sigpipe(stdin_.get(), kUpdatedLine);
    }
  }
  stop_sidecar(std::chrono::seconds(30));
}

}  // namespace corvane::desktop
