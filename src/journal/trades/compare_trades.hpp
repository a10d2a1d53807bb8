#pragma once
// The order of the trades list: whether trade `a` goes strictly before trade `b` under a
// sort key and a direction. A strict weak order for `std::stable_sort` over references to
// the kept trades; reads both trades in place and allocates nothing.
//
// Plain keys (every key but the five measured ones): a missing value (`closed`, `hold`,
// `rating`, `setup`) is smaller than any present one; the result is reversed unless
// ascending; ties go to the later `openedAt`, then the smaller id in byte order, in both
// directions. Measured keys (`r`, `initial_risk`, `r_initial`, `stop_moves`,
// `unprotected`): a trade without the value (or without `activity`) goes last in both
// directions; ties and two missing values go to the later `openedAt` and otherwise keep
// their incoming order. Doubles compare in the IEEE total order; texts by their bytes.
// Safe from any thread.
//
// `sort_positions` puts positions into a measured list in that same order (stable). For
// every key but the texts it first copies each kept trade's value (from its row where the
// row has it) into a small array and sorts that, so the sort reads no trade; the text keys
// sort through `compare_trades`.
#include <cstddef>
#include <vector>

#include "journal/model/filter.hpp"
#include "journal/model/trade.hpp"
#include "journal/model/trade_row.hpp"

namespace corvane::journal {

bool compare_trades(TradeSortKey key, bool ascending, const JournalTrade& a, const JournalTrade& b);
void sort_positions(TradeSortKey key, bool ascending, const MeasuredTrades& list, std::vector<std::size_t>& positions);

}  // namespace corvane::journal
