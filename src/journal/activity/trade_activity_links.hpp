#pragma once
// The links from one trade key's trades to their recorded order activity, recomputed
// whenever the key's trades are rebuilt (no start time: every trade) or when orders were
// recorded (a start time: trades that closed more than 5 s before it keep what they
// had); and one order event as a row of a trade's activity, with its move's direction
// and size. Activity is derived: kept only in memory, by trade id.
// Threading: refresh_trade_activity runs under the journal's write lock, held by its
// caller; the rest is pure.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/orders.hpp"
#include "core/time.hpp"
#include "journal/model/activity.hpp"
#include "journal/model/order_event.hpp"
#include "journal/model/activity_records.hpp"
#include "journal/service/journal_state.hpp"

namespace corvane::journal {

// Ids of the closed trades with closed at + 5 s strictly before `since`; none without one.
std::set<std::string> settled_trade_ids(const std::vector<RoundTrip>& trades, std::optional<core::Timestamp> since);

// Keeps, in place and in order, the ids `keep` holds.
void keep_listed_ids(std::vector<std::string>& ids, const std::set<std::string>& keep);

// A stop move gets its size in ticks (tick size above 0) and, when the order is the
// trade's stop, its direction; a limit move its size; any other event neither.
ActivityRow activity_row(const OrderEvent& event, std::optional<std::string> trade_id, std::optional<Leg> leg,
                         Actor actor, core::Side side, double tick_size);

// Recomputes the key's unsettled trades' activity and answers their ids, in trade order.
std::vector<std::string> refresh_trade_activity(JournalState& state, const TradeKey& key,
                                                std::optional<core::Timestamp> since);

}  // namespace corvane::journal
