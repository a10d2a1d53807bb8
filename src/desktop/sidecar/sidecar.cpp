#include "desktop/sidecar/sidecar.hpp"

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
    : config_(std::move(config)), seams_(std::move(seams)), state_(std::move(initial)) {}

void Sidecar::log_line(std::string_view text) const {
  if (seams_.log) seams_.log(text);
}

void Sidecar::start_thread(const char* name, std::function<void()> body) {
  // A thread that cannot be created is simply missing.
  try {
    std::thread([name, body = std::move(body)] {
      pthread_setname_np(pthread_self(), name);
      body();
    }).detach();
  } catch (const std::system_error&) {
  }
}

void Sidecar::spawn_runtime() {
  const std::uint64_t g = ++generation_;
  set_state(SidecarStarting{});
  auto spawned = seams_.launcher->launch(LaunchSpec{config_.program, config_.args, config_.envs});
  if (!spawned) {
    set_state(SidecarFailed{start_failure_message(config_.program, spawned.error())});
    return;
  }
  {
    std::unique_lock lock(inner_);
    if (stopping_.load()) {
      lock.unlock();
      spawned->child->terminate();
      spawned->child->wait();
      set_state(SidecarStopped{});
      return;
    }
    stdin_ = std::move(spawned->stdin_write);
    child_ = std::move(spawned->child);
  }
  auto self = shared_from_this();
  start_thread("crv-rt-stdout", [self, g, out = std::make_shared<UniqueFd>(std::move(spawned->stdout_read))] {
    self->read_runtime_stdout(g, std::move(*out));
  });
  start_thread("crv-rt-ready", [self, g] { self->ready_watchdog(g); });
  start_thread("crv-rt-wait", [self, g] { self->watch_runtime_exit(g); });
}

void Sidecar::read_runtime_stdout(std::uint64_t g, UniqueFd out) {
  std::string pending;
  char buf[4096];
  // One line: false ends the reader.
  auto take = [&](std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (core::utf8_lossy(line) != line) return false;
    if (generation_.load() != g) return false;
    if (auto ready = accept_ready_line(line)) set_state(SidecarReady{ready->port, std::move(ready->token)});
    return true;
  };
  for (;;) {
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
  seams_.clock->sleep_for(config_.ready_timeout);
  if (generation_.load() != g) return;
  if (!std::holds_alternative<SidecarStarting>(state_.get())) return;
  set_state(SidecarFailed{no_ready_line_message(config_.ready_timeout)});
  std::lock_guard lock(inner_);
  stdin_.reset();
  // The exit watcher reaps it and takes it through the restart policy.
  if (child_) child_->terminate();
}

void Sidecar::watch_runtime_exit(std::uint64_t g) {
  std::string status;
  bool data_dir_in_use = false;
  for (;;) {
    seams_.clock->sleep_for(kExitPoll);
    if (generation_.load() != g) return;
    std::unique_lock lock(inner_);
    if (!child_) return;  // taken by stop_sidecar
    auto asked = child_->try_wait();
    if (!asked) {
      status = asked.error();
      break;
    }
    if (!*asked) continue;
    const ExitStatus ended = **asked;
    child_.reset();
    stdin_.reset();
    status = status_text(ended);
    data_dir_in_use = ended.kind == ExitStatus::Kind::code && ended.value == 3;
    break;
  }
  if (stopping_.load()) {
    set_state(SidecarStopped{});
    return;
  }
  if (data_dir_in_use) {
    set_state(SidecarFailed{fmt::format(
        "corvane-runtime exited ({}): its data directory is in use by another corvane-runtime (the shell's log "
        "names its PID); stop it or set CORVANE_DATA_DIR",
        status)});
    return;
  }
  std::uint32_t n = 0;
  {
    std::lock_guard lock(inner_);
    const auto now = seams_.clock->now();
    std::erase_if(restarts_, [&](async::MonoTime t) { return t <= now && now - t >= kRestartWindow; });
    restarts_.push_back(now);
    n = static_cast<std::uint32_t>(std::min<std::size_t>(restarts_.size(), UINT32_MAX));
  }
  if (n > config_.max_restarts) {
    set_state(SidecarFailed{fmt::format("corvane-runtime exited ({}); gave up after {} restarts in {} minutes", status,
                                        config_.max_restarts, 10)});
    return;
  }
  log_line(fmt::format("corvane-runtime exited ({}); restart {}", status, n));
  set_state(SidecarStarting{});
  seams_.clock->sleep_for(backoff(n));
  if (stopping_.load()) {
    set_state(SidecarStopped{});
    return;
  }
  spawn_runtime();
}

void Sidecar::stop_sidecar(std::chrono::seconds grace) {
  stopping_.store(true);
  std::unique_ptr<ChildProcess> child;
  {
    std::lock_guard lock(inner_);
    stdin_.reset();  // the runtime's signal to shut down
    child = std::move(child_);
  }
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
      seams_.clock->sleep_for(kStopPoll);
    }
    if (!ended) {
      child->terminate();
      child->wait();
    }
  }
  set_state(SidecarStopped{});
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
