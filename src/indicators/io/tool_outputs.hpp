#pragma once
// The result records of the indicators tools. Only ever written: as a JSON value (the
// tool's result), with every member every time and null for none, and as the tool's output
// schema, where every member is required. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "indicators/io/tool_inputs.hpp"
#include "protocol/indicator_objects.hpp"
#include "protocol/indicator_spec.hpp"
#include "protocol/layers.hpp"

namespace corvane::indicators {

struct BuiltinIndicator {
  protocol::LayerKind kind = protocol::LayerKind::rsi;
  protocol::IndicatorSpec spec;
  std::string description;
  friend bool operator==(const BuiltinIndicator&, const BuiltinIndicator&) = default;
};
const json::Record& json_decl(json::Tag<BuiltinIndicator>);

struct CustomIndicator {
  std::string id;
  std::uint32_t version = 0;  // the version described
  std::uint32_t latest = 0;
  protocol::IndicatorSpec spec;
  std::optional<std::string> description;
  core::Timestamp created_at;
  core::Timestamp updated_at;
  std::string created_by;  // user, agent or external
  friend bool operator==(const CustomIndicator&, const CustomIndicator&) = default;
};
const json::Record& json_decl(json::Tag<CustomIndicator>);

struct SandboxStatus {
  bool available = true;
  std::optional<std::string> reason;
  std::string engine;
  std::vector<std::string> walls;
  friend bool operator==(const SandboxStatus&, const SandboxStatus&) = default;
};
const json::Record& json_decl(json::Tag<SandboxStatus>);

struct IndicatorsListOutput {
  std::vector<BuiltinIndicator> builtins;  // in registry order
  std::vector<CustomIndicator> custom;     // oldest first
  SandboxStatus sandbox;
  friend bool operator==(const IndicatorsListOutput&, const IndicatorsListOutput&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorsListOutput>);

struct IndicatorVersionInfo {
  std::uint32_t version = 0;
  core::Timestamp created_at;
  std::string created_by;
  std::optional<std::string> note;
  friend bool operator==(const IndicatorVersionInfo&, const IndicatorVersionInfo&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorVersionInfo>);

// One indicator: a built-in (by kind) or a custom one (by id, with its code and versions).
struct IndicatorDetail {
  std::optional<BuiltinIndicator> builtin;
  std::optional<CustomIndicator> custom;
  std::optional<std::string> code;
  std::vector<IndicatorVersionInfo> versions;  // newest first
  friend bool operator==(const IndicatorDetail&, const IndicatorDetail&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorDetail>);

struct DeleteCustomOutput {
  bool deleted = false;
  friend bool operator==(const DeleteCustomOutput&, const DeleteCustomOutput&) = default;
};
const json::Record& json_decl(json::Tag<DeleteCustomOutput>);

// A plot's values, one per bar; NaN where the indicator has none, written as null.
struct PlotValues {
  std::vector<double> values;
  friend bool operator==(const PlotValues&, const PlotValues&) = default;
};

struct SeriesPlot {
  std::string key;
  std::string label;
  PlotValues values;
  friend bool operator==(const SeriesPlot&, const SeriesPlot&) = default;
};
const json::Record& json_decl(json::Tag<SeriesPlot>);

struct IndicatorSeries {
  std::string indicator;  // empty for a preview
  std::optional<std::uint32_t> version;
  protocol::IndicatorSpec spec;
  std::optional<std::string> description;
  core::InstrumentId instrument;
  core::Timeframe tf;
  InputValues inputs;  // defaults filled in
  std::vector<core::Timestamp> time;
  std::vector<SeriesPlot> plots;
  protocol::IndicatorObjects objects;
  std::uint32_t bars = 0;
  std::optional<core::Timestamp> computed_from;  // none without bars
  double compute_ms = 0;  // not finite: written as null
  double cpu_ms = 0;
  std::string logs;
  std::string provider;
  friend bool operator==(const IndicatorSeries&, const IndicatorSeries&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorSeries>);

struct ReachOutput {
  std::optional<core::Timestamp> from;  // none when the instrument has no bars
  friend bool operator==(const ReachOutput&, const ReachOutput&) = default;
};
const json::Record& json_decl(json::Tag<ReachOutput>);

}  // namespace corvane::indicators

namespace corvane::core::json {

template <>
struct Codec<indicators::PlotValues> {
  // Null reads as NaN.
  static Status read(Source& src, indicators::PlotValues& out);
  static void write(Writer& w, const indicators::PlotValues& v);
  // An array of nullable doubles.
  static Value schema(SchemaGen& g);
};

}  // namespace corvane::core::json
