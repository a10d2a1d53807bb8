/*
 * Keeps what copy checks need from one run to the next: since when a follower differs, the last
 * action copied to it, each group's recent activity, mapped contracts, account names and the last
 * update sent. A check passes each comparison through settle_at, which turns it into a state with
 * its reason and start; record_report feeds the action tables, and offer sends an update only when
 * its groups changed. Each table has its own mutex and no method holds two at once, so there is no
 * lock order to keep. Two atomic flags let readers skip the lock of an empty table.
 */
#include "broker/copy/sync/sync_store.hpp"

#include <algorithm>
#include <set>

#include <fmt/format.h>

#include "broker/words.hpp"

namespace corvane::broker::copy::sync {

namespace {

// ---- messages ----
constexpr std::string_view kHolds = "holds {} {}";
constexpr std::string_view kHoldsNone = "holds no {}";
constexpr std::string_view kShouldHold = "should hold {}";
constexpr std::string_view kLeaderFlat = "the leader is flat";
// For a zero target while the leader still holds some contract; kLeaderFlat needs the leader to be
// flat on all of them.
constexpr std::string_view kShouldHoldNone = "should hold none";
constexpr std::string_view kMismatchParts = "{}, {}";
constexpr std::string_view kMismatchSeparator = "; ";
constexpr std::string_view kOrphan = "works {} with no leader order";
constexpr std::string_view kDetailSkipped = "{} skipped: {}";
constexpr std::string_view kDetailOther = "{}: {}";
// Brings its own period, which is why each text loses its final ones before it is joined.
constexpr std::string_view kDetailSeparator = ". ";

std::string without_final_periods(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

}  // namespace

// The contract is named only in the first half: qty 0 against target 2 on NQZ6 reads `holds no
// NQZ6, should hold Long 2`. `leader_flat` matters only when the target is zero.
std::string mismatch_text(const CopyHolding& holding, bool leader_flat) {
  const std::string_view symbol = holding.instrument.symbol();
  const std::string held = holding.qty.is_zero() ? fmt::format(kHoldsNone, symbol)
                                                 : fmt::format(kHolds, side_qty_words(holding.qty), symbol);
  const std::string wanted = !holding.target_qty.is_zero() ? fmt::format(kShouldHold, side_qty_words(holding.target_qty))
                             : leader_flat                 ? std::string(kLeaderFlat)
                                                           : std::string(kShouldHoldNone);
  return fmt::format(kMismatchParts, held, wanted);
}

// Empty when there are no orphans, which settle_at takes as no further difference.
std::string orphan_text(const std::vector<core::Order>& orphans) {
  std::string out;
  for (const auto& o : orphans) {
    if (!out.empty()) out += kMismatchSeparator;
    out += fmt::format(kOrphan, describe_request(o.request, nullptr));
  }
  return out;
}

// Only skipped and unknown outcomes are told; the others add nothing. Two entries come out as `A
// skipped: x. B: y.`, the last period being added at the end.
std::optional<std::string> report_detail(const CopyReport& report) {
  std::string detail;
  for (const auto& r : report.results) {
    if (r.outcome != CopyOutcome::skipped && r.outcome != CopyOutcome::unknown) continue;
    if (!detail.empty()) detail += kDetailSeparator;
    const std::string text = without_final_periods(r.text);
    detail += r.outcome == CopyOutcome::skipped ? fmt::format(kDetailSkipped, r.account, text)
                                                : fmt::format(kDetailOther, r.account, text);
  }
  // Without this a report with nothing to tell would give a lone period instead of null.
  if (detail.empty()) return std::nullopt;
  return detail + ".";
}

CopySync::CopySync() : updates_(async::make_broadcast<UpdatePtr>(kUpdatesCapacity).first) {}

// `at` is wrapped in a callable because settle_at asks for the wall time only when it starts a new
// `since` entry.
Settled CopySync::settle(const std::string& group_id, const core::AccountId& follower, FollowerComparison comparison,
                         async::MonoTime now, core::Timestamp at) {
  Settled settled;
  settle_at(group_id, follower, comparison, now, [at] { return at; }, settled);
  return settled;
}

Settled CopySync::settle(const std::string& group_id, const core::AccountId& follower, FollowerComparison comparison,
                         async::MonoTime now, const async::Clock& wall) {
  Settled settled;
  settle_at(group_id, follower, comparison, now, [&wall] { return wall.utc_now(); }, settled);
  return settled;
}

// Writes state, why, holdings and since into a record the caller already has, and leaves its other
// fields alone. The comparison is moved from.
void CopySync::settle_into(const std::string& group_id, const core::AccountId& follower,
                           FollowerComparison&& comparison, async::MonoTime now, const async::Clock& wall,
                           CopyFollowerSync& out, std::string_view differs) {
  settle_at(group_id, follower, comparison, now, [&wall] { return wall.utc_now(); }, out, differs);
}

// Three endings: a failed comparison gives unknown, an empty reason in_sync, anything else
// settling or out_of_sync by the age of the `since_` entry. `comparison` is consumed although it
// is an lvalue reference.
template <class WallNow, class Out>
void CopySync::settle_at(const std::string& group_id, const core::AccountId& follower,
                         FollowerComparison& comparison, async::MonoTime now, const WallNow& wall_now, Out& out,
                         std::string_view differs) {
  // Forgets when the follower began to differ; most checks find nothing to forget.
  const auto forget = [&] {
    // The flag is written only under since_mutex_, together with the change to the table it
    // describes.
    if (!any_since_.load(std::memory_order_acquire)) return;
    std::lock_guard lock(since_mutex_);
    if (since_.erase(PairKey{group_id, follower.text()}) > 0)
      any_since_.store(!since_.empty(), std::memory_order_release);
  };
  if (!comparison) {
    // An unreadable follower loses its start time, so if it still differs at the next good read it
    // begins settling afresh.
    forget();
    out.state = SyncState::unknown;
    out.why = std::move(comparison.error());
    out.holdings.clear();
    out.since.reset();
    return;
  }
  auto& holdings = *comparison;
  std::string why;
  std::optional<bool> leader_flat;  // worked out at the first mismatch
  for (const auto& h : holdings) {
    // Both quantities are in their shortest form, so equal ones are nearly always
    // identical; the numeric comparison decides the rest.
    if (h.qty.identical(h.target_qty) || h.qty == h.target_qty) continue;
    // Looks at every holding, not just the mismatched one: a leader flat here but long elsewhere
    // is not called flat.
    if (!leader_flat)
      leader_flat = std::all_of(holdings.begin(), holdings.end(),
                                [](const CopyHolding& x) { return x.leader_qty.is_zero(); });
    if (!why.empty()) why += kMismatchSeparator;
    why += mismatch_text(h, *leader_flat);
  }
  // Equal quantities are not enough to be in sync: a non-empty `differs` alone starts the settling
  // time.
  if (!differs.empty()) {
    if (!why.empty()) why += kMismatchSeparator;
    why += differs;
  }
  if (why.empty()) {
    forget();
    out.state = SyncState::in_sync;
    out.why.reset();
    out.holdings = std::move(holdings);
    out.since.reset();
    return;
  }
  std::optional<Since> first;
  if (any_since_.load(std::memory_order_acquire)) {
    std::lock_guard lock(since_mutex_);
    if (auto it = since_.find(PairKey{group_id, follower.text()}); it != since_.end()) first = it->second;
  }
  if (!first) {
    // The wall clock is read outside the lock; an entry another check made meanwhile
    // is the one kept.
    const Since started{now, wall_now()};
    std::lock_guard lock(since_mutex_);
    // try_emplace keeps an entry already there, so checks racing on one follower report the same
    // start.
    first = since_.try_emplace(PairKey{group_id, follower.text()}, started).first->second;
    any_since_.store(true, std::memory_order_release);
  }
  // An entry from later than now cannot be measured: still settling.
  const bool settling = first->instant > now || now - first->instant < kSettling;
  // The comparison is strict: a difference exactly kSettling old is already out_of_sync.
  out.state = settling ? SyncState::settling : SyncState::out_of_sync;
  out.why = std::move(why);
  out.holdings = std::move(holdings);
  // The age is measured on the monotonic instant and only the wall time is reported, so setting
  // the system clock does not move the state.
  out.since = first->at;
}

std::optional<CopyLast> CopySync::last(const std::string& group_id, const core::AccountId& follower) const {
  if (!any_last_.load(std::memory_order_acquire)) return std::nullopt;
  std::lock_guard lock(last_mutex_);
  auto it = last_.find(PairKey{group_id, follower.text()});
  if (it == last_.end()) return std::nullopt;
  return it->second;
}

// Newest first because record_report pushes to the front; the copy stays valid once the lock is
// released.
std::vector<CopyActivity> CopySync::recent(const std::string& group_id) const {
  std::lock_guard lock(recent_mutex_);
  auto it = recent_.find(group_id);
  if (it == recent_.end()) return {};
  return {it->second.begin(), it->second.end()};
}

// Writes each follower's last action, then the group's activity, and wakes only when both tables
// hold the report and no lock is held. A report without results still adds an activity, 0 of 0.
void CopySync::record_report(std::string_view what, const CopyReport& report, core::Timestamp at) {
  std::size_t copied = 0;
  {
    std::lock_guard lock(last_mutex_);
    for (const auto& r : report.results) {
      if (r.outcome == CopyOutcome::copied) ++copied;
      // Written over in place: a follower's last action keeps the room of its texts.
      auto& last = last_.try_emplace(PairKey{report.group_id, r.account_id.text()}).first->second;
      last.what.assign(what);
      last.outcome = r.outcome;
      last.text.assign(r.text);
      last.at = at;
    }
    any_last_.store(!last_.empty(), std::memory_order_release);
  }
  CopyActivity activity{std::string(what), at, saturated_count(copied), saturated_count(report.results.size()),
                        report_detail(report)};
  {
    std::lock_guard lock(recent_mutex_);
    auto& list = recent_[report.group_id];
    list.push_front(std::move(activity));
    while (list.size() > kRecentKept) list.pop_back();
  }
  wake();
}

// `groups` must be the full list: a group or follower left out loses its start time, last action
// and activity. Mapped contracts and names are not touched.
void CopySync::retain(const std::vector<CopyGroup>& groups) {
  std::set<PairKey> pairs;
  std::set<std::string> ids;
  for (const auto& g : groups) {
    ids.insert(g.id);
    for (const auto& f : g.followers) pairs.insert(PairKey{g.id, f.account_id});
  }
  {
    std::lock_guard lock(since_mutex_);
    std::erase_if(since_, [&](const auto& entry) { return !pairs.contains(entry.first); });
    any_since_.store(!since_.empty(), std::memory_order_release);
  }
  {
    std::lock_guard lock(last_mutex_);
    std::erase_if(last_, [&](const auto& entry) { return !pairs.contains(entry.first); });
    any_last_.store(!last_.empty(), std::memory_order_release);
  }
  {
    // Keyed by group alone, so activity outlives a follower that leaves the group.
    std::lock_guard lock(recent_mutex_);
    std::erase_if(recent_, [&](const auto& entry) { return !ids.contains(entry.first); });
  }
}

std::optional<std::string> CopySync::cached_contract(const ContractKey& key) const {
  return cached_contract(ContractLess::view(key));
}

std::optional<std::string> CopySync::cached_contract(ContractKeyView key) const {
  std::lock_guard lock(contracts_mutex_);
  auto it = contracts_.find(key);
  if (it == contracts_.end()) return std::nullopt;
  return it->second;
}

// The size test comes before the insert and uses `>`, so the table can reach kContractCacheMax + 1
// entries; the next new key then empties it first. Replacing a known key never clears. A lost
// entry only costs naming the contract again.
void CopySync::remember_contract(ContractKey key, std::string contract) {
  std::lock_guard lock(contracts_mutex_);
  if (contracts_.size() > kContractCacheMax && !contracts_.contains(ContractLess::view(key))) contracts_.clear();
  contracts_.insert_or_assign(std::move(key), std::move(contract));
}

std::size_t CopySync::cached_contracts() const {
  std::lock_guard lock(contracts_mutex_);
  return contracts_.size();
}

// The listing is compared and the index built outside the lock. Checks that race may each build
// one; the last stored is kept, and each caller's shared pointer keeps its own alive.
std::shared_ptr<const NameIndex> CopySync::names(const std::vector<core::TradingAccount>& accounts) {
  std::shared_ptr<const NameIndex> kept;
  {
    std::lock_guard lock(names_mutex_);
    kept = names_;
  }
  if (kept && kept->same_listing(accounts)) return kept;
  auto built = std::make_shared<const NameIndex>(accounts);
  std::lock_guard lock(names_mutex_);
  names_ = built;
  return built;
}

// On false `update` is left whole, so its memory can serve the next check; on true it has been
// moved from. The first offer is always sent, as nothing is published yet.
bool CopySync::offer(CopySyncUpdate& update) {
  UpdatePtr sent;
  {
    std::lock_guard lock(published_mutex_);
    if (published_ && published_->groups == update.groups) return false;
    // The update sent is the one kept for the next comparison: no copy of its groups.
    sent = std::make_shared<const CopySyncUpdate>(std::move(update));
    // Stored under the same lock as the comparison, so two offers of equal groups cannot both be
    // sent.
    published_ = sent;
  }
  updates_.send(std::move(sent));
  return true;
}

}  // namespace corvane::broker::copy::sync
