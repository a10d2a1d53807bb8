/*
 * Ties the footprint and delta answers to their JSON form. Each json_decl overload, picked by its
 * Tag argument, builds one static table that pairs a JSON key with a struct member, or an enum
 * value with a word; the first call builds it and later calls return the same object. Keys are
 * written in the order the fields are chained here, so moving a field changes the text produced.
 * Delta rows carry their values by position, which makes delta_columns() part of the format too.
 */
#include "market/io/flow_records.hpp"

#include "core/value_codecs.hpp"

namespace corvane::market {

namespace json = core::json;

namespace {
// Shared by FootprintOutput and DeltaOutput, so one edit changes both descriptions. The compiler
// joins adjacent literals with nothing between them, so a piece that continues on the next line
// has to end in its own space.
constexpr const char* kGaps =
    "Spans of session time the bars were built over with no saved or recorded prints (closed hours and weekends are "
    "never gaps): nothing there is known, so it is missing history, not a quiet market; a bar that touches one is "
    "left out.";
// False alone does not mean the answer is complete: with `gaps` empty nothing is missing, with
// gaps left the holes stay for now.
constexpr const char* kFilling =
    "The runtime is asking the connection's tick replay for some of `gaps`: asking again shortly gives an answer "
    "whose gaps have shrunk. False while gaps are left: nothing more is coming for now.";
}  // namespace

// The names follow the positions of the values in a row: index 4 is `delta`, index 5 is
// `cumDelta`. A change to the row layout has to be made here too, or a reader who looks values up
// by name takes the wrong column.
std::vector<std::string> delta_columns() { return {"t", "volume", "buyVolume", "sellVolume", "delta", "cumDelta"}; }

const json::Enum& json_decl(json::Tag<ImbalanceSide>) {
  static const json::Enum e = json::enumeration<ImbalanceSide>("ImbalanceSide", "The side of an imbalance.")
                                  .word(ImbalanceSide::buy, "buy", "Buyers lifting offers.")
                                  .word(ImbalanceSide::sell, "sell", "Sellers hitting bids.");
  // The static outlives the call, so the reference stays valid, and the language guarantees that
  // simultaneous first calls build it only once.
  return e;
}

// Both `low` and `high` are row floors, so the stack reaches one row height above `high`. With
// rows 1.00 high at 100, 101 and 102, `low` is 100, `high` is 102, `rows` is 3, and the prices
// covered run up to 103.
const json::Record& json_decl(json::Tag<StackedImbalance>) {
  static const json::Record r =
      json::record<StackedImbalance>("StackedImbalance",
                                     "Three or more adjacent imbalanced rows of one side in one bar.")
          .field("t", &StackedImbalance::t, "Bar open, UTC nanoseconds.")
          .field("side", &StackedImbalance::side, "`buy` (lifting offers) or `sell` (hitting bids).")
          .field("low", &StackedImbalance::low, "Floor of the lowest row.")
          .field("high", &StackedImbalance::high, "Floor of the highest row.")
          .field("rows", &StackedImbalance::rows, "Rows in the stack.");
  return r;
}

// To page backwards, a caller uses `firstOpen` and not the first entry of `bars`: it also accounts
// for bars that had no footprint, so nothing is read twice. `row` is a price, not a tick count: a
// tick of 0.25 with 4 row ticks gives 1.00.
const json::Record& json_decl(json::Tag<FootprintOutput>) {
  static const json::Record r =
      json::record<FootprintOutput>("FootprintOutput", "`market.get_footprint` output.")
          .field("instrument", &FootprintOutput::instrument, "Resolved instrument.")
          .field("tf", &FootprintOutput::tf, "Timeframe of the bars.")
          .field("priceDecimals", &FootprintOutput::price_decimals, "Decimals to render prices with.")
          .field("row", &FootprintOutput::row, "Row height in price units (tick size × the row ticks used).")
          .field("bars", &FootprintOutput::bars, "Footprint bars, oldest first.")
          .field("truncated", &FootprintOutput::truncated,
                 "The call read its budget of prints and left older bars out; ask again with `to` just before "
                 "`firstOpen`.")
          .field("gaps", &FootprintOutput::gaps, kGaps)
          .field("filling", &FootprintOutput::filling, kFilling)
          .field("loaded", &FootprintOutput::loaded, "How much of the days to load the answer holds.")
          .field("firstOpen", &FootprintOutput::first_open,
                 "Open of the oldest bar the answer accounts for, with a footprint or not; null when the history has "
                 "no bar in the span.")
          .field("imbalanceRatio", &FootprintOutput::imbalance_ratio, "Imbalance ratio used.")
          .field("imbalanceMinVolume", &FootprintOutput::imbalance_min_volume, "Imbalance minimum volume used.")
          .field("imbalanceMinDifference", &FootprintOutput::imbalance_min_difference,
                 "Imbalance minimum difference used.")
          .field("imbalanceIncludeZero", &FootprintOutput::imbalance_include_zero, "Whether N against 0 counted.")
          .field("stackedImbalances", &FootprintOutput::stacked_imbalances, "Stacked imbalances, oldest bar first.")
          .field("lastBarOpen", &FootprintOutput::last_bar_open, "True when the last bar is still forming.")
          .field("provider", &FootprintOutput::provider, "Provider id.");
  return r;
}

// An answer without a single split has no basis, which is why DeltaOutput holds this enum as an
// optional and there is no word for that case.
const json::Enum& json_decl(json::Tag<DeltaBasis>) {
  static const json::Enum e =
      json::enumeration<DeltaBasis>("DeltaBasis", "Where the rows' buy and sell volume came from.")
          .word(DeltaBasis::bars, "bars", "Every bar's own buy volume.")
          .word(DeltaBasis::prints, "prints", "The prints of every bar.")
          .word(DeltaBasis::mixed, "mixed", "Some of each.");
  return e;
}

// The two counters differ in what they affect. `missing` counts bars that have no row in the
// answer; `missingBefore` counts bars ahead of it in the first session, so with a value of 2 the
// `cumDelta` of that session's rows lacks the delta of two bars.
const json::Record& json_decl(json::Tag<DeltaOutput>) {
  static const json::Record r =
      json::record<DeltaOutput>("DeltaOutput", "`market.get_delta` output.")
          .field("instrument", &DeltaOutput::instrument, "Resolved instrument.")
          .field("tf", &DeltaOutput::tf, "Timeframe of the bars.")
          .field("reset", &DeltaOutput::reset, "Where cumulative delta starts again.")
          .field("columns", &DeltaOutput::columns, "Column order of `bars`.")
          .field("bars", &DeltaOutput::bars, "Delta rows, oldest first.")
          .field("missing", &DeltaOutput::missing, "Bars left out because their buy and sell split is unknown.")
          .field("missingBefore", &DeltaOutput::missing_before,
                 "Earlier bars of the first session whose split is unknown: the cumulative delta lacks them.")
          .field("basis", &DeltaOutput::basis, "Where the split came from; null when no row has one.")
          .field("lastBarOpen", &DeltaOutput::last_bar_open, "True when the last bar is still forming.")
          .field("aggressorSource", &DeltaOutput::aggressor_source, "Where the prints' aggressor sides came from.")
          .field("gaps", &DeltaOutput::gaps, kGaps)
          .field("filling", &DeltaOutput::filling, kFilling)
          .field("provider", &DeltaOutput::provider, "Provider id.");
  return r;
}

}  // namespace corvane::market
