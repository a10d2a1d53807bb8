#pragma once
// One open conversation of an analyst session with its agent program, behind
// AgentSession, and what the conversation reports while it runs: ProviderEvents put on
// the session's event sink, each with the analyst session it concerns.
//
// A provider opens a conversation from SessionOpenParams (AgentProvider::open_session);
// the analyst service owns the object from then on and is its only caller. Turn events
// never come back through the operations' results, only through the sink.
//
// Threading: the operations may be called from any task; a conversation serialises its
// own operations. The sink's sender is copyable and never waits.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "agent/attachment_store.hpp"
#include "agent/provider/provider_error.hpp"
#include "agent/event.hpp"
#include "agent/turn_summary.hpp"
#include "async/mpsc.hpp"

namespace corvane::agent {

// The token counts of one turn: input, output, cached input, reasoning output.
using TokenUsage = TurnUsage;

namespace provider_event {

// The provider's own conversation id, to resume it later.
struct Thread {
  std::string id;
  friend bool operator==(const Thread&, const Thread&) = default;
};
// The provider's conversation can no longer be resumed.
struct ThreadLost {
  friend bool operator==(const ThreadLost&, const ThreadLost&) = default;
};
// The model the program reports it runs.
struct Model {
  std::string model;
  friend bool operator==(const Model&, const Model&) = default;
};
// What the analyst is doing now: thinking, running_tool or writing.
struct Activity {
  AgentActivity state = AgentActivity::thinking;
  friend bool operator==(const Activity&, const Activity&) = default;
};
// A further piece of an answer being written.
struct Delta {
  std::string message_id;
  std::string text;
  friend bool operator==(const Delta&, const Delta&) = default;
};
// A finished answer text.
struct Message {
  std::string message_id;
  std::string text;
  friend bool operator==(const Message&, const Message&) = default;
};
// A finished reasoning summary.
struct Reasoning {
  std::optional<double> duration_ms;
  std::string text;
  friend bool operator==(const Reasoning&, const Reasoning&) = default;
};
// An error the program reported during the turn.
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};
// The running turn ended: completed, interrupted or failed.
struct TurnFinished {
  std::optional<TokenUsage> usage;
  std::optional<std::string> error;
  TurnEnd outcome = TurnEnd::completed;
};
// The program stopped; the conversation object is no longer usable.
struct Stopped {
  std::string message;
  friend bool operator==(const Stopped&, const Stopped&) = default;
};

}  // namespace provider_event

using ProviderEvent = std::variant<provider_event::Thread, provider_event::ThreadLost, provider_event::Model,
                                   provider_event::Activity, provider_event::Delta, provider_event::Message,
                                   provider_event::Reasoning, provider_event::Error, provider_event::TurnFinished,
                                   provider_event::Stopped>;

struct SessionEventMessage {
  std::string session_id;  // the analyst session the event concerns
  ProviderEvent event;
};

// The sending end of a session's events. A send never waits and never fails for the
// sender: once the service closed the receiving end, the message is dropped.
using EventSink = async::MpscSender<SessionEventMessage>;
using EventSource = async::MpscReceiver<SessionEventMessage>;

struct SessionOpenParams {
  std::string session_id;  // the analyst session
  std::string mcp_url;     // the runtime's local MCP endpoint
  std::string mcp_token;   // the bearer token issued to this session; a secret
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> thread;  // the provider conversation to resume; none for a new one
  std::shared_ptr<const std::string> system_prompt;
  EventSink events;
};

// One user message for `send` or `steer`.
struct TurnInput {
  std::string text;
  std::vector<ResolvedAttachment> attachments;  // images and PDF files with their bytes
  std::optional<std::string> model;
  std::optional<std::string> effort;
};

enum class SteerOutcome : std::uint8_t {
  taken,        // the message went into the running turn
  no_turn,      // no turn was running: nothing was sent
  unsupported,  // the conversation takes no message while a turn runs
};

class AgentSession {
 public:
  virtual ~AgentSession() = default;

  // The provider's conversation id (a copy).
  virtual std::string thread_id() const = 0;
  // Starts a turn.
  virtual boost::asio::awaitable<std::expected<void, ProviderError>> send(TurnInput input) = 0;
  // Adds the message to the running turn.
  virtual boost::asio::awaitable<std::expected<SteerOutcome, ProviderError>> steer(TurnInput input) = 0;
  // Stops the running turn; true when one was running.
  virtual boost::asio::awaitable<std::expected<bool, ProviderError>> interrupt() = 0;
  // Ends the conversation's program side; the object is not used afterwards.
  virtual boost::asio::awaitable<void> close() = 0;
};

}  // namespace corvane::agent
