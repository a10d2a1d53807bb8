#pragma once
// Child processes the runtime drives: the analyst's agent programs, their checks,
// sign-ins and installers. Each starts through posix_spawn with exactly the environment
// it is given (nothing inherited), in a process group of its own, with no descriptor of
// the runtime but the three standard streams, each of which is a pipe or /dev/null.
//
// A child dies with its handle: dropping a ChildProcess whose child was not reaped sends
// SIGTERM to its group and hands it to a reaper thread, which sends SIGKILL to the group
// 2 s later if it has not exited and reaps it.
//
// Output lines are at most kMaxChildLine bytes: a longer one is skipped as it is read,
// never buffered whole. What `finish` collects is kept to kMaxChildCapture per stream.
//
// Threading: one ChildProcess is used by one task at a time (read_line, finish and wait
// must not overlap), except that read_error_line may run beside read_line on another
// task; its ChildInput may be used from any thread, by one at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/unique_fd.hpp"

namespace corvane::async {

inline constexpr std::size_t kMaxChildLine = 8u << 20;
inline constexpr std::size_t kMaxChildCapture = 1u << 20;

enum class ChildStream : std::uint8_t { none, pipe };  // none: /dev/null

struct ChildCommand {
  std::string program;  // a path; a bare name is looked up on the PATH of `env`
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> env;  // the child's whole environment
  std::optional<std::filesystem::path> cwd;
  ChildStream in = ChildStream::none;
  ChildStream out = ChildStream::none;
  ChildStream err = ChildStream::none;
};

// How a child ended: its exit code, or the signal that ended it.
struct ChildExit {
  enum class Kind : std::uint8_t { code, signal };
  Kind kind = Kind::code;
  std::uint32_t value = 0;
  bool success() const { return kind == Kind::code && value == 0; }
  friend bool operator==(const ChildExit&, const ChildExit&) = default;
};

// "exit code: 3", "exit code: 0xc0000005" (highest bit set), "signal: 9".
std::string exit_text(const ChildExit& exit);

struct ChildOutput {
  ChildExit exit;
  std::string out;  // raw bytes, at most kMaxChildCapture
  std::string err;
};

// The write end of a child's standard input. Writes are whole and never raise SIGPIPE:
// a child that has gone away gives an error.
class ChildInput {
 public:
  ChildInput() = default;
  explicit ChildInput(int fd) : fd_(fd) {}

  std::expected<void, std::error_code> write(std::string_view text);
  void close() { fd_.reset(); }
  explicit operator bool() const { return static_cast<bool>(fd_); }

 private:
  UniqueFd fd_;
};

class ChildProcess {
 public:
  // Starts `command`; the system's error when it could not be started
  // (std::errc::no_such_file_or_directory: no such program).
  static std::expected<std::unique_ptr<ChildProcess>, std::error_code> spawn(const boost::asio::any_io_executor& ex,
                                                                            const ChildCommand& command);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const;
  // The standard input's write end, once (none without a piped input).
  std::optional<ChildInput> take_input();
  // The next line of standard output without its line feed (and a carriage return
  // before it); none at the end of the output or on a read error.
  boost::asio::awaitable<std::optional<std::string>> read_line();
  // As read_line, the line seen where it was read, without a copy: the view is valid
  // until the next read_line or read_line_view.
  boost::asio::awaitable<std::optional<std::string_view>> read_line_view();
  // How many output lines read_line skipped for being longer than kMaxChildLine.
  std::uint64_t skipped_lines() const;
  // The next line of standard error without its line feed (and a carriage return before
  // it), cut to its first `keep` bytes (the rest is read and dropped); none at the end of
  // the stream or on a read error. May run beside read_line, from another task.
  boost::asio::awaitable<std::optional<std::string>> read_error_line(std::size_t keep);
  // Whether the child still runs, without waiting: false once it has exited (it is then
  // reaped) or when the wait fails.
  bool running();
  // Reads what is left of both outputs (what read_line buffered included) and waits for
  // the exit.
  boost::asio::awaitable<std::expected<ChildOutput, std::error_code>> finish();
  boost::asio::awaitable<std::expected<ChildExit, std::error_code>> wait();
  // Sends SIGKILL to the child's group now; the handle still reaps it.
  void kill();

 private:
  struct Impl;
  explicit ChildProcess(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Blocks until every child handed to the reaper has been reaped, at most `limit`; true
// when none is left. Shutdown calls it after the last handle was dropped.
bool reap_dropped_children(std::chrono::milliseconds limit);

}  // namespace corvane::async
