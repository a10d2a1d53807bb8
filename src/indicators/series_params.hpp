#pragma once
// The parameters a subscriber passes when it joins an indicators topic. `SeriesParams` names
// one computed series of `indicators.series`: an indicator (a built-in kind or a custom
// indicator, at a saved version, with input values) over one instrument's bars of one
// timeframe, session filter and bar type, from a first bar on. It refuses keys it does not
// declare. `NoParams` is what `indicators.catalog` takes: any object. A subscription without
// parameters (null) reads as an empty object (host::read_snapshot_params). Plain values,
// safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "indicators/io/tool_inputs.hpp"
#include "market/io/quote_records.hpp"

namespace corvane::indicators {

struct SeriesParams {
  std::string indicator;  // a custom indicator's id (ci_...) or a built-in's kind
  std::optional<std::uint32_t> version;  // none: the latest
  std::optional<InputValues> inputs;
  std::string instrument;
  core::Timeframe tf;
  std::optional<market::SessionFilter> session;  // none: all hours
  std::optional<core::Timestamp> from;            // the earliest bar open asked for
  std::optional<core::PrintBars> print_bars;      // bars built from prints, not the clock
  friend bool operator==(const SeriesParams&, const SeriesParams&) = default;
};
const json::Record& json_decl(json::Tag<SeriesParams>);

struct NoParams {
  friend bool operator==(const NoParams&, const NoParams&) = default;
};
const json::Record& json_decl(json::Tag<NoParams>);

}  // namespace corvane::indicators
