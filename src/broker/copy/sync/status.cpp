#include "broker/copy/sync/status.hpp"

#include <algorithm>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "async/steps_on_few_tasks.hpp"
#include "broker/copy/manage.hpp"
#include "core/unicode_space.hpp"

namespace corvane::broker::copy::sync {

namespace asio = boost::asio;

namespace {

// ---- messages ----
constexpr std::string_view kLeaderUnread = "the leader's positions could not be read: {}";
constexpr std::string_view kFollowerUnread = "positions could not be read: {}";
constexpr std::string_view kNoContract = "its contract for {} could not be named: {}";
// A mirror without its order service cannot name a micro follower's contract.
constexpr std::string_view kMicroNotMapped = "its micro contract cannot be chosen now";


std::string shown(const NameIndex& names, std::string_view account) { return std::string(names.shown(account)); }

std::string without_final_periods(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// A micro follower's contract for one of the leader's, as the copy side maps it, kept in
// the cache once named.
asio::awaitable<std::expected<core::InstrumentId, std::string>> follower_contract(
    CopyMirror& mirror, const CopyFollower& follower, const core::InstrumentId& leader_contract) {
  if (auto cached = mirror.sync().cached_contract(ContractKeyView{follower.account_id, leader_contract.str(), true}))
    if (auto id = core::InstrumentId::from_str(*cached)) co_return *id;
  if (!mirror.order_road()) co_return std::unexpected(std::string(kMicroNotMapped));
  auto mapped = co_await mirror.follower_contract(follower, leader_contract.str());
  if (!mapped) co_return std::unexpected(std::move(mapped.error().message));
  mirror.sync().remember_contract(ContractKey{core::AccountId(follower.account_id), leader_contract.str(), true},
                                  mapped->str());
  co_return *mapped;
}

// The leader's positions as a follower that trades the same contracts holds them.
std::vector<LeaderEntry> same_contracts(const std::vector<FollowerPosition>& leader) {
  std::vector<LeaderEntry> entries;
  entries.reserve(leader.size());
  for (const auto& p : leader) entries.push_back(LeaderEntry{p.instrument, p.instrument, p.qty});
  return entries;
}

// Followers of a group are nearly always sized in the same words, so the same digits
// settle it before the numeric comparison.
bool same_number(const core::ExactDecimal& a, const core::ExactDecimal& b) { return a.identical(b) || a == b; }

bool sized_alike(const CopyFollower& a, const CopyFollower& b) {
  if (a.fixed_qty.has_value() != b.fixed_qty.has_value()) return false;
  return (!a.fixed_qty || same_number(*a.fixed_qty, *b.fixed_qty)) && same_number(a.multiplier, b.multiplier);
}

// What a group's check reads once and every follower shares: the leader's positions and,
// for followers of the same contracts, the leader part of their holdings, one per sizing.
struct GroupBasis {
  const CopyGroup* group = nullptr;
  PositionsRead leader;
  std::vector<std::vector<CopyHolding>> parts;
  std::vector<std::size_t> part_of;  // per follower; unused for micro followers
  const NameIndex* names = nullptr;
  async::MonoTime now;
};

// The follower's holdings from its read and its own copy of its leader part, which it
// takes (and lets go of when the positions cannot be read).
FollowerComparison with_read(std::vector<CopyHolding>&& part, BrokerResult<std::vector<core::Position>>&& read) {
  auto positions = open_positions(std::move(read));
  if (!positions) {
    std::vector<CopyHolding>().swap(part);
    return std::unexpected(fmt::format(kFollowerUnread, positions.error()));
  }
  return with_positions(std::move(part), *positions);
}

// The rest of a follower's record once it is compared. Plain functions rather than steps
// of the coroutine: what they hold lives on the stack, not in the frame that every
// follower whose read waits keeps alive meanwhile.
void settle_follower(CopyMirror& mirror, const GroupBasis& basis, const CopyFollower& follower,
                     FollowerComparison&& comparison, CopyFollowerSync& out) {
  const auto& group = *basis.group;
  const auto& id = out.account_id;
  // A copy left working with no leader order differs as a wrong size does: it can fill
  // with nothing to follow.
  std::string orphaned;
  if (comparison) orphaned = orphan_text(mirror.orphans(group.leader_id, id));
  mirror.sync().settle_into(group.id, id, std::move(comparison), basis.now, *mirror.clock(), out, orphaned);
  if (const auto name = basis.names->shown(follower.account_id); out.account != name) out.account.assign(name);
  out.last = mirror.sync().last(group.id, id);
}

// Fills the record of a follower whose leader could not be read, or who trades micros.
asio::awaitable<void> follower_sync(CopyMirror& mirror, const GroupBasis& basis, const CopyFollower& follower,
                                    CopyFollowerSync& out) {
  if (!basis.leader) {
    settle_follower(mirror, basis, follower, std::unexpected(fmt::format(kLeaderUnread, basis.leader.error())), out);
  } else {
    settle_follower(mirror, basis, follower, co_await compare_follower(mirror, follower, *basis.leader), out);
  }
}

// The record's holdings set to the leader part. A check is written over the last one's
// answer, which nearly always names the same contracts: texts that match are left as
// they are rather than copied again.
void start_from(std::vector<CopyHolding>& holdings, const std::vector<CopyHolding>& part) {
  if (holdings.size() != part.size()) {
    holdings = part;
    return;
  }
  for (std::size_t k = 0; k < part.size(); ++k) {
    auto& h = holdings[k];
    const auto& p = part[k];
    if (h.leader_instrument != p.leader_instrument) h.leader_instrument = p.leader_instrument;
    if (h.instrument != p.instrument) h.instrument = p.instrument;
    h.leader_qty = p.leader_qty;
    h.target_qty = p.target_qty;
    h.qty = p.qty;
  }
}

// A follower of the leader's own contracts: its holdings start as its leader part, then
// its positions are read and added. The part is copied before the read: a read that
// waits then leaves no long-lived block to be carved out of the memory its step frees
// when it ends, among the frames of reads still waiting.
asio::awaitable<void> part_follower_sync(CopyMirror& mirror, const GroupBasis& basis, const CopyFollower& follower,
                                        const std::vector<CopyHolding>& part, CopyFollowerSync& out) {
  start_from(out.holdings, part);
  auto read = co_await mirror.router().positions(out.account_id);
  settle_follower(mirror, basis, follower, with_read(std::move(out.holdings), std::move(read)), out);
}

// A group's leader read once, its header filled, and the leader part of every sizing.
asio::awaitable<void> leader_sync(CopyMirror& mirror, GroupBasis& basis, CopyGroupSync& out) {
  const auto& group = *basis.group;
  out.group_id = group.id;
  out.leader_id = group.leader_id;
  out.leader = shown(*basis.names, group.leader_id.text());
  // Each follower's record is built in its own slot, in the group's order.
  out.followers.resize(group.followers.size());
  out.leader_holdings.clear();
  basis.leader = co_await read_positions(mirror.router(), group.leader_id);
  if (!basis.leader) co_return;
  out.leader_holdings.reserve(basis.leader->size());
  for (const auto& p : *basis.leader) out.leader_holdings.push_back(LeaderHolding{p.instrument, p.qty});
  const auto same = same_contracts(*basis.leader);
  basis.part_of.resize(group.followers.size());
  std::vector<const CopyFollower*> sized;  // the first follower of each part's sizing
  for (std::size_t i = 0; i < group.followers.size(); ++i) {
    const auto& f = group.followers[i];
    if (f.micro) continue;
    std::size_t k = 0;
    while (k < sized.size() && !sized_alike(*sized[k], f)) ++k;
    if (k == sized.size()) {
      sized.push_back(&f);
      basis.parts.push_back(leader_part(f, same));
    }
    basis.part_of[i] = k;
  }
}

// The tasks started before the check lets the reads that answered meanwhile end (see
// async::each_on_few_tasks): a few, so that a quick read's frames serve the next reads.
constexpr std::size_t kTasksPerTurn = 4;

void finish_group(CopyMirror& mirror, CopyGroupSync& out) {
  std::size_t not_in_sync = 0;
  for (const auto& one : out.followers)
    if (one.state == SyncState::out_of_sync || one.state == SyncState::unknown) ++not_in_sync;
  out.out_of_sync = saturated_count(not_in_sync);
  out.recent = mirror.sync().recent(out.group_id);
}

}  // namespace

PositionsRead open_positions(BrokerResult<std::vector<core::Position>> read) {
  if (!read) return std::unexpected(to_tool_error(read.error()).message);
  std::vector<FollowerPosition> out;
  out.reserve(read->size());
  for (auto& p : *read)
    if (!p.qty.is_zero()) out.push_back(FollowerPosition{std::move(p.instrument), p.qty});
  std::sort(out.begin(), out.end(), [](const FollowerPosition& a, const FollowerPosition& b) {
    return a.instrument.str() < b.instrument.str();
  });
  return out;
}

asio::awaitable<PositionsRead> read_positions(BrokerConnection& broker, const core::AccountId& account) {
  auto read = co_await broker.positions(account);
  co_return open_positions(std::move(read));
}

asio::awaitable<FollowerComparison> compare_follower(CopyMirror& mirror, const CopyFollower& follower,
                                                     const std::vector<FollowerPosition>& leader) {
  const core::AccountId account(follower.account_id);
  auto positions = co_await read_positions(mirror.router(), account);
  if (!positions) co_return std::unexpected(fmt::format(kFollowerUnread, positions.error()));
  std::vector<LeaderEntry> entries;
  if (!follower.micro) co_return copy_holdings(follower, same_contracts(leader), *positions);
  entries.reserve(leader.size());
  for (const auto& p : leader) {
    auto contract = co_await follower_contract(mirror, follower, p.instrument);
    if (!contract)
      co_return std::unexpected(
          fmt::format(kNoContract, p.instrument.symbol(), without_final_periods(std::move(contract.error()))));
    entries.push_back(LeaderEntry{p.instrument, std::move(*contract), p.qty});
  }
  co_return copy_holdings(follower, entries, *positions);
}

asio::awaitable<CopySyncUpdate> sync_groups(CopyMirror& mirror, const std::vector<CopyGroup>& groups,
                                            CopySyncUpdate update) {
  const async::MonoTime now = mirror.clock()->now();
  std::shared_ptr<const NameIndex> names;
  if (auto accounts = co_await mirror.router().accounts()) names = mirror.sync().names(*accounts);
  else names = std::make_shared<const NameIndex>(std::vector<core::TradingAccount>{});
  // Every field of every record is written below: what `update` held only lends its
  // memory.
  update.groups.resize(groups.size());
  std::vector<GroupBasis> bases(groups.size());
  for (std::size_t g = 0; g < groups.size(); ++g) {
    bases[g].group = &groups[g];
    bases[g].names = names.get();
    bases[g].now = now;
  }
  // Every group's leader first, then the followers of every group. All the leaders are
  // read at once, and then all the followers: an account whose read waits holds up no
  // other account's.
  auto leader_step = [&](std::size_t g) { return leader_sync(mirror, bases[g], update.groups[g]); };
  co_await async::each_on_few_tasks(groups.size(), leader_step);
  std::vector<std::pair<std::size_t, std::size_t>> pairs;  // group, follower
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t i = 0; i < groups[g].followers.size(); ++i) pairs.emplace_back(g, i);
  auto follower_step = [&](std::size_t n) {
    const auto [g, i] = pairs[n];
    const auto& basis = bases[g];
    const auto& f = groups[g].followers[i];
    auto& out = update.groups[g].followers[i];
    if (out.account_id.text() != f.account_id) out.account_id = core::AccountId(f.account_id);
    if (basis.leader && !f.micro) return part_follower_sync(mirror, basis, f, basis.parts[basis.part_of[i]], out);
    return follower_sync(mirror, basis, f, out);
  };
  co_await async::each_on_few_tasks(pairs.size(), follower_step, kTasksPerTurn);
  for (auto& g : update.groups) finish_group(mirror, g);
  update.checked_at = mirror.clock()->utc_now();
  co_return update;
}

asio::awaitable<std::expected<CopySyncUpdate, host::ToolErrorInfo>> copy_status(CopyMirror& mirror,
                                                                                std::optional<std::string> group_id) {
  auto groups = mirror.book().groups();
  if (group_id) {
    const std::string wanted(core::trim_unicode_space(*group_id));
    std::erase_if(groups, [&](const CopyGroup& g) { return g.id != wanted; });
    if (groups.empty()) co_return std::unexpected(no_copy_group(wanted));
  }
  co_return co_await sync_groups(mirror, groups);
}

}  // namespace corvane::broker::copy::sync
