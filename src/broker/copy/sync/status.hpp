#pragma once
// One check of the copy groups: each leader's positions read once for its group, then
// every group's followers, all at once across the groups, each read and compared with
// them (holdings mapped to the follower's contract), settled through CopySync into a
// state, and the whole answer as one CopySyncUpdate. The account names come from an index
// kept across checks while the listing stays the same.
// The same steps serve the scheduled check, the status answer (`copy.status` and the
// `copy.sync` snapshot, computed fresh each time) and resync's fresh reads. Positions
// that cannot be read never fail a check: the follower is unknown, with the reason.
//
// Threading: coroutines on any task; they share CopySync's tables with every other
// check (whichever comes first starts a follower's `since`).
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "broker/copy/mirror/mirror.hpp"
#include "broker/copy/sync/holdings.hpp"
#include "broker/copy/sync/records.hpp"
#include "host/tool_error.hpp"

namespace corvane::broker::copy::sync {

// An account's open positions, each (instrument, signed quantity), sorted by instrument
// id; the error is the broker error's tool message.
using PositionsRead = std::expected<std::vector<FollowerPosition>, std::string>;
boost::asio::awaitable<PositionsRead> read_positions(BrokerConnection& broker, const core::AccountId& account);
// The same from a read already made.
PositionsRead open_positions(BrokerResult<std::vector<core::Position>> read);

// The follower's holdings against the leader's positions, or why they are unknown.
boost::asio::awaitable<FollowerComparison> compare_follower(CopyMirror& mirror, const CopyFollower& follower,
                                                            const std::vector<FollowerPosition>& leader);

// Every given group's sync from fresh reads; names of the accounts read once. The
// groups are read in place, not copied: they must outlive the wait. The answer is
// written over `into` (an earlier answer not sent, say), whose texts and lists lend
// their memory: what it held plays no part in the answer.
boost::asio::awaitable<CopySyncUpdate> sync_groups(CopyMirror& mirror, const std::vector<CopyGroup>& groups,
                                                   CopySyncUpdate into = {});

// The status answer: every group, or the one whose id is the trimmed `group_id`
// (not_found "no copy group {}" when none is).
boost::asio::awaitable<std::expected<CopySyncUpdate, host::ToolErrorInfo>> copy_status(
    CopyMirror& mirror, std::optional<std::string> group_id);

}  // namespace corvane::broker::copy::sync
