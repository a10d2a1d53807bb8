/*
 * Turns the leader's positions, a follower's positions and a sync snapshot into what a resync acts
 * on. leader_part sizes the leader's contracts for one follower, and with_positions lays the
 * follower's own quantities over them. Each resulting holding can then go to resync_steps with the
 * follower's orders, which answers the trades that close the gap. Apart from that path,
 * resync_target picks a follower's verdict from the snapshot and resync_verdict_text puts it into
 * words.
 */
#include "broker/copy/sync/holdings.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace corvane::broker::copy::sync {

namespace {

using core::OrderStatus;

// ---- messages ----
constexpr std::string_view kPaused = "paused: resync it on its own";
constexpr std::string_view kSettling = "copies are on their way; resync once it settles";
constexpr std::string_view kInSync = "in sync already";
constexpr std::string_view kUnreadable = "{}; nothing sent";
constexpr std::string_view kPositionsUnread = "its positions could not be read";

CopyHolding* find(std::vector<CopyHolding>& list, const core::InstrumentId& instrument) {
  auto it = std::find_if(list.begin(), list.end(), [&](const CopyHolding& h) { return h.instrument == instrument; });
  return it == list.end() ? nullptr : &*it;
}

core::Qty sum(const core::Qty& a, const core::Qty& b) {
  auto total = a.checked_add(b);
  return total ? core::Qty(*total) : a;
}

// Live and past its entry: what the broker may fill now.
bool active_leg(OrderStatus s) {
  return s == OrderStatus::pending_submit || s == OrderStatus::working || s == OrderStatus::partially_filled ||
         s == OrderStatus::pending_cancel;
}

}  // namespace

std::vector<CopyHolding> leader_part(const CopyFollower& follower, const std::vector<LeaderEntry>& leader) {
  std::vector<CopyHolding> list;
  // Room for the follower's own contracts as well.
  list.reserve(leader.size() + 2);
  for (const auto& entry : leader) {
    // Each leader entry is sized by itself and the targets are added after, so entries sharing a
    // follower contract are not sized on their sum.
    const core::Qty target = size_for(follower, entry.qty);
    // Matching on the follower's contract keeps it unique in the list, which with_positions relies
    // on.
    if (auto* same = find(list, entry.follower_instrument)) {
      same->leader_qty = sum(same->leader_qty, entry.qty);
      same->target_qty = sum(same->target_qty, target);
    } else {
      list.push_back(CopyHolding{entry.leader_instrument, entry.follower_instrument, entry.qty, target, core::Qty{}});
    }
  }
  for (auto& h : list) {
    h.leader_qty = h.leader_qty.normalized();
    h.target_qty = h.target_qty.normalized();
  }
  return list;
}

std::vector<CopyHolding> with_positions(std::vector<CopyHolding> list, const std::vector<FollowerPosition>& positions) {
  // A follower usually holds the leader's contracts in the leader's order, so the holding
  // after the last one found is tried first. No contract is in the list twice, so the
  // first match is the only one.
  std::size_t next = 0;
  for (const auto& p : positions) {
    if (p.qty.is_zero()) continue;
    CopyHolding* same =
        next < list.size() && list[next].instrument == p.instrument ? &list[next] : find(list, p.instrument);
    if (same) {
      same->qty = same->qty.is_zero() ? p.qty : sum(same->qty, p.qty);
      // Taken as an index, since a later push_back may move the list's storage. A position that
      // gets appended leaves `next` where it was.
      next = static_cast<std::size_t>(same - list.data()) + 1;
    } else {
      // No leader contract and a zero target: resync_steps turns such a holding into a close_all.
      list.push_back(CopyHolding{std::nullopt, p.instrument, core::Qty{}, core::Qty{}, p.qty});
    }
  }
  // Whole quantities are in their shortest form already.
  for (auto& h : list)
    if (h.qty.scale() != 0) h.qty = h.qty.normalized();
  return list;
}

std::vector<CopyHolding> copy_holdings(const CopyFollower& follower, const std::vector<LeaderEntry>& leader,
                                       const std::vector<FollowerPosition>& positions) {
  return with_positions(leader_part(follower, leader), positions);
}

std::optional<std::vector<ResyncStep>> resync_steps(const CopyHolding& holding, const std::vector<core::Order>& orders,
                                                    const std::set<std::string>& recent,
                                                    const std::set<std::string>& linked) {
  // Every order on the contract is checked before a step is made. No value means "wait", while an
  // empty list means the holding is at its target already.
  for (const auto& o : orders) {
    if (o.request.instrument != holding.instrument || !core::is_live(o.status)) continue;
    // A market order still to fill would be counted twice: with 1 held, a target of 3 and a live
    // market buy of 2, opening another 2 would end at 5.
    if (o.request.order_type == core::OrderType::market) return std::nullopt;
    if (recent.contains(o.id.text()) && !linked.contains(o.id.text())) return std::nullopt;
  }
  std::vector<ResyncStep> steps;
  core::ExactDecimal current = holding.qty;
  const core::ExactDecimal target = holding.target_qty;
  // Crossing zero takes two steps: from -2 to a target of 3 it closes everything, counts the
  // holding as 0, then opens a buy of 3. The side and quantity given with close_all are only
  // fillers.
  if (!current.is_zero() && (target.is_zero() || target.negative() != current.negative())) {
    steps.push_back(ResyncStep{ResyncStep::Kind::close_all, core::Side::buy, core::Qty{}});
    current = {};
  }
  if (target.is_zero()) return steps;
  // From here the holding is flat or on the target's side, so sizes alone decide. Held -2 with
  // target -5 opens a sell of 3; held 5 with target 2 reduces by a sell of 3.
  const auto want = target.abs(), have = current.abs();
  const core::Side target_side = target.negative() ? core::Side::sell : core::Side::buy;
  if (want > have) {
    steps.push_back(ResyncStep{ResyncStep::Kind::open, target_side, core::Qty(*want.checked_sub(have))});
  } else if (have > want) {
    const core::Side other = target_side == core::Side::buy ? core::Side::sell : core::Side::buy;
    steps.push_back(ResyncStep{ResyncStep::Kind::reduce, other, core::Qty(*have.checked_sub(want))});
  }
  return steps;
}

std::optional<core::Bracket> leader_bracket_prices(const std::vector<core::Order>& leader_orders,
                                                   const core::InstrumentId& instrument, core::Side exit_side) {
  const bool long_position = exit_side == core::Side::sell;
  std::optional<core::Price> stop, target;
  for (const auto& o : leader_orders) {
    // A leg on the other side would exit the opposite position, so its price must not be mixed in.
    if (o.request.instrument.str() != instrument.str() || o.request.side != exit_side || !active_leg(o.status)) continue;
    if (o.role == core::OrderRole::stop_loss && o.request.stop_price) {
      const auto& p = *o.request.stop_price;
      // Keeps the stop the price would reach first: of 99 and 101, a long takes 101 and a short
      // takes 99.
      if (!stop || (long_position ? p > *stop : p < *stop)) stop = p;
    } else if (o.role == core::OrderRole::take_profit && o.request.limit_price) {
      const auto& p = *o.request.limit_price;
      // Again the nearest one wins: of targets 105 and 110, a long takes 105 and a short takes
      // 110.
      if (!target || (long_position ? p < *target : p > *target)) target = p;
    }
  }
  if (!stop && !target) return std::nullopt;
  core::Bracket bracket;
  bracket.stop_loss = stop;
  bracket.take_profit = target;
  return bracket;
}

std::optional<ResyncTarget> resync_target(const CopyFollower& follower, const CopySyncUpdate& snapshot, bool named) {
  const CopyFollowerSync* entry = nullptr;
  // The search goes through all groups in snapshot order; the outer break keeps a later group's
  // entry from replacing the first match.
  for (const auto& g : snapshot.groups) {
    for (const auto& f : g.followers)
      if (f.account_id.text() == follower.account_id) {
        entry = &f;
        break;
      }
    if (entry) break;
  }
  // Settled before the switch, so its `unknown` case is there only to complete the list of states.
  // The snapshot's own reason is preferred over the general text.
  if (!entry || entry->state == SyncState::unknown) {
    const std::string why = entry && entry->why ? *entry->why : std::string(kPositionsUnread);
    return ResyncTarget{follower, ResyncVerdict::unreadable, why};
  }
  switch (entry->state) {
    case SyncState::in_sync:
      if (named) return ResyncTarget{follower, ResyncVerdict::in_sync, {}};
      return std::nullopt;
    case SyncState::settling:
      if (named) return ResyncTarget{follower, ResyncVerdict::settling, {}};
      return std::nullopt;
    case SyncState::out_of_sync:
      // Naming a follower overrides its pause. A paused follower that is in sync or settling never
      // gets here, so it is not reported as paused.
      return ResyncTarget{follower, named || !follower.paused ? ResyncVerdict::resync : ResyncVerdict::paused, {}};
    case SyncState::unknown:
      break;
  }
  return std::nullopt;
}

std::optional<std::string> resync_verdict_text(const ResyncTarget& target) {
  switch (target.verdict) {
    case ResyncVerdict::resync: return std::nullopt;
    case ResyncVerdict::paused: return std::string(kPaused);
    case ResyncVerdict::settling: return std::string(kSettling);
    case ResyncVerdict::in_sync: return std::string(kInSync);
    case ResyncVerdict::unreadable: return fmt::format(kUnreadable, target.unreadable);
  }
  return std::nullopt;
}

}  // namespace corvane::broker::copy::sync
