/*
 * Runs command-line tools and handles what goes in and comes out: tool paths, Windows command
 * lines, a child process with captured output and a time limit, and output made valid UTF-8. The
 * SID lookup chains these: SidCell::get builds the whoami command, run_system_tool runs it and
 * turns a non-zero exit into an error, and parse_whoami_sid picks out the value. The rest checks a
 * path's owner and mode and resolves the instructions path. SystemRoot and HOME are read only in
 * the short overloads, so the longer ones depend on their arguments alone.
 */
#include "core/system_tools.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/text.hpp"

// Handed to posix_spawn so that the child inherits this process's environment.
extern char** environ;

namespace corvane::core {
namespace {

// Bytes kept from each stream: 1 << 20 is 1,048,576.
constexpr std::size_t kMaxCapture = 1 << 20;

// An unset variable gives nullopt, one set to nothing an empty view. The view points into the
// environment, so use it before that variable changes.
std::optional<std::string_view> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string_view(v);
}

// A real U+FFFD is three bytes long in UTF-8, so only U+FFFD with length 1 marks a byte that does
// not decode.
bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 0;
    const char32_t c = decode_utf8(text, i, len);
    if (c == 0xFFFD && len == 1) return false;
    i += len;
  }
  return true;
}

// Closes a descriptor once.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  // Setting -1 makes a second reset or the destructor do nothing; the old number may by then
  // belong to another descriptor.
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace

std::string system_tool_path(std::string_view tool, std::optional<std::string_view> system_root) {
  std::string path(system_root.value_or("C:\\Windows"));
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  path += "System32\\";
  path += tool;
  return path;
}

std::string system_tool_path(std::string_view tool) {
  return system_tool_path(tool, env("SystemRoot"));
}

std::string windows_command_line(std::string_view program, const std::vector<std::string>& args) {
  const auto append = [](std::string& out, std::string_view arg) {
    // An empty argument falls through to the quoted form, as it would otherwise vanish from the
    // line.
    if (!arg.empty() && arg.find_first_of(" \t\n\v\"") == std::string_view::npos) {
      out += arg;
      return;
    }
    out += '"';
    std::size_t backslashes = 0;
    for (char c : arg) {
      if (c == '\\') {
        ++backslashes;
        continue;
      }
      if (c == '"') {
        // The run before a quote is doubled and one more backslash escapes the quote itself: one
        // backslash and a quote become three backslashes and a quote.
        out.append(backslashes * 2 + 1, '\\');
      } else {
        // Backslashes that no quote follows are literal, so the run is written at its own length.
        out.append(backslashes, '\\');
      }
      backslashes = 0;
      out += c;
    }
    out.append(backslashes * 2, '\\');  // before the closing quote
    out += '"';
  };
  std::string line;
  append(line, program);
  for (const auto& a : args) {
    line += ' ';
    append(line, a);
  }
  return line;
}

// Each undecodable byte becomes its own U+FFFD, so the result can be longer than the input: the
// three bytes a, 0xFF, b give five.
std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = 0;
    const char32_t c = decode_utf8(bytes, i, len);
    if (c == 0xFFFD && len == 1) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(i, len));
    }
    i += len;
  }
  return out;
}

std::expected<ToolOutput, std::string> PosixToolRunner::run(const ToolCommand& command) {
  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps these ends out of spawned programs; the dup2 copies made for the child's
  // stdout and stderr stay open.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
  Fd out_read(out_pipe[0]), out_write(out_pipe[1]);
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
  Fd err_read(err_pipe[0]), err_write(err_pipe[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A tool that reads its input meets end of file at once instead of waiting on the parent's.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_write.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, err_write.fd, 2);

  // argv points into these strings, so the vector is filled before the first pointer is taken and
  // outlives the spawn.
  std::vector<std::string> storage;
  storage.reserve(command.args.size() + 1);
  storage.push_back(command.program);
  for (const auto& a : command.args) storage.push_back(a);
  std::vector<char*> argv;
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  // The program is used as a path, with no PATH search. The error number is the return value, not
  // errno.
  const int rc = ::posix_spawn(&pid, command.program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    return std::unexpected(fmt::format("cannot start {}: {}", command.program, errno_text(rc)));
  }
  // While the parent held a write end, the reads below would never see end of file.
  out_write.reset();
  err_write.reset();

  ToolOutput result;
  const auto deadline = std::chrono::steady_clock::now() + command.time_limit;
  std::optional<int> status;
  std::array<char, 4096> buf{};
  for (;;) {
    // Once the child is reaped its pid may be reused, so it is not waited for again.
    if (!status) {
      int st = 0;
      const pid_t w = ::waitpid(pid, &st, WNOHANG);
      if (w == pid) status = st;
      if (w < 0 && errno != EINTR) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return std::unexpected(
            fmt::format("cannot wait for {}: {}", command.program, errno_text(errno)));
      }
    }
    if (status && out_read.fd < 0 && err_read.fd < 0) break;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      if (status) break;  // exited; something it started still holds the pipes
      ::kill(pid, SIGKILL);
      // Reaps the killed child so that no zombie is left, trying again when a signal interrupts
      // the wait.
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
      return std::unexpected(
          fmt::format("{} timed out after {} ms", command.program, command.time_limit.count()));
    }
    // poll ignores negative descriptors, so a stream that is already closed needs no special case.
    pollfd fds[2] = {{out_read.fd, POLLIN, 0}, {err_read.fd, POLLIN, 0}};
    // Short waits while the child runs, so its exit is seen even with the pipes closed.
    const int n = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 50)));
    if (n < 0 && errno != EINTR) {
      out_read.reset();
      err_read.reset();
      continue;
    }
    for (int i = 0; i < 2 && n > 0; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      Fd& fd = i == 0 ? out_read : err_read;
      std::string& sink = i == 0 ? result.out : result.err;
      const ssize_t got = ::read(fd.fd, buf.data(), buf.size());
      if (got > 0) {
        const std::size_t room = kMaxCapture - std::min(kMaxCapture, sink.size());
        // Output past the cap is still read but dropped, so the child does not block on a full
        // pipe.
        sink.append(buf.data(), std::min(room, static_cast<std::size_t>(got)));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.reset();
      }
    }
  }
  if (WIFEXITED(*status)) {
    result.exit_code = WEXITSTATUS(*status);
  } else if (WIFSIGNALED(*status)) {
    // The shell's convention: a child ended by SIGKILL (9) reports 137.
    result.exit_code = 128 + WTERMSIG(*status);
  }
  return result;
}

// The tool name only labels the error; the command decides what runs. The error text is stderr, or
// stdout when stderr is empty.
std::expected<std::string, std::string> run_system_tool(ToolRunner& runner, std::string_view tool,
                                                        const ToolCommand& command) {
  auto done = runner.run(command);
  if (!done) return std::unexpected(std::move(done.error()));
  if (done->exit_code != 0) {
    const std::string& raw = done->err.empty() ? done->out : done->err;
    const std::string text = utf8_lossy(raw);
    return std::unexpected(fmt::format("{}: {}", tool, trim_unicode_whitespace(text)));
  }
  return utf8_lossy(done->out);
}

std::optional<std::string> parse_whoami_sid(std::string_view output) {
  std::string_view line = trim_unicode_whitespace(output);
  const auto comma = line.rfind(',');
  std::string_view field = comma == std::string_view::npos ? line : line.substr(comma + 1);
  while (!field.empty() && field.front() == '"') field.remove_prefix(1);
  while (!field.empty() && field.back() == '"') field.remove_suffix(1);
  if (field.empty() || !field.starts_with("S-1-")) return std::nullopt;
  return std::string(field);
}

// The release store pairs with the acquire load, so a thread that sees ready_ set also sees sid_
// complete. The lock is held while the tool runs, so other callers wait for its answer. A failure
// leaves ready_ unset, and the next call tries again.
std::optional<std::string> SidCell::get(ToolRunner& runner) {
  if (ready_.load(std::memory_order_acquire)) return sid_;
  std::lock_guard lock(mutex_);
  if (ready_.load(std::memory_order_relaxed)) return sid_;
  ToolCommand command{system_tool_path("whoami.exe"), {"/user", "/fo", "csv", "/nh"}};
  auto out = run_system_tool(runner, "whoami.exe", command);
  if (!out) return std::nullopt;
  auto sid = parse_whoami_sid(*out);
  if (!sid) return std::nullopt;
  sid_ = std::move(sid);
  ready_.store(true, std::memory_order_release);
  return sid_;
}

std::optional<std::string> current_user_sid() {
  static SidCell cell;
  static PosixToolRunner runner;
  return cell.get(runner);
}

OwnerCheck check_owner_acl(const std::filesystem::path& path) {
  struct stat st {};
  // lstat looks at the link itself, so a symlink is refused whatever it points to.
  if (::lstat(path.c_str(), &st) != 0) {
    return OwnerCheck{false, fmt::format("cannot read {}: {}", path.string(), errno_text(errno))};
  }
  const unsigned mode = st.st_mode & 07777;
  std::string rules = fmt::format("mode {:04o}, owner uid {}", mode, st.st_uid);
  const bool ours = st.st_uid == ::geteuid();
  // No bit for group or others may be set: 0600 passes, while 0640 leaves 040 and fails.
  const bool closed = (mode & 077) == 0;
  const bool plain = S_ISREG(st.st_mode) || S_ISDIR(st.st_mode);  // not a symlink or device
  return OwnerCheck{ours && closed && plain, std::move(rules)};
}

// With home /home/u, "~/notes" gives /home/u/notes. A bare "~", "~name/x", or a missing or
// non-UTF-8 home leaves the path as it is.
std::filesystem::path expand_home(std::string_view path, std::optional<std::string_view> home) {
  if (path.starts_with("~/") && home && valid_utf8(*home)) {
    // The slash is dropped with the tilde, because joining a path that starts with a slash would
    // replace the home directory.
    return std::filesystem::path(std::string(*home)) / std::string(path.substr(2));
  }
  return std::filesystem::path(std::string(path));
}

// A missing or blank setting falls back to the default, which goes through the same home
// expansion.
std::filesystem::path analyst_instructions_path(std::optional<std::string_view> instructions_path,
                                                std::optional<std::string_view> home) {
  std::string_view chosen = kDefaultInstructionsPath;
  if (instructions_path) {
    const std::string_view trimmed = trim_unicode_whitespace(*instructions_path);
    if (!trimmed.empty()) chosen = trimmed;
  }
  return expand_home(chosen, home);
}

std::filesystem::path analyst_instructions_path(std::optional<std::string_view> instructions_path) {
  return analyst_instructions_path(instructions_path, env("HOME"));
}

}  // namespace corvane::core
