#pragma once
// A portable setup: the settings of one indicator, one chart template or one workspace in
// the form that leaves this desk and is added on another one. It names no workspace, layer
// or custom-indicator id of any desk and carries the source of every custom indicator its
// layers use, in `custom`; a `custom` layer names its source by position ("custom:0").
//
// The record and its JSON form (tagged by `kind`, the array forms too), the checked reader
// a link's setup goes through (read_setup), and the portable dock: the allow-listed part of
// a workspace's dock document, applied when packing and again when reading.
// Plain values and pure functions (the redaction they call takes its own locks), safe from
// any thread.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/value.hpp"
#include "core/timeframe.hpp"
#include "protocol/chart.hpp"
#include "protocol/chart_type.hpp"
#include "protocol/layers.hpp"

namespace corvane::runtime::share {

inline constexpr std::uint32_t kSetupVersion = 1;
inline constexpr std::size_t kSetupCustoms = 8;
inline constexpr std::size_t kCustomNameUnits = 120;
inline constexpr std::size_t kCustomCodeUnits = 100'000;
inline constexpr std::size_t kSetupLayers = 32;
inline constexpr std::size_t kSetupCharts = 24;
inline constexpr std::size_t kWorkspaceNameUnits = 60;
inline constexpr std::size_t kTemplateNameUnits = 48;
inline constexpr std::size_t kLinkGroupUnits = 16;
inline constexpr std::size_t kTileIdChars = 64;
inline constexpr std::string_view kCustomPrefix = "custom:";

struct PortableLayer {
  protocol::LayerKind kind = protocol::LayerKind::volume;
  bool visible = true;
  core::json::Value params;  // null when given as null

  // n of a `custom` layer whose params' `indicator` is "custom:n" (an optional "+", no
  // other sign, 64 bits at most); none otherwise.
  std::optional<std::uint64_t> custom_number() const;
  friend bool operator==(const PortableLayer&, const PortableLayer&) = default;
};
const core::json::Record& json_decl(core::json::Tag<PortableLayer>);

struct PortableCustom {
  std::string name;
  std::string code;
  friend bool operator==(const PortableCustom&, const PortableCustom&) = default;
};
const core::json::Record& json_decl(core::json::Tag<PortableCustom>);

struct PortableChart {
  std::string tile_id;
  std::optional<std::string> title;
  std::string instrument;  // as written in the chart
  core::Timeframe timeframe;
  std::optional<protocol::ChartType> chart_type;
  std::optional<protocol::ChartHours> hours;
  std::optional<std::string> link_group;
  std::vector<PortableLayer> layers;
  friend bool operator==(const PortableChart&, const PortableChart&) = default;
};
const core::json::Record& json_decl(core::json::Tag<PortableChart>);

struct IndicatorSetup {
  std::uint32_t v = kSetupVersion;
  PortableLayer layer;
  std::vector<PortableCustom> custom;
  friend bool operator==(const IndicatorSetup&, const IndicatorSetup&) = default;
};
const core::json::Record& json_decl(core::json::Tag<IndicatorSetup>);

struct TemplateSetup {
  std::uint32_t v = kSetupVersion;
  std::string name;
  std::optional<protocol::ChartType> chart_type;
  std::vector<PortableLayer> layers;
  std::vector<PortableCustom> custom;
  friend bool operator==(const TemplateSetup&, const TemplateSetup&) = default;
};
const core::json::Record& json_decl(core::json::Tag<TemplateSetup>);

struct LayoutSetup {
  std::uint32_t v = kSetupVersion;
  std::string name;
  std::optional<std::string> active_chart_id;
  std::vector<PortableChart> charts;
  std::optional<core::json::Value> dock;
  std::vector<PortableCustom> custom;
  friend bool operator==(const LayoutSetup&, const LayoutSetup&) = default;
};
const core::json::Record& json_decl(core::json::Tag<LayoutSetup>);

// Tagged by `kind`: "indicator", "template" or "layout".
using PortableSetup = std::variant<IndicatorSetup, TemplateSetup, LayoutSetup>;
const core::json::Union& json_decl(core::json::Tag<PortableSetup>);

// "indicator", "template" or "layout".
std::string_view setup_kind(const PortableSetup& setup);
const std::vector<PortableCustom>& setup_customs(const PortableSetup& setup);
std::vector<PortableCustom>& setup_customs(PortableSetup& setup);

// The setup as a value tree, `kind` among its keys, every field written (none as null).
core::json::Value setup_to_json(const PortableSetup& setup);

// A link's setup read and checked against the kind its share names, in this order: the
// JSON form, the kinds, the custom indicators' number, names and code, the version, then
// the kind's own limits (names, layer and chart counts, tile ids, instruments, each layer
// by its kind's params reader). Titles, link groups and a workspace's name come back
// shortened, an active chart naming no chart as none, the dock as pick_dock leaves it.
// The refusal is a reason text, for the log and never for the user.
std::expected<PortableSetup, std::string> read_setup(std::string_view link_kind, const core::json::Value& value);

// One layer checked for a setup that brings `customs` custom indicators, its params
// normalised by its kind's reader; or the reason.
std::expected<PortableLayer, std::string> check_portable_layer(PortableLayer layer, std::size_t customs);

// The allow-listed part of a dock document, every kept text redacted with `account_ids`;
// none when the value is not an object or nothing of it is kept.
std::optional<core::json::Value> pick_dock(const core::json::Value& dock, std::span<const std::string> account_ids);

}  // namespace corvane::runtime::share
