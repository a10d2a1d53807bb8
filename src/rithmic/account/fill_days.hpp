#pragma once
// An account's fills from a given time on. Rithmic keeps no list of them that can be read
// whole: today's executions are replayed onto the order plant's stream, and earlier trade
// dates come from the fill history, at most 10,000 fills an answer. What was loaded is
// remembered in the account's fill marks, so a second call for the same period asks
// Rithmic for nothing. A list is never answered partially: while today's fills are not
// all in, the call is refused as unavailable.
//
// Threading: safe from any thread; every replay of fills runs under the connection's
// fills lock, and the account table's lock is held only around one look-up or one batch
// of recorded fills, never across a request.
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/time.hpp"
#include "rithmic/account/account_connection.hpp"

namespace corvane::rithmic {

// A span of trade dates, both ends included.
struct TradeDateRange {
  core::CalendarDate first;
  core::CalendarDate last;
  friend bool operator==(const TradeDateRange&, const TradeDateRange&) = default;
};

inline constexpr int kFillHistoryRangeDays = 30;
inline constexpr std::size_t kFillHistoryMost = 10'000;

// first .. last in ranges of at most 30 days, oldest first; none when first is after last.
std::vector<TradeDateRange> fill_history_ranges(core::CalendarDate first, core::CalendarDate last);
// The two halves of a range of two days or more; the first is the shorter one.
std::pair<TradeDateRange, TradeDateRange> split_range(const TradeDateRange& range);

// The fills of `account` at or after `since`, in recorded order, after loading from
// Rithmic what the fill marks say is missing.
boost::asio::awaitable<broker::BrokerResult<std::vector<core::Fill>>> replay_fill_days(AccountConnection& connection,
                                                                                      const core::AccountId& account,
                                                                                      core::Timestamp since);

}  // namespace corvane::rithmic
