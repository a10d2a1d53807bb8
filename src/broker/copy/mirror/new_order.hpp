#pragma once
// The copy of a leader's new order: for each follower of the group the leader leads (all
// at once, each under the 15 s answer wait, results in group order, under the group's
// copy lock) the follower's own parts against its own
// position, sent through the order service's `place` (never the tools, so a copy never
// copies): a reduce-only close first, then the entry with the leader's bracket. Each
// part carries a client order id made of the leader order, the follower and the part, so
// a copy run twice answers the standing order instead of placing again. Every follower
// action is recorded as an `orders.copy` call, every copy linked to the leader order;
// when not every follower copied, one copy note says who and why.
//
// Threading: a coroutine on the runtime's executor.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/model.hpp"

namespace corvane::broker::copy {

// "cp_" and 24 lower-case hex digits of the SHA-256 of "{leader order}|{account}|{part}".
std::string copy_client_order_id(std::string_view leader_order, std::string_view account, std::string_view part);

// After a start, the links of every group leader's unfinished orders to the followers'
// orders that carry their copy client order ids; links already known stay.
boost::asio::awaitable<void> rebuild_copy_links(CopyMirror& mirror);

// What the report comes to for the leader's order: the note when not every follower
// copied ("Buy 2 ESZ5 market: copied to 2 of 3", tone "err", the others' reasons), none
// when all did or nobody had anything to copy.
std::optional<CopyNote> copy_report_note(const CopyReport& report, std::string_view leader_words,
                                         core::Timestamp ts);

// Copies the leader's new order to the followers of the group it leads, none when it
// leads no group that is on. `leader_before`: the leader's position in the instrument
// before the order was sent.
// The copy of the leader's placed order to the target followers of a group whose copy
// lock the caller holds: every follower at once, each under the 15 s answer wait; a
// `reverse` flattens each follower's own position on its contract first. The report is
// recorded and, when not every follower copied, noted.
// `leader_placed` false: the leader's own order was not placed (a pure close copied
// anyway); `leader` then carries the request under the call id, and nothing is linked to
// it and no fill note is started.
boost::asio::awaitable<CopyReport> copy_new_order_to(CopyMirror& mirror, CopyGroup group,
                                                     std::vector<CopyFollower> targets, const core::Order& leader,
                                                     core::ExactDecimal leader_before, LeaderCall call, bool reverse,
                                                     bool leader_placed = true);

boost::asio::awaitable<std::optional<CopyReport>> copy_new_order(CopyMirror& mirror,
                                                                 const core::Order& leader,
                                                                 core::ExactDecimal leader_before,
                                                                 LeaderCall call);

}  // namespace corvane::broker::copy
