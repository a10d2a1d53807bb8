#pragma once
// One analyst session's conversation with Claude Code. The program runs on demand: `send`
// starts it for a turn, or reuses the one still waiting from the previous turn when the
// model and effort stay the same, and writes the user's message as one stream-JSON line;
// `steer` writes a further message into the running turn; `interrupt` asks the program to
// stop the turn; `close` ends the program and removes the session's MCP configuration
// file, the only place the session's token is kept.
//
// Every program gets a turn loop, which reads its output, answers its control requests
// and puts the turn's events on the session's sink, and a standard-error reader, which
// keeps its last 8 lines (at most 4 KiB each, tokens redacted). An output line over 8 MiB
// is skipped with a warning; one that is not UTF-8 stops the program. Watchdogs: a program that
// waits 600 s after a turn is stopped; an interrupt not obeyed within 4 s, and a turn that
// prints nothing for 15 minutes, end with the program killed and the turn interrupted.
//
// Threading: the operations may be called from any task. The process slot sits under an
// asynchronous lock, whole input lines under a second one, the turn record under a short
// mutex; counters and flags are atomic.
#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "agent/claude/claude_command.hpp"
#include "agent/claude/claude_stream.hpp"
#include "agent/provider/session.hpp"
#include "async/child_process.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/task.hpp"

namespace corvane::agent {

// A running Claude Code program as the session drives it. The real one is an
// async::ChildProcess; tests put a scripted one in its place.
class ClaudeChild {
 public:
  virtual ~ClaudeChild() = default;
  virtual int pid() const = 0;
  // The next output line; none at its end. Lines over 8 MiB are skipped.
  virtual boost::asio::awaitable<std::optional<std::string>> read_line() = 0;
  virtual std::uint64_t skipped_lines() const = 0;
  // The next standard-error line, cut to `keep` bytes; none at its end.
  virtual boost::asio::awaitable<std::optional<std::string>> read_error_line(std::size_t keep) = 0;
  // Without waiting: false once it exited (or the wait failed).
  virtual bool running() = 0;
  // Kills the program's whole process group.
  virtual void kill() = 0;
  // Writes all of `text` to its standard input.
  virtual std::expected<void, std::error_code> write(std::string_view text) = 0;
};

// Starts a program from a command with all three streams piped.
using ClaudeLauncher = std::function<std::expected<std::shared_ptr<ClaudeChild>, std::error_code>(
    const boost::asio::any_io_executor&, const async::ChildCommand&)>;
ClaudeLauncher claude_child_launcher();

// The user message line of a turn (compact JSON, keys ascending, no line feed); the
// steering line is the same with "priority":"now".
std::string user_message_line(const TurnInput& input);
std::string steer_message_line(const TurnInput& input);
// A control request that stops the running turn, with the request's id.
std::string interrupt_request_line(std::string_view request_id);

inline constexpr auto kClaudeIdleLimit = std::chrono::seconds(600);
inline constexpr auto kClaudeInterruptLimit = std::chrono::seconds(4);
inline constexpr auto kClaudeSilenceLimit = std::chrono::minutes(15);
inline constexpr std::size_t kClaudeErrorLines = 8;
inline constexpr std::size_t kClaudeErrorLineBytes = 4096;

struct ClaudeSessionConfig {
  ClaudeConfig provider;
  std::shared_ptr<async::Clock> clock;
  ClaudeLauncher launch;
};

class ClaudeSession final : public AgentSession, public std::enable_shared_from_this<ClaudeSession> {
 public:
  // Writes the session's MCP configuration file (0600, in the private sessions folder)
  // and opens the conversation, resuming `params.thread` when given.
  static std::expected<std::shared_ptr<ClaudeSession>, ProviderError> open(ClaudeSessionConfig config,
                                                                           SessionOpenParams params);
  ~ClaudeSession() override;

  std::string thread_id() const override { return claude_session_id_; }
  boost::asio::awaitable<std::expected<void, ProviderError>> send(TurnInput input) override;
  boost::asio::awaitable<std::expected<SteerOutcome, ProviderError>> steer(TurnInput input) override;
  boost::asio::awaitable<std::expected<bool, ProviderError>> interrupt() override;
  boost::asio::awaitable<void> close() override;

  const std::filesystem::path& mcp_config_path() const { return mcp_config_; }

  struct State;  // shared with the session's tasks

 private:
  ClaudeSession(ClaudeSessionConfig config, SessionOpenParams params, std::string claude_session_id,
                std::filesystem::path mcp_config, bool resume);

  const ClaudeSessionConfig config_;
  const std::string claude_session_id_;
  const std::filesystem::path mcp_config_;
  const std::shared_ptr<const std::string> system_prompt_;
  std::shared_ptr<State> state_;
};

}  // namespace corvane::agent
