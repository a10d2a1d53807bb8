#pragma once
// The runtime child as the supervisor sees it: a launcher that starts the program with
// its stdin and stdout on pipes (stderr inherited), and the started child, which can be
// asked for its exit status without waiting, killed and waited for. The posix_spawn
// launcher is the real one; tests hand the supervisor a scripted one.
// Threading: a ChildProcess is used under the supervisor's lock, one thread at a time;
// a Launcher may be called from any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "async/unique_fd.hpp"

namespace corvane::desktop {

using async::UniqueFd;

// Writes all of `text` to `fd`; false on an error. A reader that has gone away gives
// EPIPE, never a SIGPIPE that would end the shell.
bool write_all_no_sigpipe(int fd, std::string_view text);

// How a child ended: its exit code, or the signal that killed it.
struct ExitStatus {
  enum class Kind : std::uint8_t { code, signal };
  Kind kind = Kind::code;
  std::uint32_t value = 0;
  bool operator==(const ExitStatus&) const = default;
};

// "exit code: 3", "exit code: 0xc0000005" (bit 31 set), "signal: 9".
std::string status_text(const ExitStatus& status);

class ChildProcess {
 public:
  virtual ~ChildProcess() = default;
  // None while it runs; an error text when the question itself failed.
  virtual std::expected<std::optional<ExitStatus>, std::string> try_wait() = 0;
  // Kills the child (SIGKILL); errors are ignored.
  virtual void terminate() = 0;
  // Blocks until the child has ended (reaping it); errors are ignored.
  virtual void wait() = 0;
  virtual int pid() const = 0;
};

struct SpawnedChild {
  std::unique_ptr<ChildProcess> child;
  UniqueFd stdin_write;  // closing it tells the child to shut down
  UniqueFd stdout_read;
};

struct LaunchSpec {
  std::filesystem::path program;
  std::vector<std::string> args;
  std::vector<std::pair<std::string, std::string>> envs;  // added to the inherited environment
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // The operating system's error text when the child could not be started.
  virtual std::expected<SpawnedChild, std::string> launch(const LaunchSpec& spec) = 0;
};

// posix_spawn with two pipes; stderr inherited; every other descriptor of ours is
// close-on-exec, so the child holds no pipe end it should not.
std::shared_ptr<Launcher> posix_launcher();

}  // namespace corvane::desktop
