// JournalService::open: the journal tables read into a fresh state, every key's fills
// brought up to date (reversing fills split, trips rebuilt) and the default checklist
// seeded when the checklist is empty.
#include <algorithm>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include "async/parallel_jobs.hpp"

#include "journal/activity/backfill_activity.hpp"
#include "journal/activity/trade_activity_links.hpp"
#include "journal/messages.hpp"
#include "journal/service/journal_service.hpp"
#include "journal/trades/fill_splits.hpp"
#include "journal/trades/round_trips.hpp"

namespace corvane::journal {

namespace {

// The key lists met so far, found from a fill's two texts without making its key: the
// state's map is walked (and the key made) once per key, not once per fill.
class KeyLists {
 public:
  explicit KeyLists(std::map<TradeKey, std::vector<JournalFill>>& lists) : lists_(lists) {}
  std::vector<JournalFill>& of(const JournalFill& f) {
    const Texts texts{f.fill.account_id.text(), f.fill.instrument.str()};
    if (auto it = index_.find(texts); it != index_.end()) return *it->second;
    const auto it = lists_.try_emplace(TradeKey{texts.first, texts.second}).first;
    // Viewing the map's own key, which stays where it is (the fill's texts move on).
    index_.emplace(Texts{it->first.first, it->first.second}, &it->second);
    return it->second;
  }
  // Every list dropped, the state's map emptied with them.
  void clear() {
    index_.clear();
    lists_.clear();
  }

 private:
  using Texts = std::pair<std::string_view, std::string_view>;
  struct Hash {
    std::size_t operator()(const Texts& t) const {
      const std::size_t a = std::hash<std::string_view>{}(t.first);
      return a ^ (std::hash<std::string_view>{}(t.second) + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
    }
  };
  std::map<TradeKey, std::vector<JournalFill>>& lists_;
  std::unordered_map<Texts, std::vector<JournalFill>*, Hash> index_;
};

// The most threads of the blocking pool the open takes beside its own: the journal opens
// while other services start.
constexpr std::size_t kBuildHelpers = 4;

// `build(i)` for each key list, side by side in stretches of neighbouring keys of a few
// thousand fills (a stretch's keys on one thread, one after another).
template <class Build>
void for_each_key_stretch(async::Helpers helpers, const std::vector<std::vector<JournalFill>*>& lists,
                          Build&& build) {
  constexpr std::size_t kFills = 4096;
  std::vector<std::size_t> starts;
  std::size_t fills = kFills;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    if (fills >= kFills) {
      starts.push_back(i);
      fills = 0;
    }
    fills += lists[i]->size() + 1;
  }
  starts.push_back(lists.size());
  async::for_each_stretch(helpers, starts.size() - 1, 1, [&](std::size_t first, std::size_t end) {
    for (std::size_t s = first; s < end; ++s)
      for (std::size_t i = starts[s]; i < starts[s + 1]; ++i) build(i);
  });
}

}  // namespace

void sort_fills(std::vector<JournalFill>& fills) {
  const auto before = [](const JournalFill& a, const JournalFill& b) {
    if (a.fill.ts != b.fill.ts) return a.fill.ts < b.fill.ts;
    if (a.seq != b.seq) return a.seq < b.seq;
    return a.fill.id.text() < b.fill.id.text();
  };
  // Fills come back from the table in this order: a list in order already is left alone.
  if (std::is_sorted(fills.begin(), fills.end(), before)) return;
  std::stable_sort(fills.begin(), fills.end(), before);
}

void store_fill_splits(const JournalRepo& repo, const std::vector<FillSplit>& splits) {
  if (splits.empty()) return;
  std::vector<JournalRepo::FillRewrite> rewrites;
  rewrites.reserve(splits.size());
  for (const FillSplit& s : splits) rewrites.push_back({&s.closing, &s.opening});
  repo.split_fills(rewrites, [&](std::size_t i, const store::StoreError& e) {
    spdlog::warn("corvane_journal::service: {}; fill={} error={}", msg::kSplitNotStored,
                 splits[i].closing.fill.id.text(), e.to_string());
  });
}

store::StoreResult<std::shared_ptr<JournalService>> JournalService::open(Parts parts) {
  JournalRepo repo(parts.db, *parts.wall);
  JournalState state;

  auto settings = repo.get_settings();
  if (!settings) return std::unexpected(settings.error());
  state.settings = std::move(*settings);
  auto metas = repo.list_trade_meta();
  if (!metas) return std::unexpected(metas.error());
  state.trade_meta = std::move(*metas);
  auto tags = repo.list_tags();
  if (!tags) return std::unexpected(tags.error());
  state.tags = std::move(*tags);
  auto trade_tags = repo.list_trade_tags();
  if (!trade_tags) return std::unexpected(trade_tags.error());
  state.trade_tags = std::move(*trade_tags);
  auto setups = repo.list_setups();
  if (!setups) return std::unexpected(setups.error());
  state.setups = std::move(*setups);
  auto ticks = repo.list_rule_checks();
  if (!ticks) return std::unexpected(ticks.error());
  state.rule_ticks = std::move(*ticks);
  auto counts = repo.trade_attachment_counts();
  if (!counts) return std::unexpected(counts.error());
  state.attachment_counts = std::move(*counts);

  auto accounts = repo.list_accounts();
  if (!accounts) return std::unexpected(accounts.error());
  for (auto& a : *accounts) state.accounts.emplace(a.id, std::move(a));
  auto specs = repo.list_instruments();
  if (!specs) return std::unexpected(specs.error());
  for (auto& s : *specs) state.specs.emplace(s.instrument.str(), std::move(s));

  // One pass over the stored fills, each moved once into its key's list (or the Trash).
  // Read in table order and each list sorted after: the lists come out as a read in
  // (ts, seq, fill id) order gives them, without SQLite sorting every row first. Rows
  // whose columns stray from their bodies (or a body that does not read) are read again
  // in that order, so the lists and the error are those of the sorted read.
  std::int64_t top_seq = 0;
  KeyLists lists(state.fills);
  const auto take = [&](JournalFill&& f, const std::optional<TrashMark>& mark) {
    top_seq = std::max(top_seq, f.seq);
    if (!mark) {
      lists.of(f).push_back(std::move(f));
      return;
    }
    TrashEntry& entry = state.trash[std::string(mark->trade)];
    entry.trashed_at = std::max(entry.trashed_at, mark->trashed_at);
    entry.fills.push_back(std::move(f));
  };
  const async::Helpers helpers = async::Helpers::up_to(parts.blocking, kBuildHelpers);
  auto unsorted = repo.each_fill_unsorted(take, helpers);
  if (!unsorted) return std::unexpected(unsorted.error());
  if (!*unsorted) {
    lists.clear();
    state.trash.clear();
    top_seq = 0;
    auto fills = repo.each_fill(take);
    if (!fills) return std::unexpected(fills.error());
  }
  // Every key's list, in key order (no key is added past this point).
  std::vector<std::vector<JournalFill>*> key_lists;
  key_lists.reserve(state.fills.size());
  for (auto& [key, list] : state.fills) key_lists.push_back(&list);
  if (*unsorted) {
    for_each_key_stretch(helpers, key_lists, [&](std::size_t i) { sort_fills(*key_lists[i]); });
    for (auto& [trade, entry] : state.trash) sort_fills(entry.fills);
  }
  state.next_seq = top_seq + 1;

  auto days = repo.list_days();
  if (!days) return std::unexpected(days.error());
  for (auto& d : *days) {
    // A day of white space only is journaled only when its journal was started.
    if (is_blank_entry(d.content)) {
      auto row = repo.get_day(d.day);
      if (!row) return std::unexpected(row.error());
      if (!*row || !(*row)->started_at) continue;
    }
    state.journaled_days.push_back(std::move(d.day));
  }
  std::sort(state.journaled_days.begin(), state.journaled_days.end());

  auto orders = repo.list_order_snapshots();
  if (!orders) return std::unexpected(orders.error());
  for (auto& o : *orders) state.orders.insert_or_assign(o.id.text(), std::move(o));
  auto events = repo.list_order_events();
  if (!events) return std::unexpected(events.error());
  std::int64_t top_event_seq = 0;
  for (auto& e : *events) {
    top_event_seq = std::max(top_event_seq, e.seq);
    TradeKey key{e.account_id, e.instrument};
    state.order_events[key].push_back(std::move(e));
  }
  state.next_event_seq = top_event_seq + 1;
  auto activity_accounts = repo.list_activity_accounts();
  if (!activity_accounts) return std::unexpected(activity_accounts.error());
  for (auto& a : *activity_accounts) state.activity_accounts.emplace(a.account_id, std::move(a));

  // The earlier paper orders' activity, rebuilt once: the marker is stored only after a
  // backfill that succeeded, so a failed one runs again at the next start.
  auto backfilled = repo.get_value(kActivityBackfillKey);
  if (!backfilled) return std::unexpected(backfilled.error());
  if (!*backfilled) {
    if (auto done = backfill_activity(repo, state, parts.wall->utc_now()); !done)
      return std::unexpected(done.error());
    if (auto marked = repo.set_value(kActivityBackfillKey, "1"); !marked) return std::unexpected(marked.error());
  }

  // Every key's fills put in order, its reversing fills split and its trips built. A key's
  // trips read only its own fills and the specs, so the keys are built side by side; what
  // they give is taken in key order, as one pass over the keys would take it: the splits
  // stored together, the fills left out warned of key by key as the activity is measured.
  struct KeyBuild {
    TradeKey key;
    std::vector<JournalFill>* fills;
    std::vector<FillSplit> splits;
    std::vector<RoundTrip> trips;
    std::vector<LeftOutFill> left_out;
  };
  std::vector<KeyBuild> builds;
  builds.reserve(state.fills.size());
  for (auto& [key, list] : state.fills) builds.push_back({key, &list, {}, {}, {}});
  for_each_key_stretch(helpers, key_lists, [&](std::size_t i) {
    KeyBuild& b = builds[i];
    sort_fills(*b.fills);
    b.splits = split_reversing_fills(*b.fills);
    if (b.fills->empty()) return;
    b.trips = build_trades(*b.fills, journal_spec_for(state.specs, b.fills->front().fill.instrument), &b.left_out);
  });
  std::vector<FillSplit> splits;
  for (KeyBuild& b : builds)
    splits.insert(splits.end(), std::make_move_iterator(b.splits.begin()), std::make_move_iterator(b.splits.end()));
  store_fill_splits(repo, splits);

  auto checklist = repo.get_checklist();
  if (!checklist) return std::unexpected(checklist.error());
  if (checklist->empty()) {
    const ChecklistItem item{std::string(msg::kDefaultChecklistId), std::string(msg::kDefaultChecklistText), true};
    if (auto saved = repo.save_checklist(std::span<const ChecklistItem>(&item, 1)); !saved)
      return std::unexpected(saved.error());
  }

  for (KeyBuild& b : builds) {
    if (b.fills->empty()) state.fills.erase(b.key);
    else state.trades[b.key] = std::move(b.trips);
  }
  auto service = std::make_shared<JournalService>(std::move(parts), std::move(state));
  {
    std::unique_lock lock(service->mutex_);
    for (const KeyBuild& b : builds) {
      warn_left_out(b.left_out);
      refresh_trade_activity(service->state_, b.key, std::nullopt);
    }
    service->state_.cached.reset();
  }
  return service;
}

JournalService::JournalService(Parts parts, JournalState state)
    : repo_(parts.db, *parts.wall),
      blobs_(std::move(parts.blobs)),
      bus_(std::move(parts.bus)),
      market_(std::move(parts.market)),
      blocking_(parts.blocking),
      wall_(parts.wall),
      zone_(std::move(parts.zone)),
      state_(std::move(state)) {}

}  // namespace corvane::journal
