#pragma once
// The kinds of layer a chart holds. Tables that other parts index by kind follow this
// order. Plain values, safe from any thread.
#include <optional>
#include <string_view>

#include "core/json/fwd.hpp"

namespace corvane::protocol {

namespace json = core::json;

enum class LayerKind {
  volume,
  vwap,
  sma,
  ema,
  levels,
  rsi,
  atr,
  volume_profile,
  market_profile,
  footprint,
  big_trades,
  sessions,
  wma,
  bollinger,
  macd,
  stochastic,
  delta,
  effort,
  stacked_imbalance,
  opening_range,
  custom,
};
const json::Enum& json_decl(json::Tag<LayerKind>);

// The kind's id (`volume_profile`): its JSON form and its display text.
std::string_view id(LayerKind kind);
// The kind whose id is exactly `text` (no trimming, case folding or alias), else none.
std::optional<LayerKind> layer_kind_from_id(std::string_view text);

}  // namespace corvane::protocol
