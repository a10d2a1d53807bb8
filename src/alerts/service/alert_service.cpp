/*
 * Keeps the user's alerts in an in-memory map beside their stored documents and carries out their
 * creation, editing, removal, firing and expiry. A change takes the write gate, runs its store job
 * on the blocking pool and touches the map only once that job has succeeded; then it bumps the
 * change counter and publishes an event. update, pause, record_fire and expire go through
 * change_alert for this, while create and remove run store jobs of their own. Map look-ups made
 * before the gate are only quick refusals, since the stored alert decides. Reads of alerts copy
 * out of the map, whereas history goes to the store.
 */
#include "alerts/service/alert_service.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

#include <boost/asio/this_coro.hpp>
#include <spdlog/spdlog.h>

#include "alerts/io/words.hpp"
#include "alerts/service/alert_messages.hpp"
#include "async/task.hpp"
#include "core/generated_id.hpp"
#include "core/json/canonical.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"
#include "market/provider.hpp"
#include "store/documents_repo.hpp"

namespace corvane::alerts {

namespace asio = boost::asio;
using host::ToolErrorCode;

namespace {

constexpr std::int64_t kLoadLimit = 1000;
constexpr std::uint32_t kSnapshotFires = 50;
constexpr std::string_view kTopic = "alerts";

ToolErrorInfo internal(std::string message) { return ToolErrorInfo(ToolErrorCode::internal, std::move(message)); }
ToolErrorInfo invalid(std::string message) { return ToolErrorInfo::invalid_input(std::move(message)); }
ToolErrorInfo no_alert(std::string_view id) { return ToolErrorInfo(ToolErrorCode::not_found, msg::no_alert(id)); }

// A store job on the blocking pool; a job that dies answers its failure's text.
template <class F, class R = std::invoke_result_t<F&>>
asio::awaitable<std::expected<R, std::string>> on_pool(async::BlockingPool& pool, F f) {
  // R is usually a std::expected of its own, so callers check two layers: the outer one says
  // whether the job threw, the inner one what the store answered. Only exceptions derived from
  // std::exception are turned into text here.
  try {
    co_return co_await async::spawn_blocking(pool, std::move(f));
  } catch (const std::exception& e) {
    co_return std::unexpected(std::string(e.what()));
  }
}

}  // namespace

std::expected<std::shared_ptr<AlertService>, ToolErrorInfo> AlertService::load(Parts parts) {
  auto docs = store::DocumentsRepo(parts.store, std::string(kAlertsCollection)).list(std::nullopt, kLoadLimit);
  if (!docs) return std::unexpected(internal(msg::alerts_store(docs.error().to_string())));
  std::map<std::string, io::Alert> alerts;
  for (const auto& doc : *docs) {
    auto alert = core::json::from_value<io::Alert>(doc.body);
    if (!alert) {
      spdlog::warn("corvane_alerts::service: {}; alert={} error={}", msg::kUnreadableAlert, doc.id,
                   alert.error().to_string());
      continue;
    }
    // The live view is the engine's and comes back through set_live, so whatever a stored body
    // carried is dropped.
    alert->live = io::AlertLive{};
    // The listing is newest first: a second body with the same id is older and loses.
    std::string id = alert->id;
    alerts.try_emplace(std::move(id), std::move(*alert));
  }
  return std::make_shared<AlertService>(std::move(parts), std::move(alerts));
}

AlertService::AlertService(Parts parts, std::map<std::string, io::Alert> alerts) : parts_(std::move(parts)) {
  // Alerts are moved over one by one because alerts_ is a different map type: its std::less<> lets
  // find take a std::string_view without building a string.
  for (auto& [id, alert] : alerts) alerts_.emplace(id, std::move(alert));
}

// ---- Reads ----

std::optional<io::Alert> AlertService::alert(std::string_view id) const {
  std::shared_lock lock(map_mutex_);
  auto it = alerts_.find(id);
  if (it == alerts_.end()) return std::nullopt;
  return it->second;
}

std::vector<io::Alert> AlertService::list() const {
  std::vector<io::Alert> out;
  {
    // Only the copying happens under the lock. The sort works on the copies, so writers do not
    // wait for it.
    std::shared_lock lock(map_mutex_);
    out.reserve(alerts_.size());
    for (const auto& [id, alert] : alerts_) out.push_back(alert);
  }
  std::sort(out.begin(), out.end(), [](const io::Alert& a, const io::Alert& b) {
    if (a.created_at != b.created_at) return a.created_at > b.created_at;
    return a.id > b.id;
  });
  return out;
}

std::map<std::string, std::vector<io::Alert>> AlertService::active_by_instrument() const {
  std::map<std::string, std::vector<io::Alert>> out;
  std::shared_lock lock(map_mutex_);
  for (const auto& [id, alert] : alerts_) {
    if (alert.status == io::AlertStatus::active) out[alert.instrument.str()].push_back(alert);
  }
  return out;
}

std::vector<std::string> AlertService::due_to_expire(core::Timestamp now) const {
  std::vector<std::string> ids;
  std::shared_lock lock(map_mutex_);
  for (const auto& [id, alert] : alerts_) {
    // An expiry equal to `now` is already due. This matches create, which refuses an expiry at or
    // before its own `now`, so no alert is created already due.
    if (alert.status == io::AlertStatus::active && alert.expires_at && *alert.expires_at <= now) ids.push_back(id);
  }
  return ids;
}

std::size_t AlertService::size() const {
  std::shared_lock lock(map_mutex_);
  return alerts_.size();
}

asio::awaitable<Checked<std::vector<io::AlertFire>>> AlertService::history(std::optional<std::string> alert_id,
                                                                          std::uint32_t limit) {
  auto job = [db = parts_.store, alert_id = std::move(alert_id), limit] { return list_fires(db, alert_id, limit); };
  auto done = co_await on_pool(*parts_.blocking, std::move(job));
  if (!done) co_return std::unexpected(internal(msg::alerts_store(done.error())));
  if (!*done) co_return std::unexpected(internal(msg::alerts_store(done->error().to_string())));
  co_return std::move(**done);
}

asio::awaitable<Checked<core::InstrumentId>> AlertService::resolve_instrument(std::string trimmed) {
  // Expects trimmed text and refuses only the empty string, so create and update trim first and a
  // blank input ends here.
  if (trimmed.empty()) co_return std::unexpected(invalid(std::string(msg::kInstrumentRequired)));
  auto resolved = co_await parts_.market->resolve_text(std::move(trimmed));
  if (!resolved) co_return std::unexpected(resolved.error().into_tool_error());
  co_return std::move(*resolved);
}

bool AlertService::is_run_session(const std::optional<std::string>& session) const {
  if (!session) return false;
  std::shared_ptr<AlertAnalyst> analyst;
  {
    // The pointer is copied out so that owns_session runs without the hooks lock. The copy also
    // keeps the analyst alive if set_analyst replaces it meanwhile.
    std::shared_lock lock(hooks_mutex_);
    analyst = analyst_;
  }
  return analyst && analyst->owns_session(*session);
}

io::AlertDelivery AlertService::default_delivery() const {
  std::shared_lock lock(hooks_mutex_);
  return default_delivery_;
}

void AlertService::set_default_delivery(io::AlertDelivery delivery) {
  std::unique_lock lock(hooks_mutex_);
  default_delivery_ = delivery;
}

void AlertService::set_analyst(std::shared_ptr<AlertAnalyst> analyst) {
  std::unique_lock lock(hooks_mutex_);
  analyst_ = std::move(analyst);
}

void AlertService::set_call_recorder(std::shared_ptr<ToolCallRecorder> recorder) {
  std::unique_lock lock(hooks_mutex_);
  recorder_ = std::move(recorder);
}

// ---- Operations ----

asio::awaitable<Checked<io::Alert>> AlertService::create(io::AlertsCreateInput input, core::Origin origin) {
  if (size() >= msg::kMaxAlerts) co_return std::unexpected(invalid(msg::too_many_alerts()));
  std::string symbol(core::trim_unicode_whitespace(input.instrument));
  // The market look-up is awaited before the gate is taken, so a slow answer does not hold up
  // other writers. `symbol` is passed as a copy because the alert keeps the trimmed text.
  auto instrument = co_await resolve_instrument(symbol);
  if (!instrument) co_return std::unexpected(std::move(instrument.error()));

  io::Alert alert;
  alert.interval = input.interval.value_or(core::Timeframe{});
  if (auto fault = validate_steps(input.steps)) co_return std::unexpected(invalid(std::move(*fault)));
  // The range is checked whatever the number of steps, but the value is kept only with two or
  // more: a one-step alert with a valid within_bars is accepted and the value dropped.
  if (input.within_bars && (*input.within_bars < 1 || *input.within_bars > msg::kMaxWithinBars)) {
    co_return std::unexpected(invalid(msg::within_bars()));
  }
  if (input.steps.size() >= 2) alert.within_bars = input.within_bars;
  // A cooldown that is too long is shortened to the maximum instead of being refused, unlike
  // within_bars above.
  alert.cooldown_secs = input.cooldown_secs ? std::min(*input.cooldown_secs, msg::kMaxCooldownSecs)
                                            : io::Alert::kDefaultCooldownSecs;
  auto message = validate_message(input.message);
  if (!message) co_return std::unexpected(std::move(message.error()));
  // One reading of the clock serves the expiry check and both timestamps, so a new alert has
  // created_at equal to updated_at.
  const core::Timestamp now = parts_.clock->utc_now();
  if (input.expires_at && *input.expires_at <= now) co_return std::unexpected(invalid(std::string(msg::kExpiresPast)));
  // Only an agent caller leaves a session on the alert. For other callers session_id stays empty,
  // so `run` below is false.
  if (const auto* agent = origin.agent()) alert.session_id = agent->session_id.text();
  const bool run = is_run_session(alert.session_id);
  // Without an explicit choice, asking the analyst is on only for an alert made in the runner's
  // own session. An explicit true from elsewhere still has to pass check_ask_analyst.
  alert.ask_analyst = input.ask_analyst.value_or(run);
  if (auto ok = check_ask_analyst(origin, alert.ask_analyst, alert.session_id.has_value(), run); !ok) {
    co_return std::unexpected(std::move(ok.error()));
  }

  alert.id = core::new_prefixed_id("al_");
  alert.symbol = std::move(symbol);
  alert.instrument = std::move(*instrument);
  alert.steps = std::move(input.steps);
  alert.repeat = input.repeat.value_or(io::AlertRepeat::once);
  alert.expires_at = input.expires_at;
  alert.message = std::move(*message);
  // The default is read now and written into the alert, so a later set_default_delivery does not
  // alter alerts that already exist.
  alert.deliver = input.deliver ? *input.deliver : default_delivery();
  alert.status = io::AlertStatus::active;
  // Built from the alert itself, so it has to come after the fields above are filled in.
  alert.title = io::condition_title(alert);
  alert.created_by = std::string(origin.kind());
  alert.created_at = now;
  alert.updated_at = now;

  // The guard lives until the coroutine returns, so the gate covers the store job, the map and the
  // publication. Everything that can refuse the input has run before this point.
  auto gate = co_await gate_.lock();
  // The job gets its own copy of the alert, since the original is still needed for the map, the
  // event and the answer. The write time is read after the gate is held, so it can be later than
  // created_at.
  auto job = [db = parts_.store, alert, at = parts_.clock->utc_now().ns] { return save_alert(db, alert, at); };
  auto saved = co_await on_pool(*parts_.blocking, std::move(job));
  if (!saved) co_return std::unexpected(internal(msg::alerts_store(saved.error())));
  if (!*saved) co_return std::unexpected(internal(msg::alerts_store(saved->error().to_string())));
  {
    // Reached only after the save succeeded, so a failed save leaves the map as it was. The map is
    // filled before mark_changed, so a watcher woken by the counter already finds the new alert.
    std::unique_lock lock(map_mutex_);
    alerts_.insert_or_assign(alert.id, alert);
  }
  mark_changed();
  publish(io::AlertChanged{alert});
  co_return alert;
}

asio::awaitable<Checked<io::Alert>> AlertService::update(io::AlertsUpdateInput input, core::Origin origin) {
  // Answers an unknown id before any market look-up. The alert can still vanish while this
  // coroutine waits, which is why the result of change_alert is checked for an alert again below.
  if (!alert(input.id)) co_return std::unexpected(no_alert(input.id));
  std::optional<ResolvedSymbol> resolved;
  if (input.instrument) {
    std::string symbol(core::trim_unicode_whitespace(*input.instrument));
    auto instrument = co_await resolve_instrument(symbol);
    if (!instrument) co_return std::unexpected(std::move(instrument.error()));
    resolved = ResolvedSymbol{std::move(symbol), std::move(*instrument)};
  }
  const core::Timestamp now = parts_.clock->utc_now();
  // Copied out first because `input` is moved into the change below, and the id is still needed
  // for change_alert and the error.
  std::string id = input.id;
  // Whether the caller is the analyst session that created the alert and the runner's
  // own: read inside the transaction, from the stored alert.
  AlertChange change = [this, input = std::move(input), resolved = std::move(resolved), now,
                        origin = std::move(origin)](io::Alert& stored) -> std::expected<bool, ToolErrorInfo> {
    const auto* agent = origin.agent();
    // All three conditions must hold. An agent in session A editing an alert created by session B
    // gets `run` false, even when the runner owns B.
    const bool run = agent && stored.session_id && agent->session_id.text() == *stored.session_id &&
                     is_run_session(stored.session_id);
    // A failed rule can leave `stored` half changed, so the error must be returned here and not
    // swallowed.
    if (auto ok = apply_alert_update(stored, input, resolved, now, origin, run); !ok) {
      return std::unexpected(std::move(ok.error()));
    }
    return true;
  };
  auto gate = co_await gate_.lock();
  auto changed = co_await change_alert(id, std::move(change));
  if (!changed) co_return std::unexpected(std::move(changed.error()));
  if (!changed->alert) co_return std::unexpected(no_alert(id));
  co_return std::move(*changed->alert);
}

asio::awaitable<Checked<io::Alert>> AlertService::pause(std::string id, bool paused) {
  // Refuses an unknown id without waiting for the gate. The second check below covers an alert
  // removed while this call was waiting.
  if (!alert(id)) co_return std::unexpected(no_alert(id));
  const core::Timestamp now = parts_.clock->utc_now();
  auto gate = co_await gate_.lock();
  auto changed = co_await change_alert(id, changes::set_paused(paused, now));
  if (!changed) co_return std::unexpected(std::move(changed.error()));
  if (!changed->alert) co_return std::unexpected(no_alert(id));
  co_return std::move(*changed->alert);
}

asio::awaitable<Checked<bool>> AlertService::remove(std::string id) {
  // The gate comes before the look-up here, so of two removals of the same alert the second finds
  // it gone and answers false instead of publishing a second removal.
  auto gate = co_await gate_.lock();
  if (!alert(id)) co_return false;
  auto job = [db = parts_.store, id] { return delete_alert(db, id); };
  auto deleted = co_await on_pool(*parts_.blocking, std::move(job));
  if (!deleted) co_return std::unexpected(internal(msg::alerts_store(deleted.error())));
  if (!*deleted) co_return std::unexpected(internal(msg::alerts_store(deleted->error().to_string())));
  // Only after the document is deleted: on a store failure the alert stays in the map and nothing
  // is published.
  erase(id);
  mark_changed();
  publish(io::AlertRemoved{id});
  co_return true;
}

// ---- The engine's changes ----

namespace {

// The bar a firing is marked at: `at` floored to the interval's length from the epoch.
core::Timestamp bar_time_of(core::Timestamp at, const core::Timeframe& interval) {
  std::int64_t unit = 60;
  // Gives the seconds in one unit. Units other than seconds, minutes and hours count as days of
  // 86,400 seconds.
  switch (interval.unit) {
    case core::TimeUnit::seconds: unit = 1; break;
    case core::TimeUnit::minutes: unit = 60; break;
    case core::TimeUnit::hours: unit = 3600; break;
    default: unit = 86'400; break;
  }
  // The lower bound of one second keeps the division below from dividing by zero when the count is
  // 0. Five minutes give 5 * 60 = 300 seconds, in nanoseconds.
  const std::int64_t length = std::max<std::int64_t>(1, static_cast<std::int64_t>(interval.count) * unit) * 1'000'000'000;
  // Integer division drops the remainder: 10:07:30 is 36,450 s into the day, 36,450 / 300 gives
  // 121, and 121 * 300 = 36,300 s is 10:05:00.
  std::int64_t floored = at.ns / length * length;
  // Division truncates toward zero, so times before the epoch need one more step down: -1 s with a
  // 60 s bar gives 0 first, then -60 s.
  if (at.ns < 0 && at.ns % length != 0) floored -= length;
  return core::Timestamp{floored};
}

}  // namespace

asio::awaitable<std::optional<io::AlertFire>> AlertService::fire(std::string alert_id, AlertHit hit, double subject,
                                                                 double target, std::string source) {
  auto executor = co_await asio::this_coro::executor;
  // The arguments are handed over by value, so the task does not depend on the caller's variables.
  // If the join yields no result, the caller gets none, just as when nothing was recorded.
  auto task = async::spawn(executor, record_fire(std::move(alert_id), hit, subject, target, std::move(source)),
                           "alert firing");
  auto done = co_await task.join();
  if (!done) co_return std::nullopt;
  co_return std::move(*done);
}

asio::awaitable<std::optional<io::AlertFire>> AlertService::record_fire(std::string alert_id, AlertHit hit,
                                                                        double subject, double target,
                                                                        std::string source) {
  // A cheap look at the map that spares the gate and a store job for an alert no longer active. It
  // can be out of date by the time the gate is held, so `counted` from the transaction has the
  // last word.
  auto held = alert(alert_id);
  if (!held || held->status != io::AlertStatus::active) co_return std::nullopt;
  const core::Timestamp now = parts_.clock->utc_now();
  auto gate = co_await gate_.lock();
  auto changed = co_await change_alert(alert_id, changes::count_fire(hit.at, now));
  if (!changed) {
    spdlog::warn("corvane_alerts::service: could not store a fired alert; alert={} error={}", alert_id,
                 changed.error().message);
    co_return std::nullopt;
  }
  if (!changed->alert || !changed->counted) co_return std::nullopt;
  const io::Alert& a = *changed->alert;
  // The conditional yields a temporary Operand, and binding it to a const reference keeps it alive
  // to the end of the function. An alert without steps is treated as one on the price.
  const io::Operand& last = a.steps.empty() ? io::Operand(io::Operand::Price{}) : a.steps.back().subject;
  io::AlertFire fire;
  fire.id = core::new_prefixed_id("af_");
  fire.alert_id = a.id;
  fire.symbol = a.symbol;
  fire.instrument = a.instrument;
  fire.title = a.title;
  fire.message = a.message;
  // When the last step watches the price, the subject is the price itself. Otherwise the subject
  // is another measure: a print of size 250 at 5000.25 gives price 5000.25 here and size 250
  // below.
  fire.price = last.is<io::Operand::Price>() ? subject : hit.price;
  fire.target = target;
  fire.at = hit.at;
  fire.bar_time = hit.bar_time ? *hit.bar_time : bar_time_of(hit.at, a.interval);
  fire.source = std::move(source);
  fire.deliver = a.deliver;
  if (last.is<io::Operand::BigTrade>() || last.is<io::Operand::Print>()) fire.size = subject;
  // Only a positive side counts as ask, so zero becomes bid.
  if (last.is_order_flow()) fire.side = hit.side > 0 ? io::FlowSide::ask : io::FlowSide::bid;
  auto job = [db = parts_.store, fire, at = parts_.clock->utc_now().ns] { return store_firing(db, fire, at); };
  auto stored = co_await on_pool(*parts_.blocking, std::move(job));
  // The firing has already been counted on the stored alert, so failing to keep its record is only
  // logged. It is still published, logged and delivered.
  if (!stored || !*stored) {
    spdlog::warn("corvane_alerts::service: could not keep a firing; alert={} error={}", alert_id,
                 msg::alerts_store(stored ? stored->error().to_string() : stored.error()));
  }
  // The gate is released before the rest, which needs no exclusive write. A `changed` event from
  // the count went out inside change_alert, so subscribers get it before `fired`.
  gate.unlock();
  publish(io::AlertFired{fire});
  record_fire_call(a, fire);
  spdlog::info("corvane_alerts::service: alert fired; alert={} instrument={} price={}", a.id, a.instrument.str(),
               io::trim_number(fire.price));
  auto executor = co_await asio::this_coro::executor;
  start_delivery(executor, a, fire);
  co_return fire;
}

asio::awaitable<void> AlertService::expire(std::string alert_id) {
  // An alert that is no longer active ends here, before the gate and the store job. change_alert
  // itself handles a missing document, so only a failure is left to log.
  auto held = alert(alert_id);
  if (!held || held->status != io::AlertStatus::active) co_return;
  const core::Timestamp now = parts_.clock->utc_now();
  auto gate = co_await gate_.lock();
  auto changed = co_await change_alert(alert_id, changes::expire_alert(now));
  gate.unlock();
  if (!changed) {
    spdlog::warn("corvane_alerts::service: could not mark an alert expired; alert={} error={}", alert_id,
                 changed.error().message);
  }
}

// ---- The write path ----

asio::awaitable<Checked<AlertService::Changed>> AlertService::change_alert(std::string id, AlertChange change) {
  // The id is copied into the job because it is needed again afterwards to remove a missing alert
  // from the map.
  auto job = [db = parts_.store, id, change = std::move(change), at = parts_.clock->utc_now().ns] {
    return alert_transaction(db, id, change, at);
  };
  auto done = co_await on_pool(*parts_.blocking, std::move(job));
  if (!done) co_return std::unexpected(internal(msg::alerts_store(done.error())));
  // This error is passed on as it is, so a refusal made by the change keeps its own code. Only a
  // job that threw is wrapped as an internal store error.
  if (!*done) co_return std::unexpected(std::move(done->error()));
  TransactionResult result = std::move(**done);
  if (!result.alert) {
    // erase answers true only when the map still held the alert, so a document found missing again
    // causes no second event.
    if (erase(id)) {
      mark_changed();
      publish(io::AlertRemoved{id});
    }
    co_return Changed{};
  }
  // put_changed also writes the map's live view into result.alert, so the published and the
  // returned alert both carry it. The move into Changed has to wait until the event is out.
  if (put_changed(*result.alert)) {
    mark_changed();
    publish(io::AlertChanged{*result.alert});
  }
  co_return Changed{std::move(result.alert), result.counted};
}

bool AlertService::put_changed(io::Alert& alert) {
  std::unique_lock lock(map_mutex_);
  auto it = alerts_.find(alert.id);
  if (it == alerts_.end()) {
    alerts_.emplace(alert.id, alert);
    return true;
  }
  // The live view is taken from the map before comparing. Otherwise a store write would wipe what
  // the engine last set and count as a difference by itself.
  alert.live = it->second.live;
  const bool differs = !(it->second == alert);
  it->second = alert;
  return differs;
}

bool AlertService::erase(std::string_view id) {
  std::unique_lock lock(map_mutex_);
  auto it = alerts_.find(id);
  if (it == alerts_.end()) return false;
  alerts_.erase(it);
  return true;
}

void AlertService::set_live(std::string_view id, const io::AlertLive& live) {
  std::optional<io::Alert> copy;
  {
    std::unique_lock lock(map_mutex_);
    auto it = alerts_.find(id);
    // An unknown id is ignored, and an equal view ends here so that repeated updates publish
    // nothing. This path is memory only: it takes no gate and does not call mark_changed, so
    // watchers of the counter are not woken.
    if (it == alerts_.end() || it->second.live == live) return;
    it->second.live = live;
    // Copied under the lock so that publishing can happen after it is released.
    copy = it->second;
  }
  publish(io::AlertChanged{std::move(*copy)});
}

void AlertService::record_fire_call(const io::Alert& alert, const io::AlertFire& fire) {
  std::shared_ptr<ToolCallRecorder> recorder;
  {
    std::shared_lock lock(hooks_mutex_);
    recorder = recorder_;
  }
  if (!recorder) return;
  // JSON has no NaN or infinity, so a missing or non-finite number becomes a default Value.
  const auto number = [](std::optional<double> v) {
    return v && std::isfinite(*v) ? core::json::Value(*v) : core::json::Value();
  };
  core::json::Object input;
  input.insert_or_assign("alertId", core::json::Value(alert.id));
  input.insert_or_assign("at", core::json::Value(static_cast<long long>(fire.at.ns)));
  input.insert_or_assign("createdBy", core::json::Value(alert.created_by));
  input.insert_or_assign("instrument", core::json::Value(fire.instrument.str()));
  input.insert_or_assign("price", number(fire.price));
  input.insert_or_assign("target", number(fire.target));
  host::ToolCallRecord record;
  record.call_id = core::new_call_id();
  record.tool = "alerts.fire";
  record.risk = host::ToolRisk::read;
  record.status = host::ToolCallStatus::ok;
  record.input = core::json::Value(std::move(input));
  // The hash is taken from record.input, so it must follow the assignment above; `input` itself
  // has been moved from by then.
  record.input_hash = core::json::canonical_json_sha256(record.input);
  record.started_at = parts_.clock->utc_now();
  // A firing has no duration of its own, so the record starts and finishes at the same instant.
  record.finished_at = record.started_at;
  record.summary = fire.title + " at " + io::trim_number(fire.price);
  recorder->record(record);
}

void AlertService::mark_changed() {
  changes_.modify([](std::uint64_t& n) { ++n; });
}

void AlertService::publish(const io::AlertsEvent& event) { parts_.bus->publish_value(kTopic, host::EventKey{}, event); }

asio::awaitable<std::optional<std::string>> AlertService::snapshot_text() {
  io::AlertsSnapshot snapshot;
  snapshot.alerts = list();
  auto recent = co_await history(std::nullopt, kSnapshotFires);
  // If the history cannot be read, the snapshot still goes out with its alerts and an empty list
  // of recent firings.
  if (recent) snapshot.recent = std::move(*recent);
  snapshot.discord = discord_configured();
  co_return core::json::to_text(io::AlertsEvent{std::move(snapshot)});
}

}  // namespace corvane::alerts
