/*
 * Describes chart templates and the inputs and outputs of the template tools as JSON records, and
 * holds the logic behind them. A setting read from JSON goes through `ChartTemplates::from_json`,
 * which drops what it cannot use and keeps the rest, while `apply_template_to_chart` refuses a
 * whole template if one layer fails its check. Both rest on `is_templatable_kind` and
 * `check_template_layer`, so reading and applying agree on what a template may hold. Nothing here
 * keeps state apart from the record declarations, each built on first use.
 */
#include "protocol/templates.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/generated_id.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"
#include "core/unicode_space.hpp"
#include "protocol/layer_kinds.hpp"
#include "protocol/layer_params.hpp"

namespace corvane::protocol {

// The static record is built at the first call and lives until the program ends, so the returned
// reference stays valid. The same pattern serves each `json_decl` below. A layer written without
// `visible` reads as shown.
const json::Record& json_decl(json::Tag<TemplateLayer>) {
  using L = TemplateLayer;
  static const json::Record r =
      json::record<L>("TemplateLayer",
                      "One indicator of a template: its kind, its params (`{inputs, style, height}`, stored complete)\n"
                      "and whether it is shown.")
          .field("kind", &L::kind, "Indicator kind (`ema`, `rsi`): a kind with an indicator declaration.")
          .field("params", &L::params, "The indicator's params, as `chart.add_layer` takes them.")
          .defaulted()
          .field("visible", &L::visible, "Shown (a hidden indicator stays listed on the chart).")
          .defaulted(true);
  return r;
}

const json::Record& json_decl(json::Tag<ChartTemplate>) {
  using T = ChartTemplate;
  static const json::Record r =
      json::record<T>("ChartTemplate", "A saved chart setup.")
          .field("id", &T::id, "Stable id (`scalp`, `scalp-2`); a rename keeps it.")
          .field("name", &T::name, "The user's name for it (`Scalp`).")
          .field("chartType", &T::chart_type, "The chart type it sets; absent leaves the chart's type as it is.")
          .defaulted()
          .skip_if_none()
          .field("layers", &T::layers, "The indicators, bottom to top; sub-pane indicators in pane order.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<ChartTemplates>) {
  using D = ChartTemplates;
  static const json::Record r =
      json::record<D>("ChartTemplates",
                      "The `chart.templates` setting, and what the template tools return: every template in\n"
                      "the user's order and the one new charts start with.")
          .field("templates", &D::templates, "The templates, in the order they were first saved.")
          .defaulted()
          .field("defaultId", &D::default_id, "The template new charts start with; absent: none.")
          .defaulted()
          .skip_if_none();
  return r;
}

const json::Record& json_decl(json::Tag<ChartListTemplatesInput>) {
  static const json::Record r =
      json::record<ChartListTemplatesInput>(
          "ChartListTemplatesInput", "`chart.list_templates` input. It takes no parameters; `{}` is the only valid value.")
          .refuse_unknown();
  return r;
}

// `refuse_unknown` makes a misspelt key an error instead of a setting that is quietly lost. The
// length limits here see the name as sent; `check_template_name` trims it first, so a name of
// three spaces meets the minimum of one here and is still refused there.
const json::Record& json_decl(json::Tag<ChartSaveTemplateInput>) {
  using I = ChartSaveTemplateInput;
  static const json::Record r =
      json::record<I>("ChartSaveTemplateInput",
                      "`chart.save_template` input: saves a chart's setup under a name, replacing the template of\n"
                      "that name if there is one.")
          .field("tileId", &I::tile_id, "Chart tile id (default: the active chart).")
          .defaulted()
          .field("layoutId", &I::layout_id, "Layout id (default: the active layout).")
          .defaulted()
          .field("name", &I::name, "Template name (1–48 characters). A template with this name (any case) is replaced.")
          .min_length(1)
          .max_length(kMaxTemplateNameChars)
          .field("chartType", &I::chart_type, "The chart type to record (default: the chart's own, when one was picked).")
          .defaulted()
          .field("default", &I::default_,
                 "`true`: also make it the template new charts start with; `false`: if it was that template, it\n"
                 "stops being it; absent: no change.")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartTemplateSavedOutput>) {
  using O = ChartTemplateSavedOutput;
  static const json::Record r =
      json::record<O>("ChartTemplateSavedOutput", "`chart.save_template` output.")
          .field("template", &O::template_, "The saved template.")
          .field("replaced", &O::replaced, "A template of that name was replaced.")
          .field("defaultId", &O::default_id, "The template new charts start with, after the save.")
          .defaulted()
          .skip_if_none();
  return r;
}

// `any_of_keys` asks for `name` or `default`, since a request with the template alone would change
// nothing.
const json::Record& json_decl(json::Tag<ChartEditTemplateInput>) {
  using I = ChartEditTemplateInput;
  static const json::Record r =
      json::record<I>("ChartEditTemplateInput",
                      "`chart.edit_template` input: renames a template and/or makes it, or stops it being, the\n"
                      "default for new charts.")
          .field("template", &I::template_, "The template's id or name.")
          .field("name", &I::name, "New name (1–48 characters, not another template's).")
          .defaulted()
          .min_length(1)
          .max_length(kMaxTemplateNameChars)
          .field("default", &I::default_, "true: new charts start with it; false: if they did, they start without indicators.")
          .defaulted()
          .any_of_keys({{"name"}, {"default"}})
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartApplyTemplateInput>) {
  using I = ChartApplyTemplateInput;
  static const json::Record r = json::record<I>("ChartApplyTemplateInput", "`chart.apply_template` input.")
                                    .field("tileId", &I::tile_id, "Chart tile id (default: the active chart).")
                                    .defaulted()
                                    .field("layoutId", &I::layout_id, "Layout id (default: the active layout).")
                                    .defaulted()
                                    .field("template", &I::template_, "The template's id or name.")
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartDeleteTemplateInput>) {
  using I = ChartDeleteTemplateInput;
  static const json::Record r = json::record<I>("ChartDeleteTemplateInput", "`chart.delete_template` input.")
                                    .field("template", &I::template_, "The template's id or name.")
                                    .refuse_unknown();
  return r;
}

}  // namespace corvane::protocol

namespace corvane::protocol {

// Returns the trimmed name, which is the form to store. The limit counts characters, not bytes: 48
// two-byte letters take 96 bytes and still pass. The 48 in the message is plain text, as in the
// field descriptions above, so a change of `kMaxTemplateNameChars` must be carried into them.
std::expected<std::string, std::string> check_template_name(std::string_view name) {
  const std::string_view trimmed = core::trim_unicode_space(name);
  if (trimmed.empty()) return std::unexpected("a template needs a name");
  if (core::utf8_char_count(trimmed) > kMaxTemplateNameChars)
    return std::unexpected("a template name has at most 48 characters");
  return std::string(trimmed);
}

// Makes a readable id from a name and asks `taken` until one is free: with `scalp` and `scalp-2`
// taken, `Scalp` gives `scalp-3`. The number is added after the cut, so an id can be longer than
// `kMaxIdBaseChars`. The loop has no other end than a free id, so `taken` must not answer true for
// every id.
std::string new_item_id(std::string_view name, const std::function<bool(std::string_view)>& taken) {
  std::string base = core::slugify(name);
  // The slug is ASCII, so a byte cut is a character cut.
  if (base.size() > kMaxIdBaseChars) base.resize(kMaxIdBaseChars);
  // A name may hold nothing a slug can keep, and an id must not be empty: `from_json` drops
  // templates without one.
  if (base.empty()) base = "template";
  if (!taken(base)) return base;
  for (std::size_t n = 2;; ++n) {
    std::string id = fmt::format("{}-{}", base, n);
    if (!taken(id)) return id;
  }
}

std::string unique_template_id(std::string_view name, std::span<const ChartTemplate> existing) {
  return new_item_id(name, [&](std::string_view id) {
    return std::any_of(existing.begin(), existing.end(), [&](const ChartTemplate& t) { return t.id == id; });
  });
}

// Never fails: a value that is not an object gives an empty set, and one bad entry costs only
// itself. The order of the entries is kept.
ChartTemplates ChartTemplates::from_json(const json::Value& value) {
  ChartTemplates out;
  if (!value.is_object()) return out;
  if (const json::Value* list = value.find("templates"); list != nullptr && list->is_array()) {
    for (const json::Value& item : list->as_array()) {
      // Counts the templates kept so far, so skipped entries do not use up the limit.
      if (out.templates.size() >= kMaxChartTemplates) break;
      auto read = json::from_value<ChartTemplate>(item);
      if (!read) continue;
      auto name = check_template_name(read->name);
      if (!name) continue;
      if (read->id.empty()) continue;
      // Ids must be unique, as `default_id` points at a template by id. Of two entries with the
      // same id the first stays.
      if (std::any_of(out.templates.begin(), out.templates.end(),
                      [&](const ChartTemplate& t) { return t.id == read->id; }))
        continue;
      read->name = std::move(*name);
      std::vector<TemplateLayer> layers;
      for (TemplateLayer& layer : read->layers) {
        if (!is_templatable_kind(layer.kind)) continue;
        if (layers.size() >= kMaxTemplateLayers) break;
        // A layer whose params fail the check is kept with its params as they were, so reading
        // does not lose it. Applying the template then reports the error.
        if (auto params = check_template_layer(layer)) layer.params = std::move(*params);
        layers.push_back(std::move(layer));
      }
      read->layers = std::move(layers);
      out.templates.push_back(std::move(*read));
    }
  }
  // Must come after the templates are read: the default is taken over only if it names one that
  // was kept, and otherwise stays none.
  if (const json::Value* id = value.find("defaultId"); id != nullptr && id->is_string()) {
    const std::string& text = id->as_string();
    if (std::any_of(out.templates.begin(), out.templates.end(), [&](const ChartTemplate& t) { return t.id == text; }))
      out.default_id = text;
  }
  return out;
}

json::Value ChartTemplates::serialize() const { return json::to_value(*this); }

// Sets no chart type, so applying it leaves the chart's own. The params are left unset here and go
// through `check_template_layer` when the template is applied.
ChartTemplate builtin_order_flow_template() {
  ChartTemplate t{"order-flow", "Order flow", std::nullopt, {}};
  for (const char* kind : {"footprint", "volume_profile", "big_trades", "delta"})
    t.layers.push_back(TemplateLayer{kind, json::Value(), true});
  return t;
}

// Replaces the chart's indicators with the template's and keeps its other layers in order. With
// layers A, `ema-1`, B, `rsi-1` and a template of `rsi` and `ema`, the result is A, `rsi-1`,
// `ema-1`, B. The new layers are built apart and the chart is written only at the end, so an error
// leaves it unchanged.
std::expected<void, std::string> apply_template_to_chart(ChartState& chart, const ChartTemplate& t,
                                                         OverlayNamespace owner,
                                                         std::optional<core::SessionId> session) {
  std::vector<ChartLayer> kept;
  std::optional<std::size_t> at;
  for (const ChartLayer& layer : chart.layers) {
    if (is_templatable_kind(layer.kind)) {
      // Remembers where the first indicator stood, as an index into `kept`. Later layers are added
      // behind it, so the index stays right.
      if (!at) at = kept.size();
      continue;
    }
    kept.push_back(layer);
  }
  std::vector<ChartLayer> made;
  // Looks at the kept and the new layers, so two `ema` layers become `ema-1` and `ema-2`. The ids
  // of replaced indicators are free again.
  const auto used = [&](const std::string& id) {
    const auto same = [&](const ChartLayer& l) { return l.id == id; };
    return std::any_of(kept.begin(), kept.end(), same) || std::any_of(made.begin(), made.end(), same);
  };
  for (const TemplateLayer& layer : t.layers) {
    auto params = check_template_layer(layer);
    if (!params) return std::unexpected(fmt::format("template {}: {}", t.name, params.error()));
    std::string id;
    for (std::size_t n = 1;; ++n) {
      id = fmt::format("{}-{}", layer.kind, n);
      if (!used(id)) break;
    }
    made.push_back(ChartLayer{std::move(id), layer.kind, std::move(*params), layer.visible, owner, session});
  }
  // Taken only once `kept` is complete, because adding to a vector can invalidate its iterators. A
  // chart without indicators gets the new ones on top.
  const auto where = kept.begin() + static_cast<std::ptrdiff_t>(at.value_or(kept.size()));
  kept.insert(where, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
  chart.layers = std::move(kept);
  if (t.chart_type) chart.chart_type = t.chart_type;
  return {};
}

// An unknown kind gives false. `custom` is accepted by name, without asking for an indicator
// declaration.
bool is_templatable_kind(std::string_view kind) {
  const auto k = layer_kind_from_id(kind);
  return k && (*k == LayerKind::custom || has_indicator_declaration(*k));
}

// Returns the parsed params and leaves the layer itself alone; the caller stores them. The kind
// check must come first, since it guarantees that `layer_kind_from_id` has a value to dereference.
std::expected<json::Value, std::string> check_template_layer(const TemplateLayer& layer) {
  if (!is_templatable_kind(layer.kind)) {
    return std::unexpected(fmt::format("{} is not an indicator a template can hold", layer.kind));
  }
  auto params = parse_layer_params(*layer_kind_from_id(layer.kind), layer.params);
  if (!params) return std::unexpected(fmt::format("{} params: {}", layer.kind, params.error()));
  return params;
}

// Picks the layers a template can hold, in chart order, and stops without an error at `limit`.
// Other kinds do not count: with a limit of 2, `ema`, a non-indicator, `rsi`, `ema` gives `ema`
// and `rsi`. Params that do not parse are copied as they are, so saving does not drop the
// indicator.
std::vector<TemplateLayer> template_layers_of_chart(std::span<const TemplateLayer> chart_layers, std::size_t limit) {
  std::vector<TemplateLayer> out;
  for (const auto& layer : chart_layers) {
    if (out.size() >= limit) break;
    if (!is_templatable_kind(layer.kind)) continue;
    auto params = parse_layer_params(*layer_kind_from_id(layer.kind), layer.params);
    out.push_back(TemplateLayer{layer.kind, params ? std::move(*params) : layer.params, layer.visible});
  }
  return out;
}

}  // namespace corvane::protocol
