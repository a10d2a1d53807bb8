/*
 * Chooses the market-data connection that serves an instrument and passes calls on to it. The
 * replay provider comes first, then a remembered resolution, then a sole connection; otherwise
 * `resolve` asks the connections in search order and remembers the result. The data source and the
 * exchange overrides decide which connection is preferred, and changing them prunes the remembered
 * resolutions. Connections, data source, overrides and resolutions share `mutex_`; the replay
 * provider and the history reader have locks of their own, and no lock is held across a
 * `co_await`. Subscriptions cannot search, so with several connections the instrument must be
 * resolved beforehand.
 */
#include "market/market_router.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

#include "core/text.hpp"
#include "market/replay/replay_day.hpp"

namespace corvane::market {

namespace {

constexpr std::string_view kNoConnection = "no market-data connection is configured";

// Absent, empty and blank exchanges all become nullopt, so a resolution entry either has a usable
// exchange or has none, and a later answer can still fill it.
std::optional<std::string> normalized_exchange(std::optional<std::string_view> exchange) {
  if (!exchange) return std::nullopt;
  auto text = routing_exchange(*exchange);
  if (text.empty()) return std::nullopt;
  return text;
}

ProviderIdentity identity_of(const MarketDataProvider& p) { return {std::string(p.id()), std::string(p.name())}; }

// Severity of a health status for the combined health, least severe first.
int severity(core::HealthStatus s) {
  // `disabled` ranks highest, above `down`. A value outside the enumerators counts like `unknown`.
  switch (s) {
    case core::HealthStatus::ok: return 0;
    case core::HealthStatus::unknown: return 1;
    case core::HealthStatus::degraded: return 2;
    case core::HealthStatus::disconnected: return 3;
    case core::HealthStatus::down: return 4;
    case core::HealthStatus::disabled: return 5;
  }
  return 1;
}

// A session counts as a full day here, whatever its real hours, so that session bars sort after
// the intraday ones.
std::uint64_t unit_seconds(core::TimeUnit unit) {
  switch (unit) {
    case core::TimeUnit::seconds: return 1;
    case core::TimeUnit::minutes: return 60;
    case core::TimeUnit::hours: return 3'600;
    case core::TimeUnit::sessions: return 86'400;
  }
  return 1;
}

void merge_timeframes(std::vector<core::Timeframe>& into, const std::vector<core::Timeframe>& from) {
  for (const auto& tf : from)
    if (std::find(into.begin(), into.end(), tf) == into.end()) into.push_back(tf);
}

// Orders by length in seconds, then by unit: 60 minutes and 1 hour are both 3,600 seconds, so the
// unit decides between them and the order does not depend on which connection came first.
void sort_timeframes(std::vector<core::Timeframe>& tfs) {
  std::stable_sort(tfs.begin(), tfs.end(), [](const core::Timeframe& a, const core::Timeframe& b) {
    // Widened to 64 bits before multiplying: in 32 bits, 49,711 sessions of 86,400 seconds would
    // already wrap.
    const auto la = std::uint64_t{a.count} * unit_seconds(a.unit);
    const auto lb = std::uint64_t{b.count} * unit_seconds(b.unit);
    if (la != lb) return la < lb;
    return a.unit < b.unit;
  });
}

// Keeps the largest value present. Absent never replaces a number, so absent, 10 and 5 give 10,
// and the result is absent only when no value was given.
void max_present(std::optional<std::uint32_t>& into, const std::optional<std::uint32_t>& from) {
  if (from && (!into || *from > *into)) into = from;
}

// A footprint can be built from trades whose aggressor is known, so both together switch the flag
// on. A flag the connection set itself is never cleared.
core::MarketCapabilities with_footprint(core::MarketCapabilities caps) {
  if (caps.trades && caps.aggressor_source) caps.footprint = true;
  return caps;
}

// A feed whose every item passes through `stamp` on its way out.
template <class T>
class StampedFeed final : public Feed<T> {
 public:
  // Takes over the inner feed, which must not be null: the methods below use it without a check.
  StampedFeed(FeedPtr<T> inner, std::function<void(T&)> stamp) : inner_(std::move(inner)), stamp_(std::move(stamp)) {}
  boost::asio::awaitable<std::optional<T>> next() override {
    // The coroutine works through `this`, so the feed has to outlive a pending `next()`.
    auto item = co_await inner_->next();
    // An empty item is passed on unstamped.
    if (item) stamp_(*item);
    co_return item;
  }
  std::uint64_t take_dropped() override { return inner_->take_dropped(); }
  std::optional<std::int64_t> starts_at() const override { return inner_->starts_at(); }

 private:
  FeedPtr<T> inner_;
  std::function<void(T&)> stamp_;
};

}  // namespace

// The one form in which exchanges are compared and used as override keys: " cme " becomes "CME".
std::string routing_exchange(std::string_view exchange) { return core::ascii_upper(core::trim_unicode_whitespace(exchange)); }

// Two blank exchanges count as the same.
bool same_exchange(const core::Instrument& a, const core::Instrument& b) {
  return routing_exchange(a.exchange) == routing_exchange(b.exchange);
}

std::vector<std::string> failed_search_connections(std::span<const SearchOutcome> outcomes) {
  std::vector<std::string> failed;
  // No list at all marks a failed search. An empty list is a successful search that found nothing.
  for (const auto& outcome : outcomes)
    if (!outcome.instruments) failed.emplace_back(outcome.connection->id());
  return failed;
}

MarketRouter::MarketRouter() = default;

// ---- under the routing lock ----

std::vector<std::string> MarketRouter::connection_ids() const {
  // Like the other helpers of this section it takes no lock: the caller already holds `mutex_`,
  // and locking it again on the same thread could deadlock.
  std::vector<std::string> ids;
  ids.reserve(connections_.size());
  for (const auto& c : connections_) ids.emplace_back(c->id());
  return ids;
}

ProviderPtr MarketRouter::find_locked(std::string_view id) const {
  for (const auto& c : connections_)
    if (c->id() == id) return c;
  return nullptr;
}

// A data source that names no present connection is not an error: the connection added first
// stands in. Null is returned only when there are no connections.
ProviderPtr MarketRouter::default_locked() const {
  if (data_source_)
    if (auto named = find_locked(*data_source_)) return named;
  return connections_.empty() ? nullptr : connections_.front();
}

// The default connection first, the others in the order they were added: with A, B, C and data
// source B, the order is B, A, C.
std::vector<ProviderPtr> MarketRouter::search_order_locked() const {
  std::vector<ProviderPtr> order;
  order.reserve(connections_.size());
  auto first = default_locked();
  if (first) order.push_back(first);
  for (const auto& c : connections_)
    if (c != first) order.push_back(c);
  return order;
}

// The exchange must already be in routing form, as the override keys are. An override that names a
// missing connection falls back to the default one.
ProviderPtr MarketRouter::effective_locked(const std::string& exchange) const {
  if (auto it = overrides_.find(exchange); it != overrides_.end())
    if (auto named = find_locked(it->second)) return named;
  return default_locked();
}

// Take it under the unique lock before the routing changes: `prune_locked` compares it with the
// state after the change.
RoutingSnapshot MarketRouter::snapshot_locked() const {
  const auto ids = connection_ids();
  return RoutingSnapshot::take(inputs(ids));
}

// Call it after the change and under the same lock as the snapshot. The setters below bump the
// counters only when it returns true.
bool MarketRouter::prune_locked(const RoutingSnapshot& before) {
  const auto ids = connection_ids();
  return prune_resolutions(inputs(ids), before, resolutions_);
}

// Raises both counters, for changes that can move an instrument to another connection.
// `notify_changed` raises `changed_` alone, so whoever follows `generation_` sees nothing of it.
void MarketRouter::bump() {
  generation_.modify([](std::uint64_t& v) { ++v; });
  changed_.modify([](std::uint64_t& v) { ++v; });
}

void MarketRouter::notify_changed() {
  changed_.modify([](std::uint64_t& v) { ++v; });
}

// ---- configuration ----

void MarketRouter::set_replay_provider(ProviderPtr replay, std::function<bool(std::string_view)> holds) {
  // Both are replaced under one lock, so `provider_for` never pairs a new provider with the old
  // predicate.
  std::unique_lock lock(replay_mutex_);
  replay_ = std::move(replay);
  replay_holds_ = std::move(holds);
}

void MarketRouter::set_history_reader(std::shared_ptr<HistoryReader> reader) {
  std::unique_lock lock(history_mutex_);
  history_ = std::move(reader);
}

std::shared_ptr<HistoryReader> MarketRouter::history_reader() const {
  std::shared_lock lock(history_mutex_);
  // Returns a shared copy, so a bar read under way keeps its reader when another one is set.
  return history_;
}

// The id is not checked against the connections. It may name one that is added later, and until
// then the default rule picks the first.
void MarketRouter::set_data_source(std::optional<std::string> id) {
  bool changed = false;
  {
    std::unique_lock lock(mutex_);
    const auto before = snapshot_locked();
    data_source_ = std::move(id);
    changed = prune_locked(before);
  }
  // Raised after the lock is released, so whoever reacts can call back into the router.
  if (changed) bump();
}

void MarketRouter::set_exchange_overrides(std::map<std::string, std::string> overrides) {
  std::map<std::string, std::string> normalized;
  for (auto& [exchange, id] : overrides) {
    auto key = routing_exchange(exchange);
    // Blank exchanges are dropped. When two keys reduce to the same form, the later one in map
    // order wins: of "CME" and "cme", the value of "cme" stays.
    if (!key.empty()) normalized[std::move(key)] = std::move(id);
  }
  bool changed = false;
  {
    std::unique_lock lock(mutex_);
    const auto before = snapshot_locked();
    overrides_ = std::move(normalized);
    changed = prune_locked(before);
  }
  if (changed) bump();
}

// Returns nullopt on success and the id when a connection with that id is already present, in
// which case nothing changes.
std::optional<std::string> MarketRouter::add_provider(ProviderPtr connection) {
  {
    std::unique_lock lock(mutex_);
    if (find_locked(connection->id())) return std::string(connection->id());
    const auto before = snapshot_locked();
    connections_.push_back(connection);
    // The result is not needed: a new connection bumps the counters below in any case.
    prune_locked(before);
  }
  // Hands over the same counter that `read_bars` enters. The connection is already visible to
  // other threads at this point.
  connection->share_foreground_reads(foreground_);
  bump();
  return std::nullopt;
}

ProviderPtr MarketRouter::remove_provider(std::string_view id) {
  ProviderPtr removed;
  {
    std::unique_lock lock(mutex_);
    auto it = std::find_if(connections_.begin(), connections_.end(), [&](const auto& c) { return c->id() == id; });
    if (it == connections_.end()) return nullptr;
    // Taken while the connection is still listed, so that pruning can tell what its removal
    // changed.
    const auto before = snapshot_locked();
    // Entries that point at the connection go first; its instruments have to be resolved anew.
    std::erase_if(resolutions_, [&](const auto& entry) { return entry.second.connection == id; });
    // Kept before the erase and returned to the caller, so the provider is not destroyed while the
    // lock is held.
    removed = *it;
    connections_.erase(it);
    prune_locked(before);
  }
  bump();
  return removed;
}

// ---- lookups ----

std::vector<ProviderPtr> MarketRouter::connections() const {
  std::shared_lock lock(mutex_);
  // A copy, so callers can loop over it and call the providers without the lock, even while a
  // connection is removed.
  return connections_;
}

ProviderPtr MarketRouter::provider_by_id(std::string_view id) const {
  std::shared_lock lock(mutex_);
  return find_locked(id);
}

// Answers without asking a connection, so it also serves the calls that cannot wait. With two
// connections and no remembered entry, the result is `unknown_instrument`, which `resolve` takes
// as the cue to search.
MarketResult<ProviderPtr> MarketRouter::provider_for(std::string_view instrument) const {
  {
    std::shared_lock lock(replay_mutex_);
    // Replay goes before any remembered connection. The predicate runs under `replay_mutex_`, so
    // it must not call `set_replay_provider`.
    if (replay_ && replay_holds_ && replay_holds_(instrument)) return replay_;
  }
  std::shared_lock lock(mutex_);
  // An entry whose connection is no longer present is passed over and the rules below apply.
  if (auto it = resolutions_.find(std::string(instrument)); it != resolutions_.end())
    if (auto remembered = find_locked(it->second.connection)) return remembered;
  if (connections_.empty()) return std::unexpected(MarketError::unavailable(std::string(kNoConnection)));
  if (connections_.size() > 1)
    return std::unexpected(
        MarketError::unknown_instrument(fmt::format("{} (not resolved on any connection yet)", instrument)));
  // A sole connection serves every instrument, without a check that it knows it.
  return connections_.front();
}

// Finds the connection that should serve the instrument's exchange instead of `current`. Null
// means stay with `current`.
ProviderPtr MarketRouter::provider_for_exchange(const core::Instrument& instrument, std::string_view current,
                                                std::span<const ProviderPtr> asked) const {
  std::shared_lock lock(mutex_);
  // Without overrides the connection that found the instrument keeps it, even when it is not the
  // data source.
  if (overrides_.empty()) return nullptr;
  auto pick = effective_locked(routing_exchange(instrument.exchange));
  if (!pick || pick->id() == current) return nullptr;
  // `asked` holds the connections tried before `current`. They have already failed to deliver the
  // instrument, so asking again gains nothing.
  for (const auto& a : asked)
    if (a && a->id() == pick->id()) return nullptr;
  return pick;
}

std::optional<std::string> MarketRouter::remembered_connection(std::string_view instrument) const {
  std::shared_lock lock(mutex_);
  if (auto it = resolutions_.find(std::string(instrument)); it != resolutions_.end()) return it->second.connection;
  return std::nullopt;
}

std::optional<ResolutionEntry> MarketRouter::resolution(std::string_view instrument) const {
  std::shared_lock lock(mutex_);
  if (auto it = resolutions_.find(std::string(instrument)); it != resolutions_.end()) return it->second;
  return std::nullopt;
}

std::optional<ProviderIdentity> MarketRouter::data_source_info() const {
  std::shared_lock lock(mutex_);
  if (auto d = default_locked()) return identity_of(*d);
  return std::nullopt;
}

std::optional<ProviderIdentity> MarketRouter::source_info_for_exchange(std::string_view exchange) const {
  std::shared_lock lock(mutex_);
  if (auto e = effective_locked(routing_exchange(exchange))) return identity_of(*e);
  return std::nullopt;
}

std::map<std::string, std::string> MarketRouter::exchange_overrides() const {
  std::shared_lock lock(mutex_);
  return overrides_;
}

std::vector<ProviderPtr> MarketRouter::search_order() const {
  std::shared_lock lock(mutex_);
  return search_order_locked();
}

std::vector<std::string> MarketRouter::connections_down() const {
  std::vector<std::string> down;
  for (const auto& c : connections())
    if (!c->is_logged_in()) down.emplace_back(c->id());
  return down;
}

// Groups appear in the order of their first instrument: with x serving A and C and y serving B,
// the list A, B, C gives x with A and C, then y with B. One instrument that cannot be placed fails
// the whole call.
MarketResult<std::vector<std::pair<ProviderPtr, std::vector<std::string>>>> MarketRouter::group_by_provider(
    std::span<const std::string> instruments) const {
  std::vector<std::pair<ProviderPtr, std::vector<std::string>>> groups;
  for (const auto& instrument : instruments) {
    auto serving = provider_for(instrument);
    if (!serving) return std::unexpected(std::move(serving.error()));
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first->id() == (*serving)->id(); });
    // `serving` is moved from here only, after the search for its group has read the id.
    if (group == groups.end()) groups.emplace_back(std::move(*serving), std::vector<std::string>{instrument});
    else group->second.push_back(instrument);
  }
  return groups;
}

bool MarketRouter::is_logged_in(std::string_view instrument) const {
  auto connection = provider_for(instrument);
  // An instrument that `provider_for` cannot place counts as not logged in.
  return connection && (*connection)->is_logged_in();
}

// ---- resolution ----

void MarketRouter::remember_resolution(std::string instrument, std::string connection,
                                       std::optional<std::string> exchange) {
  // The first connection remembered for an instrument keeps it, unless the new one is the
  // preferred connection of the exchange. With CME routed to a and an entry on b, an answer from a
  // replaces the entry and one from c leaves it alone.
  auto given = normalized_exchange(exchange ? std::optional<std::string_view>(*exchange) : std::nullopt);
  bool replaced = false;
  {
    std::unique_lock lock(mutex_);
    auto it = resolutions_.find(instrument);
    // A caller that knows no exchange borrows the one already stored, so the preference can still
    // be judged.
    if (!given && it != resolutions_.end() && it->second.exchange) given = it->second.exchange;
    bool pick = false;
    if (given)
      if (auto effective = effective_locked(*given)) pick = effective->id() == connection;
    if (it == resolutions_.end()) {
      resolutions_.emplace(std::move(instrument), ResolutionEntry{std::move(connection), std::move(given)});
    } else if (it->second.connection == connection) {
      // Same connection: the entry only gains a missing exchange, and a known one is not
      // overwritten.
      if (!it->second.exchange) it->second.exchange = std::move(given);
    } else if (pick) {
      it->second = ResolutionEntry{std::move(connection), std::move(given)};
      replaced = true;
    }
  }
  // New entries and filled-in exchanges move no instrument away from a connection, so only a
  // replacement raises the counters.
  if (replaced) bump();
}

void MarketRouter::learn_exchange(const std::string& instrument, std::string_view connection,
                                  std::string_view exchange) {
  auto normalized = normalized_exchange(exchange);
  if (!normalized) return;
  // Checked twice: first under the shared lock, which is enough when there is nothing to learn,
  // then under the unique lock, because the entry may have changed or gone between the two.
  const auto wants = [&] {
    auto it = resolutions_.find(instrument);
    return it != resolutions_.end() && it->second.connection == connection && !it->second.exchange;
  };
  {
    std::shared_lock lock(mutex_);
    if (!wants()) return;
  }
  std::unique_lock lock(mutex_);
  if (wants()) resolutions_[instrument].exchange = std::move(normalized);
}

boost::asio::awaitable<MarketResult<ProviderPtr>> MarketRouter::resolve(std::string instrument) {
  auto known = provider_for(instrument);
  // The search starts only when `provider_for` has no answer, so a sole connection or a remembered
  // entry costs no request. The error it gave is dropped in favour of the search's own.
  if (known) co_return std::move(*known);
  co_return co_await resolve_search(std::move(instrument));
}

boost::asio::awaitable<MarketResult<ProviderPtr>> MarketRouter::resolve_search(std::string instrument) {
  // A copy of the order: connections may come and go while the loop awaits answers.
  const auto order = search_order();
  auto id = core::InstrumentId::parse(instrument);
  if (!id) co_return std::unexpected(MarketError::unknown_instrument(std::move(instrument)));
  ProviderPtr fallback;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& asked = order[i];
    auto found = co_await asked->instrument(*id);
    if (!found) {
      // The first connection that could not answer is kept as a candidate. With a unavailable and
      // b not knowing the instrument, c still gets asked; if c does not know it either, a is
      // chosen rather than calling the instrument unknown.
      if (found.error().kind == MarketError::Kind::unavailable && !fallback) fallback = asked;
      continue;
    }
    ProviderPtr chosen = asked;
    core::Instrument chosen_instrument = std::move(*found);
    // The span covers the connections before index i, the ones that did not deliver.
    if (auto preferred = provider_for_exchange(chosen_instrument, asked->id(), std::span(order.data(), i))) {
      auto theirs = co_await preferred->instrument(*id);
      // The preferred connection takes over only if it knows the id on the same exchange;
      // otherwise the one that found it stays.
      if (theirs && same_exchange(*theirs, chosen_instrument)) {
        chosen = preferred;
        chosen_instrument = std::move(*theirs);
      }
    }
    remember_resolution(chosen_instrument.id.str(), std::string(chosen->id()), chosen_instrument.exchange);
    co_return chosen;
  }
  if (fallback) {
    // No exchange is known yet. `learn_exchange` can fill it in once the connection answers
    // `instrument`.
    remember_resolution(instrument, std::string(fallback->id()), std::nullopt);
    co_return fallback;
  }
  co_return std::unexpected(MarketError::unknown_instrument(std::move(instrument)));
}

boost::asio::awaitable<MarketResult<std::pair<std::string, core::MarketCapabilities>>>
MarketRouter::capabilities_for(std::string instrument) {
  auto serving = co_await resolve(std::move(instrument));
  if (!serving) co_return std::unexpected(std::move(serving.error()));
  co_return std::pair{std::string((*serving)->id()), with_footprint((*serving)->capabilities())};
}

// ---- bar reads ----

boost::asio::awaitable<MarketResult<BarHistory>> MarketRouter::read_bars(BarHistoryRequest request,
                                                                         ProviderPtr connection, HistoryMode mode) {
  // Lives until the coroutine ends, so the read stays counted across its awaits. Reads from the
  // cache alone are not counted.
  ForegroundReads::Guard counted;
  if (mode != HistoryMode::CachedOnly) counted = foreground_->enter();
  // Replayed data bypasses the history reader in every mode, cached-only included.
  if (connection->replays_saved_data()) co_return co_await connection->history_bars(std::move(request));
  auto reader = history_reader();
  if (reader) co_return co_await reader->read(std::move(connection), std::move(request), mode);
  // Cached-only with no reader gives an empty history, not an error, and the connection is not
  // asked.
  if (mode == HistoryMode::CachedOnly) co_return BarHistory{};
  co_return co_await connection->history_bars(std::move(request));
}

// ---- hub helpers ----

boost::asio::awaitable<MarketResult<core::ContractSpec>> MarketRouter::contract_spec(std::string instrument) {
  // Unlike `contract_details`, this does not search: with several connections an unresolved
  // instrument is an error.
  auto connection = provider_for(instrument);
  if (!connection) co_return std::unexpected(std::move(connection.error()));
  co_return co_await (*connection)->contract_details(std::move(instrument));
}

boost::asio::awaitable<MarketResult<std::vector<core::Print>>> MarketRouter::prints(
    std::string instrument, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
    std::optional<std::uint64_t> limit) {
  auto connection = provider_for(instrument);
  if (!connection) co_return std::unexpected(std::move(connection.error()));
  // The prints come back as the connection gave them; `history_prints` below also searches and
  // stamps the source.
  co_return co_await (*connection)->history_prints(std::move(instrument), from, to, limit);
}

// ---- the router as a provider ----

core::MarketCapabilities MarketRouter::capabilities() const {
  // A union over the connections: a flag that is true means at least one of them can do it. Use
  // `capabilities_for` to learn what holds for one instrument.
  core::MarketCapabilities all;
  for (const auto& c : connections()) {
    const auto caps = with_footprint(c->capabilities());
    merge_timeframes(all.history_timeframes, caps.history_timeframes);
    merge_timeframes(all.live_timeframes, caps.live_timeframes);
    for (const auto ac : caps.asset_classes)
      if (std::find(all.asset_classes.begin(), all.asset_classes.end(), ac) == all.asset_classes.end())
        all.asset_classes.push_back(ac);
    all.quotes = all.quotes || caps.quotes;
    all.trades = all.trades || caps.trades;
    all.footprint = all.footprint || caps.footprint;
    all.realtime = all.realtime || caps.realtime;
    max_present(all.depth_levels, caps.depth_levels);
    max_present(all.max_intraday_history_days, caps.max_intraday_history_days);
    max_present(all.max_daily_history_days, caps.max_daily_history_days);
    // The first connection in the list that states an aggressor source decides.
    if (!all.aggressor_source) all.aggressor_source = caps.aggressor_source;
  }
  // Merging appends in connection order, so the sort has to come last.
  sort_timeframes(all.history_timeframes);
  sort_timeframes(all.live_timeframes);
  return all;
}

core::ProviderHealth MarketRouter::health() const {
  const auto list = connections();
  core::ProviderHealth h;
  h.provider_id = std::string(kId);
  h.kind = core::ProviderKind::market_data;
  h.display_name = std::string(kName);
  // Stays like this only when there are no connections.
  h.status = core::HealthStatus::disconnected;
  h.message = fmt::format("{} connection(s)", list.size());
  bool first = true;
  for (const auto& c : list) {
    const auto one = c->health();
    // The first status replaces the placeholder whatever its rank; without that, `ok` could never
    // displace `disconnected`. After that the more severe wins: `ok` and `degraded` give
    // `degraded`.
    if (first || severity(one.status) > severity(h.status)) h.status = one.status;
    if (one.last_message_at && (!h.last_message_at || *h.last_message_at < *one.last_message_at))
      h.last_message_at = one.last_message_at;
    if (first || h.checked_at < one.checked_at) h.checked_at = one.checked_at;
    first = false;
  }
  return h;
}

// Goes by the combined health, so a single disconnected connection makes this false even if the
// others work. With no connections it is false too.
bool MarketRouter::is_logged_in() const {
  const auto status = health().status;
  return status == core::HealthStatus::ok || status == core::HealthStatus::degraded;
}

// Searches the default connection and those named by overrides first, then the rest while there is
// room. Results from the connection that should serve an exchange are listed before the same
// contracts found elsewhere.
boost::asio::awaitable<MarketResult<std::vector<core::Instrument>>> MarketRouter::search(
    std::string query, std::optional<core::AssetClass> asset_class, std::uint32_t limit) {
  std::vector<ProviderPtr> feeding;
  std::vector<ProviderPtr> order;
  std::vector<std::string> ids;
  std::optional<std::string> data_source;
  std::map<std::string, std::string> overrides;
  {
    // Everything the search needs is copied under one lock, so a routing change during the awaits
    // cannot mix old and new rules in one answer.
    std::shared_lock lock(mutex_);
    ids = connection_ids();
    data_source = data_source_;
    overrides = overrides_;
    if (auto d = default_locked()) feeding.push_back(d);
    for (const auto& c : connections_) {
      if (std::find(feeding.begin(), feeding.end(), c) != feeding.end()) continue;
      const bool named = std::any_of(overrides_.begin(), overrides_.end(),
                                     [&](const auto& o) { return o.second == c->id(); });
      if (named) feeding.push_back(c);
    }
    order = search_order_locked();
  }
  // The routing as it stood when the search began.
  const RoutingInputs routing{ids, data_source, overrides};

  std::optional<MarketError> last_error;
  std::vector<SearchOutcome> outcomes;
  for (const auto& c : feeding) {
    auto answer = co_await c->search(query, asset_class, limit);
    if (answer) {
      outcomes.push_back({c, std::move(*answer)});
    } else {
      last_error = std::move(answer.error());
      outcomes.push_back({c, std::nullopt});
    }
  }
  const auto failed = failed_search_connections(outcomes);

  const auto is_primary = [&](const MarketDataProvider& found_by, const core::Instrument& instrument) {
    const auto effective = routing.route_for_exchange(routing_exchange(instrument.exchange));
    // Also true when the exchange's own connection failed in this search, so that another one's
    // results can stand in for it.
    if (!effective || *effective == found_by.id()) return true;
    return std::find(failed.begin(), failed.end(), *effective) != failed.end();
  };
  std::vector<core::Instrument> out;
  const auto add = [&](const MarketDataProvider& found_by, const core::Instrument& instrument, bool twin) {
    // The first entry with an id wins, so the order of the passes below decides who serves it.
    for (const auto& o : out)
      if (o.id == instrument.id) return;
    // A twin comes from a connection that is not the exchange's own. It is listed only beside an
    // entry already there for the same contract, and dropped when its contract cannot be told.
    if (twin) {
      const auto contract = contract_as_of_today(instrument);
      if (!contract) return;
      const bool paired = std::any_of(out.begin(), out.end(), [&](const core::Instrument& o) {
        const auto theirs = contract_as_of_today(o);
        return theirs && *theirs == *contract;
      });
      if (!paired) return;
    }
    remember_resolution(instrument.id.str(), std::string(found_by.id()), instrument.exchange);
    out.push_back(instrument);
  };

  // All primary results go in before any twin, because a twin may pair with a result from a
  // connection later in the list.
  for (const auto& outcome : outcomes) {
    if (!outcome.instruments) continue;
    for (const auto& i : *outcome.instruments)
      if (is_primary(*outcome.connection, i)) add(*outcome.connection, i, false);
  }
  for (const auto& outcome : outcomes) {
    if (!outcome.instruments) continue;
    for (const auto& i : *outcome.instruments)
      if (!is_primary(*outcome.connection, i)) add(*outcome.connection, i, true);
  }
  for (const auto& c : order) {
    // The remaining connections are asked one at a time and only until the limit is reached.
    if (out.size() >= limit) break;
    if (std::find(feeding.begin(), feeding.end(), c) != feeding.end()) continue;
    auto answer = co_await c->search(query, asset_class, limit);
    if (!answer) {
      last_error = std::move(answer.error());
      continue;
    }
    for (const auto& i : *answer) add(*c, i, !is_primary(*c, i));
  }
  // Each connection may return up to `limit` rows, so the merged list can be longer. Rows cut here
  // stay remembered as resolutions.
  if (out.size() > limit) out.resize(limit);
  // An error is reported only when nothing was found; partial results hide it.
  if (out.empty() && last_error) co_return std::unexpected(std::move(*last_error));
  co_return out;
}

boost::asio::awaitable<MarketResult<core::InstrumentId>> MarketRouter::resolve_text(std::string text) {
  const auto parsed = core::InstrumentId::parse(text);
  if (parsed) {
    bool replayed = false;
    {
      std::shared_lock lock(replay_mutex_);
      replayed = replay_ && replay_holds_ && replay_holds_(parsed->str());
    }
    // Comes before the check for connections, so a replayed instrument resolves even when none is
    // configured.
    if (replayed) co_return *parsed;
  }
  const auto order = search_order();
  if (order.empty()) co_return std::unexpected(MarketError::unavailable(std::string(kNoConnection)));

  // An id with its venue: the connection that serves it as it stands.
  if (parsed && parsed->venue()) {
    // Already remembered: no connection is asked.
    if (remembered_connection(parsed->str())) co_return *parsed;
    auto found = co_await resolve_search(parsed->str());
    // A failed search is not final: the text is still offered to each connection below.
    if (found) co_return *parsed;
  }

  bool has_overrides = false;
  {
    std::shared_lock lock(mutex_);
    has_overrides = !overrides_.empty();
  }
  std::optional<MarketError> kept;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const auto& c = order[i];
    auto resolved = co_await c->resolve_text(text);
    if (!resolved) {
      // An error other than "unknown" is kept, the latest one winning, so that an outage is not
      // reported as an unknown instrument.
      if (resolved.error().kind != MarketError::Kind::unknown_instrument) kept = std::move(resolved.error());
      continue;
    }
    const std::string connection(c->id());
    // Without overrides no other connection can be preferred, so the first to resolve the text
    // wins and its instrument record is not fetched.
    if (!has_overrides) {
      remember_resolution(resolved->str(), connection, std::nullopt);
      co_return std::move(*resolved);
    }
    auto first = co_await c->instrument(*resolved);
    // Without the record the exchange is unknown and no preference can be worked out, so this
    // connection keeps the instrument.
    if (!first) {
      remember_resolution(resolved->str(), connection, std::nullopt);
      co_return std::move(*resolved);
    }
    if (auto preferred = provider_for_exchange(*first, connection, std::span(order.data(), i))) {
      // Asked with the original text, not the id just found, because the preferred connection may
      // resolve it to an id of its own. That id is the one remembered and returned.
      auto theirs = co_await preferred->resolve_text(text);
      if (theirs) {
        auto their_instrument = co_await preferred->instrument(*theirs);
        if (their_instrument && same_exchange(*their_instrument, *first)) {
          remember_resolution(their_instrument->id.str(), std::string(preferred->id()), their_instrument->exchange);
          co_return their_instrument->id;
        }
      }
    }
    remember_resolution(first->id.str(), connection, first->exchange);
    co_return first->id;
  }
  if (kept) co_return std::unexpected(std::move(*kept));
  co_return std::unexpected(MarketError::unknown_instrument(std::move(text)));
}

boost::asio::awaitable<MarketResult<core::Instrument>> MarketRouter::instrument(core::InstrumentId id) {
  auto serving = co_await resolve(id.str());
  if (!serving) co_return std::unexpected(std::move(serving.error()));
  auto found = co_await (*serving)->instrument(std::move(id));
  // Fills the exchange of an entry remembered without one, as the fallback of `resolve_search`
  // leaves it.
  if (found) learn_exchange(found->id.str(), (*serving)->id(), found->exchange);
  co_return found;
}

// Only the connection preferred for the contract's exchange is asked; there is no search through
// the others.
boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>> MarketRouter::contract_instrument(
    core::ExchangeContract contract) {
  std::optional<std::string> effective;
  {
    std::shared_lock lock(mutex_);
    if (auto e = effective_locked(routing_exchange(contract.exchange))) effective = std::string(e->id());
  }
  if (!effective) co_return std::unexpected(MarketError::unavailable(std::string(kNoConnection)));
  co_return co_await contract_instrument_on(std::move(*effective), std::move(contract));
}

boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>> MarketRouter::contract_instrument_on(
    std::string connection_id, core::ExchangeContract contract) {
  // Looked up again by id, as the connection may have been removed since the caller chose it; that
  // gives `unavailable`.
  auto connection = provider_by_id(connection_id);
  if (!connection)
    co_return std::unexpected(MarketError::unavailable(fmt::format("{} is not connected", connection_id)));
  auto found = co_await connection->contract_instrument(std::move(contract));
  // Success can still hold nullopt, which means there is no such instrument. Only a real one is
  // remembered.
  if (found && *found)
    remember_resolution((*found)->id.str(), std::string(connection->id()), (*found)->exchange);
  co_return found;
}

boost::asio::awaitable<MarketResult<ProviderIdentity>> MarketRouter::connection_for(core::InstrumentId instrument) {
  auto serving = co_await resolve(instrument.str());
  if (!serving) co_return std::unexpected(std::move(serving.error()));
  co_return co_await (*serving)->connection_for(std::move(instrument));
}

boost::asio::awaitable<MarketResult<std::vector<PastTrade>>> MarketRouter::trade_history(
    TradeHistoryRequest request) {
  // The instrument is read here because the request is moved into the next call.
  auto serving = co_await resolve(request.instrument.str());
  if (!serving) co_return std::unexpected(std::move(serving.error()));
  auto trades = co_await (*serving)->trade_history(std::move(request));
  if (trades)
    for (auto& t : *trades) t.source = std::string((*serving)->id());
  co_return trades;
}

boost::asio::awaitable<MarketResult<core::ContractSpec>> MarketRouter::contract_details(std::string instrument) {
  auto serving = co_await resolve(instrument);
  if (!serving) co_return std::unexpected(std::move(serving.error()));
  co_return co_await (*serving)->contract_details(std::move(instrument));
}

boost::asio::awaitable<MarketResult<core::Quote>> MarketRouter::quote(std::string instrument) {
  auto serving = co_await resolve(instrument);
  if (!serving) co_return std::unexpected(std::move(serving.error()));
  auto quote = co_await (*serving)->quote(std::move(instrument));
  if (quote) quote->source = core::DataSource{std::string((*serving)->id())};
  co_return quote;
}

boost::asio::awaitable<MarketResult<BarHistory>> MarketRouter::history_bars(BarHistoryRequest request) {
  auto serving = co_await resolve(request.instrument);
  if (!serving) co_return std::unexpected(std::move(serving.error()));
  // `resolve` has settled the connection, so `read_bars` does not choose one again.
  co_return co_await read_bars(std::move(request), std::move(*serving), HistoryMode::Default);
}

boost::asio::awaitable<MarketResult<std::vector<core::Print>>> MarketRouter::history_prints(
    std::string instrument, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
    std::optional<std::uint64_t> limit) {
  auto serving = co_await resolve(instrument);
  if (!serving) co_return std::unexpected(std::move(serving.error()));
  auto prints = co_await (*serving)->history_prints(std::move(instrument), from, to, limit);
  if (prints)
    for (auto& p : *prints) p.source = std::string((*serving)->id());
  co_return prints;
}

MarketResult<FeedPtr<core::Quote>> MarketRouter::subscribe_quotes(std::string instrument) {
  // Not a coroutine, so it cannot search. With several connections, call `resolve` first or this
  // fails for a new instrument.
  auto serving = provider_for(instrument);
  if (!serving) return std::unexpected(std::move(serving.error()));
  auto feed = (*serving)->subscribe_quotes(std::move(instrument));
  if (!feed) return feed;
  // Copied and captured by value, so the stamp does not depend on the router or the provider
  // staying alive.
  std::string source((*serving)->id());
  return std::make_unique<StampedFeed<core::Quote>>(
      std::move(*feed), [source](core::Quote& q) { q.source = core::DataSource{source}; });
}

MarketResult<FeedPtr<PrintEvent>> MarketRouter::subscribe_prints(std::string instrument) {
  auto serving = provider_for(instrument);
  if (!serving) return std::unexpected(std::move(serving.error()));
  auto feed = (*serving)->subscribe_prints(std::move(instrument));
  if (!feed) return feed;
  std::string source((*serving)->id());
  return std::make_unique<StampedFeed<PrintEvent>>(std::move(*feed), [source](PrintEvent& e) {
    // Print events of other kinds pass through unchanged.
    if (auto* p = std::get_if<core::Print>(&e)) p->source = source;
  });
}

MarketResult<FeedPtr<BarEvent>> MarketRouter::subscribe_bars(std::string instrument, core::Timeframe tf) {
  auto serving = provider_for(instrument);
  if (!serving) return std::unexpected(std::move(serving.error()));
  // Bar and depth feeds are returned as the connection made them, without a source stamp.
  return (*serving)->subscribe_bars(std::move(instrument), tf);
}

MarketResult<FeedPtr<DepthEvent>> MarketRouter::subscribe_depth(std::string instrument, std::uint32_t levels) {
  auto serving = provider_for(instrument);
  if (!serving) return std::unexpected(std::move(serving.error()));
  return (*serving)->subscribe_depth(std::move(instrument), levels);
}

}  // namespace corvane::market
