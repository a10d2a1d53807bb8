#include "journal/service/journal_service.hpp"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <ranges>

#include "async/parallel_jobs.hpp"
#include "core/json/json.hpp"
#include "journal/activity/trade_activity_links.hpp"
#include "journal/messages.hpp"
#include "journal/model/catalog.hpp"
#include "journal/trades/compare_trades.hpp"
#include "journal/trades/fill_splits.hpp"
#include "journal/trades/measure_trade.hpp"
#include "journal/trades/trade_filter.hpp"

namespace corvane::journal {

namespace {

constexpr std::uint32_t kDefaultPage = 200;
// The list is measured side by side on at most this many threads of the blocking pool
// beside the caller's, in stretches of this many trades.
constexpr std::size_t kListHelpers = 4;
constexpr std::size_t kListStretch = 2048;
constexpr std::uint32_t kMaxPage = 2000;

std::string_view reason_of(FillStoreKind kind) {
  switch (kind) {
    case FillStoreKind::fills: return "fills";
    case FillStoreKind::import: return "import";
    case FillStoreKind::manual: return "manual";
  }
  return "fills";
}

FillOrigin origin_of(FillStoreKind kind) {
  switch (kind) {
    case FillStoreKind::fills: return FillOrigin::broker;
    case FillStoreKind::import: return FillOrigin::import;
    case FillStoreKind::manual: return FillOrigin::manual;
  }
  return FillOrigin::broker;
}

// Writes a byte into each page of `bytes` of raw room at `room` (storage not holding
// objects yet), on the caller and the helpers.
void touch_pages(async::Helpers helpers, void* room, std::size_t bytes) {
  constexpr std::size_t kPage = 4096;
  auto* at = static_cast<unsigned char*>(room);
  const std::size_t pages = (bytes + kPage - 1) / kPage;
  async::for_each_stretch(helpers, pages, 512, [&](std::size_t first, std::size_t end) {
    for (std::size_t p = first; p < end; ++p) at[p * kPage] = 0;
  });
}

}  // namespace

// ---- The trade list ----

JournalTrade measure_in_book(const JournalState& s, const TradeKey& key, const RoundTrip& trip,
                             const core::ContractSpec& spec) {
  const std::string& id = trip.record.id;
  TradeContext ctx;
  ctx.spec = &spec;
  ctx.breakeven_band = s.settings.breakeven_threshold;
  if (auto account = s.accounts.find(key.first); account != s.accounts.end()) ctx.account_name = account->second.name;
  if (auto m = s.trade_meta.find(id); m != s.trade_meta.end()) {
    ctx.meta = &m->second;
    if (const auto& setup_id = m->second.setup_id) {
      const auto setup = std::find_if(s.setups.begin(), s.setups.end(),
                                      [&](const StoredSetup& st) { return st.id == *setup_id; });
      if (setup != s.setups.end()) ctx.setup = SetupName{setup->id, setup->body.name};
    }
  }
  if (auto a = s.activity.find(id); a != s.activity.end()) ctx.activity = &a->second->activity;
  if (auto t = s.trade_tags.find(id); t != s.trade_tags.end()) {
    ctx.tag_ids = &t->second;
    ctx.tags = &s.tags;
  }
  if (auto c = s.attachment_counts.find(id); c != s.attachment_counts.end()) ctx.attachments = c->second;
  return measure_trade(trip, ctx);
}

TradeList JournalService::build_trade_list() const {
  const JournalState& s = state_;
  // Newest opened first, ties by id, then as built. The trips carry both keys, so they are
  // put in order first and each trade is measured once, straight into its place.
  struct Place {
    const TradeKey* key;
    const RoundTrip* trip;
    std::size_t spec;
  };
  std::vector<core::ContractSpec> specs;
  std::vector<Place> order;
  std::size_t count = 0;
  for (const auto& [key, trips] : s.trades) count += trips.size();
  order.reserve(count);
  for (const auto& [key, trips] : s.trades) {
    if (trips.empty()) continue;
    auto instrument = core::InstrumentId::from_str(key.second);
    if (!instrument) continue;  // fills are kept under valid ids only
    specs.push_back(journal_spec_for(s.specs, *instrument));
    for (const RoundTrip& trip : trips) order.push_back({&key, &trip, specs.size() - 1});
  }
  std::stable_sort(order.begin(), order.end(), [](const Place& a, const Place& b) {
    if (a.trip->opened_at != b.trip->opened_at) return a.trip->opened_at > b.trip->opened_at;
    return a.trip->record.id < b.trip->record.id;
  });
  const async::Helpers helpers = async::Helpers::up_to(blocking_, kListHelpers);
  std::vector<JournalTrade> list;
  if (helpers.count == 0 || order.size() < 2 * kListStretch) {
    // Made in the vector's own room: the trade is returned straight into it, never moved.
    struct Measured {
      const JournalState& s;
      const Place& at;
      const core::ContractSpec& spec;
      operator JournalTrade() const { return measure_in_book(s, *at.key, *at.trip, spec); }  // NOLINT
    };
    list.reserve(order.size());
    for (const Place& at : order) list.emplace_back(Measured{s, at, specs[at.spec]});
  } else {
    // Each trade measured into its own place, stretches of the list side by side: the
    // state is only read (the caller holds the lock for all of them). The list's room is
    // fresh memory from the system, a page fault on every first touch of a page: its pages
    // are touched side by side first, so that making the trades in it is not one thread
    // waiting on the kernel page by page.
    list.reserve(order.size());
    touch_pages(helpers, list.data(), order.size() * sizeof(JournalTrade));
    list.resize(order.size());
    async::for_each_stretch(helpers, order.size(), kListStretch, [&](std::size_t first, std::size_t end) {
      for (std::size_t i = first; i < end; ++i) {
        const Place& at = order[i];
        list[i] = measure_in_book(s, *at.key, *at.trip, specs[at.spec]);
      }
    });
  }
  return std::make_shared<const MeasuredTrades>(std::move(list));
}

TradeList JournalService::journal_trades() {
  {
    std::shared_lock lock(mutex_);
    if (state_.cached) return state_.cached;
  }
  std::unique_lock lock(mutex_);
  if (!state_.cached) state_.cached = build_trade_list();
  return state_.cached;
}

TradeSelection JournalService::filtered_trades(const TradeFilter& filter) {
  TradeSelection out{journal_trades(), {}};
  std::shared_lock lock(mutex_);
  FilterContext ctx;
  ctx.sessions = &state_.settings.sessions;
  ctx.zone = zone_.get();
  ctx.notes = [this](std::string_view id) { return trade_notes(state_.trade_meta, id); };
  const auto& trades = *out.trades;
  out.positions.reserve(trades.size());
  if (filter == TradeFilter{}) {  // the empty filter keeps every trade
    for (std::size_t i = 0; i < trades.size(); ++i) out.positions.push_back(i);
    return out;
  }
  for (std::size_t i = 0; i < trades.size(); ++i)
    if (trade_matches_filter(filter, trades[i], ctx)) out.positions.push_back(i);
  return out;
}

ListTradesOutput JournalService::list_trades(const ListTradesInput& input) {
  const TradeSortKey key = input.sort.value_or(TradeSortKey::opened);
  const bool ascending = input.ascending.value_or(false);
  const std::size_t offset = input.offset.value_or(0);
  const std::size_t limit = std::min(std::max(input.limit.value_or(kDefaultPage), 1u), kMaxPage);
  ListTradesOutput out;
  // The shared list is already newest opened first, ties by id: the default order. With
  // no filter either, the selection is the list as it stands, tallied with the list.
  const bool default_order = key == TradeSortKey::opened && !ascending;
  if (default_order && (!input.filter || *input.filter == TradeFilter{})) {
    const TradeList list = journal_trades();
    out.summary = list->tally().finish("filter", std::string(msg::kListLabel));
    out.total = static_cast<std::uint32_t>(list->size());
    if (offset < list->size()) {
      const std::size_t end = std::min(list->size(), offset + limit);
      out.trades.assign(list->begin() + static_cast<std::ptrdiff_t>(offset),
                        list->begin() + static_cast<std::ptrdiff_t>(end));
    }
    return out;
  }
  TradeSelection selection = filtered_trades(input.filter.value_or(TradeFilter{}));
  const MeasuredTrades& list = *selection.trades;
  std::vector<std::size_t> kept = std::move(selection.positions);
  if (!default_order) sort_positions(key, ascending, list, kept);
  BucketTally tally;
  // One pass over the kept rows (the sums stay in registers through it).
  const auto kept_rows = std::views::transform(kept, [&](std::size_t i) -> const TradeRow& { return list.rows()[i]; });
  tally.add_all(kept_rows.begin(), kept_rows.end());
  out.summary = tally.finish("filter", std::string(msg::kListLabel));
  out.total = static_cast<std::uint32_t>(kept.size());
  if (offset < kept.size()) out.trades.reserve(std::min(kept.size() - offset, limit));
  for (std::size_t i = offset; i < kept.size() && out.trades.size() < limit; ++i) out.trades.push_back(list[kept[i]]);
  return out;
}

bool JournalService::trade_exists(std::string_view trade_id) {
  std::shared_lock lock(mutex_);
  for (const auto& [key, trips] : state_.trades)
    for (const RoundTrip& t : trips)
      if (t.record.id == trade_id) return true;
  return false;
}

// ---- Fills ----

std::set<std::string, std::less<>> JournalService::known_fill_ids() {
  std::set<std::string, std::less<>> ids;
  std::shared_lock lock(mutex_);
  for (const auto& [key, fills] : state_.fills)
    for (const JournalFill& f : fills) ids.insert(f.fill.id.text());
  for (const auto& [trade, entry] : state_.trash)
    for (const JournalFill& f : entry.fills) ids.insert(f.fill.id.text());
  return ids;
}

std::expected<StoredFills, host::ToolErrorInfo> JournalService::store_new_fills(std::vector<JournalFill> fills,
                                                                                FillStoreKind kind,
                                                                                std::optional<ImportInfo> import) {
  std::int64_t seq = 0;
  {
    std::unique_lock lock(mutex_);
    seq = state_.next_seq;
    state_.next_seq += static_cast<std::int64_t>(fills.size());
  }
  for (JournalFill& f : fills) {
    f.seq = seq++;
    f.origin = origin_of(kind);
    f.import_id = kind == FillStoreKind::import && import ? std::optional<std::string>(import->id) : std::nullopt;
  }
  const bool is_import = kind == FillStoreKind::import && import.has_value();
  auto inserted = is_import ? repo_.insert_import(fills, std::move(*import)) : repo_.insert_fills(fills);
  if (!inserted) return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::internal, inserted.error().to_string()));
  StoredFills out;
  out.inserted = inserted->size();
  if (inserted->empty() && kind != FillStoreKind::import) return out;
  if (!inserted->empty()) out.trade_ids = record_fills(std::move(*inserted), &out.activity_ids);
  publish_journal_change(reason_of(kind), out.trade_ids);
  return out;
}

std::vector<std::string> JournalService::record_fills(std::vector<JournalFill> fills,
                                                      std::vector<std::string>* linked) {
  std::vector<std::string> ids;
  std::set<std::string> fill_ids;
  if (linked)
    for (const JournalFill& f : fills) fill_ids.insert(f.fill.id.text());
  std::unique_lock lock(mutex_);
  std::set<TradeKey> touched;
  for (JournalFill& f : fills) {
    TradeKey key{f.fill.account_id.text(), f.fill.instrument.str()};
    state_.fills[key].push_back(std::move(f));
    touched.insert(std::move(key));
  }
  // One stable sort per key gives the order that sorting after each append would.
  for (const TradeKey& key : touched) sort_fills(state_.fills[key]);
  std::vector<FillSplit> splits;
  for (const TradeKey& key : touched) {
    auto found = split_reversing_fills(state_.fills[key]);
    splits.insert(splits.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  store_fill_splits(repo_, splits);
  for (const TradeKey& key : touched) {
    refresh_key_trades(key);
    auto it = state_.trades.find(key);
    if (it == state_.trades.end()) continue;
    for (const RoundTrip& t : it->second) {
      ids.push_back(t.record.id);
      if (!linked || !state_.activity.contains(t.record.id)) continue;
      const bool holds_new = std::ranges::any_of(
          t.executions, [&](const TripExecution& e) { return fill_ids.contains(e.fill_id); });
      if (holds_new) linked->push_back(t.record.id);
    }
  }
  return ids;
}

void JournalService::refresh_key_trades(const TradeKey& key) {
  auto fills = state_.fills.find(key);
  if (fills != state_.fills.end() && !fills->second.empty()) {
    const core::ContractSpec spec = journal_spec_for(state_.specs, fills->second.front().fill.instrument);
    state_.trades[key] = build_trades(fills->second, spec);
  } else {
    state_.trades.erase(key);
    if (fills != state_.fills.end()) state_.fills.erase(fills);
  }
  refresh_trade_activity(state_, key, std::nullopt);
  state_.cached.reset();
}

// ---- Change notices ----

void JournalService::publish_journal_change(std::string_view reason, std::vector<std::string> trade_ids) {
  const std::uint64_t revision = revision_.fetch_add(1) + 1;
  if (!bus_) return;
  const JournalChange change{revision, std::string(reason), std::move(trade_ids)};
  bus_->publish_value(kChangesTopic, host::EventKey(host::EventKey::Global{}), change);
}

void JournalService::mark_edited(std::vector<std::string> trade_ids) {
  {
    std::unique_lock lock(mutex_);
    state_.cached.reset();
  }
  publish_journal_change("edit", std::move(trade_ids));
}

// ---- Contract specs ----

bool JournalService::has_contract_spec(std::string_view instrument) const {
  std::shared_lock lock(mutex_);
  return state_.specs.find(instrument) != state_.specs.end();
}

}  // namespace corvane::journal
