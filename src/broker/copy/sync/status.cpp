#include "broker/copy/sync/status.hpp"

#include <algorithm>
#include <map>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "broker/copy/manage.hpp"
#include "broker/copy/sync/in_order.hpp"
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

// Every listed account's display name by id: the accounts as read, and their ids and
// names sorted once per check (one list, no node per account).
struct Names {
  std::vector<core::TradingAccount> accounts;
  std::vector<std::pair<std::string_view, std::string_view>> by_id;
  void index() {
    by_id.reserve(accounts.size());
    for (const auto& a : accounts) by_id.emplace_back(a.id.text(), a.display_name);
    std::stable_sort(by_id.begin(), by_id.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    // Listed twice: the last listing names it, as a map filled in order would.
    std::vector<std::pair<std::string_view, std::string_view>> unique;
    unique.reserve(by_id.size());
    for (const auto& e : by_id) {
      if (!unique.empty() && unique.back().first == e.first) unique.back() = e;
      else unique.push_back(e);
    }
    by_id = std::move(unique);
  }
};

std::string shown(const Names& names, std::string_view account) {
  auto it = std::lower_bound(names.by_id.begin(), names.by_id.end(), account,
                             [](const auto& e, std::string_view id) { return e.first < id; });
  return it == names.by_id.end() || it->first != account ? std::string(account) : std::string(it->second);
}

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
  auto* service = mirror.order_service();
  if (!service) co_return std::unexpected(std::string(kMicroNotMapped));
  auto mapped = co_await mirror.follower_contract(*service, follower, leader_contract.str());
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

// `same` holds the leader's entries for a follower of the same contracts; a micro
// follower maps its own.
asio::awaitable<CopyFollowerSync> follower_sync(CopyMirror& mirror, const CopyGroup& group,
                                                const CopyFollower& follower, const PositionsRead& leader,
                                                const std::vector<LeaderEntry>& same, const Names& names,
                                                async::MonoTime now) {
  const core::AccountId id(follower.account_id);
  FollowerComparison comparison;
  if (!leader) {
    comparison = std::unexpected(fmt::format(kLeaderUnread, leader.error()));
  } else if (follower.micro) {
    comparison = co_await compare_follower(mirror, follower, *leader);
  } else {
    auto positions = co_await read_positions(mirror.router(), id);
    if (!positions) comparison = std::unexpected(fmt::format(kFollowerUnread, positions.error()));
    else comparison = copy_holdings(follower, same, *positions);
  }
  auto settled = mirror.sync().settle(group.id, id, std::move(comparison), now, mirror.clock()->utc_now());
  CopyFollowerSync out;
  out.account_id = id;
  out.account = shown(names, follower.account_id);
  out.state = settled.state;
  out.why = std::move(settled.why);
  out.holdings = std::move(settled.holdings);
  out.since = settled.since;
  out.last = mirror.sync().last(group.id, id);
  co_return out;
}

asio::awaitable<CopyGroupSync> group_sync(CopyMirror& mirror, const CopyGroup& group, const Names& names,
                                          async::MonoTime now) {
  const PositionsRead leader = co_await read_positions(mirror.router(), group.leader_id);
  CopyGroupSync out;
  out.group_id = group.id;
  out.leader_id = group.leader_id;
  out.leader = shown(names, group.leader_id.text());
  if (leader)
    for (const auto& p : *leader) out.leader_holdings.push_back(LeaderHolding{p.instrument, p.qty});
  const auto same = leader ? same_contracts(*leader) : std::vector<LeaderEntry>{};
  std::vector<asio::awaitable<CopyFollowerSync>> steps;
  steps.reserve(group.followers.size());
  for (const auto& follower : group.followers)
    steps.push_back(follower_sync(mirror, group, follower, leader, same, names, now));
  out.followers = co_await all_in_order(std::move(steps));
  std::size_t not_in_sync = 0;
  for (const auto& one : out.followers)
    if (one.state == SyncState::out_of_sync || one.state == SyncState::unknown) ++not_in_sync;
  out.out_of_sync = saturated_count(not_in_sync);
  out.recent = mirror.sync().recent(group.id);
  co_return out;
}

}  // namespace

asio::awaitable<PositionsRead> read_positions(BrokerConnection& broker, const core::AccountId& account) {
  auto read = co_await broker.positions(account);
  if (!read) co_return std::unexpected(to_tool_error(read.error()).message);
  std::vector<FollowerPosition> out;
  for (auto& p : *read)
    if (!p.qty.is_zero()) out.push_back(FollowerPosition{std::move(p.instrument), p.qty});
  std::sort(out.begin(), out.end(),
            [](const FollowerPosition& a, const FollowerPosition& b) { return a.instrument.str() < b.instrument.str(); });
  co_return out;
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

asio::awaitable<CopySyncUpdate> sync_groups(CopyMirror& mirror, std::vector<CopyGroup> groups) {
  const async::MonoTime now = mirror.clock()->now();
  Names names;
  if (auto accounts = co_await mirror.router().accounts()) {
    names.accounts = std::move(*accounts);
    names.index();
  }
  std::vector<asio::awaitable<CopyGroupSync>> steps;
  steps.reserve(groups.size());
  for (const auto& group : groups) steps.push_back(group_sync(mirror, group, names, now));
  CopySyncUpdate update;
  update.groups = co_await all_in_order(std::move(steps));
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
  co_return co_await sync_groups(mirror, std::move(groups));
}

}  // namespace corvane::broker::copy::sync
