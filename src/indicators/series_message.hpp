#pragma once
// The messages of the indicators topics. `SeriesMessage` is one update of one computed
// series on `indicators.series`: its identity, its bar times and a column of values per
// plot, packed; what it drew; and the state of the data under it. `CatalogMessage` is the
// list of custom indicators on `indicators.catalog`. Both are written straight to compact
// JSON text, members in declared order, every member every time (null for none), once per
// publish. Plain values, safe from any thread.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/base64.hpp"
#include "core/instrument.hpp"
#include "core/json/fwd.hpp"
#include "core/market.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "indicators/io/tool_outputs.hpp"
#include "market/io/trade_records.hpp"
#include "protocol/indicator_objects.hpp"

namespace corvane::indicators {

// Packed columns travel as base64 (standard alphabet, padded) of little-endian binary64
// values laid end to end, one a bar, oldest first.

// Bar open times, packed as milliseconds since the epoch (halves rounded away from zero).
struct PackedTimes {
  std::vector<core::Timestamp> times;
  friend bool operator==(const PackedTimes&, const PackedTimes&) = default;
};

// A plot's values, NaN where the series has none (warm-up, gaps), packed whole; written as
// null when no value is a number.
struct PackedValues {
  std::vector<double> values;
  friend bool operator==(const PackedValues&, const PackedValues&) = default;
};

// The whole series.
struct ReplaceAll {
  friend bool operator==(const ReplaceAll&, const ReplaceAll&) = default;
};
// The bars that open from `from` to `to`.
struct ReplaceSpan {
  core::Timestamp from;
  core::Timestamp to;
  friend bool operator==(const ReplaceSpan&, const ReplaceSpan&) = default;
};
const json::Record& json_decl(json::Tag<ReplaceSpan>);

// What part of a subscriber's copy of the series a message replaces.
using SeriesSpan = std::variant<ReplaceAll, ReplaceSpan>;
const json::Union& json_decl(json::Tag<SeriesSpan>);

struct SeriesColumn {
  std::string key;  // the plot's key
  PackedValues values;
  friend bool operator==(const SeriesColumn&, const SeriesColumn&) = default;
};
const json::Record& json_decl(json::Tag<SeriesColumn>);

// Why the indicator did not compute.
struct SeriesError {
  std::string message;
  std::optional<std::uint32_t> line;  // the line of the indicator's code it names
  friend bool operator==(const SeriesError&, const SeriesError&) = default;
};
const json::Record& json_decl(json::Tag<SeriesError>);

struct SeriesMessage {
  std::string indicator;  // as the series parameters name it: a kind or a custom id
  std::optional<std::uint32_t> version;
  core::InstrumentId instrument;
  core::Timeframe tf;
  std::uint64_t rev = 0;
  SeriesSpan replaces;
  PackedTimes time;
  std::vector<SeriesColumn> columns;  // one per computed plot, in the update's order
  std::optional<protocol::IndicatorObjects> objects;
  std::optional<core::AggressorSource> aggressor_source;
  std::optional<market::PrintsLoaded> loaded;
  bool filling = false;  // the history under the series is still arriving
  std::optional<SeriesError> error;
  std::string provider;
  double compute_ms = 0;  // not finite: written as null

  // The compact JSON text the bus sends.
  std::string serialize() const;

  friend bool operator==(const SeriesMessage&, const SeriesMessage&) = default;
};
const json::Record& json_decl(json::Tag<SeriesMessage>);

struct CatalogMessage {
  std::vector<CustomIndicator> custom;  // oldest first, as indicators.list lists them

  std::string serialize() const;

  friend bool operator==(const CatalogMessage&, const CatalogMessage&) = default;
};
const json::Record& json_decl(json::Tag<CatalogMessage>);

// A bar open time as the packed `time` column holds it: whole milliseconds, halves away
// from zero.
std::int64_t packed_millis(core::Timestamp t);

// The packed forms themselves, for writers that put them straight into a text: the
// base64 of `n` doubles is `packed_size(n)` bytes; `pack_times_to` and `pack_values_to`
// write it at `out` (bar open times in nanoseconds, and a plot's values). A plot whose
// values are all NaN (or none) is written as null in place of a packed text.
constexpr std::size_t packed_size(std::size_t n) { return core::b64_encoded_size(8 * n); }
void pack_times_to(char* out, std::span<const std::int64_t> times_ns);
void pack_values_to(char* out, std::span<const double> values);
inline bool packs_as_null(std::span<const double> values) {
  for (const double v : values)
    if (!std::isnan(v)) return false;
  return true;
}

}  // namespace corvane::indicators

namespace corvane::core::json {

// The packed columns are written, never read: reading one fails.
template <>
struct Codec<indicators::PackedTimes> {
  static Status read(Source& src, indicators::PackedTimes& out);
  static void write(Writer& w, const indicators::PackedTimes& v);
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<indicators::PackedValues> {
  static Status read(Source& src, indicators::PackedValues& out);
  static void write(Writer& w, const indicators::PackedValues& v);
  static Value schema(SchemaGen& g);
};

}  // namespace corvane::core::json
