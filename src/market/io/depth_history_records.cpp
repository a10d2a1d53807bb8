/*
 * Gives the JSON form of the depth history query: the side words, the request, one row of
 * statistics and the answer. Each json_decl overload is picked by its Tag type, builds its table
 * once in a function-local static and hands out a reference to it. The field calls tie a key to a
 * struct member, and the calls after a field, such as defaulted or minimum, apply to that field.
 */
#include "market/io/depth_history_records.hpp"

#include "core/value_codecs.hpp"

namespace corvane::market {

namespace json = core::json;

// The static is initialised by the first call, which C++ makes safe when threads race, and the
// reference stays good until the program ends.
const json::Enum& json_decl(json::Tag<RestingSide>) {
  static const json::Enum e = json::enumeration<RestingSide>("RestingSide", "Bid or ask.")
                                  .word(RestingSide::bid, "bid", "Resting bids.")
                                  .word(RestingSide::ask, "ask", "Resting asks.");
  return e;
}

// Only `instrument` lacks defaulted(). The other members are empty optionals, and the 30 minutes,
// now and 10 stand only in the description texts, so whoever uses the record has to fill them in.
// The range of `top` is written twice, in its text and in minimum and maximum, and both must
// change together.
const json::Record& json_decl(json::Tag<GetDepthHistoryInput>) {
  static const json::Record r =
      json::record<GetDepthHistoryInput>("GetDepthHistoryInput", "`market.get_depth_history` input.")
          .field("instrument", &GetDepthHistoryInput::instrument, "Instrument id or symbol.")
          .field("from", &GetDepthHistoryInput::from, "Start of the span (default: 30 minutes before `to`).")
          .defaulted()
          .field("to", &GetDepthHistoryInput::to, "End of the span, exclusive (default: now).")
          .defaulted()
          .field("priceFrom", &GetDepthHistoryInput::price_from, "Lowest price to include.")
          .defaulted()
          .field("priceTo", &GetDepthHistoryInput::price_to, "Highest price to include.")
          .defaulted()
          .field("top", &GetDepthHistoryInput::top, "Levels per side (default 10, 1 to 50), largest mean first.")
          .defaulted()
          .minimum(1)
          .maximum(50)
          .refuse_unknown();
  return r;
}

// By these definitions a price that held 40 for 15 of 60 recorded seconds has a mean of 10 and a
// presence of 0.25, because empty time counts in the mean.
const json::Record& json_decl(json::Tag<DepthLevelStat>) {
  static const json::Record r =
      json::record<DepthLevelStat>("DepthLevelStat", "One price's resting size over a span of the recording.")
          .field("price", &DepthLevelStat::price, "Price.")
          .field("side", &DepthLevelStat::side, "Bid or ask.")
          .field("meanSize", &DepthLevelStat::mean_size,
                 "Mean resting size over the recorded time of the span (time without size counts as zero).")
          .field("maxSize", &DepthLevelStat::max_size, "The largest one-second mean.")
          .field("decreases", &DepthLevelStat::decreases,
                 "Times its size fell: fills and cancels alike (a measured count, not a reading of intent).")
          .field("presence", &DepthLevelStat::presence, "Share of the recorded time it had size (0–1).");
  return r;
}

// `recordedFrom` is not marked skip_if_none, in line with its text, which promises null and not an
// absent key. `recordedMs` can be less than the distance from `from` to `to`, since it counts only
// time with a recorded book.
const json::Record& json_decl(json::Tag<DepthHistoryOutput>) {
  static const json::Record r =
      json::record<DepthHistoryOutput>("DepthHistoryOutput", "`market.get_depth_history` output.")
          .field("instrument", &DepthHistoryOutput::instrument, "Resolved instrument.")
          .field("priceDecimals", &DepthHistoryOutput::price_decimals, "Decimals to render prices with.")
          .field("tick", &DepthHistoryOutput::tick, "Price step.")
          .field("from", &DepthHistoryOutput::from, "Start of the span.")
          .field("to", &DepthHistoryOutput::to, "End of the span (exclusive).")
          .field("recordedFrom", &DepthHistoryOutput::recorded_from,
                 "The earliest recorded column: nothing before it is known (the recorder only moves forward). Null "
                 "when there is no recorded column.")
          .field("recording", &DepthHistoryOutput::recording, "True while the book is being recorded.")
          .field("recordedMs", &DepthHistoryOutput::recorded_ms, "Milliseconds of the span a recorded book covers.")
          .field("bids", &DepthHistoryOutput::bids, "Largest resting bids by mean size.")
          .field("asks", &DepthHistoryOutput::asks, "Largest resting asks by mean size.")
          .field("provider", &DepthHistoryOutput::provider, "Provider id.");
  return r;
}

}  // namespace corvane::market
