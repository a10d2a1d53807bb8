#pragma once
// What a leader's change of a working order means for a follower's copy of it, and how
// a bracket leg's price moves to a follower's own reference price. Pure functions over
// exact decimals, safe from any thread.
#include <optional>
#include <variant>

#include "broker/copy/model.hpp"
#include "broker/orders/io.hpp"
#include "core/orders.hpp"

namespace corvane::broker::copy {

// leg − reference + base, rounded to a whole multiple of the tick (halves to even) when
// a tick above zero is given.
core::Price shift_leg_price(const core::Price& leg, const core::Price& reference, const core::Price& base,
                            const std::optional<core::Price>& tick);

struct NoChange {
  friend bool operator==(const NoChange&, const NoChange&) = default;
};
// The leader's entry grew or shrank by less than a contract at the follower's size.
struct AddsNothing {
  friend bool operator==(const AddsNothing&, const AddsNothing&) = default;
};
using FollowerChange = std::variant<NoChange, AddsNothing, orders::io::ModifyOrderInput>;

// The change of the follower's copy for the leader's change of `leader_before`: only the
// fields that change. An exit-like order (a leg, a child, reduce-only) keeps its own
// distance from the leader's price and its share of the leader's quantity (never below
// 1); an entry takes the leader's new prices and the follower's size of the new quantity
// (against the leader's position kept with the links, when known).
FollowerChange follower_modify_change(const core::Order& leader_before, const orders::io::ModifyOrderInput& change,
                                      const core::Order& copy, const CopyFollower& follower,
                                      const std::optional<core::ExactDecimal>& leader_position);

}  // namespace corvane::broker::copy
