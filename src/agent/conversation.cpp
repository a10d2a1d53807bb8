// The conversation side of the analyst service: starting sessions and opening their
// provider conversations, titles and modes, sending (turn, steer, queue), the turns and
// the queue, and the provider events that come back.
//
// Locks: `mutex_` (the sessions lock) is held only for short changes, saves and
// publishes, never while a provider, the store or a file is awaited; `open_lock_` is
// held across a whole conversation opening so that one session's conversation opens
// once. Cancellation (the invoker's stop) destroys a waiting coroutine: what an opening
// minted is revoked by a scope guard, and the async lock's guard frees it.
#include <algorithm>
#include <utility>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/deferred.hpp>
#include <boost/asio/this_coro.hpp>

#include "agent/agent_service.hpp"
#include "agent/pool_call.hpp"
#include "agent/resolve_model.hpp"
#include "agent/session_title.hpp"
#include "agent/sessions_message.hpp"
#include "agent/turn_text.hpp"
#include "async/deadline.hpp"
#include "async/oneshot.hpp"
#include "core/generated_id.hpp"
#include "core/json/json.hpp"
#include "core/unicode_space.hpp"
#include "host/invoker.hpp"

namespace corvane::agent {

namespace json = core::json;
using host::ToolErrorCode;
using host::ToolErrorInfo;
using protocol::AgentSendOutput;
using protocol::AttachmentKind;
using protocol::Delivered;

namespace {

// Pieces of one streamed answer arriving within this long of the first are joined.
constexpr auto kDeltaJoin = std::chrono::milliseconds(40);

// Returned by steps that look a session up under `mutex_` and no longer find it, which can happen
// after an await even when an earlier step did find it.
ToolErrorInfo no_live_session(const core::SessionId& id) {
  return ToolErrorInfo(ToolErrorCode::not_found, fmt::format("no live session {}", id.text()));
}

ToolErrorInfo no_provider(std::string_view id) {
  return ToolErrorInfo(ToolErrorCode::invalid_input, fmt::format("no agent provider {}", id));
}

// Marks the failure retryable, unlike the `invalid_input` and `not_found` helpers here: used for
// conditions that can pass, such as a runtime that is not listening yet or a provider that failed
// to open or send.
ToolErrorInfo unavailable(std::string text) {
  return ToolErrorInfo(ToolErrorCode::unavailable, std::move(text)).with_retryable(true);
}

ToolErrorInfo blank_message() {
  return ToolErrorInfo(ToolErrorCode::invalid_input, "a message needs words or an attachment");
}

// A queued message leaves the queue both when it starts a turn and when it is removed, so a
// missing id cannot tell the two apart and the text names both.
ToolErrorInfo no_queued(std::string_view queued_id) {
  return ToolErrorInfo(ToolErrorCode::not_found,
                       fmt::format("no queued message {}: it was already sent or removed", queued_id));
}

// Images and files go through the attachment store and are checked, claimed and removed there.
// Attachments of other kinds skip the store and pass through as they came.
bool is_upload(const protocol::Attachment& a) {
  return a.kind == AttachmentKind::image || a.kind == AttachmentKind::file;
}

bool blank(std::string_view text) { return core::trim_unicode_space(text).empty(); }

// Attachments without an id are skipped, so the result can be shorter than the input or empty.
// Callers test for empty before they bother the store.
std::vector<std::string> upload_ids(const std::vector<protocol::Attachment>& attachments) {
  std::vector<std::string> ids;
  for (const auto& a : attachments)
    if (a.id) ids.push_back(*a.id);
  return ids;
}

// The key under which the turn guards know a session; a session id with text `s1` gives
// `agent:s1`. Beginning a turn, counting its steps and forgetting the session must all use this
// key, or the count would be kept under one name and looked up under another.
std::string origin_key(const core::SessionId& id) { return "agent:" + id.text(); }

// Revokes the session's tokens when it goes out of scope armed: an opening that failed
// or was cancelled leaves no token behind.
class TokenGuard {
 public:
  TokenGuard(std::shared_ptr<SessionTokens> tokens, core::SessionId id) : tokens_(std::move(tokens)), id_(std::move(id)) {}
  // A copy would revoke on its own destruction, while the original was disarmed and the
  // conversation still used the token.
  TokenGuard(const TokenGuard&) = delete;
  TokenGuard& operator=(const TokenGuard&) = delete;
  ~TokenGuard() {
    if (tokens_) tokens_->revoke(id_);
  }
  void disarm() { tokens_.reset(); }

 private:
  // Doubles as the armed flag: null means disarmed. Sharing ownership keeps the token store alive
  // until the destructor has run, even when the guard dies with a cancelled coroutine.
  std::shared_ptr<SessionTokens> tokens_;
  core::SessionId id_;
};

// One streamed answer being joined.
struct PendingDelta {
  std::string session_id;
  std::string message_id;
  std::string text;
  // When the first piece arrived. Later pieces do not move it, so an answer that streams without a
  // pause is still passed on about every 40 ms instead of being held until it stops.
  async::MonoTime first{};
};

// The pump holds the service only weakly, so a running pump does not keep it alive. Events that
// arrive after the service is gone are dropped.
void deliver(const std::weak_ptr<AgentService>& weak, SessionEventMessage message) {
  if (auto service = weak.lock()) service->on_provider_event(std::move(message));
}

void deliver(const std::weak_ptr<AgentService>& weak, PendingDelta delta) {
  deliver(weak, SessionEventMessage{std::move(delta.session_id),
                                    provider_event::Delta{std::move(delta.message_id), std::move(delta.text)}});
}

// The events of every conversation, in order; the pieces of one answer that arrive
// within 40 ms of its first are applied as one. Ends when every sender is gone.
boost::asio::awaitable<void> run_event_pump(std::weak_ptr<AgentService> weak, EventSource source,
                                            std::shared_ptr<async::Clock> clock) {
  // At most one answer is held at a time. Whatever cannot be joined to it sends it on first, which
  // is what keeps the events in their order.
  std::optional<PendingDelta> pending;
  for (;;) {
    auto next = source.poll();
    if (!next) {
      // With no text held there is no deadline to meet, so the wait for the next event has no time
      // limit.
      if (!pending) {
        co_await source.ready();
        continue;
      }
      auto wait = source.async_wait_ready(boost::asio::deferred);
      // Waits only for what is left of the window: with the first piece at 0 ms and the queue
      // found empty at 25 ms, at most 15 ms more.
      const bool arrived = co_await async::before_deadline(*clock, pending->first + kDeltaJoin, std::move(wait));
      // An event may arrive just as the deadline passes, so readiness is asked again; if there is
      // one, the loop polls it and decides there whether it joins. The exchange matters: an
      // optional that was only moved from still holds a value, and the same answer would be
      // delivered again.
      if (!arrived && !source.is_ready()) deliver(weak, std::move(*std::exchange(pending, std::nullopt)));
      continue;
    }
    // All senders are gone, so nothing can join the held text any more; it is delivered before the
    // pump ends, or the last words would be lost.
    if (std::holds_alternative<async::Closed>(*next)) {
      if (pending) deliver(weak, std::move(*pending));
      co_return;
    }
    auto message = std::get<SessionEventMessage>(std::move(*next));
    if (auto* delta = std::get_if<provider_event::Delta>(&message.event)) {
      const auto now = clock->now();
      // All three must match: session, message and window. With the first piece at 0 ms, pieces at
      // 15 and 39 ms are joined to it, while one at 40 ms starts a new pending answer with its own
      // window.
      if (pending && pending->session_id == message.session_id && pending->message_id == delta->message_id &&
          now - pending->first < kDeltaJoin) {
        pending->text += delta->text;
        continue;
      }
      // The older text goes out before the new piece takes its place. A plain move is enough here
      // because the next line overwrites `pending`.
      if (pending) deliver(weak, std::move(*pending));
      pending = PendingDelta{std::move(message.session_id), std::move(delta->message_id), std::move(delta->text), now};
      continue;
    }
    // Any other event first pushes out the held text; otherwise a finished turn, for example,
    // could overtake the last words of its own answer.
    if (pending) deliver(weak, std::move(*std::exchange(pending, std::nullopt)));
    deliver(weak, std::move(message));
  }
}

}  // namespace

void AgentService::set_session_tokens(std::shared_ptr<SessionTokens> tokens) {
  std::lock_guard lock(settings_mutex_);
  // The first store set stays. Later calls change nothing, so tokens already minted remain in the
  // store that will be asked to revoke them.
  if (!tokens_) tokens_ = std::move(tokens);
}

std::shared_ptr<SessionTokens> AgentService::session_tokens() const {
  std::lock_guard lock(settings_mutex_);
  return tokens_;
}

// The service does not own the invoker. The result is null when none was set or it has gone, and
// callers must check it before each use.
std::shared_ptr<host::Invoker> AgentService::invoker() const {
  std::lock_guard lock(settings_mutex_);
  return invoker_.lock();
}

// Can be called on each opening: the first call that finds the event source takes it, starts the
// one pump and records the executor; later calls find nothing and return.
void AgentService::start_event_pump(const boost::asio::any_io_executor& executor) {
  std::optional<EventSource> source;
  {
    std::lock_guard lock(pump_mutex_);
    // The exchange leaves an empty optional behind. A plain move would leave it engaged with a
    // moved-from source, and the next call would start a second pump on it.
    source = std::exchange(event_source_, std::nullopt);
  }
  if (!source) return;
  {
    std::lock_guard lock(settings_mutex_);
    // Recorded before the pump is spawned, because an event the pump delivers can end a turn and
    // start the next queued one, and `spawn_turn` needs this executor.
    executor_ = executor;
  }
  async::spawn(executor, run_event_pump(weak_from_this(), std::move(*source), clock_), "agent event pump").detach();
}

// Sets what the session's origin may do under its preset and current mode. It runs at each opening
// and again on a mode change, and does nothing when there is no invoker.
void AgentService::apply_origin_policy(const AgentSessionSummary& summary, const Preset& preset) {
  auto linked = invoker();
  if (!linked) return;
  linked->set_origin_policy(core::Origin::agent(summary.id, summary.provider), preset.tool_policy(summary.mode));
}

// ---- Starting and opening ----

boost::asio::awaitable<std::expected<std::shared_ptr<AgentSession>, ToolErrorInfo>> AgentService::open_provider_session(
    AgentSessionSummary summary, Preset preset) {
  auto provider = co_await providers_->ready(summary.provider);
  if (!provider) co_return std::unexpected(std::move(provider).error());
  // The pump must run before the conversation opens, since a conversation can already send events,
  // such as its thread id, while it opens.
  start_event_pump(co_await boost::asio::this_coro::executor);
  std::optional<std::string> url;
  std::shared_ptr<SessionTokens> tokens;
  {
    // Both are copied out so that `settings_mutex_` is not held across the opening awaited below.
    std::lock_guard lock(settings_mutex_);
    url = mcp_url_;
    tokens = tokens_;
  }
  if (!url || !tokens) co_return std::unexpected(unavailable("the runtime is not listening yet"));
  // The policy first: a call made with the token never runs without it.
  apply_origin_policy(summary, preset);
  // A token from an earlier conversation of this session is dropped before a new one is minted, so
  // the old conversation's token does not live on beside the new one.
  tokens->revoke(summary.id);
  // Armed before minting, so that each way out from here on revokes: a failed mint, a failed
  // opening, or cancellation while `open_session` is awaited.
  TokenGuard guard(tokens, summary.id);
  auto token = tokens->mint(core::Origin::agent(summary.id, summary.provider));
  if (!token) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::internal, std::move(token).error()));
  SessionOpenParams params{.session_id = summary.id.text(),
                           .mcp_url = std::move(*url),
                           .mcp_token = std::move(*token),
                           .model = summary.model,
                           .effort = summary.effort,
                           .thread = summary.thread,
                           .system_prompt = system_prompt(),
                           .events = events_};
  auto opened = co_await (*provider)->open_session(std::move(params));
  if (!opened) co_return std::unexpected(unavailable(opened.error().shown()));
  // From here the token belongs to the open conversation. It is revoked later, when the provider
  // reports that the program stopped, when the session is deleted, or at the next opening.
  guard.disarm();
  co_return std::move(*opened);
}

boost::asio::awaitable<std::expected<AgentSessionSummary, ToolErrorInfo>> AgentService::start_session(
    protocol::AgentStartSessionInput input) {
  // Provider and model are settled first and the conversation is opened next; only then is the
  // session put in the map and saved. A failure at any of these steps therefore leaves no session
  // behind.
  auto provider = co_await providers_->ready(input.provider);
  if (!provider) co_return std::unexpected(std::move(provider).error());
  ModelPick asked{input.model, input.effort};
  auto pick = co_await resolve_model(**provider, std::move(asked));
  if (!pick) co_return std::unexpected(std::move(pick).error());
  const auto preset = Preset::from_kind(input.preset);
  const auto now = clock_->utc_now();
  AgentSessionSummary summary;
  summary.id = core::SessionId(core::new_session_id());
  // A missing or blank title becomes `kNewSessionTitle`. That value also works as a marker:
  // `begin_turn_locked` replaces it with a title taken from the first message, and leaves any
  // other title alone.
  summary.title = input.title && !blank(*input.title) ? *input.title : std::string(kNewSessionTitle);
  summary.preset = preset.label();
  summary.provider = (*provider)->id();
  summary.model = pick->model;
  summary.effort = pick->effort;
  summary.mode = input.mode.value_or(default_mode());
  summary.status = AgentSessionStatus::idle;
  summary.origin = core::Origin::user();
  summary.created_at = now;
  summary.updated_at = now;
  auto conversation = co_await open_provider_session(summary, preset);
  if (!conversation) co_return std::unexpected(std::move(conversation).error());
  {
    std::lock_guard lock(mutex_);
    auto& live = sessions_
                     .insert_or_assign(summary.id.text(), LiveSession{.summary = summary,
                                                                      .transcript = Transcript(summary.id),
                                                                      .conversation = std::move(*conversation)})
                     .first->second;
    // The thread id may have come in while the conversation opened, before the session was in the
    // map to receive it. It is taken over now, and the summary is copied again afterwards so that
    // the saved and the returned one both carry it.
    adopt_opened_thread_locked(live);
    summary = live.summary;
    save_session(summary);
  }
  co_return summary;
}

boost::asio::awaitable<std::expected<std::shared_ptr<AgentSession>, ToolErrorInfo>> AgentService::open_live_session(
    core::SessionId id) {
  {
    // An open conversation is handed out without waiting behind another session's opening.
    std::lock_guard lock(mutex_);
    if (auto it = sessions_.find(id.text()); it != sessions_.end() && it->second.conversation)
      co_return it->second.conversation;
  }
  // One lock serves all sessions, so openings run one after another. Whoever waited here must look
  // again below, because the holder before may have opened this very conversation.
  auto held = co_await open_lock_.lock();
  std::optional<AgentSessionSummary> to_open;
  {
    std::lock_guard lock(mutex_);
    if (auto it = sessions_.find(id.text()); it != sessions_.end()) {
      if (it->second.conversation) co_return it->second.conversation;
      // A copy, because `mutex_` is released before the opening and the live summary may change
      // meanwhile. When this stays empty the session is not live and has to be loaded from the
      // store.
      to_open = it->second.summary;
    }
  }
  // A stored session's transcript is read before its conversation opens: a conversation
  // is never opened for a log that cannot be read, nor left without an owner while one is
  // read.
  std::optional<LiveSession> loaded;
  if (!to_open) {
    // Reads the stored summary and transcript on the blocking pool. The result stays in `loaded`
    // and out of the map until the conversation is open, so a failed opening leaves no
    // half-started live session.
    auto work = [this, id]() -> std::expected<LiveSession, ToolErrorInfo> {
      auto revived = revive_summary(id);
      if (!revived) return std::unexpected(std::move(revived).error());
      return load_live_session(std::move(*revived));
    };
    auto read = co_await pool_call(blocking_, std::move(work));
    if (!read) co_return std::unexpected(std::move(read).error());
    // Copied before `*read` is moved on the next line; the opening needs the summary while
    // `loaded` keeps its own.
    to_open = read->summary;
    loaded = std::move(*read);
  }
  auto preset = Preset::from_kind(to_open->preset);
  auto conversation = co_await open_provider_session(*to_open, std::move(preset));
  if (!conversation) co_return std::unexpected(std::move(conversation).error());
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id.text());
    // `try_emplace` runs only when the session is still absent, so an entry that became live in
    // the meantime is kept and the loaded one dropped. A session that was live at the start has
    // nothing in `loaded`; if it is missing now it was deleted, and the code falls through to
    // close the conversation.
    if (it == sessions_.end() && loaded) it = sessions_.try_emplace(id.text(), std::move(*loaded)).first;
    if (it != sessions_.end()) {
      it->second.conversation = *conversation;
      // Saved only when the provider named another thread than the one stored; reopening on the
      // same thread changes nothing worth writing.
      if (adopt_opened_thread_locked(it->second)) save_session(it->second.summary);
      co_return std::move(*conversation);
    }
    // The session is gone, so nobody will adopt the thread id this opening may have left here.
    opened_threads_.erase(id.text());
  }
  // The live session was deleted while its conversation opened.
  co_await (*conversation)->close();
  co_return std::unexpected(no_live_session(id));
}

// ---- Title, mode, model ----

std::expected<AgentSessionSummary, ToolErrorInfo> AgentService::rename_session(const core::SessionId& id,
                                                                              std::string_view title) {
  const auto trimmed = core::trim_unicode_space(title);
  if (trimmed.empty()) return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input, "a session needs a title"));
  // `prefix_bytes` turns the `kTitleChars` limit into the byte length that `substr` needs. The
  // length is measured after trimming, so leading spaces do not use up the limit.
  std::string kept(trimmed.substr(0, prefix_bytes(trimmed, kTitleChars)));
  // Settles whether the session exists, live or only stored. For a live one the summary is taken
  // again under `mutex_` below, because it may have changed since this read and saving the older
  // copy would undo that change.
  auto summary = session_summary(id);
  if (!summary) return summary;
  std::lock_guard lock(mutex_);
  if (auto it = sessions_.find(id.text()); it != sessions_.end()) {
    it->second.summary.title = std::move(kept);
    summary = it->second.summary;
  } else {
    summary->title = std::move(kept);
  }
  save_session(*summary);
  return summary;
}

// Works for live and stored sessions alike: the mode goes into the live summary when there is one,
// otherwise into the copy just read.
std::expected<AgentSessionSummary, ToolErrorInfo> AgentService::set_mode(const core::SessionId& id, SessionMode mode) {
  auto summary = session_summary(id);
  if (!summary) return summary;
  {
    std::lock_guard lock(mutex_);
    if (auto it = sessions_.find(id.text()); it != sessions_.end()) {
      it->second.summary.mode = mode;
      summary = it->second.summary;
    } else {
      summary->mode = mode;
    }
  }
  save_session(*summary);
  // Needs the summary that already carries the new mode, since the tool policy is derived from
  // preset and mode together. Without this step a conversation that is already open would keep the
  // policy of the old mode.
  apply_origin_policy(*summary, Preset::from_kind(summary->preset));
  return summary;
}

boost::asio::awaitable<std::expected<AgentSessionSummary, ToolErrorInfo>> AgentService::apply_model(
    core::SessionId id, std::optional<std::string> model, std::optional<std::string> effort) {
  auto work = [this, id] { return session_summary(id); };
  auto summary = co_await pool_call(blocking_, std::move(work));
  if (!summary) co_return summary;
  auto provider = providers_->usable(summary->provider);
  if (!provider) co_return std::unexpected(std::move(provider).error());
  // An effort chosen for one model is not carried to another. With model A at effort `high`,
  // asking for B alone resolves B with no effort, asking for A again keeps `high`, and asking only
  // for effort `low` resolves A with `low`.
  const bool changed = model && model != summary->model;
  ModelPick asked{model ? model : summary->model, effort ? effort : (changed ? std::nullopt : summary->effort)};
  auto pick = co_await resolve_model(**provider, std::move(asked));
  if (!pick) co_return std::unexpected(std::move(pick).error());
  std::lock_guard lock(mutex_);
  // The model was resolved without the lock, so the live summary is read afresh and only model and
  // effort are replaced. Writing back the earlier copy would lose a title, mode or queue change
  // made meanwhile.
  if (auto it = sessions_.find(id.text()); it != sessions_.end()) summary = it->second.summary;
  summary->model = pick->model;
  summary->effort = pick->effort;
  if (auto it = sessions_.find(id.text()); it != sessions_.end()) it->second.summary = *summary;
  save_session(*summary);
  co_return summary;
}

// ---- Sending ----

boost::asio::awaitable<std::expected<PreparedMessage, ToolErrorInfo>> AgentService::prepare_message(
    core::SessionId id, std::string text, std::vector<protocol::Attachment> attachments) {
  std::vector<ResolvedAttachment> uploads;
  // Without an image or file, neither the store nor the provider's abilities matter, and the whole
  // block is skipped.
  if (std::ranges::any_of(attachments, is_upload)) {
    auto store = this->attachments();
    if (!store) co_return std::unexpected(unavailable("attachments need a data directory"));
    // Everything is captured by value: the work runs on the pool, and the list is still needed
    // here afterwards for the attachments that are not uploads.
    auto work = [store, id, attachments] { return store->resolve_message(id.text(), attachments); };
    auto resolved = co_await pool_call(blocking_, std::move(work));
    if (!resolved) co_return std::unexpected(std::move(resolved).error());
    auto read = [this, id] { return session_summary(id); };
    auto summary = co_await pool_call(blocking_, std::move(read));
    if (!summary) co_return std::unexpected(std::move(summary).error());
    auto handle = providers_->provider(summary->provider);
    if (!handle) co_return std::unexpected(no_provider(summary->provider));
    // Checked while the message is being prepared, so `send` refuses a PDF the provider cannot
    // read before a turn is begun or the message queued.
    if (!handle->provider->reads_pdfs()) {
      for (const auto& u : *resolved)
        if (u.content == AttachmentContent::pdf)
          co_return std::unexpected(ToolErrorInfo(
              ToolErrorCode::invalid_input, fmt::format("{} does not read PDFs: remove {}, or ask in a Claude Code session",
                                                        handle->provider->name(), u.name)));
    }
    uploads = std::move(*resolved);
  }
  if (blank(text) && uploads.empty()) co_return std::unexpected(blank_message());
  PreparedMessage prepared{.text = std::move(text)};
  // The order changes here: attachments that are not uploads come first, then the uploads as the
  // store resolved them. Image A, other B and file C end up as B, A, C when the store keeps their
  // order.
  for (auto& a : attachments)
    if (!is_upload(a)) prepared.attachments.push_back(std::move(a));
  for (const auto& u : uploads) prepared.attachments.push_back(u.attachment);
  prepared.uploads = std::move(uploads);
  co_return prepared;
}

boost::asio::awaitable<std::expected<std::optional<std::string>, ToolErrorInfo>> AgentService::turn_effort(
    const AgentSessionSummary& summary) {
  // The session's own effort wins, then the default of its model. An empty optional is a success
  // meaning that no effort is named, as for a session without a model or a model the provider does
  // not list; only a missing provider is an error.
  if (summary.effort) co_return summary.effort;
  auto handle = providers_->provider(summary.provider);
  if (!handle) co_return std::unexpected(no_provider(summary.provider));
  if (!summary.model) co_return std::nullopt;
  const auto models = co_await handle->provider->models();
  for (const auto& m : models)
    if (m.id == *summary.model) co_return m.default_effort;
  co_return std::nullopt;
}

boost::asio::awaitable<std::expected<TurnInput, ToolErrorInfo>> AgentService::build_turn_input(
    const core::SessionId& id, const PreparedMessage& m) {
  // Read at this point rather than passed in, so that a model or effort applied earlier in the
  // same `send` is the one the turn uses.
  auto work = [this, id] { return session_summary(id); };
  auto summary = co_await pool_call(blocking_, std::move(work));
  if (!summary) co_return std::unexpected(std::move(summary).error());
  // The provider gets a text composed from the words and all uploads, while the transcript and the
  // queue keep the user's words alone.
  TurnInput input{.text = compose_turn_text(m.text, m.uploads), .model = summary->model};
  // Only images and PDFs travel as attachments. Uploads with other content reach the provider
  // solely through the composed text above.
  for (const auto& u : m.uploads)
    if (u.content == AttachmentContent::image || u.content == AttachmentContent::pdf) input.attachments.push_back(u);
  auto effort = co_await turn_effort(*summary);
  if (!effort) co_return std::unexpected(std::move(effort).error());
  input.effort = std::move(*effort);
  co_return input;
}

boost::asio::awaitable<std::expected<AgentSendOutput, ToolErrorInfo>> AgentService::send(protocol::AgentSendInput input) {
  const auto id = input.session_id;
  // Comes first because it can refuse the message; a refusal here leaves the session's model as it
  // was and opens no conversation.
  auto prepared = co_await prepare_message(id, std::move(input.text), std::move(input.attachments));
  if (!prepared) co_return std::unexpected(std::move(prepared).error());
  if (input.model || input.effort) {
    auto applied = co_await apply_model(id, input.model, input.effort);
    if (!applied) co_return std::unexpected(std::move(applied).error());
  }
  auto conversation = co_await open_live_session(id);
  if (!conversation) co_return std::unexpected(std::move(conversation).error());
  // Built before it is known whether a turn starts, because building awaits the store and the
  // provider and the decision below is made under `mutex_`.
  auto turn_input = co_await build_turn_input(id, *prepared);
  if (!turn_input) co_return std::unexpected(std::move(turn_input).error());
  std::optional<std::string> turn;
  bool stopping = false;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id.text());
    if (it == sessions_.end()) co_return std::unexpected(no_live_session(id));
    // This picks the path. An id means no turn was open and this message has now begun one; an
    // empty result means a turn is running and the message is steered or queued. Test and record
    // happen under one lock, so two sends at the same time cannot both begin a turn.
    turn = begin_turn_locked(it->second, prepared->text, prepared->attachments);
    stopping = it->second.stopping.has_value();
  }
  OutgoingMessage message{std::move(prepared->text), std::move(prepared->attachments)};
  if (turn) {
    // Claimed only now that the transcript holds the message. A message refused before this point
    // leaves its uploads unclaimed.
    claim_attachments(id, message.attachments);
    auto started = co_await start_provider_turn(id, std::move(*turn_input), *conversation);
    if (!started) co_return std::unexpected(std::move(started).error());
    co_return AgentSendOutput{.session_id = id, .delivered = Delivered::turn, .turn_id = std::move(turn)};
  }
  // A turn the step limit stopped takes no more words: they wait for the next.
  if (input.delivery == protocol::Delivery::steer && !stopping)
    co_return co_await try_steer(id, std::move(message), std::move(*turn_input), std::move(*conversation));
  co_return enqueue(id, std::move(message), std::nullopt);
}

boost::asio::awaitable<std::expected<AgentSendOutput, ToolErrorInfo>> AgentService::try_steer(
    const core::SessionId& id, OutgoingMessage message, TurnInput input, std::shared_ptr<AgentSession> conversation) {
  auto work = [this, id] { return session_summary(id); };
  auto summary = co_await pool_call(blocking_, std::move(work));
  if (!summary) co_return std::unexpected(std::move(summary).error());
  auto handle = providers_->provider(summary->provider);
  if (!handle) co_return std::unexpected(no_provider(summary->provider));
  const auto name = handle->provider->name();
  TurnInput again = input;  // for a turn begun with it when the running one ended meanwhile
  auto answer = co_await conversation->steer(std::move(input));
  // A failed steer does not fail the send: the message is queued instead, and the notice tells the
  // user why it waits.
  if (!answer)
    co_return enqueue(id, std::move(message),
                      fmt::format("{} didn't take the message mid-run ({}), so it's queued for when this run ends.", name,
                                  answer.error().shown()));
  switch (*answer) {
    case SteerOutcome::taken: break;
    // The run ended before the words reached it. `enqueue` starts a turn at once if the session is
    // free and its queue is not held, so there is no notice to give.
    case SteerOutcome::no_turn: co_return enqueue(id, std::move(message), std::nullopt);
    case SteerOutcome::unsupported:
      co_return enqueue(id, std::move(message),
                        fmt::format("{} can't take messages mid-run, so it's queued for when this run ends.", name));
  }
  auto recorded = record_steer(id, message);
  if (!recorded) co_return std::unexpected(std::move(recorded).error());
  // True when the running turn ended after the provider answered but before the message was
  // recorded. `record_steer` then began a new turn, which has to be started with the copy kept in
  // `again`, as the first input was moved into the steer.
  if (recorded->second) {
    auto started = co_await start_provider_turn(id, std::move(again), std::move(conversation));
    if (!started) co_return std::unexpected(std::move(started).error());
  }
  co_return std::move(recorded->first);
}

// The flag in the result says whether a new turn had to be begun, in which case the caller must
// start it at the provider.
std::expected<std::pair<AgentSendOutput, bool>, ToolErrorInfo> AgentService::record_steer(const core::SessionId& id,
                                                                                         OutgoingMessage message) {
  std::optional<std::string> turn;
  bool began = false;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id.text());
    if (it == sessions_.end()) return std::unexpected(no_live_session(id));
    // Gives the open turn's id, or nothing when no turn is open. Text and attachments are passed
    // without a move because the fallback below needs them again.
    turn = it->second.transcript.add_user_message(message.text, message.attachments, clock_->utc_now());
    if (turn) {
      // Only the entry just added is written here. On the other path `begin_turn_locked` writes
      // its own entries.
      write_locked(it->second.transcript.entries().back());
    } else {
      turn = begin_turn_locked(it->second, message.text, message.attachments);
      began = turn.has_value();
    }
  }
  claim_attachments(id, message.attachments);
  return std::pair{AgentSendOutput{.session_id = id, .delivered = Delivered::steered, .turn_id = std::move(turn)}, began};
}

std::expected<AgentSendOutput, ToolErrorInfo> AgentService::enqueue(const core::SessionId& id, OutgoingMessage message,
                                                                    std::optional<std::string> notice) {
  protocol::QueuedMessage queued{.id = core::new_prefixed_id("q"),
                                 .text = std::move(message.text),
                                 .attachments = std::move(message.attachments),
                                 .queued_at = clock_->utc_now()};
  // Id and attachments are copied first, since the message itself is moved into the queue below
  // and may leave it again at once.
  const auto queued_id = queued.id;
  const auto claimed = queued.attachments;
  std::optional<std::pair<std::string, protocol::QueuedMessage>> taken;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id.text());
    if (it == sessions_.end()) return std::unexpected(no_live_session(id));
    // The new message always goes to the back and the next one is taken from the front under the
    // same lock, so earlier messages keep their place and a free session does not sit on a full
    // queue.
    it->second.summary.queue.push_back(std::move(queued));
    save_session(it->second.summary);
    taken = take_next_queued_locked(it->second);
  }
  claim_attachments(id, claimed);
  // Nothing was taken: a turn is still running or the queue is held, so the message waits.
  if (!taken) return AgentSendOutput{.session_id = id, .delivered = Delivered::queued, .queued_id = queued_id,
                                     .notice = std::move(notice)};
  // What was taken need not be this message. If `q1` was already waiting when `q2` came, `q1`
  // starts and `q2` is reported as queued; with an empty queue `q2` starts itself and is reported
  // as a turn.
  const bool self_started = taken->second.id == queued_id;
  auto turn = taken->first;
  spawn_turn(id, std::move(taken->second));
  if (self_started) return AgentSendOutput{.session_id = id, .delivered = Delivered::turn, .turn_id = std::move(turn)};
  return AgentSendOutput{.session_id = id, .delivered = Delivered::queued, .queued_id = queued_id,
                         .notice = std::move(notice)};
}

// Starts the next waiting message of a live session. An empty result means that nothing was
// started: the session is not live, the queue is empty or held, or a turn is open.
std::optional<AgentSessionSummary> AgentService::resume_queue(const core::SessionId& id) {
  std::optional<std::pair<std::string, protocol::QueuedMessage>> taken;
  AgentSessionSummary summary;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id.text());
    if (it == sessions_.end()) return std::nullopt;
    taken = take_next_queued_locked(it->second);
    if (!taken) return std::nullopt;
    // Copied after the take, so the caller sees the queue without the started message and the
    // status of the new turn.
    summary = it->second.summary;
  }
  spawn_turn(id, std::move(taken->second));
  return summary;
}

// ---- Turns ----

std::optional<std::string> AgentService::begin_turn_locked(LiveSession& live, std::string text,
                                                           std::vector<protocol::Attachment> attachments) {
  // Asked before the transcript gets the new message; afterwards there would always be a user
  // message and no turn would count as the first.
  const bool first = std::ranges::none_of(live.transcript.entries(), [](const AgentEventEnvelope& e) {
    return std::holds_alternative<UserMessage>(e.event);
  });
  // Worked out before `text` is moved into the transcript. Words come first, then the label of the
  // first attachment, then the placeholder title.
  std::string candidate = !blank(text)            ? title_from_message(text)
                          : !attachments.empty() ? title_from_message(attachments.front().label)
                                                 : std::string(kNewSessionTitle);
  const auto now = clock_->utc_now();
  auto begun = live.transcript.begin_turn(std::move(text), std::move(attachments), now);
  if (!begun) return std::nullopt;
  const auto entries = live.transcript.entries();
  // Writes the two newest entries, which `begin_turn` has just put at the end of the transcript.
  for (auto i = entries.size() - 2; i < entries.size(); ++i) write_locked(entries[i]);
  auto& s = live.summary;
  // Only a title still at its placeholder is replaced, so one given at the start or by renaming
  // survives the first message.
  if (first && s.title == kNewSessionTitle) s.title = std::move(candidate);
  if (auto linked = invoker()) linked->turn_guards().begin_turn(origin_key(s.id));
  // Forgets the activity of the turn before, then records `thinking` as the first of this one.
  // Later activity events are compared with this value and written only when they differ.
  live.activity.reset();
  append_locked(live, Status{.state = AgentActivity::thinking});
  live.activity = AgentActivity::thinking;
  // A session can already be waiting for an approval when a turn begins. It then shows `needs_you`
  // rather than `running`.
  const auto waiting = sessions_waiting_for_approval();
  s.status = std::ranges::find(waiting, s.id.text()) != waiting.end() ? AgentSessionStatus::needs_you
                                                                       : AgentSessionStatus::running;
  s.updated_at = clock_->utc_now();
  save_session(s);
  return *begun;
}

std::optional<std::pair<std::string, protocol::QueuedMessage>> AgentService::take_next_queued_locked(LiveSession& live) {
  auto& s = live.summary;
  // Three things keep the queue still: a hold, no messages, or an open turn. Callers can therefore
  // try after any change without checking first.
  if (s.queue_held || s.queue.empty() || live.transcript.open_turn()) return std::nullopt;
  auto message = std::move(s.queue.front());
  // Taken out before the turn begins, because `begin_turn_locked` saves the summary and the stored
  // queue must no longer contain the message that is being sent.
  s.queue.erase(s.queue.begin());
  // Text and attachments are passed as copies; the message itself goes back to the caller, who
  // still has to send it to the provider.
  auto turn = begin_turn_locked(live, message.text, message.attachments);
  if (!turn) return std::nullopt;
  return std::pair{std::move(*turn), std::move(message)};
}

// Tells the store that these uploads now belong to a message of this session. Messages without
// upload ids, and a service without a store, need nothing.
void AgentService::claim_attachments(const core::SessionId& id, const std::vector<protocol::Attachment>& attachments) {
  auto ids = upload_ids(attachments);
  if (ids.empty()) return;
  if (auto store = this->attachments()) store->claim(id.text(), ids);
}

boost::asio::awaitable<std::expected<void, ToolErrorInfo>> AgentService::start_provider_turn(
    const core::SessionId& id, TurnInput input, std::shared_ptr<AgentSession> conversation) {
  {
    // The run is recorded before `send` is awaited, because the turn may finish while that await
    // is still pending, and `finish_turn` takes model, effort and start time from here for its
    // report.
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id.text());
    if (it != sessions_.end() && it->second.transcript.open_turn())
      it->second.turn_run = TurnRun{.model = input.model, .effort = input.effort, .started = clock_->now()};
  }
  auto sent = co_await conversation->send(std::move(input));
  if (sent) co_return std::expected<void, ToolErrorInfo>{};
  auto text = sent.error().shown();
  // The turn is already open in the transcript, so a refused send must close it here. Left open,
  // it would make each later message steer or queue behind a turn that is not running.
  finish_turn(id, TurnEnd::failed, text, std::nullopt);
  co_return std::unexpected(unavailable(std::move(text)));
}

void AgentService::spawn_turn(const core::SessionId& id, protocol::QueuedMessage message) {
  std::optional<boost::asio::any_io_executor> ex;
  {
    std::lock_guard lock(settings_mutex_);
    ex = executor_;
  }
  if (!ex) {
    // No conversation was ever opened, so none can run this turn.
    finish_turn(id, TurnEnd::failed, "the analyst is not running yet", std::nullopt);
    return;
  }
  // The coroutine gets all it needs as parameters, which are kept in its own frame. Captures would
  // live in the lambda object, which is gone when this function returns while the coroutine still
  // runs.
  auto body = [](std::shared_ptr<AgentService> self, core::SessionId session,
                 protocol::QueuedMessage queued) -> boost::asio::awaitable<void> {
    co_await self->run_queued_turn(std::move(session), std::move(queued));
  };
  async::spawn(*ex, body(shared_from_this(), id, std::move(message)), "agent queued turn").detach();
}

// The turn was begun when the message left the queue, and nobody waits for the result. Each step
// that fails must therefore end the turn through `finish_turn`, which also shows the user the
// reason.
boost::asio::awaitable<void> AgentService::run_queued_turn(core::SessionId id, protocol::QueuedMessage message) {
  auto prepared = co_await prepare_message(id, std::move(message.text), std::move(message.attachments));
  if (!prepared) {
    finish_turn(id, TurnEnd::failed, prepared.error().message, std::nullopt);
    co_return;
  }
  auto conversation = co_await open_live_session(id);
  if (!conversation) {
    finish_turn(id, TurnEnd::failed, conversation.error().message, std::nullopt);
    co_return;
  }
  auto input = co_await build_turn_input(id, *prepared);
  if (!input) {
    finish_turn(id, TurnEnd::failed, input.error().message, std::nullopt);
    co_return;
  }
  (void)co_await start_provider_turn(id, std::move(*input), std::move(*conversation));
}

// The single place where a turn ends, whether the provider finished it, a send failed, the program
// went or the step limit stopped it. It closes the transcript's turn, reports the run, decides on
// holding the queue and starts the next message.
void AgentService::finish_turn(const core::SessionId& id, TurnEnd end, std::optional<std::string> error,
                               std::optional<TokenUsage> usage) {
  std::optional<TurnSummary> report;
  std::optional<std::pair<std::string, protocol::QueuedMessage>> taken;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id.text());
    if (it == sessions_.end()) return;
    auto& live = it->second;
    live.stopping.reset();
    // Recorded before the test for an open turn, so an error that arrives when no turn is open
    // still reaches the transcript.
    if (error) append_locked(live, Error{.code = "provider", .message = *error, .retryable = true});
    // Makes a second ending harmless: if a failed send has already closed the turn, a late finish
    // from the provider stops here and neither reports nor touches the queue.
    if (!live.transcript.open_turn()) return;
    if (auto entry = live.transcript.end_turn(end, clock_->utc_now())) write_locked(*entry);
    // Emptied as it is read, so a run is reported once. A queued turn that failed before it
    // reached the provider has no run and gives no report.
    if (auto run = std::exchange(live.turn_run, std::nullopt)) {
      const auto took = clock_->now() - run->started;
      // The error passed in comes first; without one, a failed turn falls back to the last error
      // the provider streamed during the run, and other endings report none. Latency is kept from
      // going below zero.
      report = TurnSummary{.usage = usage,
                           .session_id = id.text(),
                           .provider = live.summary.provider,
                           .model = run->model,
                           .effort = run->effort,
                           .error = error                       ? error
                                    : end == TurnEnd::failed ? run->error
                                                             : std::nullopt,
                           .latency = std::max(took, async::Duration::zero()),
                           .turn_end = end};
    }
    live.activity.reset();
    append_locked(live, Status{.state = AgentActivity::idle});
    auto& s = live.summary;
    // After a turn that did not complete, waiting messages are held until the user releases them.
    // With `q1` waiting, a completed turn starts `q1` and a failed one holds it; with an empty
    // queue a failure sets no hold, so the next message is not blocked.
    const bool hold = s.queue_held || (end != TurnEnd::completed && !s.queue.empty());
    const auto waiting = sessions_waiting_for_approval();
    const auto status = std::ranges::find(waiting, s.id.text()) != waiting.end() ? AgentSessionStatus::needs_you
                                                                                  : AgentSessionStatus::idle;
    if (hold != s.queue_held || status != s.status) {
      s.queue_held = hold;
      s.status = status;
      s.updated_at = clock_->utc_now();
      save_session(s);
    }
    // Done under the same lock that closed the turn, so a message sent at this moment cannot slip
    // in ahead of those already waiting.
    taken = take_next_queued_locked(live);
  }
  // Reporting and spawning wait until `mutex_` is released; `spawn_turn` can call `finish_turn`,
  // which takes that lock itself.
  if (report) turn_ended(*report);
  if (taken) spawn_turn(id, std::move(taken->second));
}

// Asks the provider to stop the running turn but does not close it; that happens when the finish
// event arrives. The result is false when no turn is open or there is no conversation to ask.
boost::asio::awaitable<std::expected<bool, ToolErrorInfo>> AgentService::interrupt(core::SessionId id) {
  std::shared_ptr<AgentSession> conversation;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id.text());
    // The shared pointer is copied out so the provider can be awaited without the lock and the
    // conversation outlives a deletion meanwhile.
    if (it != sessions_.end() && it->second.transcript.open_turn()) conversation = it->second.conversation;
  }
  if (!conversation) co_return false;
  auto stopped = co_await conversation->interrupt();
  if (!stopped) co_return std::unexpected(unavailable(stopped.error().shown()));
  co_return *stopped;
}

// ---- The queue ----

std::expected<AgentSessionSummary, ToolErrorInfo> AgentService::edit_queued(const core::SessionId& id,
                                                                           std::string_view queued_id, std::string text) {
  auto summary = session_summary(id);
  if (!summary) return summary;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id.text());
  // Refers to the live summary when the session is live and to the copy read above otherwise, so
  // the edit below works the same for both.
  auto& s = it != sessions_.end() ? it->second.summary : *summary;
  auto q = std::ranges::find(s.queue, queued_id, &protocol::QueuedMessage::id);
  // Looked up under the lock, since the message may have been sent while the edit was on its way.
  if (q == s.queue.end()) return std::unexpected(no_queued(queued_id));
  // The edit changes only the words, so blank text is accepted as long as the message keeps its
  // attachments.
  if (blank(text) && q->attachments.empty()) return std::unexpected(blank_message());
  q->text = std::move(text);
  save_session(s);
  return s;
}

std::expected<AgentSessionSummary, ToolErrorInfo> AgentService::remove_queued(const core::SessionId& id,
                                                                             std::string_view queued_id) {
  auto summary = session_summary(id);
  if (!summary) return summary;
  std::vector<std::string> uploads;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id.text());
    if (it != sessions_.end()) summary = it->second.summary;
    auto& s = it != sessions_.end() ? it->second.summary : *summary;
    auto q = std::ranges::find(s.queue, queued_id, &protocol::QueuedMessage::id);
    if (q == s.queue.end()) return std::unexpected(no_queued(queued_id));
    // Collected before the erase, which invalidates `q`.
    uploads = upload_ids(q->attachments);
    s.queue.erase(q);
    // Taking out the last message lifts the hold. Otherwise the next message queued would wait
    // behind a hold that protects nothing.
    if (s.queue.empty()) s.queue_held = false;
    save_session(s);
    summary = s;
  }
  // The files are removed after the lock is released, and the outcome is ignored: the message
  // stays removed even if its files could not be.
  if (!uploads.empty())
    if (auto store = attachments()) (void)store->remove_claimed(id.text(), uploads);
  return summary;
}

// Only lifts the hold and saves; it starts nothing. `release_queue` calls `resume_queue`
// afterwards for that.
std::expected<AgentSessionSummary, ToolErrorInfo> AgentService::clear_queue_hold(const core::SessionId& id) {
  auto summary = session_summary(id);
  if (!summary) return summary;
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id.text());
  auto& s = it != sessions_.end() ? it->second.summary : *summary;
  s.queue_held = false;
  save_session(s);
  return s;
}

boost::asio::awaitable<std::expected<AgentSessionSummary, ToolErrorInfo>> AgentService::release_queue(
    core::SessionId id) {
  auto work = [this, id] { return session_summary(id); };
  auto summary = co_await pool_call(blocking_, std::move(work));
  if (!summary) co_return summary;
  // Opened before the hold is lifted, so a failed opening leaves the queue held as it was. It also
  // makes a stored session live, which `resume_queue` requires.
  if (!summary->queue.empty()) {
    auto opened = co_await open_live_session(id);
    if (!opened) co_return std::unexpected(std::move(opened).error());
  }
  auto clear = [this, id] { return clear_queue_hold(id); };
  auto cleared = co_await pool_call(blocking_, std::move(clear));
  if (!cleared) co_return cleared;
  // When nothing could be started, because the queue is empty or a turn is already open, the
  // summary with the lifted hold is returned instead.
  if (auto resumed = resume_queue(id)) co_return std::move(*resumed);
  co_return cleared;
}

boost::asio::awaitable<std::expected<bool, ToolErrorInfo>> AgentService::delete_session(core::SessionId id) {
  auto work = [this, id] { return session_summary(id); };
  auto summary = co_await pool_call(blocking_, std::move(work));
  // A summary that cannot be read does not stop the deletion. It is needed only for the provider's
  // name, which is part of the origin the invoker must drop.
  if (summary) {
    if (auto linked = invoker()) {
      linked->drop_origin(core::Origin::agent(id, summary->provider));
      linked->turn_guards().forget_origin(origin_key(id));
    }
  }
  std::shared_ptr<AgentSession> conversation;
  {
    std::lock_guard lock(mutex_);
    // Taken out of the map before the conversation is awaited, so events it sends while closing
    // find no live session and add nothing to the transcript.
    if (auto node = sessions_.extract(id.text())) conversation = std::move(node.mapped().conversation);
  }
  if (conversation) {
    (void)co_await conversation->interrupt();
    co_await conversation->close();
  }
  // Comes after the close, and also when there was no conversation, so no token of the session is
  // left either way.
  if (auto tokens = session_tokens()) tokens->revoke(id);
  if (auto store = attachments()) {
    auto work = [store, id]() -> std::expected<std::size_t, ToolErrorInfo> {
      return store->remove_for_session(id.text());
    };
    (void)co_await pool_call(blocking_, std::move(work));
  }
  // On the writer, after every save and entry handed over before: none of them can bring
  // the session back once its row went.
  auto [sent, got] = async::make_oneshot<std::expected<bool, ToolErrorInfo>>();
  auto reply = std::make_shared<decltype(sent)>(std::move(sent));
  // The work holds the service by shared pointer, so the service and its store are still there
  // when the writer reaches it, even if the caller has gone.
  writes_([self = shared_from_this(), id, reply] {
    auto removed = self->repo_.delete_session(id.text());
    self->pending_.erase(id.text());
    if (!removed) {
      reply->send(std::unexpected(ToolErrorInfo(ToolErrorCode::internal, removed.error().to_string())));
      return;
    }
    // Announced only when a row was really deleted. A session that was not stored gives the answer
    // false and no event.
    if (*removed > 0)
      self->bus_->publish(kSessionsTopic, host::EventKey{}, json::to_text(SessionsMessage(SessionRemoved{id})));
    reply->send(*removed > 0);
  });
  auto answer = co_await got.recv();
  // The first alternative is the writer's answer. Anything else means the sender went away without
  // answering, which is reported as an internal error.
  if (auto* done = std::get_if<0>(&answer)) co_return std::move(*done);
  co_return std::unexpected(ToolErrorInfo(ToolErrorCode::internal, "the session was not deleted"));
}

// ---- Provider events ----

bool AgentService::adopt_opened_thread_locked(LiveSession& live) {
  // Extracting takes the entry out, so a thread id is adopted once and cannot be picked up by a
  // later opening. The result is true only when the summary changed, which tells
  // `open_live_session` whether to save.
  auto node = opened_threads_.extract(live.summary.id.text());
  if (node.empty() || live.summary.thread == node.mapped()) return false;
  live.summary.thread = std::move(node.mapped());
  return true;
}

// Applies one event in two stages: the session is changed under `mutex_`, while ending a turn,
// revoking a token or interrupting is only noted there and done after the lock is released.
void AgentService::on_provider_event(SessionEventMessage message) {
  const core::SessionId id(message.session_id);
  if (auto* finished = std::get_if<provider_event::TurnFinished>(&message.event)) {
    std::optional<std::string> stopped;
    {
      std::lock_guard lock(mutex_);
      if (auto it = sessions_.find(id.text()); it != sessions_.end()) stopped = it->second.stopping;
    }
    // The step limit's stop makes the provider end the turn in its own way. The stored stop text
    // then takes precedence, so the turn is recorded as `loop_guard` with that reason instead of
    // the provider's outcome; the usage is kept.
    if (stopped) finish_turn(id, TurnEnd::loop_guard, std::move(stopped), finished->usage);
    else finish_turn(id, finished->outcome, std::move(finished->error), finished->usage);
    return;
  }
  std::optional<std::string> stop_text;
  std::shared_ptr<AgentSession> to_interrupt;
  bool went = false;
  {
    std::lock_guard lock(mutex_);
    auto it = sessions_.find(id.text());
    if (it == sessions_.end()) {
      // A conversation names its thread while it opens, which may be before its session
      // is live: the opening takes it from here.
      if (auto* thread = std::get_if<provider_event::Thread>(&message.event))
        opened_threads_.insert_or_assign(id.text(), std::move(thread->id));
      return;
    }
    auto& live = it->second;
    auto& s = live.summary;
    std::visit(
        [&](auto& e) {
          using E = std::decay_t<decltype(e)>;
          // What a stopped turn's program still says until it stops is not shown.
          constexpr bool spoken = std::is_same_v<E, provider_event::Activity> ||
                                  std::is_same_v<E, provider_event::Delta> ||
                                  std::is_same_v<E, provider_event::Message> ||
                                  std::is_same_v<E, provider_event::Reasoning> ||
                                  std::is_same_v<E, provider_event::Error>;
          // Leaves only the visitor, not the whole method. Events that are not speech, such as
          // thread, model or stopped, are still applied to a stopping turn.
          if (spoken && live.stopping) return;
          if constexpr (std::is_same_v<E, provider_event::Thread>) {
            if (s.thread != e.id) {
              s.thread = std::move(e.id);
              save_session(s);
            }
          } else if constexpr (std::is_same_v<E, provider_event::ThreadLost>) {
            // Without a thread in the summary, the next opening passes none to the provider.
            if (s.thread) {
              s.thread.reset();
              save_session(s);
            }
          } else if constexpr (std::is_same_v<E, provider_event::Model>) {
            // Fills in the model only when the session has none; one that was chosen is not
            // overwritten by what the provider reports.
            if (!s.model) {
              s.model = std::move(e.model);
              save_session(s);
            }
          } else if constexpr (std::is_same_v<E, provider_event::Activity>) {
            // Activity counts only during a turn and only when it changes, so a provider repeating
            // `thinking` adds no further entries.
            if (live.transcript.open_turn() && live.activity != e.state) {
              live.activity = e.state;
              append_locked(live, Status{.state = e.state});
            }
          } else if constexpr (std::is_same_v<E, provider_event::Delta>) {
            append_locked(live, AssistantDelta{.message_id = std::move(e.message_id), .text = std::move(e.text)});
          } else if constexpr (std::is_same_v<E, provider_event::Message>) {
            std::optional<host::GuardError> refused;
            // Each complete message within a turn counts as one step; streamed deltas do not. The
            // guard returns an error once the turn may go no further.
            if (live.transcript.open_turn())
              if (auto linked = invoker()) refused = linked->turn_guards().count_step(origin_key(id));
            // Added even when the step was refused, so the message that reached the limit is still
            // shown before the turn stops.
            append_locked(live, AssistantMessage{.message_id = std::move(e.message_id), .text = std::move(e.text)});
            if (refused) {
              stop_text = fmt::format("Stopped this turn: {}.", refused->message());
              to_interrupt = live.conversation;
            }
          } else if constexpr (std::is_same_v<E, provider_event::Reasoning>) {
            append_locked(live, ReasoningSummary{.text = std::move(e.text), .duration_ms = e.duration_ms});
          } else if constexpr (std::is_same_v<E, provider_event::Error>) {
            // Kept for the report: if the turn later fails without an error of its own,
            // `finish_turn` uses this one.
            if (live.turn_run) live.turn_run->error = e.message;
            append_locked(live, Error{.code = "provider", .message = std::move(e.message), .retryable = true});
          } else if constexpr (std::is_same_v<E, provider_event::Stopped>) {
            went = live.conversation != nullptr;
            // Dropping the conversation makes `open_live_session` open a new one for the next
            // message. The session itself stays live with its transcript.
            live.conversation.reset();
            if (live.transcript.open_turn()) stop_text = live.stopping ? *live.stopping : std::move(e.message);
          }
        },
        message.event);
    // The step limit's stop: the turn ends when the program did, or went.
    if (to_interrupt) {
      // From here on the turn counts as stopping: its further speech is ignored, new messages are
      // queued instead of steered, and the finish event takes this text as the reason. It is
      // copied, since `stop_text` must stay set for the steps below.
      if (live.conversation) live.stopping = stop_text;
      else to_interrupt.reset();
    }
  }
  // A program that went takes its conversation's token with it: the next message opens
  // a conversation with a token of its own.
  if (went) {
    if (auto tokens = session_tokens()) tokens->revoke(id);
  }
  if (!stop_text) return;
  // The event's text may have been moved out above, but the variant still holds the same
  // alternative, so this test remains valid.
  if (std::holds_alternative<provider_event::Stopped>(message.event)) {
    std::optional<std::string> stopped;
    {
      std::lock_guard lock(mutex_);
      if (auto it = sessions_.find(id.text()); it != sessions_.end()) stopped = it->second.stopping;
    }
    // The program is gone and will send no finish event, so the turn is closed here: as
    // `loop_guard` if the step limit was already stopping it, otherwise as failed.
    finish_turn(id, stopped ? TurnEnd::loop_guard : TurnEnd::failed, std::move(stop_text), std::nullopt);
    return;
  }
  // The limit was reached with no conversation to interrupt. No finish event would follow, so the
  // turn ends at once.
  if (!to_interrupt) {
    finish_turn(id, TurnEnd::loop_guard, std::move(stop_text), std::nullopt);
    return;
  }
  std::optional<boost::asio::any_io_executor> ex;
  {
    std::lock_guard lock(settings_mutex_);
    ex = executor_;
  }
  if (!ex) return;
  // Only while that turn is still stopping: a late stop would reach the turn after it.
  auto stop = [](std::weak_ptr<AgentService> weak, core::SessionId session,
                 std::shared_ptr<AgentSession> conversation) -> boost::asio::awaitable<void> {
    // Held weakly until it runs, so a pending stop does not keep the service alive; if the service
    // has gone there is nothing left to stop.
    auto self = weak.lock();
    if (!self) co_return;
    {
      std::lock_guard lock(self->mutex_);
      auto it = self->sessions_.find(session.text());
      // The conversation is compared too: if it was replaced since, the one captured here no
      // longer runs this session's turn.
      if (it == self->sessions_.end() || !it->second.stopping || it->second.conversation != conversation) co_return;
    }
    (void)co_await conversation->interrupt();
  };
  async::spawn(*ex, stop(weak_from_this(), id, std::move(to_interrupt)), "agent step limit stop").detach();
}

}  // namespace corvane::agent
