#pragma once
// Follower sizing: how a leader order splits against the leader's position into a
// closing and an opening part, and what a follower closes and opens for it at its own
// size, from the leader's position before the order and what the follower holds; with
// the words that say why nothing is sent. A follower copies the leader's position, not
// its order quantity: it adds only what its size grows by (never past its size), reduces
// by what its size shrinks by (never more than it holds on that side), and on a close or
// reverse closes all it holds on the old side and opens its full size on the new one.
//
// Pure functions over exact decimals (positions signed: long positive), safe from any
// thread.
#include <string>
#include <string_view>

#include "broker/copy/model.hpp"
#include "core/order_parts.hpp"
#include "core/orders.hpp"

namespace corvane::broker::copy {

// The leader order's own parts against its position (core's split of an order).
using core::OrderParts;
using core::split_order;

// The position once the order has filled whole.
core::ExactDecimal position_after(const core::ExactDecimal& p, core::Side side, const core::ExactDecimal& q,
                                  bool reduce_only);
// The follower's parts for the leader's order, from the leader's position before it
// (`leader_before`) and the follower's position in its own contract.
OrderParts follower_order_parts(const core::ExactDecimal& leader_before, core::Side side, const core::ExactDecimal& q,
                                bool reduce_only, const core::ExactDecimal& follower_position,
                                const CopyFollower& follower);
// The same from the leader's position before and after the order (`leader_after`:
// position_after of the order), for a caller that sizes many followers for one order.
OrderParts follower_order_parts_after(const core::ExactDecimal& leader_before, const core::ExactDecimal& leader_after,
                                      const core::ExactDecimal& follower_position, const CopyFollower& follower);
// Why nothing is sent when both follower parts are zero ("nothing to copy", "no NQZ6
// position to close; nothing sent", ...).
std::string nothing_sent_words(const core::ExactDecimal& leader_before, core::Side side, const core::ExactDecimal& q,
                               bool reduce_only, const core::ExactDecimal& follower_position,
                               const CopyFollower& follower, std::string_view symbol);
}  // namespace corvane::broker::copy
