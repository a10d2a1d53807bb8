#pragma once
// The leader's bracket on a follower's entry: the prices moved from the leader's
// reference price to the follower's own price, and the record that moves the legs again
// once the follower's entry fills (CopyMirror::settle_legs, CopyMirror::move_legs).
//
// Threading: coroutines on the runtime's executor; they keep nothing.
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/model.hpp"
#include "core/orders.hpp"

namespace corvane::broker::copy {

// What every follower's bracket of one leader order is measured from: the leader
// contract's facts (its tick) and the reference price: the leader's fill when its order
// has filled (in part), else its limit, else its stop, else the instrument's price for
// its side now; none when there is none.
struct BracketBasis {
  std::optional<core::ContractSpec> spec;
  std::optional<core::ExactDecimal> tick;
  std::optional<core::Price> reference;
};
boost::asio::awaitable<BracketBasis> bracket_basis(CopyMirror& mirror, const core::Order& leader);

struct FollowerBracket {
  std::optional<core::Bracket> bracket;
  // Set when the prices were moved: what moves the legs to the follower's fill.
  std::optional<PendingLegs> legs;
};
// The follower entry's bracket: the leader's stop and target at the leader's distances
// from the follower's own price (its limit, else its stop, else its contract's price for
// the side now, else the reference), tick-rounded; tick distances and rules as given. A
// bracket that names nothing is none; without a reference the bracket goes unchanged
// and no legs are kept.
boost::asio::awaitable<FollowerBracket> follower_bracket(CopyMirror& mirror, const core::Order& leader,
                                                         const BracketBasis& basis, const core::AccountId& follower,
                                                         const core::InstrumentId& contract);

// After a leader order was copied: the pending fill note of the followers whose copy
// placed an order (the last one each placed), checked at once; nothing when none did.
void start_fill_note(CopyMirror& mirror, const CopyReport& report, const core::Order& leader,
                     std::string leader_name, const BracketBasis& basis);

}  // namespace corvane::broker::copy
