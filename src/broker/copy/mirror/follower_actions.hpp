#pragma once
// One follower's part of a copied leader action: finding its counterpart (its working
// copies of a leader order, its position or orders on its own contract), sending what it
// needs through the order service's own operations (never the tools, so a copy never
// copies), recording each send as an `orders.copy` call, and answering one CopyResult.
// None fails as a whole: every failure is the result's outcome and words (an error's
// code gives `unknown` for unavailable, timeout, outcome_unknown and internal, else
// `skipped`; the words are its message without the follower's title).
//
// Threading: coroutines, each run in its follower's frame (fanout.hpp); a copy handles
// its orders one after another and checks the frame before each send.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "broker/copy/mirror/fanout.hpp"
#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/model.hpp"
#include "broker/orders/io.hpp"

namespace corvane::broker::copy {

// What the group level hands each follower's copy.
struct FollowerRequest {
  CopyMirror* mirror = nullptr;
  CopyGroup group;
  CopyFollower follower;
  LeaderCall call;
  std::string leader_name;
  std::string account_name;  // the follower's name as shown
  FollowerFrame frame;
  orders::OrderRoad& road() const { return mirror->road(); }
};

// The follower's unfinished copies of a leader order: by the order's links; for a stop
// or target leg by its parent's links and its role; for a leg or a reduce-only exit
// without links the one unfinished, not held order on the follower's contract of the same
// role, side, type and reduce-only flag (none when several match).
boost::asio::awaitable<std::expected<std::vector<core::Order>, host::ToolErrorInfo>> follower_copies(
    CopyMirror& mirror, const core::Order& leader, const CopyFollower& follower);

boost::asio::awaitable<CopyResult> modify_follower(FollowerRequest request, core::Order leader_before,
                                                   orders::io::ModifyOrderInput change);
boost::asio::awaitable<CopyResult> cancel_follower(FollowerRequest request, core::Order leader);
boost::asio::awaitable<CopyResult> cancel_all_follower(FollowerRequest request, orders::io::CancelAllInput input);
// `copy_of`: the leader tool whose flatten this is (orders.flatten or orders.reverse).
boost::asio::awaitable<CopyResult> flatten_follower(FollowerRequest request, std::optional<std::string> instrument,
                                                    std::string copy_of);
boost::asio::awaitable<CopyResult> breakeven_follower(FollowerRequest request, orders::io::BreakevenStopInput input);

}  // namespace corvane::broker::copy
