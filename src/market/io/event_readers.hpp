#pragma once
// The readers of the hub's "market.bars" and "market.footprint" event texts on the
// indicator side: one JSON value read straight from the text into the record, in one pass.
// Keys are matched exactly and unknown ones skipped with their values; a field given twice
// is refused; only white space may follow the value ("trailing characters"); messages end
// with the line and column. The bar row is read strictly, apart from the market tools'
// lenient row: [t, o, h, l, c, v, bv?], 6 or 7 elements, `t` an integer in the signed
// 64-bit range (a float, a larger integer or a string is refused).
// Threading: plain functions, safe from any thread.
#include <string_view>

#include "core/json/json.hpp"
#include "market/io/event_records.hpp"

namespace corvane::market {

core::json::Result<BarUpdate> read_bar_update(std::string_view text);
core::json::Result<FootprintUpdate> read_footprint_update(std::string_view text);

}  // namespace corvane::market
