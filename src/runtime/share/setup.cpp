/*
 * Turns the setup a link brings into one this desk can use, or into a reason for refusing it.
 * json::from_value builds the variant from the record descriptions, then read_setup checks the
 * custom indicators and the version and hands the rest to the check_kind overload for the
 * alternative held. Those overloads change the setup while checking it: parameters are replaced by
 * their normalised form, long titles are shortened and the dock is cut down. So a setup is to be
 * used only as read_setup returns it. The packing side also uses pick_dock and custom_number.
 */
#include "runtime/share/setup.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <set>

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/unicode_space.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/indicators/custom_params.hpp"
#include "protocol/layer_params.hpp"
#include "protocol/templates.hpp"
#include "runtime/layout/desk/portable_dock.hpp"
#include "runtime/redact_text.hpp"
#include "runtime/share/share_text.hpp"

namespace corvane::runtime::share {

namespace json = core::json;
using json::Value;

// ---- The record ----

std::optional<std::uint64_t> PortableLayer::custom_number() const {
  // After the prefix and one optional plus only digits may follow: "custom:3", "custom:+3" and
  // "custom:03" all give 3, while "custom:", "custom:-1" and "custom:1a" give none.
  if (kind != protocol::LayerKind::custom || !params.is_object()) return std::nullopt;
  const Value* indicator = params.find("indicator");
  if (!indicator || !indicator->is_string()) return std::nullopt;
  std::string_view text = indicator->as_string();
  if (!text.starts_with(kCustomPrefix)) return std::nullopt;
  text.remove_prefix(kCustomPrefix.size());
  // std::from_chars takes no leading plus, so it is removed here. A second plus then fails the
  // digit test.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // Digits alone can still overflow: "custom:18446744073709551616" is one past the 64-bit maximum
  // and gives none instead of wrapping round.
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return n;
}

const json::Record& json_decl(json::Tag<PortableLayer>) {
  using R = PortableLayer;
  static const json::Record r =
      json::record<R>("PortableLayer", "One indicator of a shared setup.")
          .field("kind", &R::kind, "The indicator's kind (`rsi`, `custom`).")
          .field("visible", &R::visible, "Whether it shows.")
          .field("params", &R::params,
                 "Its settings (`inputs`, `style`); a custom one names its code as `custom:` and its place in "
                 "`custom`.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<PortableCustom>) {
  using R = PortableCustom;
  static const json::Record r = json::record<R>("PortableCustom", "A custom indicator's source, carried in a setup.")
                                    .field("name", &R::name, "Its name.")
                                    .field("code", &R::code, "Its JavaScript source.")
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<PortableChart>) {
  using R = PortableChart;
  static const json::Record r =
      json::record<R>("PortableChart", "One chart of a shared workspace.")
          .field("tileId", &R::tile_id, "The chart tile's id in the workspace (`chart-1`).")
          .field("title", &R::title, "The tile's title, or null.")
          .field("instrument", &R::instrument, "The chart's instrument (`NQZ6.CME`).")
          .field("timeframe", &R::timeframe, "The chart's timeframe (`5m`).")
          .field("chartType", &R::chart_type, "How it draws prices, or null.")
          .field("hours", &R::hours, "Which hours it shows, or null.")
          .field("linkGroup", &R::link_group, "Its link group, or null.")
          .field("layers", &R::layers, "Its indicators, bottom to top.")
          .refuse_unknown();
  return r;
}

namespace {
// One name for the three variant records and their union, which have to agree on it.
constexpr const char* kSetupName = "PortableSetup";
}

const json::Record& json_decl(json::Tag<IndicatorSetup>) {
  using R = IndicatorSetup;
  static const json::Record r = json::struct_variant<R>(kSetupName, "Indicator")
                                    .field("v", &R::v, "The setup's form; 1.")
                                    .field("layer", &R::layer, "The indicator.")
                                    .field("custom", &R::custom, "The custom indicators its layer uses.")
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<TemplateSetup>) {
  using R = TemplateSetup;
  static const json::Record r = json::struct_variant<R>(kSetupName, "Template")
                                    .field("v", &R::v, "The setup's form; 1.")
                                    .field("name", &R::name, "The template's name.")
                                    .field("chartType", &R::chart_type, "The chart type it sets, or null.")
                                    .field("layers", &R::layers, "Its indicators, bottom to top.")
                                    .field("custom", &R::custom, "The custom indicators its layers use.")
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<LayoutSetup>) {
  using R = LayoutSetup;
  static const json::Record r = json::struct_variant<R>(kSetupName, "Layout")
                                    .field("v", &R::v, "The setup's form; 1.")
                                    .field("name", &R::name, "The workspace's name.")
                                    .field("activeChartId", &R::active_chart_id, "The active chart's tile id, or null.")
                                    .field("charts", &R::charts, "Its charts.")
                                    .field("dock", &R::dock, "How the desk is arranged, or null.")
                                    .field("custom", &R::custom, "The custom indicators its charts use.")
                                    .refuse_unknown();
  return r;
}

const json::Union& json_decl(json::Tag<PortableSetup>) {
  static const json::Union u =
      json::tagged_union<PortableSetup>(kSetupName, "kind",
                                        "An indicator, a chart template or a workspace by its settings only.")
          .variant<IndicatorSetup>("indicator", "An indicator with its settings.")
          .variant<TemplateSetup>("template", "A chart template: a chart type and indicators.")
          .variant<LayoutSetup>("layout", "A workspace: charts with their indicators, and the desk's arrangement.");
  return u;
}

std::string_view setup_kind(const PortableSetup& setup) {
  // Indexed by the alternative the variant holds, so the order must follow PortableSetup and the
  // texts must equal the `kind` values of its union. read_setup compares them with the kind the
  // share names.
  static constexpr std::string_view kinds[] = {"indicator", "template", "layout"};
  return kinds[setup.index()];
}

const std::vector<PortableCustom>& setup_customs(const PortableSetup& setup) {
  // The written return type matters: without it the lambda would return a copy, and the reference
  // handed to the caller would dangle.
  return std::visit([](const auto& s) -> const std::vector<PortableCustom>& { return s.custom; }, setup);
}

std::vector<PortableCustom>& setup_customs(PortableSetup& setup) {
  // For callers that edit the list. Layers name sources by position, so removing one also means
  // dealing with the layers that point at it, as trim_once does.
  return std::visit([](auto& s) -> std::vector<PortableCustom>& { return s.custom; }, setup);
}

Value setup_to_json(const PortableSetup& setup) { return json::to_value(setup); }

// ---- The reader ----

namespace {

// Only ASCII passes, so bytes and characters agree and size() is the true length. An id of 64
// characters passes and one of 65 doesn't.
bool is_tile_id(std::string_view id) {
  return !id.empty() && id.size() <= kTileIdChars && std::all_of(id.begin(), id.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool blank(std::string_view text) { return core::trim_unicode_space(text).empty(); }

// Lengths are in UTF-16 units, where an emoji outside the basic plane counts as two. The limits
// are inclusive, so a name of exactly 120 units passes. Trimming serves only the blank test; the
// texts themselves stay as they came.
std::optional<std::string> check_customs(const std::vector<PortableCustom>& customs) {
  if (customs.size() > kSetupCustoms) return "too many custom indicators";
  for (const auto& custom : customs) {
    if (blank(custom.name) || utf16_units(custom.name) > kCustomNameUnits) return "a custom indicator needs a name";
    if (blank(custom.code) || utf16_units(custom.code) > kCustomCodeUnits)
      return "a custom indicator's code is missing or too long";
  }
  return std::nullopt;
}

// Each layer is moved out, checked and put back in its normalised form. On a refusal the failing
// layer stays moved-from, so the caller must drop the whole setup, as read_setup does.
std::optional<std::string> check_layers(std::vector<PortableLayer>& layers, std::size_t customs) {
  if (layers.size() > kSetupLayers) return "too many indicators";
  for (auto& layer : layers) {
    auto checked = check_portable_layer(std::move(layer), customs);
    if (!checked) return std::move(checked.error());
    layer = std::move(*checked);
  }
  return std::nullopt;
}

std::optional<std::string> check_kind(IndicatorSetup& setup) {
  auto checked = check_portable_layer(std::move(setup.layer), setup.custom.size());
  if (!checked) return std::move(checked.error());
  setup.layer = std::move(*checked);
  return std::nullopt;
}

// protocol::check_template_name decides whether the name will do, and the text it returns replaces
// the given one. A workspace's name is shortened in this file instead.
std::optional<std::string> check_kind(TemplateSetup& setup) {
  auto name = protocol::check_template_name(setup.name);
  if (!name) return std::move(name.error());
  setup.name = std::move(*name);
  return check_layers(setup.layers, setup.custom.size());
}

std::optional<std::string> check_kind(LayoutSetup& setup) {
  if (setup.charts.size() > kSetupCharts) return "too many charts";
  // Filled as the charts are read, both to catch repeated ids and to test the active chart
  // afterwards.
  std::set<std::string, std::less<>> tiles;
  for (auto& chart : setup.charts) {
    // insert reports false for an id already there, so two charts called `chart-1` refuse the
    // whole setup at the second. An ill-formed id is never inserted.
    if (!is_tile_id(chart.tile_id) || !tiles.insert(chart.tile_id).second)
      return chart.tile_id + " is not a chart tile id";
    // Parsed only to see that it can be; the chart keeps the text as written.
    if (auto id = core::InstrumentId::from_str(chart.instrument); !id) return id.error().message();
    if (chart.title) chart.title = ellipsize_utf16(*chart.title, kChartTitleUnits);
    if (chart.link_group) chart.link_group = ellipsize_utf16(*chart.link_group, kLinkGroupUnits);
    if (auto refused = check_layers(chart.layers, setup.custom.size())) return refused;
  }
  setup.name = ellipsize_utf16(setup.name, kWorkspaceNameUnits);
  if (setup.name.empty()) return "a workspace needs a name";
  // `tiles` is complete only after the loop, so this can't move above it. An active chart that
  // isn't there costs only a selection, so it is cleared and the rest of the workspace is kept.
  if (setup.active_chart_id && !tiles.contains(*setup.active_chart_id)) setup.active_chart_id.reset();
  // The reader has no account ids to pass, hence the empty list. A result of none leaves the
  // workspace without a dock and is no refusal.
  if (setup.dock) setup.dock = pick_dock(*setup.dock, {});
  return std::nullopt;
}

}  // namespace

std::expected<PortableLayer, std::string> check_portable_layer(PortableLayer layer, std::size_t customs) {
  using protocol::LayerKind;
  if (layer.kind == LayerKind::custom) {
    auto n = layer.custom_number();
    if (!n) return std::unexpected("a custom indicator names its code");
    // With two sources, positions 0 and 1 are good and "custom:2" is refused. custom_number has
    // already shown that params is an object, so a key can be looked up in it. Packing erases
    // `version`, so a layer that has one isn't in the portable form.
    if (*n >= customs || layer.params.find("version") != nullptr)
      return std::unexpected("a custom indicator names code the link does not bring");
    auto params = protocol::CustomLayerParams::from_json(layer.params, nullptr);
    if (!params) return std::unexpected(std::move(params.error()));
    layer.params = std::move(*params);
    return layer;
  }
  // `sessions` is a layer kind but doesn't count as an indicator, whether or not it has a spec.
  // portable_layer makes the same test when packing; if the two differed, a desk could pack a
  // layer that reading then refuses.
  if (layer.kind == LayerKind::sessions || !protocol::builtin_indicator_spec(layer.kind))
    return std::unexpected(std::string(protocol::id(layer.kind)) + " is not an indicator");
  auto params = protocol::parse_layer_params(layer.kind, layer.params);
  if (!params) return std::unexpected(std::move(params.error()));
  layer.params = std::move(*params);
  return layer;
}

std::expected<PortableSetup, std::string> read_setup(std::string_view link_kind, const Value& value) {
  // The first failure ends the reading, so a reason names one problem. A layout under a `template`
  // link, for instance, gives "a template link holds a layout".
  auto read = json::from_value<PortableSetup>(value);
  if (!read) return std::unexpected(read.error().to_string());
  PortableSetup setup = std::move(*read);
  const std::string_view kind = setup_kind(setup);
  if (kind != link_kind) return std::unexpected("a " + std::string(link_kind) + " link holds a " + std::string(kind));
  if (auto refused = check_customs(setup_customs(setup))) return std::unexpected(std::move(*refused));
  // A setup of another form that adds a key doesn't get this far, because refuse_unknown() already
  // fails it in from_value. Changing the form therefore touches the records as well as this
  // number.
  const std::uint32_t v = std::visit([](const auto& s) { return s.v; }, setup);
  if (v != kSetupVersion) return std::unexpected("a " + std::string(kind) + " setup of an unknown version");
  // The sources are counted and checked by now, and their number bounds the positions that the
  // layers may name.
  auto refused = std::visit([](auto& s) { return check_kind(s); }, setup);
  if (refused) return std::unexpected(std::move(*refused));
  return setup;
}

// ---- The portable dock ----

std::optional<Value> pick_dock(const Value& dock, std::span<const std::string> account_ids) {
  // layout::portable_dock picks what stays, and the callback redacts the texts with the caller's
  // ids. Packing passes the real ids and reading an empty list, so both go through the same
  // selection.
  return layout::portable_dock(dock, [account_ids](std::string_view text) { return redact_text(account_ids, text); });
}

}  // namespace corvane::runtime::share
