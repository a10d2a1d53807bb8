/*
 * Gives each layer kind its text id and reads ids back. The JSON enum declaration holds the one
 * list of words, and both lookups take a word's position in it as the kind's number. The words
 * must therefore stand in enumerator order, starting at zero and without gaps.
 */
#include "protocol/layers.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

const json::Enum& json_decl(json::Tag<LayerKind>) {
  using K = LayerKind;
  // Built once and kept, so both lookups below share it. Renaming a word changes the JSON, the ids
  // that are accepted and the text a search matches, all together.
  static const json::Enum e =
      json::enumeration<K>("LayerKind", "Every layer kind a chart model can hold.")
          .word(K::volume, "volume", "Volume sub-pane.")
          .word(K::vwap, "vwap", "VWAP over each session, week or month, with optional σ bands.")
          .word(K::sma, "sma", "Simple moving average.")
          .word(K::ema, "ema", "Exponential moving average.")
          .word(K::levels, "levels", "Price levels (vendor levels, computed concept levels).")
          .word(K::rsi, "rsi", "Relative strength index (sub-pane).")
          .word(K::atr, "atr", "Average true range (sub-pane).")
          .word(K::volume_profile, "volume_profile", "Volume profile (POC, value area).")
          .word(K::market_profile, "market_profile",
                "Market Profile: each period's prices counted in time brackets, drawn as letters or blocks\n"
                "(TPO), with its POC, value area and initial balance.")
          .word(K::footprint, "footprint", "Footprint cells (needs footprint data).")
          .word(K::big_trades, "big_trades", "Large prints highlighted.")
          .word(K::sessions, "sessions", "Session shading.")
          .word(K::wma, "wma", "Weighted moving average.")
          .word(K::bollinger, "bollinger", "Bollinger Bands: a moving average and σ bands.")
          .word(K::macd, "macd", "MACD: line, signal and histogram (sub-pane).")
          .word(K::stochastic, "stochastic", "Stochastic oscillator (sub-pane).")
          .word(K::delta, "delta", "Bar delta and cumulative volume delta (sub-pane).")
          .word(K::effort, "effort", "Effort absorption bands on the price.")
          .word(K::stacked_imbalance, "stacked_imbalance",
                "Stacked imbalance zones that extend right until price trades back into them (needs\n"
                "footprint data).")
          .word(K::opening_range, "opening_range",
                "The opening range, the initial balance and their extensions, measured each session from\n"
                "its open.")
          .word(K::custom, "custom",
                "A custom indicator: the user's or the analyst's JavaScript, run in the runtime's script\n"
                "engine (`params.indicator` names it; `indicators.list`).");
  return e;
}

// `ema` has value 3 and is the fourth word. The index is not checked, so the kind must be a named
// one.
std::string_view id(LayerKind kind) {
  return json_decl(json::Tag<LayerKind>{}).spec().words[static_cast<std::size_t>(kind)];
}

// The reverse of id, by a scan over the words. Bytes must match exactly: "vwap" gives the kind
// with value 1, while "VWAP", "volume-profile" and an empty text give none.
std::optional<LayerKind> layer_kind_from_id(std::string_view text) {
  const auto& words = json_decl(json::Tag<LayerKind>{}).spec().words;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (words[i] == text) return static_cast<LayerKind>(i);
  }
  return std::nullopt;
}

}  // namespace corvane::protocol
