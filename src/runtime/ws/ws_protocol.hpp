#pragma once
// The JSON-RPC protocol of the UI WebSocket: one text frame in, at most one answer text
// out. Six methods (session.hello, tools.list, tools.invoke, subscribe, unsubscribe,
// approvals.resolve), the hello proof of a new connection, and the two notifications
// the runtime sends on its own (event, session.pulse).
//
// Threading: `handle_text` and `dispatch` may run concurrently for several requests of
// one connection; the connection state guards its tables with its own mutexes, held
// only for one change and never across an await.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include "async/interval.hpp"
#include "async/oneshot.hpp"
#include "async/task.hpp"
#include "core/json/value.hpp"
#include "runtime/ws/out_text.hpp"
#include "runtime/ws/ws_runtime.hpp"

namespace spdlog {
class logger;
}

namespace corvane::runtime::ws {

inline constexpr std::size_t kOutgoingCapacity = 1024;
// Answers produced for a connection and not yet written to its socket. A client that
// leaves more than this many of them unread, or more than this many bytes of them in
// more than one answer, is closed: it sends requests but does not read what they give.
inline constexpr std::size_t kMaxUnsentAnswers = 1000;
inline constexpr std::size_t kMaxUnsentAnswerBytes = 16 * 1024 * 1024;
inline constexpr int kHelloRefusedCode = -32001;
inline constexpr int kUnknownTopic = -32003;
inline constexpr int kConnectionClosedCode = -32020;

// The bounded queue of texts on their way to the socket; one text per frame. Producers
// wait for room; closing it makes every later send fail.
using Outgoing = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, OutText)>;

// Opened once a subscription's answer is queued, so its events never overtake it.
using StartGate = async::OneshotSender<bool>;

// One connection's shared state: its id, start, the runtime, the outgoing queue and
// the tables of subscriptions, reload ticket and pulse.
class WsConnectionState : public std::enable_shared_from_this<WsConnectionState> {
 public:
  WsConnectionState(std::string id, std::shared_ptr<WsRuntime> runtime, boost::asio::any_io_executor executor);

  const std::string& id() const { return id_; }
  WsRuntime& runtime() const { return *runtime_; }
  async::MonoTime start() const { return start_; }
  Outgoing& outgoing() { return outgoing_; }
  const boost::asio::any_io_executor& executor() const { return executor_; }
  // The WebSocket's logger (ws_log), taken once for the connection's requests.
  spdlog::logger& log() const { return *log_; }

  // Puts a text on the outgoing queue, waiting for room; false once the queue is closed.
  boost::asio::awaitable<bool> send(OutText text);
  // The same for an answer (a response or a batch of them), which counts as unsent until
  // the writer has written it. An answer that takes the unsent ones past their bound
  // is dropped and the connection closed (through the closer); false then.
  boost::asio::awaitable<bool> send_answer(OutText text);
  // The writer has written (or dropped) `text`.
  void sent(const OutText& text);
  // How the connection is closed when a client stops reading its answers; set once,
  // before the first frame is read.
  void set_closer(std::function<void()> closer) { closer_ = std::move(closer); }

  // Subscriptions: kept until removed or the teardown; the closed flag is set at teardown.
  // Answers false (and aborts the forwarder) when the connection already closed.
  bool keep_subscription(const std::string& id, async::TaskHandle<void> forwarder);
  bool remove_subscription(const std::string& id);
  std::string next_subscription_id();

  void set_reload_ticket(std::string ticket);
  // (Re)starts the pulse; answers "pulseMs", the milliseconds since the start.
  std::uint64_t start_pulse();
  std::uint64_t elapsed_ms() const;

  // Ends every subscription and the pulse, and answers the reload ticket, if any.
  std::optional<std::string> close();

  // Every task that may still answer (the reader, request tasks) holds a share; the
  // last one to let go queues the end marker after which the writer stops.
  void add_producer() { producers_.fetch_add(1); }
  boost::asio::awaitable<void> release_producer();

 private:
  static boost::asio::awaitable<void> pulse(std::shared_ptr<WsConnectionState> self);
  void sent_bytes(std::size_t bytes);

  std::string id_;
  std::shared_ptr<WsRuntime> runtime_;
  boost::asio::any_io_executor executor_;
  std::shared_ptr<spdlog::logger> log_;
  async::MonoTime start_;
  Outgoing outgoing_;

  std::mutex subscriptions_mutex_;
  std::map<std::string, async::TaskHandle<void>> subscriptions_;
  bool closed_ = false;
  std::atomic<std::uint64_t> next_subscription_{1};

  std::mutex ticket_mutex_;
  std::optional<std::string> reload_ticket_;

  std::mutex pulse_mutex_;
  std::optional<async::TaskHandle<void>> pulse_;

  std::atomic<int> producers_{1};

  std::function<void()> closer_;
  std::mutex unsent_mutex_;
  std::size_t unsent_answers_ = 0;       // under unsent_mutex_
  std::size_t unsent_answer_bytes_ = 0;  // under unsent_mutex_
  bool overflowed_ = false;              // under unsent_mutex_
};

// Whether a text on the outgoing queue is an answer: a response, which this runtime
// always begins with `{"jsonrpc":"2.0","id":`, or a batch of them. Events and pulses
// are notifications and begin otherwise. (A spliced text is always an answer whose
// envelope lies before its piece, so its head tells.)
bool is_answer_text(std::string_view text);

// The answer of tools.invoke for request id `id` (its text): an output of at least
// kSplicedOutputBytes is kept by reference (spliced), a shorter one copied into the text.
// The bytes are those of the result written whole either way.
inline constexpr std::size_t kSplicedOutputBytes = 16 * 1024;
OutText tool_answer_text(std::string_view id, host::CallResult result);

struct Outcome {
  std::optional<OutText> answer;
  std::vector<StartGate> gates;
};

// One text frame of a proven connection: a request or a batch.
boost::asio::awaitable<Outcome> handle_text(std::shared_ptr<WsConnectionState> conn, std::string text);

// The first frame of an unproven connection. `proven` tells whether it proved the
// connection; the answer (result or refusal) is always there.
struct HelloProof {
  bool proven = false;
  std::string answer;
};
HelloProof prove_hello(WsConnectionState& conn, std::string_view text);

// The text of the event notification; `data` goes in as it is.
std::string emit_ws_event(std::string_view topic, std::uint64_t seq, std::string_view subscription_id,
                          std::string_view data);
std::string pulse_notification(std::uint64_t ms, std::uint64_t every_ms);
// An error response as text; `id` is the id's JSON text ("null" when none).
std::string error_text(std::string_view id, int code, std::string_view message,
                       const core::json::Value* data = nullptr);

// Whether a proven text goes to a task of its own: a batch, or an object whose first
// top-level "method" is subscribe, tools.invoke or approvals.resolve.
bool runs_in_own_task(std::string_view text);

// The logger of the WebSocket's events, target "corvane_runtime::ws".
std::shared_ptr<spdlog::logger> ws_log();

// Opens the gates once the answer has gone on the queue (or at once without one).
boost::asio::awaitable<void> deliver(std::shared_ptr<WsConnectionState> conn, Outcome outcome);

}  // namespace corvane::runtime::ws
