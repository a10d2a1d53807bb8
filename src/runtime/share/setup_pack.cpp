/*
 * Builds the form of a setup that can leave the desk and trims it until it fits a size limit. The
 * pack functions work on a PackContext that arrives with account ids and loaded sources;
 * custom_refs lists the references those sources are needed for. Packing a custom layer adds its
 * source to the context the first time it is named, and the collected list goes whole into the
 * result, so a context should serve one setup only. Layers that can't be packed are left out
 * without a message, while a lone indicator then gives none. fit_setup comes last and edits the
 * packed setup in place.
 */
#include "runtime/share/setup_pack.hpp"

#include <algorithm>
#include <set>

#include "core/json/json.hpp"
#include "protocol/indicators/builtin_specs.hpp"
#include "protocol/indicators/custom_params.hpp"
#include "protocol/layer_params.hpp"
#include "runtime/redact_text.hpp"
#include "runtime/redaction.hpp"
#include "runtime/share/share_text.hpp"

namespace corvane::runtime::share {

namespace json = core::json;
using json::Value;
using protocol::LayerKind;

namespace {

// Every text inside the value redacted; keys stay as they are.
Value redact_texts(const Value& v, std::span<const std::string> ids) {
  if (v.is_string()) return Value(redact_text(ids, v.as_string()));
  if (v.is_array()) {
    Value::Array out;
    out.reserve(v.as_array().size());
    for (const auto& member : v.as_array()) out.push_back(redact_texts(member, ids));
    return Value(std::move(out));
  }
  if (v.is_object()) {
    Value out = v;
    for (auto& entry : out.as_object()) entry.second = redact_texts(entry.second, ids);
    return out;
  }
  return v;
}

std::string shortened(std::span<const std::string> ids, std::string_view text, std::size_t units) {
  // Redaction comes first: a cut made before it could split an account id and leave a piece that
  // is no longer recognised.
  return ellipsize_utf16(redact_text(ids, text), units);
}

std::optional<PortableLayer> custom_layer(PackContext& context, const Value& params, bool visible) {
  // Layers naming A, B and A again come out as "custom:0", "custom:1" and "custom:0", with two
  // sources carried.
  auto ref = custom_ref(params);
  if (!ref) return std::nullopt;
  std::optional<std::size_t> position;
  const LoadedCustom* fresh = nullptr;
  std::string code;
  if (auto known = context.positions.find(*ref); known != context.positions.end()) {
    position = known->second;
  } else {
    auto loaded = context.loaded.find(*ref);
    // A full list stops only new sources: a layer whose source is already carried was found above
    // and still packs.
    if (loaded == context.loaded.end() || context.custom.size() >= kSetupCustoms) return std::nullopt;
    code = scrub_account_ids(context.account_ids, loaded->second.code);
    // Measured after scrubbing, because the scrubbed text is what travels and what check_customs
    // measures against the same limit.
    if (utf16_units(code) > kCustomCodeUnits) return std::nullopt;
    fresh = &loaded->second;
  }
  // Normalised before a new source joins the list, so that a layer that does not pack
  // brings no code.
  const protocol::IndicatorSpec& spec = fresh ? fresh->spec : context.specs[*position];
  auto normalised = protocol::CustomLayerParams::from_json(params, &spec);
  if (!normalised || !normalised->is_object()) return std::nullopt;
  if (fresh) {
    // The position is the size before the push, so the first source gets 0. `custom`, `specs` and
    // `positions` have to grow together, or a later layer would find the wrong spec or name the
    // wrong source.
    position = context.custom.size();
    context.custom.push_back({shortened(context.account_ids, fresh->name, kCustomNameUnits), std::move(code)});
    context.specs.push_back(fresh->spec);
    context.positions.emplace(*ref, *position);
  }
  Value out = redact_texts(*normalised, context.account_ids);
  // check_portable_layer refuses a custom layer that has a `version`, so it can't stay. The new
  // reference is written after redaction, which therefore can't alter it.
  out.as_object().erase("version");
  out["indicator"] = std::string(kCustomPrefix) + std::to_string(*position);
  return PortableLayer{LayerKind::custom, visible, std::move(out)};
}

}  // namespace

std::optional<CustomRef> custom_ref(const Value& params) {
  auto ref = protocol::custom_indicator_ref(params);
  if (!ref) return std::nullopt;
  return CustomRef{std::move(ref->first), ref->second};
}

// Applied to workspace layers only; a template's layers are packed without this test.
bool user_layer(const protocol::ChartLayer& layer) {
  return layer.namespace_ == protocol::OverlayNamespace::user && !layer.session_id;
}

std::vector<CustomRef> custom_refs(const protocol::ChartTemplate& t) {
  std::vector<CustomRef> out;
  for (const auto& layer : t.layers)
    if (layer.kind == protocol::id(LayerKind::custom))
      if (auto ref = custom_ref(layer.params)) out.push_back(std::move(*ref));
  return out;
}

// Covers every chart, even those pack_layout_setup may leave out, and keeps repeats. The layer
// test has to match the one used in packing: a custom layer whose source wasn't loaded is dropped
// there.
std::vector<CustomRef> custom_refs(const protocol::Layout& layout) {
  std::vector<CustomRef> out;
  for (const auto& [tile, chart] : layout.charts)
    for (const auto& layer : chart.layers)
      if (user_layer(layer) && layer.kind == protocol::id(LayerKind::custom))
        if (auto ref = custom_ref(layer.params)) out.push_back(std::move(*ref));
  return out;
}

std::optional<PortableLayer> portable_layer(PackContext& context, std::string_view kind_text, const Value& params,
                                            bool visible) {
  auto kind = protocol::layer_kind_from_id(kind_text);
  if (!kind) return std::nullopt;
  if (*kind == LayerKind::custom) return custom_layer(context, params, visible);
  if (*kind == LayerKind::sessions || !protocol::builtin_indicator_spec(*kind)) return std::nullopt;
  auto normalised = protocol::parse_layer_params(*kind, params);
  if (!normalised) return std::nullopt;
  return PortableLayer{*kind, visible, redact_texts(*normalised, context.account_ids)};
}

std::optional<PackedSetup> pack_indicator_setup(PackContext& context, std::string_view kind, const Value& params) {
  // The layer is packed as visible, since no visibility is passed in.
  auto layer = portable_layer(context, kind, params, true);
  if (!layer) return std::nullopt;
  return PackedSetup{IndicatorSetup{kSetupVersion, std::move(*layer), context.custom}, context.specs};
}

PackedSetup pack_template_setup(PackContext& context, const protocol::ChartTemplate& t) {
  TemplateSetup out{kSetupVersion, shortened(context.account_ids, t.name, kTemplateNameUnits), t.chart_type, {}, {}};
  for (const auto& layer : t.layers) {
    // Counts layers packed, not layers seen: of 40 layers with 10 that don't pack, the other 30
    // all go. Stopping before portable_layer also keeps the source of a layer past the limit out
    // of the context.
    if (out.layers.size() >= kSetupLayers) break;
    if (auto packed = portable_layer(context, layer.kind, layer.params, layer.visible))
      out.layers.push_back(std::move(*packed));
  }
  out.custom = context.custom;
  return PackedSetup{std::move(out), context.specs};
}

PackedSetup pack_layout_setup(PackContext& context, const protocol::Layout& layout) {
  const auto& ids = context.account_ids;
  LayoutSetup out{kSetupVersion, shortened(ids, layout.name, kWorkspaceNameUnits), std::nullopt, {}, {}, {}};
  out.dock = pick_dock(layout.dock, ids);
  std::set<std::string, std::less<>> shown;
  if (out.dock) {
    if (const Value* panels = out.dock->find("panels"); panels && panels->is_object())
      for (const auto& [key, panel] : panels->as_object()) {
        // A chart may be named by the panel's key or by its `tileId`, so both are collected: a
        // panel `p1` with tileId `chart-2` adds `p1` and `chart-2`.
        shown.insert(key);
        const Value* params = panel.is_object() ? panel.find("params") : nullptr;
        const Value* tile = params && params->is_object() ? params->find("tileId") : nullptr;
        if (tile && tile->is_string()) shown.insert(tile->as_string());
      }
  }
  for (const auto& [tile, chart] : layout.charts) {
    if (out.charts.size() >= kSetupCharts) break;
    // Redacted before the comparison, because the texts in the picked dock have been redacted too.
    std::string tile_id = redact_text(ids, tile);
    // With a dock, a chart goes only if a panel names it. Without one there is nothing to go by,
    // and charts are taken up to the limit.
    if (out.dock && !shown.contains(tile_id)) continue;
    PortableChart packed{std::move(tile_id), std::nullopt, redact_text(ids, chart.instrument.str()), chart.timeframe,
                         chart.chart_type, chart.hours, std::nullopt, {}};
    if (std::string title = shortened(ids, chart.title, kChartTitleUnits); !title.empty()) packed.title = std::move(title);
    if (chart.link_group) packed.link_group = shortened(ids, *chart.link_group, kLinkGroupUnits);
    for (const auto& layer : chart.layers) {
      if (packed.layers.size() >= kSetupLayers) break;
      if (!user_layer(layer)) continue;
      if (auto portable = portable_layer(context, layer.kind, layer.params, layer.visible))
        packed.layers.push_back(std::move(*portable));
    }
    out.charts.push_back(std::move(packed));
  }
  if (layout.active_chart_id) {
    // Redacted like the tile ids, so the two still match, and kept only if that chart was packed.
    std::string active = redact_text(ids, *layout.active_chart_id);
    if (std::any_of(out.charts.begin(), out.charts.end(), [&](const auto& c) { return c.tile_id == active; }))
      out.active_chart_id = std::move(active);
  }
  // Copied after the loop, since any chart may have added a source.
  out.custom = context.custom;
  return PackedSetup{std::move(out), context.specs};
}

std::size_t measured_setup_size(const SetupDisplay& words, const PortableSetup& setup, std::string_view title) {
  // In bytes, not UTF-16 units: words of 2000, a setup of 5000 and a title of 20 measure 2000 +
  // 5000 + 20 + 64 = 7084.
  return json::to_text(words).size() + json::to_text(setup).size() + title.size() + 64;
}

namespace {

void drop_layers_naming(std::vector<PortableLayer>& layers, std::uint64_t n) {
  // An empty optional never equals n, so built-in layers stay.
  std::erase_if(layers, [n](const PortableLayer& layer) { return layer.custom_number() == n; });
}

// One step of trimming; false when nothing more can go.
bool trim_once(PackedSetup& packed) {
  auto& custom = setup_customs(packed.setup);
  // An indicator is all its setup holds, so there is nothing to give up.
  if (std::holds_alternative<IndicatorSetup>(packed.setup)) return false;
  if (!custom.empty()) {
    // The last source goes first because that leaves the other positions valid: of three, only
    // layers naming "custom:2" are dropped, and 0 and 1 still point at their own code.
    const std::uint64_t last = custom.size() - 1;
    custom.pop_back();
    if (packed.specs.size() > last) packed.specs.resize(last);
    if (auto* t = std::get_if<TemplateSetup>(&packed.setup)) drop_layers_naming(t->layers, last);
    if (auto* l = std::get_if<LayoutSetup>(&packed.setup))
      for (auto& chart : l->charts) drop_layers_naming(chart.layers, last);
    return true;
  }
  // Reached only when no source is left, so the arrangement outlasts all custom code. The charts
  // and their built-in indicators stay.
  if (auto* l = std::get_if<LayoutSetup>(&packed.setup); l && l->dock) {
    l->dock.reset();
    return true;
  }
  return false;
}

}  // namespace

std::optional<SetupDisplay> fit_setup(PackedSetup& packed, std::string_view title, std::size_t limit) {
  for (;;) {
    // The words are made anew each round, as trimming changes what they describe and how long they
    // are. Every round removes a source or the dock, so the loop ends: with at most eight sources
    // packed, after nine trims. A size equal to the limit fits. When none is returned, `packed`
    // has already been trimmed.
    SetupDisplay words = setup_display(packed);
    if (measured_setup_size(words, packed.setup, title) <= limit) return words;
    if (!trim_once(packed)) return std::nullopt;
  }
}

}  // namespace corvane::runtime::share
