#pragma once
// The analyst service's session side: the live-session map under one mutex, the
// summaries of the `sessions` table and the topic `agent.sessions`, each live session's
// gapless transcript with the `agent_events` table and the topic `agent.session`, the
// reset of sessions a previous run left running, the system prompt and the link to the
// tool invoker with its approvals watch.
//
// Writes. Every summary save and every new transcript entry is handed, under the
// sessions mutex and therefore in one order, to `writes`: a runner that runs jobs one at
// a time in the order given (the runtime gives a strand of the blocking pool). Each job
// stores first and publishes after, so that a subscriber whose snapshot read the table
// never misses an entry published between its read and its subscription; a failed store
// is logged and still publishes. Transcript entries that failed to store stay pending
// and are written again, in one transaction with the next entry of their session; the
// warning comes once per run of failures.
//
// What a restart loses: the live-session map and the entries still pending; every
// session is in the table, and a restart resets what was left running.
//
// Threading: safe from any thread. Calls that read the store (`session_summary` of a
// session that is not live, `revive_summary`, `append_to_session`, `create`) block:
// call them on the blocking pool.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "agent/attachment_store.hpp"
#include "agent/event.hpp"
#include "agent/provider/preset.hpp"
#include "agent/provider/session.hpp"
#include "agent/provider_registry.hpp"
#include "agent/session_tokens.hpp"
#include "agent/transcript.hpp"
#include "agent/turn_summary.hpp"
#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "async/mutex.hpp"
#include "async/task.hpp"
#include "host/bus.hpp"
#include "host/tool_error.hpp"
#include "protocol/agent/sessions.hpp"
#include "store/agent_repo.hpp"

namespace corvane::host {
class Invoker;
struct CallResult;
}

namespace corvane::agent {

class AttachmentStore;

using protocol::AgentSessionStatus;
using protocol::AgentSessionSummary;
using protocol::SessionMode;

// The provider, model and effort a new conversation answers with.
struct ModelChoice {
  std::string provider;
  std::optional<std::string> model;
  std::optional<std::string> effort;
  friend bool operator==(const ModelChoice&, const ModelChoice&) = default;
};

// The provider side of the open turn: what it was started with and the last error the
// program reported in it.
struct TurnRun {
  std::optional<std::string> model;
  std::optional<std::string> effort;
  std::optional<std::string> error;
  async::MonoTime started{};
};

struct LiveSession {
  AgentSessionSummary summary;
  Transcript transcript;
  std::shared_ptr<AgentSession> conversation;  // none until opened, and after it stopped
  std::optional<TurnRun> turn_run;
  std::optional<AgentActivity> activity;  // the last one published in the open turn
  // The step limit stopped the open turn: its error text. The turn ends when the provider
  // says the program stopped, so that no later turn takes that end for its own.
  std::optional<std::string> stopping;
};

// A user message as the session keeps it: its words as sent and its attachments.
struct OutgoingMessage {
  std::string text;
  std::vector<protocol::Attachment> attachments;
};

// A message checked and with its uploads read.
struct PreparedMessage {
  std::string text;
  std::vector<protocol::Attachment> attachments;  // chart and context ones first, then the uploads
  std::vector<ResolvedAttachment> uploads;
};

// The ready summary with the greatest `updatedAt`, the live ones walked first, then the
// stored ones; a tie goes to the one met later.
std::optional<AgentSessionSummary> latest_ready_summary(std::vector<AgentSessionSummary> live,
                                                        std::vector<AgentSessionSummary> stored,
                                                        const std::function<bool(const std::string&)>& ready);

class AgentService : public std::enable_shared_from_this<AgentService> {
 public:
  // Runs `job` after every job given before it, one at a time.
  using SerialRun = std::function<void(std::function<void()> job)>;
  struct Parts {
    store::Store store;
    std::shared_ptr<host::Bus> bus;
    std::shared_ptr<async::Clock> clock;
    SerialRun writes;
    // The analyst's providers, in listing order; none: no provider can run.
    std::vector<ProviderFactory> providers = {};
    // Where store reads and upload files are read from tasks; none: on the caller's thread.
    async::BlockingPool* blocking = nullptr;
  };

  // Resets the stored sessions a previous run left `running` or `needs_you` to `idle`,
  // holding a non-empty queue; `updatedAt` stays and nothing is published.
  static std::shared_ptr<AgentService> create(Parts parts);

  // Stores the summary and publishes it as an `upsert`; a failed store is logged.
  void save_session(const AgentSessionSummary& summary);
  // The live summary, else the stored one; `not_found` "no session {id}".
  std::expected<AgentSessionSummary, host::ToolErrorInfo> session_summary(const core::SessionId& id) const;
  // The summary readied to become live: `idle`, in the default mode.
  std::expected<AgentSessionSummary, host::ToolErrorInfo> revive_summary(const core::SessionId& id) const;
  // Appends one event, making the session live first when it is only stored.
  std::expected<void, host::ToolErrorInfo> append_to_session(const core::SessionId& id, AgentEvent event);
  // Appends to a live session; false when it is not live.
  bool append_event(const core::SessionId& id, AgentEvent event);
  // Shows the card in the session's conversation: a `card` event, stored and published as
  // any other (making the session live first when it is only stored).
  std::expected<void, host::ToolErrorInfo> add_card(const core::SessionId& id, host::Card card);
  bool is_turn_running(const core::SessionId& id) const;
  // Recomputes every live session's status from its open turn and the invoker's
  // pending approvals; each change is saved and published.
  void refresh_all_statuses();
  // The summaries of the live sessions, in no particular order.
  std::vector<AgentSessionSummary> live_summaries() const;

  // Set once; a second invoker is dropped (none answered). Starts the approvals watch
  // on `executor`: it holds the service only weakly and ends with the invoker or the
  // service; the caller keeps its handle.
  std::optional<async::TaskHandle<void>> set_invoker(const std::shared_ptr<host::Invoker>& invoker,
                                                     boost::asio::any_io_executor executor);
  // Set once: the runtime's own MCP endpoint, once the server listens.
  void set_mcp_url(std::string url);
  // Set once (a second observer is dropped): told of every finished turn.
  void set_turn_observer(TurnObserver observer);
  // Hands the summary of a finished turn to the observer, if one is set.
  void turn_ended(const TurnSummary& summary) const;
  std::optional<std::string> mcp_url() const;
  SessionMode default_mode() const;
  void set_default_mode(SessionMode mode);
  std::optional<ModelChoice> default_model() const;
  void set_default_model(std::optional<ModelChoice> choice);
  // Joins the user's standing instructions to the built-in prompt. A conversation keeps
  // the prompt it started with.
  void set_custom_instructions(std::string_view instructions);
  std::shared_ptr<const std::string> system_prompt() const;

  // The upload folder; none without a data directory or when opening it failed.
  void set_attachments(std::shared_ptr<AttachmentStore> attachments);
  std::shared_ptr<AttachmentStore> attachments() const;

  // The provider entries: their settings, checks and listing.
  const std::shared_ptr<ProviderRegistry>& providers() const { return providers_; }
  // The analyst's model choices, in order of preference: the latest session whose
  // provider is ready, the default model, then each ready provider with its own default.
  // Reads the stored sessions: call it on the blocking pool.
  std::vector<ModelChoice> analyst_models() const;
  // Closes every open conversation, then ends what the providers run (sign-ins,
  // installers, programs).
  boost::asio::awaitable<void> shutdown();

  // ---- Conversations (conversation.cpp) ----

  // Set once: the runtime's MCP tokens. Without them no conversation opens.
  void set_session_tokens(std::shared_ptr<SessionTokens> tokens);
  // The MCP tokens once set; none before the runtime listens.
  std::shared_ptr<SessionTokens> session_tokens() const;
  // The linked tool invoker; none before it is linked or once it is gone.
  std::shared_ptr<host::Invoker> invoker() const;
  // A new idle session on a ready provider, its conversation open; nothing is kept when
  // any step fails.
  boost::asio::awaitable<std::expected<AgentSessionSummary, host::ToolErrorInfo>> start_session(
      protocol::AgentStartSessionInput input);
  // The session's open conversation, opening it (and making a stored session live) when
  // it has none. One opening at a time.
  boost::asio::awaitable<std::expected<std::shared_ptr<AgentSession>, host::ToolErrorInfo>> open_live_session(
      core::SessionId id);
  std::expected<AgentSessionSummary, host::ToolErrorInfo> rename_session(const core::SessionId& id,
                                                                        std::string_view title);
  std::expected<AgentSessionSummary, host::ToolErrorInfo> set_mode(const core::SessionId& id, SessionMode mode);
  boost::asio::awaitable<std::expected<AgentSessionSummary, host::ToolErrorInfo>> apply_model(
      core::SessionId id, std::optional<std::string> model, std::optional<std::string> effort);

  // Starts a turn with the message, steers it into the running turn or queues it.
  boost::asio::awaitable<std::expected<protocol::AgentSendOutput, host::ToolErrorInfo>> send(
      protocol::AgentSendInput input);
  boost::asio::awaitable<std::expected<PreparedMessage, host::ToolErrorInfo>> prepare_message(
      core::SessionId id, std::string text, std::vector<protocol::Attachment> attachments);
  std::expected<protocol::AgentSendOutput, host::ToolErrorInfo> enqueue(const core::SessionId& id,
                                                                        OutgoingMessage message,
                                                                        std::optional<std::string> notice);
  // The summary when a queued message was started.
  std::optional<AgentSessionSummary> resume_queue(const core::SessionId& id);
  void finish_turn(const core::SessionId& id, TurnEnd end, std::optional<std::string> error,
                   std::optional<TokenUsage> usage);
  // Asks the provider to stop the running turn; false when none runs.
  boost::asio::awaitable<std::expected<bool, host::ToolErrorInfo>> interrupt(core::SessionId id);

  std::expected<AgentSessionSummary, host::ToolErrorInfo> edit_queued(const core::SessionId& id,
                                                                     std::string_view queued_id, std::string text);
  std::expected<AgentSessionSummary, host::ToolErrorInfo> remove_queued(const core::SessionId& id,
                                                                       std::string_view queued_id);
  std::expected<AgentSessionSummary, host::ToolErrorInfo> clear_queue_hold(const core::SessionId& id);
  boost::asio::awaitable<std::expected<AgentSessionSummary, host::ToolErrorInfo>> release_queue(core::SessionId id);
  // Ends the session for good; true when a stored row went.
  boost::asio::awaitable<std::expected<bool, host::ToolErrorInfo>> delete_session(core::SessionId id);

  // Applies one provider event; called by the event pump only.
  void on_provider_event(SessionEventMessage message);

  // ---- Tool calls (tool_calls.cpp) ----

  // The MCP server's report around each call it runs: a call of a live session's agent
  // joins that session's transcript (its input, its outcome, the approval it waits for
  // and the card it gave); calls of the user, of outside clients and of sessions that are
  // not live add nothing. Never fail, never wait.
  void on_call_started(const core::Origin& origin, const std::string& call_id, const std::string& tool,
                       host::ToolRisk risk, const core::json::Value& input);
  void on_call_finished(const core::Origin& origin, const std::string& call_id, const std::string& tool,
                        host::ToolRisk risk, const host::CallResult& result);

  const store::Store& store() const { return store_; }
  const std::shared_ptr<async::Clock>& clock() const { return clock_; }

 private:
  struct PendingEvents {
    std::vector<store::AgentEventRow> rows;  // not yet stored, in seq order
    bool warned = false;
  };

  explicit AgentService(Parts parts);
  AgentService(Parts parts, std::pair<EventSink, EventSource> channel);
  void reset_left_running();
  std::expected<LiveSession, host::ToolErrorInfo> load_live_session(AgentSessionSummary summary) const;
  // With mutex_ held.
  void append_locked(LiveSession& live, AgentEvent event);
  void refresh_status_locked(LiveSession& live, const std::vector<std::string>& waiting_sessions);
  std::vector<std::string> sessions_waiting_for_approval() const;
  // Conversations (conversation.cpp).
  boost::asio::awaitable<std::expected<std::shared_ptr<AgentSession>, host::ToolErrorInfo>> open_provider_session(
      AgentSessionSummary summary, Preset preset);
  void apply_origin_policy(const AgentSessionSummary& summary, const Preset& preset);
  void start_event_pump(const boost::asio::any_io_executor& executor);
  boost::asio::awaitable<std::expected<TurnInput, host::ToolErrorInfo>> build_turn_input(const core::SessionId& id,
                                                                                        const PreparedMessage& m);
  boost::asio::awaitable<std::expected<std::optional<std::string>, host::ToolErrorInfo>> turn_effort(
      const AgentSessionSummary& summary);
  boost::asio::awaitable<std::expected<void, host::ToolErrorInfo>> start_provider_turn(
      const core::SessionId& id, TurnInput input, std::shared_ptr<AgentSession> conversation);
  boost::asio::awaitable<std::expected<protocol::AgentSendOutput, host::ToolErrorInfo>> try_steer(
      const core::SessionId& id, OutgoingMessage message, TurnInput input, std::shared_ptr<AgentSession> conversation);
  void spawn_turn(const core::SessionId& id, protocol::QueuedMessage message);
  boost::asio::awaitable<void> run_queued_turn(core::SessionId id, protocol::QueuedMessage message);
  std::expected<std::pair<protocol::AgentSendOutput, bool>, host::ToolErrorInfo> record_steer(
      const core::SessionId& id, OutgoingMessage message);
  // With mutex_ held.
  void write_locked(const AgentEventEnvelope& entry);
  std::optional<std::string> begin_turn_locked(LiveSession& live, std::string text,
                                               std::vector<protocol::Attachment> attachments);
  std::optional<std::pair<std::string, protocol::QueuedMessage>> take_next_queued_locked(LiveSession& live);
  // With mutex_ held: takes the thread reported while the session's conversation opened;
  // true when it changed the summary.
  bool adopt_opened_thread_locked(LiveSession& live);
  void claim_attachments(const core::SessionId& id, const std::vector<protocol::Attachment>& attachments);

  // On the writer only.
  void store_and_publish_event(store::AgentEventRow row);
  void store_and_publish_summary(store::AgentSessionRow row, std::string upsert);

  store::Store store_;
  store::AgentRepo repo_;
  std::shared_ptr<host::Bus> bus_;
  std::shared_ptr<async::Clock> clock_;
  SerialRun writes_;
  std::shared_ptr<ProviderRegistry> providers_;

  mutable std::mutex mutex_;  // the sessions lock
  std::map<std::string, LiveSession> sessions_;
  // Under mutex_: the thread a conversation reported while it opened, before its session
  // was live; taken when the session joins `sessions_`.
  std::map<std::string, std::string> opened_threads_;

  // Touched by writer jobs only, which never run two at a time.
  std::unordered_map<std::string, PendingEvents> pending_;

  mutable std::mutex settings_mutex_;  // each value below is only read or replaced under it
  SessionMode default_mode_ = SessionMode::auto_modify;
  std::optional<ModelChoice> default_model_;
  std::shared_ptr<const std::string> system_prompt_;
  std::optional<std::string> mcp_url_;
  TurnObserver turn_observer_;  // under settings_mutex_; set once
  // Weak: the runtime owns the invoker, which reaches the modules' tools.
  std::weak_ptr<host::Invoker> invoker_;
  bool invoker_linked_ = false;
  std::shared_ptr<AttachmentStore> attachments_;
  std::shared_ptr<SessionTokens> tokens_;  // under settings_mutex_; set once
  std::optional<boost::asio::any_io_executor> executor_;  // under settings_mutex_: the pump's

  async::BlockingPool* blocking_ = nullptr;
  async::AsyncMutex open_lock_;  // one conversation opening at a time
  EventSink events_;
  std::mutex pump_mutex_;
  std::optional<EventSource> event_source_;  // under pump_mutex_; taken by the pump
};

}  // namespace corvane::agent
