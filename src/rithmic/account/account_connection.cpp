/*
 * Holds the shared state of one account connection: its phase, its account table and its pair of
 * plants, each under its own mutex. An opening starts with begin_opening, whose generation number
 * it passes back when it changes the phase or stores plants, so work from an overtaken opening is
 * refused. replace_accounts then lays out the table, plant messages update it through change, and
 * finish_load marks it ready. Phase changes and finished loads raise a counter that wakes the
 * coroutines in wait_loaded. Requests to a plant go through guarded_request, which asks the rules
 * first.
 */
#include "rithmic/account/account_connection.hpp"

#include <algorithm>

#include <fmt/format.h>

#include <boost/asio/deferred.hpp>

#include "async/deadline.hpp"
#include "core/calendar.hpp"
#include "rithmic/redaction.hpp"
#include "rithmic/session_state.hpp"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
using P = core::ConnectionPhase;

// Packs the date as decimal digits, so numbers compare in date order: 7 March 2024 gives 20240000
// + 300 + 7 = 20240307.
std::int32_t date_number(const core::CalendarDate& date) {
  return static_cast<std::int32_t>(date.year() * 10000 + static_cast<int>(date.month()) * 100 +
                                   static_cast<int>(date.day()));
}

std::string account_state_text(const core::ConnectionPhase& phase) {
  if (std::holds_alternative<P::Stopped>(phase.state)) return "the Rithmic account connection is not started";
  if (std::holds_alternative<P::Connecting>(phase.state)) return "connecting to Rithmic's order and P&L plants";
  if (std::holds_alternative<P::Live>(phase.state)) return "Rithmic's account plants are not ready";
  if (const auto* r = std::get_if<P::Reconnecting>(&phase.state))
    return fmt::format("Rithmic account connection lost ({}); reconnecting, attempt {}", r->reason, r->attempt);
  return status_text(phase);  // the words the session uses for the other phases
}

broker::BrokerError refusal_error(const RequestRefusal& refusal) {
  switch (refusal.kind) {
    case RequestRefusal::Kind::paper_routing_off:
      return broker::BrokerError::refused({broker::RouteRefusal::Kind::routing_off, {}});
    case RequestRefusal::Kind::order_entry_off: return broker::BrokerError::refused(broker::RouteRefusal::order_entry_off());
    case RequestRefusal::Kind::not_allowlisted: return broker::BrokerError::refused(broker::RouteRefusal::read_only());
    case RequestRefusal::Kind::forced_logout: return broker::BrokerError::unavailable(kForcedLogoutText);
  }
  // Reached only by a kind outside the listed ones, which is answered as a forced logout.
  return broker::BrokerError::unavailable(kForcedLogoutText);
}

AccountConnection::AccountConnection(Options options)
    : options_(std::move(options)), events_(async::make_broadcast<broker::BrokerEvent>(kEventCapacity).first) {
  // Accounts created in replace_accounts share this one object, so it has to exist before the
  // first load.
  if (!options_.guards) options_.guards = std::make_shared<SendGuards>();
  phase_.state = P::Stopped{};
}

std::string AccountConnection::redact(std::string_view text) const {
  return redact_session_secrets(options_.login, text);
}

core::ConnectionPhase AccountConnection::phase() const {
  std::lock_guard lock(phase_mutex_);
  return phase_;
}

std::uint64_t AccountConnection::generation() const {
  std::lock_guard lock(phase_mutex_);
  return generation_;
}

// Makes earlier generations stale: if an opening holds 4 and this returns 5, later calls made with
// 4 change nothing. The phase is overwritten whatever it was, without the is_changeable test that
// replace_state_if_current applies.
std::uint64_t AccountConnection::begin_opening() {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(phase_mutex_);
    phase_.state = P::Connecting{};
    generation = ++generation_;
  }
  // Raised after the phase lock is released, so a woken waiter can read the new phase without
  // blocking on this thread.
  load_changes_.modify([](std::uint64_t& n) { ++n; });
  return generation;
}

// Answers false, with nothing changed and nobody woken, when the generation is stale or the
// present phase may not be replaced.
bool AccountConnection::replace_state_if_current(std::uint64_t generation, core::ConnectionPhase phase) {
  {
    std::lock_guard lock(phase_mutex_);
    if (generation != generation_ || !is_changeable(phase_)) return false;
    phase_ = std::move(phase);
  }
  load_changes_.modify([](std::uint64_t& n) { ++n; });
  return true;
}

// Leaves the account table as it is; only the phase, the generation and the plants change.
void AccountConnection::stop() {
  {
    std::lock_guard lock(phase_mutex_);
    ++generation_;
    phase_.state = P::Stopped{};
  }
  load_changes_.modify([](std::uint64_t& n) { ++n; });
  take_plants();
}

void AccountConnection::finish_load(bool whole) {
  change([whole](AccountTable& accounts, Events&) {
    for (auto& a : accounts) {
      a.loaded = true;
      // Once whole, an account stays whole: a later load that ends incomplete does not take it
      // back.
      a.whole = a.whole || whole;
    }
  });
  loaded_once_.store(true);
  // Comes after the flags are set, so a waiter woken by it finds them in place.
  load_changes_.modify([](std::uint64_t& n) { ++n; });
}

bool AccountConnection::loaded_once() const { return loaded_once_.load(); }

// Waits until the account is whole. No error also comes back for an account that is not in the
// table, so the caller must still look it up.
boost::asio::awaitable<std::optional<broker::BrokerError>> AccountConnection::wait_loaded(core::AccountId account,
                                                                                         std::string_view what) {
  // Taken before the state is read, so a change in between ends the wait at once.
  auto changes = load_changes();
  while (true) {
    std::optional<async::MonoTime> began;
    {
      std::shared_lock lock(accounts_mutex_);
      const auto it = std::find_if(accounts_.begin(), accounts_.end(),
                                   [&](const RithmicAccount& a) { return a.entry.account_id == account; });
      if (it == accounts_.end() || it->whole) co_return std::nullopt;
      began = load_began_;
    }
    const auto now_phase = phase();
    // These are the phases from which a load can still finish; in the others waiting would be
    // pointless, so the phase's text is answered at once.
    const bool can_end = std::holds_alternative<P::Connecting>(now_phase.state) ||
                         std::holds_alternative<P::Live>(now_phase.state) ||
                         std::holds_alternative<P::Reconnecting>(now_phase.state) ||
                         std::holds_alternative<P::Waiting>(now_phase.state);
    if (!can_end) co_return broker::BrokerError::unavailable(account_state_text(now_phase));
    // Counted from the start of the load, not from this call: with a 30 s timeout, a caller
    // arriving 20 s into the load waits at most 10 s.
    const auto deadline = began.value_or(options_.clock->now()) + options_.request_timeout;
    if (options_.clock->now() >= deadline)
      co_return broker::BrokerError::unavailable(
          fmt::format("Rithmic is still loading this account's {}; ask again in a moment", what));
    auto signal = changes.async_wait_changed(boost::asio::deferred);
    // A change is marked as seen, or the next wait would end at once. Either way the loop reads
    // the state again, and a passed deadline is answered there.
    if (co_await async::before_deadline(*options_.clock, deadline, std::move(signal))) (void)changes.get_and_update();
  }
}

// Rebuilds the table in the order of the entries. An account listed again keeps its orders, fill
// marks and loaded flags and gets only a new entry and record; one no longer listed is dropped.
void AccountConnection::replace_accounts(const std::vector<AccountEntry>& entries) {
  std::unique_lock lock(accounts_mutex_);
  load_began_ = options_.clock->now();
  auto old = std::move(accounts_);
  accounts_.clear();
  for (const auto& entry : entries) {
    auto account = trading_account_record(entry, options_.connection_id, options_.system_name);
    auto it = std::find_if(old.begin(), old.end(),
                           [&entry](const RithmicAccount& a) { return a.entry.account_id == entry.account_id; });
    if (it != old.end()) {
      // Moved out before the erase, which invalidates the iterator.
      auto kept = std::move(*it);
      old.erase(it);
      kept.entry = entry;
      kept.account = std::move(account);
      accounts_.push_back(std::move(kept));
      continue;
    }
    RithmicAccount fresh;
    fresh.guards = options_.guards;
    fresh.drops = drops_;
    fresh.entry = entry;
    fresh.account = std::move(account);
    accounts_.push_back(std::move(fresh));
  }
}

// An unknown id is called missing only when the table has accounts; an empty table may simply not
// be loaded yet, so the connection's state is given instead.
broker::BrokerError AccountConnection::account_missing(const core::AccountId& account) const {
  {
    std::shared_lock lock(accounts_mutex_);
    if (!accounts_.empty()) return broker::BrokerError::no_account(account);
  }
  return broker::BrokerError::unavailable(state_text());
}

std::optional<FillMarks> AccountConnection::fill_marks(const core::AccountId& account) const {
  std::shared_lock lock(accounts_mutex_);
  for (const auto& a : accounts_)
    if (a.entry.account_id == account) return FillMarks{a.fills_complete_since, a.fills_gap_date, a.today_fills_complete};
  return std::nullopt;
}

// The gap is dated by the exchange's trade date, not the UTC day. The date is written only when
// the flag falls from true: a gap marked 20240304 keeps that date if this runs again on 20240305
// with the flag still false.
void AccountConnection::mark_fill_gap(core::Timestamp now) {
  const auto today = date_number(core::trade_date(core::SessionCalendar::cme_globex, now));
  std::unique_lock lock(accounts_mutex_);
  for (auto& a : accounts_) {
    if (a.today_fills_complete) a.fills_gap_date = today;
    a.today_fills_complete = false;
  }
}

void AccountConnection::store_order(core::Order order) {
  change([&order](AccountTable& accounts, Events& events) {
    for (auto& a : accounts)
      if (a.entry.account_id == order.request.account_id) a.orders[order.id.text()] = order;
    // Moved only after the loop has copied it. The event is added even when no account matches the
    // order.
    events.emplace_back(std::move(order));
  });
}

std::vector<RithmicAccount> AccountConnection::accounts_copy() const {
  std::shared_lock lock(accounts_mutex_);
  return accounts_;
}

std::size_t AccountConnection::account_count() const {
  std::shared_lock lock(accounts_mutex_);
  return accounts_.size();
}

PlantOutcome AccountConnection::apply_order_plant_message(const PlantUpdate& update) {
  // A message that already yields an outcome here is returned before the table or the last message
  // time is touched.
  if (auto outcome = plant_outcome_of(update); !outcome.is_none()) return outcome;
  const auto now = options_.clock->utc_now();
  last_message_at_.store(now.ns);
  return change([&](AccountTable& accounts, Events& events) {
    return rithmic::apply_order_plant_message(accounts, options_.connection_id, update, now, events);
  });
}

PlantOutcome AccountConnection::apply_pnl_plant_message(const PlantUpdate& update) {
  if (auto outcome = plant_outcome_of(update); !outcome.is_none()) return outcome;
  const auto now = options_.clock->utc_now();
  last_message_at_.store(now.ns);
  return change([&](AccountTable& accounts, Events& events) {
    return rithmic::apply_pnl_plant_message(accounts, options_.connection_id, update, now, events);
  });
}

void AccountConnection::apply_rms_info(const Answers& answers) {
  // Works on the table directly under its lock, without an event list as change provides.
  std::unique_lock lock(accounts_mutex_);
  rithmic::apply_rms_info(accounts_, answers);
}

// The caller's shared copy keeps the plants alive after the slot is emptied, though they may be
// closed by then.
std::shared_ptr<AccountPlants> AccountConnection::plants() const {
  std::shared_lock lock(plants_mutex_);
  return plants_;
}

void AccountConnection::set_plants(std::shared_ptr<AccountPlants> plants) {
  std::unique_lock lock(plants_mutex_);
  plants_ = std::move(plants);
}

bool AccountConnection::set_plants_if_current(std::uint64_t generation, std::shared_ptr<AccountPlants> plants) {
  // The generation is read and the slot filled under the phase lock, so a stop either
  // comes first (and this refuses) or after (and takes these plants to close them).
  std::lock_guard phase(phase_mutex_);
  if (generation != generation_) return false;
  // The order is phase lock, then plants lock; taking the phase lock while holding this one could
  // deadlock.
  std::unique_lock lock(plants_mutex_);
  plants_ = std::move(plants);
  return true;
}

void AccountConnection::retire_plants(const std::shared_ptr<AccountPlants>& plants) {
  {
    std::unique_lock lock(plants_mutex_);
    // A newer pair already in the slot stays there; the pair passed in is closed either way.
    if (plants_ == plants) plants_.reset();
  }
  if (plants) plants->close();
}

void AccountConnection::take_plants() {
  std::shared_ptr<AccountPlants> taken;
  {
    std::unique_lock lock(plants_mutex_);
    // Emptied under the lock, so of two concurrent calls only one gets the plants to close.
    taken = std::move(plants_);
    plants_.reset();
  }
  if (taken) taken->close();
}

std::optional<core::Timestamp> AccountConnection::last_message_at() const {
  const auto at = last_message_at_.load();
  if (at <= 0) return std::nullopt;
  return core::Timestamp(at);
}

// The plant is held by value across the await, but the request is a reference that the caller must
// keep alive until the answer.
boost::asio::awaitable<broker::BrokerResult<Answers>> AccountConnection::guarded_request(
    std::shared_ptr<Plant> plant, const google::protobuf::Message& request) {
  const int tid = template_id(request);
  // Asked before the plant is looked at, so a barred template gets its refusal even while
  // disconnected.
  if (auto refusal = options_.rules->admit(RequestKind::account_plant, tid))
    co_return std::unexpected(refusal_error(*refusal));
  if (!plant) co_return std::unexpected(broker::BrokerError::unavailable(state_text()));
  auto answers = co_await plant->request(request);
  if (!answers) {
    if (answers.error().kind == ClientError::Kind::timed_out)
      co_return std::unexpected(broker::BrokerError::unavailable(
          fmt::format("Rithmic did not answer template {} within {}s", tid,
                      std::chrono::duration_cast<std::chrono::seconds>(options_.request_timeout).count())));
    // The client's error text passes through redact before it reaches the caller, in case it
    // repeats login details.
    co_return std::unexpected(broker::BrokerError::unavailable(redact(answers.error().text())));
  }
  co_return std::move(*answers);
}

}  // namespace corvane::rithmic
