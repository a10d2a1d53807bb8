/*
 * Starts a child process with pipes on its standard input and output, then watches and ends it.
 * PosixLauncher prepares the arguments, environment and signal settings, and returns a PosixChild
 * with the parent's two pipe ends. PosixChild keeps the exit status once the child is reaped and
 * makes no further system call on the pid, which the system may then give to another process.
 * write_all_no_sigpipe writes to a descriptor whose reader may be gone, reporting that as false
 * instead of by a signal.
 */
#include "desktop/sidecar/child_process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

extern char** environ;

namespace corvane::desktop {

std::string status_text(const ExitStatus& status) {
  if (status.kind == ExitStatus::Kind::signal) return fmt::format("signal: {}", status.value);
  // Codes with the top bit set read better in hex: 0xc0000005 is printed so and not as 3221225477.
  if (status.value & 0x8000'0000u) return fmt::format("exit code: 0x{:x}", status.value);
  return fmt::format("exit code: {}", status.value);
}

bool write_all_no_sigpipe(int fd, std::string_view text) {
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  // Blocked for this thread alone; a write to a pipe without a reader then fails with EPIPE and
  // leaves the signal pending.
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  bool ok = true;
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    // A pipe may take only part of the text, so the loop goes on with the rest.
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (!ok && errno == EPIPE) {
    // Take the SIGPIPE this thread was sent before unblocking it.
    const timespec zero{};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  // Restores the caller's mask instead of unblocking, so a thread that already had SIGPIPE blocked
  // keeps it blocked.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  return ok;
}

namespace {

class PosixChild final : public ChildProcess {
 public:
  explicit PosixChild(pid_t pid) : pid_(pid) {}

  std::expected<std::optional<ExitStatus>, std::string> try_wait() override {
    // A second waitpid on a reaped child would fail, so the stored status is returned again. An
    // empty optional means the child is still running.
    if (ended_) return ended_;
    int st = 0;
    const pid_t r = ::waitpid(pid_, &st, WNOHANG);
    if (r < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (r == 0) return std::optional<ExitStatus>{};
    ended_ = decode(st);
    return ended_;
  }
  void terminate() override {
    // Only sends the signal; the child still has to be reaped by try_wait or wait.
    if (!ended_) ::kill(pid_, SIGKILL);
  }
  void wait() override {
    if (ended_) return;
    int st = 0;
    pid_t r;
    // A signal handled by this thread can interrupt the wait, which is then taken up again. On
    // other errors ended_ stays empty.
    while ((r = ::waitpid(pid_, &st, 0)) < 0 && errno == EINTR) {
    }
    if (r == pid_) ended_ = decode(st);
  }
  int pid() const override { return pid_; }

 private:
  // waitpid is called without WUNTRACED or WCONTINUED, so a status is either a death by signal or
  // an exit.
  static ExitStatus decode(int st) {
    if (WIFSIGNALED(st)) return {ExitStatus::Kind::signal, static_cast<std::uint32_t>(WTERMSIG(st))};
    return {ExitStatus::Kind::code, static_cast<std::uint32_t>(WEXITSTATUS(st))};
  }
  pid_t pid_;
  std::optional<ExitStatus> ended_;
};

class PosixLauncher final : public Launcher {
 public:
  std::expected<SpawnedChild, std::string> launch(const LaunchSpec& spec) override {
    int in[2], out[2];
    // Close-on-exec is set as the pipe is made, so a program started by another thread meanwhile
    // does not inherit these ends.
    if (::pipe2(in, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    UniqueFd in_r(in[0]), in_w(in[1]);
    if (::pipe2(out, O_CLOEXEC) != 0) return std::unexpected(std::string(std::strerror(errno)));
    UniqueFd out_r(out[0]), out_w(out[1]);

    std::vector<std::string> argv_text;
    argv_text.push_back(spec.program.string());
    argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
    // Filled only once argv_text is complete, as growing that vector could move the strings these
    // pointers refer to.
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
      std::string_view entry(*e);
      bool replaced = false;
      // The "=" is part of the comparison, so an override of PATH does not drop PATHS.
      for (const auto& [k, v] : spec.envs)
        if (entry.starts_with(k + "=")) replaced = true;
      if (!replaced) env_text.emplace_back(entry);
    }
    for (const auto& [k, v] : spec.envs) env_text.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies made on 0 and 1 do not carry close-on-exec, so they stay open in the new program.
    posix_spawn_file_actions_adddup2(&actions, in_r.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, out_w.get(), 1);
    // Nothing else of the shell reaches the child, whatever flags it was opened with.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    // The child starts with default signal dispositions (the shell ignores SIGPIPE).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    // Without an empty mask the child would inherit the signals blocked in the launching thread.
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so rc and not errno is turned into text. It
    // does not search PATH.
    const int rc = ::posix_spawn(&pid, argv_text[0].c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return std::unexpected(std::string(std::strerror(rc)));
    return SpawnedChild{std::make_unique<PosixChild>(pid), std::move(in_w), std::move(out_r)};
  }
};

}  // namespace

std::shared_ptr<Launcher> posix_launcher() { return std::make_shared<PosixLauncher>(); }

}  // namespace corvane::desktop
