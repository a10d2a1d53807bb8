#pragma once
// The pure computations copy sync and resync stand on: a follower's holdings against its
// leader (what it holds and should hold on every contract either of them holds), the
// steps that bring one holding back to its target, and the leader's stop and target
// prices that a follower's resync position takes. Nothing here sends or stores.
// Threading: pure functions.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "broker/copy/model.hpp"
#include "broker/copy/sync/records.hpp"
#include "core/orders.hpp"

namespace corvane::broker::copy::sync {

// One of the leader's positions with the follower's contract for it (the same contract,
// or its micro for a follower that trades micros).
struct LeaderEntry {
  core::InstrumentId leader_instrument;
  core::InstrumentId follower_instrument;
  core::Qty qty;  // signed
};

struct FollowerPosition {
  core::InstrumentId instrument;
  core::Qty qty;  // signed
};

// The leader's contracts first, in the leader's order (two that map to one follower
// contract make one holding, named after the first, with their quantities and targets
// summed), then the contracts only the follower holds. Positions of 0 add nothing;
// quantities are written in their shortest form (2.00 is 2).
std::vector<CopyHolding> copy_holdings(const CopyFollower& follower, const std::vector<LeaderEntry>& leader,
                                       const std::vector<FollowerPosition>& positions);
// The same in two steps, for followers that share a leader part: the leader's holdings
// alone (the follower's `qty` still zero), then the follower's positions added to them
// (`list` names no contract twice, as leader_part makes it). Followers sized alike get the
// same leader part.
std::vector<CopyHolding> leader_part(const CopyFollower& follower, const std::vector<LeaderEntry>& leader);
std::vector<CopyHolding> with_positions(std::vector<CopyHolding> list, const std::vector<FollowerPosition>& positions);

struct ResyncStep {
  enum class Kind : std::uint8_t { close_all, open, reduce };
  Kind kind = Kind::close_all;
  core::Side side = core::Side::buy;  // for open and reduce
  core::Qty qty;                      // for open and reduce
  friend bool operator==(const ResyncStep&, const ResyncStep&) = default;
};

// The steps that put one holding at its target: a close of the whole position when it is
// on the wrong side (or should be flat), then an open or a reduce by the difference. None
// while an order may still be on its way there: a live market order of the follower's on
// the contract, or a live order that is a recent copy (`recent`) not linked to a leader
// order (`linked`).
std::optional<std::vector<ResyncStep>> resync_steps(const CopyHolding& holding, const std::vector<core::Order>& orders,
                                                    const std::set<std::string>& recent,
                                                    const std::set<std::string>& linked);

// The leader's bracket on a contract for a position that exits on `exit_side`: the
// highest working stop for a long (exit sell), the lowest for a short; the lowest target
// for a long, the highest for a short. Held legs (waiting for their entry) do not count.
// None when neither is found.
std::optional<core::Bracket> leader_bracket_prices(const std::vector<core::Order>& leader_orders,
                                                   const core::InstrumentId& instrument, core::Side exit_side);

// Whether one follower is resynced, and if not what resync says of it.
enum class ResyncVerdict : std::uint8_t { resync, paused, settling, in_sync, unreadable };
struct ResyncTarget {
  CopyFollower follower;
  ResyncVerdict verdict = ResyncVerdict::resync;
  std::string unreadable;  // why its positions could not be read (unreadable only)
  friend bool operator==(const ResyncTarget&, const ResyncTarget&) = default;
};

// The follower's verdict from the sync snapshot (its first entry there): unreadable when
// it has none or is unknown; out of sync is resynced unless it is paused and not named;
// in sync and settling are said only when named; none when it takes no part.
std::optional<ResyncTarget> resync_target(const CopyFollower& follower, const CopySyncUpdate& snapshot, bool named);

// What resync says of a follower it leaves alone ("in sync already", "{why}; nothing
// sent", ...); none for one it resyncs.
std::optional<std::string> resync_verdict_text(const ResyncTarget& target);

}  // namespace corvane::broker::copy::sync
