/*
 * Declares the member tables through which the topics' JSON parameters are read, a strict one for
 * a series and an empty one for topics that need none.
 */
#include "indicators/series_params.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::indicators {

const json::Record& json_decl(json::Tag<SeriesParams>) {
  using P = SeriesParams;
  // Each `defaulted()` applies to the field just before it, so `indicator`, `instrument` and `tf`
  // stay required. `refuse_unknown` turns a misspelt optional key into an error instead of a
  // silently ignored setting.
  static const json::Record r =
      json::record<P>("SeriesParams", "The series an `indicators.series` subscriber asks for.")
          .field("indicator", &P::indicator, "A custom indicator's id (`ci_…`) or a built-in's kind (`rsi`).")
          .field("version", &P::version, "A custom indicator's saved version (the latest when omitted).")
          .defaulted()
          .field("inputs", &P::inputs, "Input values by key; omitted inputs take their defaults.")
          .defaulted()
          .field("instrument", &P::instrument, "Instrument id or symbol.")
          .field("tf", &P::tf, "Timeframe of the bars.")
          .field("session", &P::session, "Which hours the bars cover (default: all).")
          .defaulted()
          .field("from", &P::from, "The earliest bar open time asked for.")
          .defaulted()
          .field("printBars", &P::print_bars, "Bars built from prints (tick, range, volume, delta, renko).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// There is no `refuse_unknown` here, so members a caller sends are tolerated.
const json::Record& json_decl(json::Tag<NoParams>) {
  static const json::Record r = json::record<NoParams>("NoParams");
  return r;
}

}  // namespace corvane::indicators
