/*
 * Declares the JSON word and description of each ChartType value in one static, built on the first
 * call.
 */
#include "protocol/chart_type.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

// The words are listed by hand, so a value added to ChartType needs its own here.
const json::Enum& json_decl(json::Tag<ChartType>) {
  static const json::Enum e =
      json::enumeration<ChartType>("ChartType", "How a chart draws its price series.")
          .word(ChartType::candles, "candles", "Candlesticks.")
          .word(ChartType::bars, "bars", "OHLC bars.")
          .word(ChartType::line, "line", "A line through the closes.")
          .word(ChartType::none, "none",
                "No price series: the bars are hidden, and the price axis, studies and drawings stay.");
  return e;
}

}  // namespace corvane::protocol
