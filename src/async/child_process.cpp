/*
 * Starts programs with posix_spawn, carries their standard streams over pipes and collects how
 * they ended. spawn prepares descriptors, signals and argument arrays, then gives the parent's
 * pipe ends and the pid to an Impl that the later calls share. The line readers split output and
 * error text from separate buffers, while finish drains the pipes and then waits. A reaped status
 * is kept in Impl::exit, so the pid is neither waited on nor signalled through the handle
 * afterwards. A handle destroyed before that passes its pid to a process-wide Reaper, whose single
 * thread polls until the child is gone.
 */
#include "async/child_process.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/unique_fd.hpp"

namespace corvane::async {

namespace asio = boost::asio;
using asio::posix::stream_descriptor;

namespace {

constexpr auto kTermGrace = std::chrono::seconds(2);
constexpr auto kReapPoll = std::chrono::milliseconds(20);
constexpr std::size_t kReadChunk = 64 * 1024;

std::error_code errno_code(int e) { return {e, std::generic_category()}; }

// The waitpid calls here pass neither WUNTRACED nor WCONTINUED, so a status means the child ended:
// if no signal did it, it exited with a code from 0 to 255.
ChildExit decode(int status) {
  if (WIFSIGNALED(status)) return {ChildExit::Kind::signal, static_cast<std::uint32_t>(WTERMSIG(status))};
  return {ChildExit::Kind::code, static_cast<std::uint32_t>(WEXITSTATUS(status))};
}

// Children whose handles were dropped before they were reaped.
class Reaper {
 public:
  static Reaper& instance() {
    static Reaper* reaper = new Reaper();  // lives as long as the process: its thread may outlast main
    return *reaper;
  }

  void adopt(pid_t pid) {
    ::kill(-pid, SIGTERM);
    std::lock_guard lock(mutex_);
    pending_.push_back({pid, std::chrono::steady_clock::now() + kTermGrace, false});
    // Tested under the mutex, so only the first adoption starts the thread, which then blocks
    // until adopt lets go of the lock.
    if (!started_) {
      started_ = true;
      std::thread([this] { run(); }).detach();
    }
    wake_.notify_all();
  }

  // True at once when nothing is pending, even if no thread was ever started; false when `limit`
  // passes first.
  bool drain(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return empty_.wait_for(lock, limit, [this] { return pending_.empty(); });
  }

 private:
  struct Entry {
    pid_t pid;
    std::chrono::steady_clock::time_point deadline;
    bool killed;
  };

  void run() {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [this] { return !pending_.empty(); });
      const auto now = std::chrono::steady_clock::now();
      for (auto it = pending_.begin(); it != pending_.end();) {
        int status = 0;
        const pid_t r = ::waitpid(it->pid, &status, WNOHANG);
        // ECHILD means there is no such child left to wait for, so the entry is dropped instead of
        // being polled for ever.
        if (r == it->pid || (r < 0 && errno == ECHILD)) {
          // What the program started in its group goes with it.
          ::kill(-it->pid, SIGKILL);
          it = pending_.erase(it);
          continue;
        }
        // With the 2 s grace, a child adopted at 10 s gets SIGKILL on the first pass at or after
        // 12 s. The entry stays until a later pass reaps it, and `killed` keeps the signal from
        // being repeated.
        if (!it->killed && now >= it->deadline) {
          ::kill(-it->pid, SIGKILL);
          it->killed = true;
        }
        ++it;
      }
      if (pending_.empty()) {
        empty_.notify_all();
        continue;
      }
      // Waiting releases the mutex, so adopt and drain can get in between passes; a new adoption
      // also ends the pause early.
      wake_.wait_for(lock, kReapPoll);
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable empty_;
  std::vector<Entry> pending_;
  bool started_ = false;
};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Both ends are close-on-exec so that a program started meanwhile by another thread does not
// inherit them and hold the pipe open.
std::expected<Pipe, std::error_code> make_pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_code(errno));
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// A bare name found on the PATH of the child's environment, else none.
std::optional<std::string> search_path(const std::string& name,
                                       const std::vector<std::pair<std::string, std::string>>& env) {
  for (const auto& [key, value] : env) {
    if (key != "PATH") continue;
    std::string_view rest = value;
    while (true) {
      const auto colon = rest.find(':');
      std::string_view dir = rest.substr(0, colon);
      std::string candidate = dir.empty() ? name : fmt::format("{}/{}", dir, name);
      struct stat st{};
      // Directories can pass X_OK too, hence the check for a regular file.
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
      if (colon == std::string_view::npos) break;
      // For "/bin:/usr/bin" the colon is at 4, so 5 characters go and "/usr/bin" is tried next.
      rest.remove_prefix(colon + 1);
    }
    break;
  }
  return std::nullopt;
}

}  // namespace

std::string exit_text(const ChildExit& exit) {
  if (exit.kind == ChildExit::Kind::signal) return fmt::format("signal: {}", exit.value);
  if (exit.value & 0x8000'0000u) return fmt::format("exit code: 0x{:x}", exit.value);
  return fmt::format("exit code: {}", exit.value);
}

// The pipe spawn makes is in blocking mode, so this holds the calling thread while the pipe is
// full. SIGPIPE is blocked for this thread alone, which leaves EPIPE as the only sign of a
// vanished reader.
std::expected<void, std::error_code> ChildInput::write(std::string_view text) {
  if (!fd_) return std::unexpected(errno_code(EBADF));
  sigset_t pipe_set, old;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_set, &old);
  int failed = 0;
  while (!text.empty()) {
    const ssize_t n = ::write(fd_.get(), text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // Zero for a non-empty write becomes EIO, since retrying it could loop for ever.
    if (n <= 0) {
      failed = n < 0 ? errno : EIO;
      break;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
  if (failed == EPIPE) {
    // Take the SIGPIPE this thread was sent before unblocking it.
    const timespec zero{};
    sigtimedwait(&pipe_set, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  if (failed != 0) return std::unexpected(errno_code(failed));
  return {};
}

struct ChildProcess::Impl {
  Impl(const asio::any_io_executor& ex, pid_t p) : executor(ex), pid(p), out(ex), err(ex) {}

  asio::any_io_executor executor;
  pid_t pid;
  std::optional<ChildInput> input;
  stream_descriptor out;
  stream_descriptor err;
  // Becomes readable when the child exits; absent if the system gave none, and then wait() polls.
  std::optional<stream_descriptor> pidfd;
  std::optional<ChildExit> exit;  // set once reaped

  // read_line's state
  std::string buffered;
  std::size_t start = 0;    // where the next line begins in `buffered`
  std::size_t scanned = 0;  // bytes of `buffered` known to hold no line end
  bool skipping = false;
  bool out_ended = false;
  std::uint64_t skipped = 0;

  // read_error_line's state: bytes read but not yet split into lines
  std::string err_buffered;
  bool err_ended = false;

  // Reads on past the capture limit and discards the excess, because a child whose pipe nobody
  // empties would block in its writes and not exit.
  asio::awaitable<void> drain(stream_descriptor& d, std::string& sink) {
    if (!d.is_open()) co_return;
    std::array<char, kReadChunk> chunk{};
    for (;;) {
      auto [ec, n] = co_await d.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
      // With 1,000,000 bytes held and 65,536 just read, 48,576 are appended, which fills the
      // 1,048,576 limit exactly.
      if (n > 0 && sink.size() < kMaxChildCapture) sink.append(chunk.data(), std::min(n, kMaxChildCapture - sink.size()));
      if (ec) break;
    }
    boost::system::error_code ignored;
    d.close(ignored);
  }

  // Keeps the first answer: a status can be collected only once, and the system may reuse the pid
  // after that.
  bool try_reap() {
    if (exit) return true;
    int status = 0;
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) exit = decode(status);
    return exit.has_value();
  }
};

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() {
  if (!impl_ || impl_->try_reap()) return;
  Reaper::instance().adopt(impl_->pid);
}

std::expected<std::unique_ptr<ChildProcess>, std::error_code> ChildProcess::spawn(const asio::any_io_executor& ex,
                                                                                 const ChildCommand& command) {
  std::string program = command.program;
  if (program.find('/') == std::string::npos) {
    auto found = search_path(program, command.env);
    if (!found) return std::unexpected(errno_code(ENOENT));
    program = std::move(*found);
  }

  std::optional<Pipe> in, out, err;
  // An early return needs no undoing: no child exists yet, and the pipes made so far are owned by
  // their slots.
  for (auto [stream, slot] : {std::pair{command.in, &in}, std::pair{command.out, &out}, std::pair{command.err, &err}}) {
    if (stream != ChildStream::pipe) continue;
    auto p = make_pipe();
    if (!p) return std::unexpected(p.error());
    slot->emplace(std::move(*p));
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (in) posix_spawn_file_actions_adddup2(&actions, in->read.get(), 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (out) posix_spawn_file_actions_adddup2(&actions, out->write.get(), 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (err) posix_spawn_file_actions_adddup2(&actions, err->write.get(), 2);
  else posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (command.cwd) posix_spawn_file_actions_addchdir_np(&actions, command.cwd->c_str());
  // Actions run in the order they were added, so this must follow the dup2 calls, whose source
  // descriptors it would otherwise close first.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Group 0 means a new group whose id is the child's own pid; the kill(-pid) calls rely on it.
  posix_spawnattr_setpgroup(&attr, 0);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  // Ignored signals and the blocked mask survive an exec, so both are reset; otherwise the program
  // would start with whatever this process ignores or blocks.
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  std::vector<std::string> argv_text;
  argv_text.reserve(command.args.size() + 1);
  argv_text.push_back(program);
  for (const auto& a : command.args) argv_text.push_back(a);
  // Pointers are taken only once argv_text is complete, since a reallocation would move the
  // strings under them. The same holds for envp.
  std::vector<char*> argv;
  for (auto& s : argv_text) argv.push_back(s.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text;
  env_text.reserve(command.env.size());
  for (const auto& [k, v] : command.env) env_text.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& s : env_text) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  // The error number is the return value, not errno.
  const int rc = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected(errno_code(rc));

  auto impl = std::make_unique<Impl>(ex, pid);
  // Only the parent's ends are released to Impl. The child's ends close when this function
  // returns; a write end left open here would keep the readers from ever seeing end of file.
  if (in) impl->input.emplace(in->write.release());
  if (out) impl->out.assign(out->read.release());
  if (err) impl->err.assign(err->read.release());
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    impl->pidfd.emplace(ex, pidfd);
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

int ChildProcess::pid() const { return impl_->pid; }

std::optional<ChildInput> ChildProcess::take_input() { return std::exchange(impl_->input, std::nullopt); }

// Output is read straight onto the end of `buffered`; lines are taken from its front by
// moving `start`, and the bytes before `start` are dropped only before the next read, so a
// line costs its own copy and no more (not a shift of everything read behind it).
asio::awaitable<std::optional<std::string>> ChildProcess::read_line() {
  auto line = co_await read_line_view();
  if (!line) co_return std::nullopt;
  co_return std::string(*line);
}

// For "ab\ncd" the first call returns "ab" and sets `start` and `scanned` to 3. The next finds no
// line feed from there, erases 3 bytes, marks the 2 of "cd" as scanned and reads more, so no byte
// is searched twice.
asio::awaitable<std::optional<std::string_view>> ChildProcess::read_line_view() {
  auto& s = *impl_;
  for (;;) {
    const auto nl = s.buffered.find('\n', s.scanned);
    if (nl != std::string::npos) {
      const std::size_t from = s.start;
      s.start = nl + 1;
      s.scanned = s.start;
      // This line feed ends an over-long line, so what stands before it is only that line's tail.
      if (std::exchange(s.skipping, false)) continue;
      std::size_t length = nl - from;
      if (length > 0 && s.buffered[nl - 1] == '\r') --length;
      co_return std::string_view(s.buffered).substr(from, length);
    }
    s.buffered.erase(0, std::exchange(s.start, 0));
    if (s.skipping) {
      s.buffered.clear();
    } else if (s.buffered.size() > kMaxChildLine) {
      s.buffered.clear();
      s.skipping = true;
      ++s.skipped;
    }
    s.scanned = s.buffered.size();
    // Checked after the search, so lines already buffered are handed out before the end is
    // reported.
    if (s.out_ended || !s.out.is_open()) {
      if (s.skipping || s.buffered.empty()) co_return std::nullopt;
      // The last line, unended: taken whole, the next read finds nothing held.
      std::size_t length = s.buffered.size();
      if (s.buffered.back() == '\r') --length;
      s.start = s.buffered.size();
      s.scanned = s.start;
      co_return std::string_view(s.buffered).substr(0, length);
    }
    const std::size_t held = s.buffered.size();
    // The read writes straight into the string, so nothing else may touch `buffered` until it
    // completes; the second resize cuts off the unused room.
    s.buffered.resize(held + kReadChunk);
    auto [ec, n] = co_await s.out.async_read_some(asio::buffer(s.buffered.data() + held, kReadChunk),
                                                   asio::as_tuple(asio::use_awaitable));
    s.buffered.resize(held + n);
    if (ec) s.out_ended = true;
  }
}

std::uint64_t ChildProcess::skipped_lines() const { return impl_->skipped; }

asio::awaitable<std::optional<std::string>> ChildProcess::read_error_line(std::size_t keep) {
  auto& s = *impl_;
  std::string line;
  bool any = false;
  std::array<char, kReadChunk> chunk{};
  for (;;) {
    const auto nl = s.err_buffered.find('\n');
    const std::size_t take = nl == std::string::npos ? s.err_buffered.size() : nl;
    // Tells a line cut to nothing, as with `keep` 0, from the end of the stream.
    if (take > 0) any = true;
    if (line.size() < keep) line.append(s.err_buffered, 0, std::min(take, keep - line.size()));
    if (nl != std::string::npos) {
      s.err_buffered.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      co_return line;
    }
    s.err_buffered.clear();
    if (s.err_ended || !s.err.is_open()) {
      if (!any) co_return std::nullopt;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      co_return line;
    }
    auto [ec, n] = co_await s.err.async_read_some(asio::buffer(chunk), asio::as_tuple(asio::use_awaitable));
    s.err_buffered.append(chunk.data(), n);
    if (ec) s.err_ended = true;
  }
}

bool ChildProcess::running() {
  if (impl_->exit) return false;
  int status = 0;
  const pid_t r = ::waitpid(impl_->pid, &status, WNOHANG);
  if (r == impl_->pid) impl_->exit = decode(status);
  // waitpid gives 0 while the child runs, its pid when this call reaped it and -1 on failure, so
  // only 0 counts as running.
  return r == 0;
}

asio::awaitable<std::expected<ChildOutput, std::error_code>> ChildProcess::finish() {
  using namespace asio::experimental::awaitable_operators;
  auto& s = *impl_;
  ChildOutput result;
  result.out = std::exchange(s.buffered, {});
  if (result.out.size() > kMaxChildCapture) result.out.resize(kMaxChildCapture);
  s.scanned = 0;
  if (s.out_ended) {
    boost::system::error_code ignored;
    s.out.close(ignored);
  }
  // Both pipes are drained at once and before the wait: a child blocked on a full pipe would never
  // exit. The drains end only when every holder of the write ends, the child's own children
  // included, has closed them.
  co_await (s.drain(s.out, result.out) && s.drain(s.err, result.err));
  auto exit = co_await wait();
  if (!exit) co_return std::unexpected(exit.error());
  result.exit = *exit;
  co_return result;
}

asio::awaitable<std::expected<ChildExit, std::error_code>> ChildProcess::wait() {
  auto& s = *impl_;
  while (!s.try_reap()) {
    if (s.pidfd) {
      // Readiness only reports the exit; try_reap at the top of the loop collects it. Errors other
      // than cancellation drop the pidfd and fall back to polling.
      auto [ec] = co_await s.pidfd->async_wait(stream_descriptor::wait_read, asio::as_tuple(asio::use_awaitable));
      if (ec == asio::error::operation_aborted) co_return std::unexpected(ec);
      if (ec) s.pidfd.reset();
    } else {
      asio::steady_timer timer(s.executor, kReapPoll);
      co_await timer.async_wait(asio::use_awaitable);
    }
  }
  co_return *s.exit;
}

void ChildProcess::kill() {
  // After the reap the number may belong to an unrelated group, so nothing is sent.
  if (!impl_->exit) ::kill(-impl_->pid, SIGKILL);
}

bool reap_dropped_children(std::chrono::milliseconds limit) { return Reaper::instance().drain(limit); }

}  // namespace corvane::async
