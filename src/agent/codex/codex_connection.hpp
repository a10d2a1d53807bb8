#pragma once
// One running Codex app-server and the line protocol spoken with it: requests answered
// within 60 s and matched by id in any order, whole messages written one at a time, and
// the read loop that routes answers, refuses every approval or question the program asks
// of the runtime, and queues the program's notifications in arrival order.
//
// Messages are compact JSON objects, one per line, keys in byte order, with no `jsonrpc`
// member. Lines longer than 8 MiB are skipped as they are read; a line that is not a JSON
// object is skipped without a trace. When the output ends, every request still waiting
// fails with "codex app-server exited" and the notice "corvane/exited" is queued, once.
//
// Threading: request, send and stop are safe from any task; `run` is the read loop, run
// once by one task. The pending requests' and the writer's mutexes are never held across
// a wait.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "async/child_process.hpp"
#include "async/clock.hpp"
#include "async/mpsc.hpp"
#include "async/oneshot.hpp"
#include "core/json/value.hpp"

namespace corvane::agent {

// The pipes to one app-server: its output line by line, whole writes to its input, and
// how it is ended.
class CodexLink {
 public:
  virtual ~CodexLink() = default;
  virtual int pid() const = 0;
  // The next output line without its line end; none at the end of the output. The view
  // is valid until the next call. Only the read loop calls it.
  virtual boost::asio::awaitable<std::optional<std::string_view>> read_line() = 0;
  // Writes the whole text; the system's error text when it could not. One writer at a time.
  virtual std::expected<void, std::string> write(std::string_view text) = 0;
  // Ends the program: SIGTERM to its group, SIGKILL 2 s later unless it has ended; its
  // output then ends. Safe from any thread, any number of times.
  virtual void stop() = 0;
  // Lets go of the program once its output ended (it is ended as by `stop` if still
  // running). Only the read loop calls it, after its last read_line.
  virtual void close() = 0;
};

// Starts an app-server: the link, or the start's error text ("codex not started ({program}):
// {error}", "codex: no stdin", "codex: no stdout").
using CodexLauncher = std::function<std::expected<std::shared_ptr<CodexLink>, std::string>(
    const boost::asio::any_io_executor& ex, const async::ChildCommand& command)>;
// The launcher of real child processes.
CodexLauncher child_codex_launcher();

// A piece of an answer ("item/agentMessage/delta" whose thread, item and text are texts),
// read without a value tree: a turn sends one for every few words.
struct CodexDelta {
  std::string thread_id;
  std::string item_id;
  std::string text;
};

// A notification of the program (or the runtime's own "corvane/exited"): its method and
// its `params`, null when absent; or, for a piece of an answer, `delta` alone (no method,
// no params).
struct CodexNotice {
  std::string method;
  core::json::Value params;
  std::optional<CodexDelta> delta;
};
using CodexNoticeSender = async::MpscSender<CodexNotice>;

inline constexpr std::string_view kCodexExited = "corvane/exited";

class CodexConnection {
 public:
  using Reply = std::expected<core::json::Value, std::string>;
  static constexpr auto kAnswerLimit = std::chrono::seconds(60);

  CodexConnection(std::shared_ptr<CodexLink> link, std::shared_ptr<async::Clock> clock);
  ~CodexConnection();
  CodexConnection(const CodexConnection&) = delete;
  CodexConnection& operator=(const CodexConnection&) = delete;

  int pid() const { return link_->pid(); }
  // The answer's `result` (null when absent), or an error text: the answer's
  // `error.message` ("error" when it has none), "{method}: timed out" 60 s after the
  // write, "{method}: no answer", "codex app-server exited", or the write's error.
  boost::asio::awaitable<Reply> request(std::string method, core::json::Value params);
  // Writes one message; the write's error text when it failed.
  std::expected<void, std::string> send(const core::json::Value& message);
  // Ends the program; its read loop then ends as at an exit.
  void stop() { link_->stop(); }

  // The read loop: until the output ends, each line routed as its kind says, every
  // notification sent on `notices`; then the end as above. Run once.
  boost::asio::awaitable<void> run(CodexNoticeSender notices);
  // One line as the read loop handles it.
  void handle_line(std::string_view line, const CodexNoticeSender& notices);

 private:
  void answer_request(const std::string& method, const core::json::Value& id);
  void complete(std::int64_t id, Reply reply);
  void end(const CodexNoticeSender& notices);

  const std::shared_ptr<CodexLink> link_;
  const std::shared_ptr<async::Clock> clock_;
  std::atomic<std::int64_t> next_id_{1};
  std::mutex write_mutex_;

  std::mutex pending_mutex_;
  std::map<std::int64_t, async::OneshotSender<Reply>> pending_;  // under pending_mutex_
  bool ended_ = false;                                            // under pending_mutex_
};

}  // namespace corvane::agent
