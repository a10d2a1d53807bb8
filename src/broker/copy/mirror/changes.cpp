/*
 * Turns a leader's change request into the change request for one follower's copy, and carries a
 * leg's price over to another reference price. The path splits on whether the leader's order is
 * exit-like: exits move by the leader's difference and scale by ratio, while entries take the
 * leader's price as it is and are sized again through size_for. Quantity is settled first, then
 * each price, and a single flag decides between a request and NoChange.
 */
#include "broker/copy/mirror/changes.hpp"

namespace corvane::broker::copy {

namespace {

using core::ExactDecimal;

// An overflow gives back the left operand, so the caller goes on with the unadjusted value instead
// of failing.
ExactDecimal add(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_add(b).value_or(a); }
ExactDecimal sub(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_sub(b).value_or(a); }

bool exit_like(const core::Order& o) {
  return o.role != core::OrderRole::entry || o.parent_id.has_value() || o.request.reduce_only;
}

// A price of the copy after the leader's moved from `old` to `now`.
std::optional<core::Price> moved_price(bool exit, const core::Price& now, const std::optional<core::Price>& old,
                                       const std::optional<core::Price>& copy) {
  if (!exit) return now;
  if (!copy) return now;
  // With no old leader price there is no difference to apply, so the copy's price is left alone.
  // With all three known, a leader's move from 100 to 102 takes a copy at 101 to 103.
  if (!old) return std::nullopt;
  return core::Price(add(*copy, sub(now, *old)));
}

}  // namespace

core::Price shift_leg_price(const core::Price& leg, const core::Price& reference, const core::Price& base,
                            const std::optional<core::Price>& tick) {
  const auto sum = add(sub(leg, reference), base);
  // Leg 5010, reference 5000 and base 5001.30 give 5011.30; with a tick of 0.25 that is 20045.2
  // ticks, so the result is 5011.25.
  if (!tick || tick->is_zero() || tick->negative()) return core::Price(sum);
  auto ticks = sum.checked_div(*tick);
  if (!ticks) return core::Price(sum);
  auto whole = ticks->round_dp(0, core::RoundingMode::kHalfEven).checked_mul(*tick);
  return core::Price(whole ? *whole : sum);
}

FollowerChange follower_modify_change(const core::Order& leader_before, const orders::io::ModifyOrderInput& change,
                                      const core::Order& copy, const CopyFollower& follower,
                                      const std::optional<ExactDecimal>& leader_position) {
  const bool exit = exit_like(leader_before);
  orders::io::ModifyOrderInput out;
  out.account_id = copy.request.account_id.text();
  out.order_id = copy.id;
  bool any = false;
  if (change.qty) {
    std::optional<ExactDecimal> qty;
    const ExactDecimal& old_qty = leader_before.request.qty;
    if (exit && !old_qty.is_zero()) {
      auto share = copy.request.qty.checked_mul(*change.qty);
      auto scaled = share ? share->checked_div(old_qty) : std::nullopt;
      // A copy of 3 whose leader goes from 2 to 5 scales to 7.5 and becomes 8.
      if (scaled) qty = std::max(scaled->round_dp(0, core::RoundingMode::kHalfAwayFromZero), ExactDecimal(1));
    } else if (!exit && leader_position) {
      const ExactDecimal s = leader_before.request.side == core::Side::buy ? ExactDecimal(*change.qty) : change.qty->negated();
      // Sizing the positions before and after the order, and taking the difference, keeps the
      // follower's rounding tied to the whole position. If size_for gives 1 before and 3 after,
      // the copy's quantity is 2.
      const auto after = size_for(follower, add(*leader_position, s));
      const auto grown = sub(after, size_for(follower, *leader_position)).abs();
      if (grown.is_zero()) return AddsNothing{};
      qty = grown;
    } else if (!exit) {
      const auto size = size_for(follower, *change.qty).abs();
      if (!size.is_zero()) qty = size;
    }
    if (qty && *qty != copy.request.qty) {
      out.qty = core::Qty(*qty);
      any = true;
    }
  }
  const auto price = [&](const std::optional<core::Price>& now, const std::optional<core::Price>& old,
                         const std::optional<core::Price>& mine, std::optional<core::Price>& field) {
    if (!now) return;
    auto moved = moved_price(exit, *now, old, mine);
    if (moved && (!mine || *moved != *mine)) {
      field = *moved;
      any = true;
    }
  };
  price(change.limit_price, leader_before.request.limit_price, copy.request.limit_price, out.limit_price);
  price(change.stop_price, leader_before.request.stop_price, copy.request.stop_price, out.stop_price);
  if (!any) return NoChange{};
  return out;
}

}  // namespace corvane::broker::copy
