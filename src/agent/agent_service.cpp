/*
 * Keeps agent sessions in memory, in the store and on the bus. Live sessions sit in a map under
 * mutex_; a change is made there first, and writes_ then gets a job that stores the row and
 * publishes it. Lookups try the live map before the store, and appending to a session that is not
 * live loads its log and makes it live. Settings have their own settings_mutex_, which
 * refresh_all_statuses takes while holding mutex_, so code holding settings_mutex_ must not take
 * mutex_. Approval changes at the invoker wake a coroutine that brings the session statuses up to
 * date.
 */
#include "agent/agent_service.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <boost/asio/awaitable.hpp>

#include "agent/sessions_message.hpp"
#include "agent/system_prompt.hpp"
#include "async/task.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "host/invoker.hpp"

namespace corvane::agent {

namespace json = core::json;
using host::ToolErrorCode;
using host::ToolErrorInfo;

namespace {

// Stored transcripts are read in pages of this many entries.
constexpr std::uint32_t kReadPage = 10'000;

// The body holds the whole summary as JSON while the columns repeat some of its fields; building
// both from one summary keeps them in agreement.
store::AgentSessionRow session_row(const AgentSessionSummary& s) {
  return store::AgentSessionRow{.id = s.id.text(),
                                .title = s.title,
                                .preset = s.preset,
                                .provider = s.provider,
                                .model = s.model,
                                .mode = std::string(json::word_of(s.mode)),
                                .status = std::string(json::word_of(s.status)),
                                .created_at = s.created_at.ns,
                                .updated_at = s.updated_at.ns,
                                .body = json::to_text(s)};
}

// The seq column carries the number the transcript gave the entry, which store_and_publish_event
// compares with the number append_events returns.
store::AgentEventRow event_row(const AgentEventEnvelope& e) {
  return store::AgentEventRow{.session_id = e.session_id.text(),
                              .seq = e.seq,
                              .ts = e.ts.ns,
                              .turn_id = e.turn_id,
                              .type = std::string(event_type(e.event)),
                              .body = json::to_text(e)};
}

// Every store error becomes an internal error with its text, so a caller can tell a failed read
// from a session that is not_found.
ToolErrorInfo store_failure(const store::StoreError& e) { return ToolErrorInfo(ToolErrorCode::internal, e.to_string()); }

}  // namespace

// Delegates because both ends of the channel come from one make_mpsc call and go to two different
// members.
AgentService::AgentService(Parts parts) : AgentService(std::move(parts), async::make_mpsc<SessionEventMessage>()) {}

// The repository is built from store_ and the registry from clock_, not from the moved-out parts,
// so the class must declare store_ before repo_ and clock_ before providers_.
AgentService::AgentService(Parts parts, std::pair<EventSink, EventSource> channel)
    : store_(std::move(parts.store)),
      repo_(store_),
      bus_(std::move(parts.bus)),
      clock_(std::move(parts.clock)),
      writes_(std::move(parts.writes)),
      providers_(ProviderRegistry::create(std::move(parts.providers), clock_)),
      system_prompt_(std::make_shared<const std::string>(builtin_system_prompt())),
      blocking_(parts.blocking),
      events_(std::move(channel.first)),
      event_source_(std::move(channel.second)) {}

// The service is owned by a shared_ptr from the start, as shared_from_this and weak_from_this
// need. The reset runs before the caller gets the service, so it cannot overtake a turn started
// through it.
std::shared_ptr<AgentService> AgentService::create(Parts parts) {
  std::shared_ptr<AgentService> service(new AgentService(std::move(parts)));
  service->reset_left_running();
  return service;
}

// No turn survives a restart, so a session stored as running or needs_you goes back to idle.
// Failures are only logged, and the service starts all the same.
void AgentService::reset_left_running() {
  auto stored = repo_.list_sessions<AgentSessionSummary>();
  if (!stored) {
    spdlog::warn("corvane_agent::service: agent sessions not read at startup; none were reset; error={}",
                 stored.error().to_string());
    return;
  }
  for (auto& s : *stored) {
    // A queue with entries becomes held, and one already held stays so even when empty. An idle
    // session with two queued entries and queue_held false gets hold true and is written; with an
    // empty queue both are false and it is skipped.
    const bool hold = s.queue_held || !s.queue.empty();
    if (s.status == AgentSessionStatus::idle && hold == s.queue_held) continue;
    s.status = AgentSessionStatus::idle;
    s.queue_held = hold;
    // Written straight to the store, without writes_ or a message on the bus. The time of update
    // stays as it was, so the reset does not make an old session look recent to
    // latest_ready_summary.
    if (auto put = repo_.put_session(session_row(s)); !put)
      spdlog::warn("corvane_agent::service: agent session not reset after a restart; error={} session={}",
                   put.error().to_string(), s.id.text());
  }
}

// Row and message are both made now, from the summary as it stands, so later changes to the
// session cannot slip into this job. The captured shared_ptr keeps the service alive until the job
// has run.
void AgentService::save_session(const AgentSessionSummary& summary) {
  auto upsert = json::to_text(SessionsMessage(SessionUpsert{summary}));
  writes_([self = shared_from_this(), row = session_row(summary), upsert = std::move(upsert)]() mutable {
    self->store_and_publish_summary(std::move(row), std::move(upsert));
  });
}

// Publishes even when the row was not stored, so subscribers still see the change; the next save
// of the session offers the whole row again.
void AgentService::store_and_publish_summary(store::AgentSessionRow row, std::string upsert) {
  if (auto put = repo_.put_session(row); !put)
    spdlog::warn("corvane_agent::service: agent session not stored; error={} session={}", put.error().to_string(),
                 row.id);
  bus_->publish(kSessionsTopic, host::EventKey{}, std::move(upsert));
}

// Adds the event to its session's backlog and offers the whole backlog to the store. If entry 5
// fails, it stays and goes again with entry 6. No lock guards pending_ here, so the jobs given to
// writes_ must not run at the same time.
void AgentService::store_and_publish_event(store::AgentEventRow row) {
  // The entry of a session stays in the map: most sessions write again soon.
  auto& pending = pending_[row.session_id];
  // Body and session id are copied before the row is moved into the backlog, since both are needed
  // for publishing below.
  std::string body = row.body;
  const std::string session = row.session_id;
  pending.rows.push_back(std::move(row));
  auto stored = repo_.append_events(session, pending.rows);
  if (stored) {
    // Only rows up to the returned number leave the backlog: with 5 and 6 pending and 5 returned,
    // 6 waits for the next event.
    std::erase_if(pending.rows, [&](const store::AgentEventRow& r) { return r.seq <= *stored; });
    pending.warned = false;
  } else if (!pending.warned) {
    spdlog::warn("corvane_agent::service: agent event not stored yet; retried with the next one; error={} session={}",
                 stored.error().to_string(), session);
    // One warning per run of failures; a successful append clears the flag.
    pending.warned = true;
  }
  bus_->publish(kSessionTopic, host::EventKey::Id{session}, std::move(body));
}

// The caller holds mutex_. Numbering the entry and queueing its write under the same lock hands
// the writes over in the order of their numbers.
void AgentService::append_locked(LiveSession& live, AgentEvent event) {
  write_locked(live.transcript.push(std::move(event), clock_->utc_now()));
}

void AgentService::write_locked(const AgentEventEnvelope& entry) {
  writes_([self = shared_from_this(), row = event_row(entry)]() mutable {
    self->store_and_publish_event(std::move(row));
  });
}

// A live summary wins over the stored one, whose write may still be waiting in writes_. The lock
// is released before the store is read.
std::expected<AgentSessionSummary, ToolErrorInfo> AgentService::session_summary(const core::SessionId& id) const {
  {
    std::lock_guard lock(mutex_);
    if (auto it = sessions_.find(id.text()); it != sessions_.end()) return it->second.summary;
  }
  auto stored = repo_.get_session<AgentSessionSummary>(id.text());
  if (!stored) return std::unexpected(store_failure(stored.error()));
  // The outer result says whether the read worked; an empty optional inside it means that the id
  // is unknown.
  if (!*stored) return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, fmt::format("no session {}", id.text())));
  return std::move(**stored);
}

// Gives the summary a session would go live with: idle, and in the current default mode rather
// than the one it was stored with. Only the returned copy changes; nothing is saved.
std::expected<AgentSessionSummary, ToolErrorInfo> AgentService::revive_summary(const core::SessionId& id) const {
  const auto mode = default_mode();
  auto summary = session_summary(id);
  if (!summary) return summary;
  summary->status = AgentSessionStatus::idle;
  summary->mode = mode;
  return summary;
}

// Reads the whole log page by page, going on from the last number read. A page shorter than
// kReadPage ends the loop, so a log of exactly 20,000 entries takes a third, empty read.
std::expected<LiveSession, ToolErrorInfo> AgentService::load_live_session(AgentSessionSummary summary) const {
  std::vector<AgentEventEnvelope> stored;
  for (;;) {
    const std::int64_t after = stored.empty() ? 0 : static_cast<std::int64_t>(stored.back().seq);
    auto page = repo_.events_after<AgentEventEnvelope>(summary.id.text(), after, kReadPage);
    if (!page) return std::unexpected(store_failure(page.error()));
    const bool last = page->size() < kReadPage;
    for (auto& e : *page) stored.push_back(std::move(e));
    if (last) break;
  }
  // The highest number and the count of turns are taken before the entries are moved away, for use
  // if the log has a hole. Stored entries 1, 2 and 4 with two turn starts give 4 and 2.
  const std::uint64_t stored_max = stored.empty() ? 0 : stored.back().seq;
  std::uint64_t turns = 0;
  for (const auto& e : stored)
    if (std::holds_alternative<TurnStarted>(e.event)) ++turns;
  auto transcript = Transcript::from_stored(summary.id, std::move(stored));
  if (!transcript) {
    // The stored log has a hole and is left as it is; the live log starts empty and
    // numbers on after it, with turn numbers that no stored turn took.
    spdlog::warn("corvane_agent::service: agent transcript not gapless; shown from its next entry; session={}",
                 summary.id.text());
    transcript = Transcript(summary.id, stored_max, turns);
  }
  return LiveSession{.summary = std::move(summary), .transcript = std::move(*transcript)};
}

// Appends only to a live session; false tells the caller that it has to be loaded first.
bool AgentService::append_event(const core::SessionId& id, AgentEvent event) {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id.text());
  if (it == sessions_.end()) return false;
  append_locked(it->second, std::move(event));
  return true;
}

// The summary is looked up first, so an unknown id fails before any log is read. For a session
// already live that summary is not used further.
std::expected<void, ToolErrorInfo> AgentService::append_to_session(const core::SessionId& id, AgentEvent event) {
  auto summary = revive_summary(id);
  if (!summary) return std::unexpected(std::move(summary).error());
  // Passes a copy, because the event is needed again below if the session is not live.
  if (append_event(id, event)) return {};
  // Loaded outside the lock: a session that is not live has no writes in flight, so the
  // table holds its whole log.
  auto loaded = load_live_session(std::move(*summary));
  if (!loaded) return std::unexpected(std::move(loaded).error());
  std::lock_guard lock(mutex_);
  // Another caller may have made the session live during the load. Then try_emplace keeps the
  // existing entry, with whatever was appended to it, and the log loaded here is dropped.
  auto [it, inserted] = sessions_.try_emplace(id.text(), std::move(*loaded));
  append_locked(it->second, std::move(event));
  return {};
}

std::expected<void, ToolErrorInfo> AgentService::add_card(const core::SessionId& id, host::Card card) {
  return append_to_session(id, CardEvent{std::move(card)});
}

// A session that is not live counts as not running.
bool AgentService::is_turn_running(const core::SessionId& id) const {
  std::lock_guard lock(mutex_);
  auto it = sessions_.find(id.text());
  return it != sessions_.end() && it->second.transcript.open_turn().has_value();
}

std::vector<AgentSessionSummary> AgentService::live_summaries() const {
  std::lock_guard lock(mutex_);
  std::vector<AgentSessionSummary> out;
  out.reserve(sessions_.size());
  for (const auto& [id, live] : sessions_) out.push_back(live.summary);
  return out;
}

// The invoker is asked after settings_mutex_ is released. The list is empty when no invoker is
// linked or it is gone, and approvals without a session are left out.
std::vector<std::string> AgentService::sessions_waiting_for_approval() const {
  std::shared_ptr<host::Invoker> invoker;
  {
    std::lock_guard lock(settings_mutex_);
    invoker = invoker_.lock();
  }
  std::vector<std::string> out;
  if (!invoker) return out;
  for (auto& a : invoker->pending_approvals())
    if (a.session_id) out.push_back(std::move(*a.session_id));
  return out;
}

// Waiting for approval outranks an open turn: a session with both is needs_you, turns running once
// the approval is gone, and idle when the turn closes. An unchanged status returns early, so
// neither its time of update moves nor a write is queued.
void AgentService::refresh_status_locked(LiveSession& live, const std::vector<std::string>& waiting) {
  auto& s = live.summary;
  AgentSessionStatus next = live.transcript.open_turn() ? AgentSessionStatus::running : AgentSessionStatus::idle;
  if (std::ranges::find(waiting, s.id.text()) != waiting.end()) next = AgentSessionStatus::needs_you;
  if (next == s.status) return;
  s.status = next;
  s.updated_at = clock_->utc_now();
  save_session(s);
}

// The waiting list is fetched once for all sessions, with mutex_ held.
void AgentService::refresh_all_statuses() {
  std::lock_guard lock(mutex_);
  if (sessions_.empty()) return;
  const auto waiting = sessions_waiting_for_approval();
  for (auto& [id, live] : sessions_) refresh_status_locked(live, waiting);
}

namespace {

// Holds the service weakly, and strongly only while refreshing, so a waiting watch does not keep
// it alive. The parameters are taken by value because they must outlive the caller's frame.
boost::asio::awaitable<void> watch_approvals(async::WatchReceiver<std::uint64_t> changes,
                                             std::weak_ptr<AgentService> weak) {
  while (co_await changes.changed()) {
    auto service = weak.lock();
    if (!service) co_return;
    service->refresh_all_statuses();
  }
}

}  // namespace

std::optional<async::TaskHandle<void>> AgentService::set_invoker(const std::shared_ptr<host::Invoker>& invoker,
                                                                 boost::asio::any_io_executor executor) {
  if (!invoker) return std::nullopt;
  auto changes = invoker->approvals_changes();
  {
    std::lock_guard lock(settings_mutex_);
    // A flag rather than a test of invoker_, since the weak pointer can expire; only the first
    // invoker is ever linked, and later calls get nullopt.
    if (invoker_linked_) return std::nullopt;
    invoker_linked_ = true;
    invoker_ = invoker;
  }
  (void)changes.get_and_update();
  return async::spawn(executor, watch_approvals(std::move(changes), weak_from_this()), "agent approvals watch");
}

// The first URL stays; later calls change nothing. The turn observer is set by the same rule.
void AgentService::set_mcp_url(std::string url) {
  std::lock_guard lock(settings_mutex_);
  if (!mcp_url_) mcp_url_ = std::move(url);
}

void AgentService::set_turn_observer(TurnObserver observer) {
  std::lock_guard lock(settings_mutex_);
  if (!turn_observer_) turn_observer_ = std::move(observer);
}

// The observer is copied and called outside the lock, so it may itself use the settings methods
// without a deadlock.
void AgentService::turn_ended(const TurnSummary& summary) const {
  TurnObserver observer;
  {
    std::lock_guard lock(settings_mutex_);
    observer = turn_observer_;
  }
  if (observer) observer(summary);
}

std::optional<std::string> AgentService::mcp_url() const {
  std::lock_guard lock(settings_mutex_);
  return mcp_url_;
}

SessionMode AgentService::default_mode() const {
  std::lock_guard lock(settings_mutex_);
  return default_mode_;
}

void AgentService::set_default_mode(SessionMode mode) {
  std::lock_guard lock(settings_mutex_);
  default_mode_ = mode;
}

std::optional<ModelChoice> AgentService::default_model() const {
  std::lock_guard lock(settings_mutex_);
  return default_model_;
}

void AgentService::set_default_model(std::optional<ModelChoice> choice) {
  std::lock_guard lock(settings_mutex_);
  default_model_ = std::move(choice);
}

// The new prompt is composed before the lock and swapped in as a new string, so whoever holds the
// old pointer keeps an unchanged text.
void AgentService::set_custom_instructions(std::string_view instructions) {
  auto prompt = std::make_shared<const std::string>(compose_system_prompt(instructions));
  std::lock_guard lock(settings_mutex_);
  system_prompt_ = std::move(prompt);
}

std::shared_ptr<const std::string> AgentService::system_prompt() const {
  std::lock_guard lock(settings_mutex_);
  return system_prompt_;
}

void AgentService::set_attachments(std::shared_ptr<AttachmentStore> attachments) {
  std::lock_guard lock(settings_mutex_);
  attachments_ = std::move(attachments);
}

std::shared_ptr<AttachmentStore> AgentService::attachments() const {
  std::lock_guard lock(settings_mutex_);
  return attachments_;
}

// Picks the most recently updated session whose provider is ready. On equal times the later one
// visited wins, so a stored summary replaces a live one of the same time.
std::optional<AgentSessionSummary> latest_ready_summary(std::vector<AgentSessionSummary> live,
                                                        std::vector<AgentSessionSummary> stored,
                                                        const std::function<bool(const std::string&)>& ready) {
  std::optional<AgentSessionSummary> pick;
  auto visit = [&](std::vector<AgentSessionSummary>& list) {
    for (auto& s : list) {
      if (!ready(s.provider)) continue;
      if (!pick || s.updated_at.ns >= pick->updated_at.ns) pick = std::move(s);
    }
  };
  visit(live);
  visit(stored);
  return pick;
}

// Lists models in order of preference: the latest ready session's, the default, then each provider
// with its model left open. If the stored sessions cannot be read, the live ones still count.
std::vector<ModelChoice> AgentService::analyst_models() const {
  auto stored = repo_.list_sessions<AgentSessionSummary>();
  if (!stored) spdlog::warn("agent sessions not read for the analyst's model; error={}", stored.error().to_string());
  auto ready = [this](const std::string& id) { return providers_->is_ready(id); };
  auto picked = latest_ready_summary(live_summaries(), stored ? std::move(*stored) : std::vector<AgentSessionSummary>{},
                                     ready);
  std::vector<ModelChoice> candidates;
  if (picked) candidates.push_back({picked->provider, picked->model, picked->effort});
  if (auto d = default_model()) candidates.push_back(*d);
  for (auto& id : providers_->ids()) candidates.push_back({std::move(id), std::nullopt, std::nullopt});
  std::vector<ModelChoice> kept;
  for (auto& c : candidates) {
    if (!ready(c.provider)) continue;
    bool seen = false;
    // Effort is not compared: when the default names the same provider and model as the latest
    // session, the session's entry stays, with its effort.
    for (const auto& k : kept) seen = seen || (k.provider == c.provider && k.model == c.model);
    if (!seen) kept.push_back(std::move(c));
  }
  return kept;
}

// Conversations are taken out of the map under the lock and closed after it is released, as a
// coroutine must not wait while holding mutex_. The exchange leaves null behind, so a second call
// does not close them again. Providers shut down last, once every conversation taken here has
// closed.
boost::asio::awaitable<void> AgentService::shutdown() {
  std::vector<std::shared_ptr<AgentSession>> open;
  {
    std::lock_guard lock(mutex_);
    for (auto& [id, live] : sessions_)
      if (live.conversation) open.push_back(std::exchange(live.conversation, nullptr));
  }
  for (auto& conversation : open) co_await conversation->close();
  co_await providers_->shutdown();
}

}  // namespace corvane::agent
