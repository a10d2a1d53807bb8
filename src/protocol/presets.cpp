/*
 * Declares the JSON shape of indicator presets and of the tool inputs and outputs about them, and
 * applies the rules a stored preset must meet. A stored value comes in through from_json, which
 * drops the entries that break those rules and leaves a list that find searches by id or name. On
 * the settings side, preset_params_of reduces a layer's params to what a preset keeps, and
 * fit_preset_params calls it repeatedly to learn which saved values a declaration still accepts.
 * Nothing is kept between calls except the declarations, each built once on first use.
 */
#include "protocol/presets.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/unicode_case.hpp"
#include "core/unicode_space.hpp"
#include "protocol/indicators/params.hpp"
#include "protocol/layer_kinds.hpp"

namespace corvane::protocol {
namespace {

using json::Object;
using json::Value;

// Shared by indicator_ref_kind and IndicatorPreset::indicator_kind. Both look for a built-in kind
// id first, so a built-in id that began with this prefix would win over the custom reading.
constexpr std::string_view kCustomPrefix = "ci_";

// `{name: {key: value}}`.
Value nested(std::string_view name, std::string_view key, const Value& value) {
  return Value(Object{{std::string(name), Value(Object{{std::string(key), value}})}});
}

// Borrows the member from `v` without copying it, so the pointer is good only while `v` lives
// unchanged. Null covers three cases alike: `v` is no object, the key is absent, or the member is
// not an object.
const Object* member_object(const Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  const Value* m = v.find(key);
  return m && m->is_object() ? &m->as_object() : nullptr;
}

}  // namespace

const json::Record& json_decl(json::Tag<IndicatorPreset>) {
  using P = IndicatorPreset;
  // A function-local static: built on the first call, with C++ guarding that initialisation
  // against concurrent callers, and alive until exit, so the returned reference can be held.
  static const json::Record r =
      json::record<P>("IndicatorPreset", "An indicator's settings kept under a name.")
          .field("id", &P::id, "Id (`fast-ema`), unique over every preset.")
          .field("name", &P::name, "Its name, unique among the indicator's presets (any case).")
          .field("indicator", &P::indicator,
                 "The indicator it is for: a built-in's kind (`ema`) or a custom indicator's id (`ci_…`).")
          .field("params", &P::params, "Its settings, `{inputs, style}` complete as the indicator was when it was saved.");
  return r;
}

const json::Record& json_decl(json::Tag<IndicatorPresets>) {
  using D = IndicatorPresets;
  // Both fields are defaulted, so `{}` stands for no presets and no saved defaults. from_json does
  // not read the whole document through this record, because it has to drop bad entries one at a
  // time.
  static const json::Record r =
      json::record<D>("IndicatorPresets",
                      "The `chart.indicatorPresets` setting: every preset, and the settings new indicators start\n"
                      "from.")
          .field("presets", &D::presets, "Presets, in the order they were saved.")
          .defaulted()
          .field("defaults", &D::defaults,
                 "The settings a new indicator starts from, by indicator (kind or custom id); an indicator not\n"
                 "named starts from its own defaults.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<ChartListIndicatorPresetsInput>) {
  using I = ChartListIndicatorPresetsInput;
  static const json::Record r =
      json::record<I>("ChartListIndicatorPresetsInput", "`chart.list_indicator_presets` input.")
          .field("indicator", &I::indicator, "Only this indicator's (a kind or a custom indicator's id).")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartSaveIndicatorPresetInput>) {
  using I = ChartSaveIndicatorPresetInput;
  // Needs a source for the settings: `{name: "Fast"}` is refused, while adding `layerId` or
  // `indicator` satisfies any_of_keys. The minimum length looks at the raw text, so a name of one
  // space passes here and it is check_preset_name, which trims, that finds it empty.
  static const json::Record r =
      json::record<I>("ChartSaveIndicatorPresetInput",
                      "`chart.save_indicator_preset` input: an indicator layer's settings, or settings given for an\n"
                      "indicator, under a name; a preset of that name for the indicator is replaced.")
          .field("tileId", &I::tile_id, "Chart tile id (default: the active chart), used with `layerId`.")
          .defaulted()
          .field("layoutId", &I::layout_id, "Layout id (default: the active layout), used with `layerId`.")
          .defaulted()
          .field("layerId", &I::layer_id, "The indicator layer whose current settings to keep.")
          .defaulted()
          .min_length(1)
          .field("indicator", &I::indicator, "Without a layer: the indicator, a kind or a custom indicator's id.")
          .defaulted()
          .min_length(1)
          .field("params", &I::params, "With `indicator`: its settings `{inputs, style}`; omitted values take its own defaults.")
          .defaulted()
          .field("name", &I::name, "The preset's name, at most 48 characters.")
          .min_length(1)
          .max_length(kMaxPresetNameChars)
          .any_of_keys({{"layerId"}, {"indicator"}})
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartIndicatorPresetSavedOutput>) {
  using O = ChartIndicatorPresetSavedOutput;
  static const json::Record r =
      json::record<O>("ChartIndicatorPresetSavedOutput", "`chart.save_indicator_preset` output.")
          .field("preset", &O::preset, "The preset as kept.")
          .field("replaced", &O::replaced, "It replaced the indicator's preset of the same name.");
  return r;
}

const json::Record& json_decl(json::Tag<ChartApplyIndicatorPresetInput>) {
  using I = ChartApplyIndicatorPresetInput;
  // `default` and `factory` differ only while a default is saved: the first then gives the saved
  // settings, the second the indicator's own. With none saved, both give the indicator's own.
  static const json::Record r =
      json::record<I>("ChartApplyIndicatorPresetInput",
                      "`chart.apply_indicator_preset` input: a chart indicator takes a preset's settings; its pane\n"
                      "height stays.")
          .field("tileId", &I::tile_id, "Chart tile id (default: the active chart).")
          .defaulted()
          .field("layoutId", &I::layout_id, "Layout id (default: the active layout).")
          .defaulted()
          .field("layerId", &I::layer_id, "The indicator layer.")
          .field("preset", &I::preset,
                 "A preset of the layer's indicator, by id or name; `default` for the saved default (\"Reset\n"
                 "settings\": the indicator's own defaults when none is saved); `factory` for the indicator's own\n"
                 "defaults.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartEditIndicatorPresetInput>) {
  using I = ChartEditIndicatorPresetInput;
  // `preset` and `indicator` have the meaning of the two arguments of IndicatorPresets::find. An
  // id needs no `indicator`, since ids are unique over all presets, while one name may serve
  // several indicators.
  static const json::Record r =
      json::record<I>("ChartEditIndicatorPresetInput", "`chart.edit_indicator_preset` input: renames a preset.")
          .field("preset", &I::preset, "The preset, by id or name.")
          .field("indicator", &I::indicator,
                 "The indicator whose preset a name means, needed only when two indicators have one of that name.")
          .defaulted()
          .field("name", &I::name, "Its new name.")
          .min_length(1)
          .max_length(kMaxPresetNameChars)
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartDeleteIndicatorPresetInput>) {
  using I = ChartDeleteIndicatorPresetInput;
  static const json::Record r =
      json::record<I>("ChartDeleteIndicatorPresetInput", "`chart.delete_indicator_preset` input.")
          .field("preset", &I::preset, "The preset, by id or name.")
          .field("indicator", &I::indicator,
                 "The indicator whose preset a name means, needed only when two indicators have one of that name.")
          .defaulted()
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ChartSetIndicatorDefaultInput>) {
  using I = ChartSetIndicatorDefaultInput;
  // Each of the three alternatives tells which indicator is meant, a preset because it belongs to
  // one. `params` and `clear` do not, so `{clear: true}` alone is refused and `{indicator: "ema",
  // clear: true}` passes.
  static const json::Record r =
      json::record<I>("ChartSetIndicatorDefaultInput",
                      "`chart.set_indicator_default` input: the settings new indicators of one kind start from.")
          .field("tileId", &I::tile_id, "Chart tile id (default: the active chart), used with `layerId`.")
          .defaulted()
          .field("layoutId", &I::layout_id, "Layout id (default: the active layout), used with `layerId`.")
          .defaulted()
          .field("layerId", &I::layer_id, "The indicator layer whose current settings become the default.")
          .defaulted()
          .min_length(1)
          .field("indicator", &I::indicator, "Without a layer: the indicator, a kind or a custom indicator's id.")
          .defaulted()
          .min_length(1)
          .field("preset", &I::preset, "A preset of the indicator, by id or name, whose settings become the default.")
          .defaulted()
          .min_length(1)
          .field("params", &I::params, "Settings given, `{inputs, style}`; omitted values take its own defaults.")
          .defaulted()
          .field("clear", &I::clear, "true removes the default, so new ones start from the indicator's own defaults.")
          .defaulted()
          .any_of_keys({{"layerId"}, {"indicator"}, {"preset"}})
          .refuse_unknown();
  return r;
}

}  // namespace corvane::protocol

namespace corvane::protocol {

std::optional<LayerKind> indicator_ref_kind(std::string_view text) {
  if (auto kind = layer_kind_from_id(text)) {
    // The bare `custom` id says only that a layer is custom, not which custom indicator it shows,
    // so it cannot serve as a reference.
    if (*kind == LayerKind::custom) return std::nullopt;
    return kind;
  }
  // Only the prefix is tested, not whether such an indicator exists: `ci_7` and even `ci_` alone
  // give `custom`.
  if (text.size() >= kCustomPrefix.size() && text.starts_with(kCustomPrefix)) return LayerKind::custom;
  return std::nullopt;
}

std::expected<std::string, std::string> check_preset_name(std::string_view name) {
  // Trimming comes before both checks, so a name of spaces counts as empty and surrounding spaces
  // do not use up the limit.
  const std::string_view trimmed = core::trim_unicode_space(name);
  if (trimmed.empty()) return std::unexpected("a preset needs a name");
  // Counts characters, not bytes: 48 times `é` is 96 bytes in UTF-8 and still fits. The message
  // spells the limit out, so it has to change together with kMaxPresetNameChars.
  if (core::utf8_char_count(trimmed) > kMaxPresetNameChars)
    return std::unexpected("a preset name has at most 48 characters");
  return std::string(trimmed);
}

IndicatorPresets IndicatorPresets::from_json(const Value& value) {
  IndicatorPresets out;
  if (!value.is_object()) return out;
  if (const Value* list = value.find("presets"); list != nullptr && list->is_array()) {
    for (const Value& item : list->as_array()) {
      // The limit counts presets kept, not items read: if 5 of the first 205 items are dropped,
      // the other 200 all stay. Items after that are not looked at.
      if (out.presets.size() >= kMaxIndicatorPresets) break;
      // Each item is read on its own, so one that fails costs only itself and not the rest of the
      // list.
      auto read = json::from_value<IndicatorPreset>(item);
      if (!read) continue;
      auto name = check_preset_name(read->name);
      if (!name) continue;
      // Uses the wider indicator_ref_kind, not IndicatorPreset::indicator_kind, so a preset that
      // refers to `levels` is kept here.
      if (read->id.empty() || !indicator_ref_kind(read->indicator) || !read->params.is_object()) continue;
      // Compares with the presets already kept, which is why the earlier one wins. After `Fast`
      // for `ema`, a second `ema` preset named ` fast ` goes, while `Fast` for another indicator
      // stays if its id is new. An id repeated under a different indicator still goes.
      const bool repeated = std::any_of(out.presets.begin(), out.presets.end(), [&](const IndicatorPreset& p) {
        return p.id == read->id || (p.indicator == read->indicator && core::names_equal(p.name, *name));
      });
      if (repeated) continue;
      // The trimmed name replaces the stored one only now, because the duplicate test above still
      // reads `*name`, which this move empties.
      read->name = std::move(*name);
      out.presets.push_back(std::move(*read));
    }
  }
  if (const Object* defaults = member_object(value, "defaults")) {
    for (const auto& [key, params] : *defaults)
      if (indicator_ref_kind(key) && params.is_object()) out.defaults.insert_or_assign(key, params);
  }
  return out;
}

Value IndicatorPresets::serialize() const { return json::to_value(*this); }

// Searches in two full passes, ids then names, and returns a copy, so the result does not depend
// on the list staying unchanged.
std::expected<IndicatorPreset, std::string> IndicatorPresets::find(std::string_view reference,
                                                                   const std::optional<std::string>& indicator) const {
  const auto of_indicator = [&](const IndicatorPreset& p) { return !indicator || p.indicator == *indicator; };
  // The whole list is tried by id before any name is compared, so a preset whose id is the
  // reference wins over an earlier one that merely has it as a name. Ids must match exactly.
  for (const IndicatorPreset& p : presets)
    if (p.id == reference && of_indicator(p)) return p;
  const IndicatorPreset* found = nullptr;
  std::size_t matches = 0;
  for (const IndicatorPreset& p : presets) {
    if (!of_indicator(p) || !core::names_equal(p.name, reference)) continue;
    // Keeps the first match but goes on counting, since a name is accepted only when it is the
    // sole one: two indicators that both have `Fast` bring the count to 2 and give the error
    // asking for the indicator.
    if (matches++ == 0) found = &p;
  }
  if (matches == 1) return *found;
  if (matches > 1) return std::unexpected(fmt::format("presets of several indicators are named {}: give the indicator", reference));
  if (indicator)
    return std::unexpected(
        fmt::format("{} has no preset {}; chart.list_indicator_presets lists them", *indicator, reference));
  return std::unexpected(fmt::format("no preset {}; chart.list_indicator_presets lists them", reference));
}

// Stricter than indicator_ref_kind: a built-in kind must also have an indicator declaration, as
// there are otherwise no inputs or style to complete a preset against.
std::optional<LayerKind> IndicatorPreset::indicator_kind(std::string_view text) {
  if (auto kind = layer_kind_from_id(text)) {
    if (*kind != LayerKind::custom && has_indicator_declaration(*kind)) return kind;
    return std::nullopt;
  }
  if (text.size() >= kCustomPrefix.size() && text.starts_with(kCustomPrefix)) return LayerKind::custom;
  return std::nullopt;
}

std::optional<std::string> layer_indicator_id(std::string_view kind, const Value& params) {
  const auto k = layer_kind_from_id(kind);
  if (!k) return std::nullopt;
  if (*k == LayerKind::custom) {
    // A custom layer's kind does not identify its indicator, so the id comes from the params.
    // Params that are no object, a missing member, a non-string and an empty string all give none;
    // the `ci_` prefix is not tested here.
    const Value* id = params.is_object() ? params.find("indicator") : nullptr;
    if (id && id->is_string() && !id->as_string().empty()) return id->as_string();
    return std::nullopt;
  }
  if (has_indicator_declaration(*k)) return std::string(kind);
  return std::nullopt;
}

std::expected<Value, std::string> preset_params_of(const IndicatorSpec& declaration, const Value& layer_params) {
  Object kept;
  if (layer_params.is_object()) {
    // Only these two members are copied, so anything else in the layer's params never reaches the
    // completion. Params that are no object are completed from `{}`, which gives the defaults.
    for (const char* key : {"inputs", "style"}) {
      if (const Value* v = layer_params.find(key)) kept.insert_or_assign(key, *v);
    }
  }
  auto completed = IndicatorParams::complete(declaration, Value(std::move(kept)));
  if (!completed) return completed;
  // `kept` never holds a height, so one found here was put in by the completion. It is removed so
  // that a preset does not carry a pane height to another layer.
  completed->as_object().erase("height");
  return completed;
}

Value fit_preset_params(const IndicatorSpec& declaration, const Value& saved) {
  // Tests one value by completing an object that holds nothing else, so a refusal can be blamed on
  // that value alone. This costs one completion per saved entry.
  const auto accepted = [&](const Value& probe) { return preset_params_of(declaration, probe).has_value(); };

  Object inputs;
  if (const Object* given = member_object(saved, "inputs")) {
    for (const auto& [key, value] : *given) {
      // If the declaration no longer accepts `gone`, saved inputs `{length: 20, gone: 3}` keep
      // `length` at 20 and lose only `gone`; completing both at once would have failed as a whole.
      if (accepted(nested("inputs", key, value))) inputs.insert_or_assign(key, value);
    }
  }
  Object style;
  const Value* saved_style = saved.is_object() ? saved.find("style") : nullptr;
  // Plots and fills are tested entry by entry like the inputs. Each group is written even when
  // nothing in it survives, and the final completion fills in the rest.
  for (const char* group : {"plots", "fills"}) {
    Object kept;
    if (const Object* given = saved_style ? member_object(*saved_style, group) : nullptr) {
      for (const auto& [key, value] : *given) {
        if (accepted(Value(Object{{"style", nested(group, key, value)}}))) kept.insert_or_assign(key, value);
      }
    }
    style.insert_or_assign(group, Value(std::move(kept)));
  }
  if (saved_style && saved_style->is_object()) {
    if (const Value* labels = saved_style->find("labels")) {
      // The labels are accepted or dropped as one value, not member by member.
      if (accepted(Value(Object{{"style", Value(Object{{"labels", *labels}})}}))) style.insert_or_assign("labels", *labels);
    }
  }

  // Values accepted one by one may still be refused together, so the combined result is completed
  // again and can fail.
  if (auto fitted = preset_params_of(declaration, Value(Object{{"inputs", Value(std::move(inputs))},
                                                               {"style", Value(std::move(style))}}))) {
    return std::move(*fitted);
  }
  // The fallback drops every saved value at once. If even the declaration's own defaults do not
  // complete, the caller gets `{}`, so it cannot count on `inputs` and `style` being there.
  if (auto defaults = preset_params_of(declaration, Value::object())) return std::move(*defaults);
  return Value::object();
}

}  // namespace corvane::protocol
