/*
 * Answers six tool calls over one document that holds named indicator presets and a default set of
 * parameters per indicator. Each handler's run is a coroutine over the same shared store, and
 * failures travel back as std::unexpected. The changing handlers check their input, fetch what
 * they need from a chart, then take the lock, copy the document, edit the copy and write it back
 * whole. A co_return before the write therefore leaves the stored document as it was. Applying
 * takes another path: it turns a preset into a merge patch and passes that to the layout's layer
 * update.
 */
#include "runtime/chart_stores/indicator_preset_tools.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/unicode_case.hpp"
#include "core/unicode_space.hpp"
#include "host/invoker.hpp"
#include "protocol/layer_params.hpp"
#include "protocol/templates.hpp"
#include "runtime/chart_stores/chart_store_summaries.hpp"
#include "runtime/layout/chart/chart_edits.hpp"
#include "runtime/layout/chart/chart_summaries.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"

namespace corvane::runtime::chart_stores {
namespace {

using host::ToolContext;
using host::ToolErrorCode;
using host::ToolFuture;
using host::ToolSpec;
using protocol::IndicatorPreset;
using protocol::IndicatorPresets;

// ---- messages ----
constexpr std::string_view kTooMany = "at most 200 presets: delete one first";
// Filled with the indicator first, then the wanted name.
constexpr std::string_view kNameTaken = "another {} preset is named {}";
constexpr std::string_view kOneOf = "give one of layer_id, preset, params or clear";
constexpr std::string_view kGiveIndicator = "give the indicator (a kind, or a custom indicator's id)";

ToolErrorInfo error(ToolErrorCode code, std::string message) { return ToolErrorInfo(code, std::move(message)); }

// Trims the reference before the lookup and turns a failed lookup into not_found with the lookup's
// own message. The caller gets a preset of its own, so it can change or erase entries of
// doc.presets while still comparing against the result.
Answer<IndicatorPreset> find_preset(const IndicatorPresets& doc, std::string_view reference,
                                    const std::optional<std::string>& indicator) {
  auto found = doc.find(core::trim_unicode_space(reference), indicator);
  if (!found) return std::unexpected(error(ToolErrorCode::not_found, std::move(found.error())));
  return std::move(*found);
}

// The merge patch that turns `current` (none when absent) into `wanted`: members only
// `current` has are removed, objects on both sides are patched member by member.
Value replacing_patch(const Value* current, const Value& wanted) {
  // Unless both sides are objects there is nothing to patch member by member, so `wanted` is taken
  // whole; this covers an absent `current`, numbers, strings and arrays.
  if (!current || !current->is_object() || !wanted.is_object()) return wanted;
  Value patch = Value::object();
  // A merge patch leaves members it doesn't mention alone, so leftovers must be named with an
  // empty value to go away. With current {"length":14,"source":"close"} and wanted {"length":20}
  // the patch holds source as null and length as 20.
  for (const auto& [key, value] : current->as_object())
    if (!wanted.find(key)) patch.as_object().insert_or_assign(key, Value());
  for (const auto& [key, value] : wanted.as_object())
    patch.as_object().insert_or_assign(key, replacing_patch(current->find(key), value));
  return patch;
}

class ListHandler {
 public:
  using Input = protocol::ChartListIndicatorPresetsInput;
  using Output = IndicatorPresets;
  explicit ListHandler(std::shared_ptr<IndicatorPresetStore> store) : store_(std::move(store)) {}
  // No lock is needed here, as nothing read is written back.
  ToolFuture<Output> run(Input input, ToolContext&) const { co_return store_->list(input.indicator); }
  std::optional<std::string> summary(const Output& out) const { return presets_summary(out); }

 private:
  std::shared_ptr<IndicatorPresetStore> store_;
};

// Saves settings under a name. A preset of the same indicator with an equal name is overwritten in
// place; otherwise a new one is appended.
class SaveHandler {
 public:
  using Input = protocol::ChartSaveIndicatorPresetInput;
  using Output = protocol::ChartIndicatorPresetSavedOutput;
  explicit SaveHandler(std::shared_ptr<IndicatorPresetStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    // The coroutine keeps its own reference to the store and its own copy of the origin, so the
    // steps after a suspension don't reach through `this` or `ctx`.
    auto store = store_;
    core::Origin origin = ctx.origin;
    // A bad name ends the call before any chart is read or the lock is taken. From here on the
    // checked name is used, not input.name.
    auto name = protocol::check_preset_name(input.name);
    if (!name) co_return std::unexpected(error(ToolErrorCode::invalid_input, std::move(name.error())));
    // The result settles which indicator the preset belongs to, so the code below reads
    // kept->indicator rather than input.indicator.
    auto kept =
        co_await store->settings_to_keep(input.layout_id, input.tile_id, input.layer_id, input.indicator, input.params);
    if (!kept) co_return std::unexpected(std::move(kept.error()));

    // The guard lives until the coroutine ends, so it also covers the awaited write. Released
    // earlier, two saves could start from the same document and the later write would drop the
    // earlier preset.
    auto guard = co_await store->lock().lock();
    IndicatorPresets doc = store->list();
    // Names only have to be unique within an indicator: saving "Fast" for one indicator leaves a
    // "Fast" of another untouched and adds a second preset.
    auto same = std::find_if(doc.presets.begin(), doc.presets.end(), [&](const IndicatorPreset& p) {
      return p.indicator == kept->indicator && core::names_equal(p.name, *name);
    });
    const bool replaced = same != doc.presets.end();
    IndicatorPreset saved;
    if (replaced) {
      // The id and the place in the list stay, while the name takes the spelling just given.
      same->name = std::move(*name);
      same->params = std::move(kept->params);
      saved = *same;
    } else {
      // The limit counts presets of all indicators together and applies only to additions, so
      // overwriting still works when the list is full. kTooMany spells its number out as text and
      // doesn't follow a change of the constant.
      if (doc.presets.size() >= protocol::kMaxIndicatorPresets)
        co_return std::unexpected(error(ToolErrorCode::invalid_input, std::string(kTooMany)));
      // The callback reports an id as taken if any preset has it, whatever its indicator, because
      // edit and delete pick their entry by id alone. This must run before the name is moved into
      // the new preset.
      std::string id = protocol::new_item_id(*name, [&](std::string_view id) {
        return std::any_of(doc.presets.begin(), doc.presets.end(), [&](const IndicatorPreset& p) { return p.id == id; });
      });
      doc.presets.push_back(IndicatorPreset{std::move(id), std::move(*name), std::move(kept->indicator),
                                            std::move(kept->params)});
      saved = doc.presets.back();
    }
    // The document is given away here, which is why `saved` was copied out of it beforehand.
    auto written = co_await store->write(std::move(doc), origin);
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return Output{std::move(saved), replaced};
  }
  std::optional<std::string> summary(const Output& out) const { return preset_saved_summary(out); }

 private:
  std::shared_ptr<IndicatorPresetStore> store_;
};

// Runs as its own layout edit; the layer's inputs and style are replaced whole, everything
// else of the layer (its pane height, visibility, a custom layer's indicator) stays.
class ApplyHandler {
 public:
  using Input = protocol::ChartApplyIndicatorPresetInput;
  using Output = protocol::ChartChangeOutput;
  explicit ApplyHandler(std::shared_ptr<IndicatorPresetStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto store = store_;
    core::Origin origin = ctx.origin;
    // The layer is read first because the preset reference is resolved against its indicator and
    // spec.
    auto layer = co_await store->layer_settings(input.layout_id, input.tile_id, input.layer_id);
    if (!layer) co_return std::unexpected(std::move(layer.error()));
    auto params = resolve_preset_params(store->list(), layer->indicator, layer->spec, input.preset);
    if (!params) co_return std::unexpected(std::move(params.error()));
    // chart.update_layer's edit with a patch that leaves exactly the preset's inputs and
    // style; the height, visibility and a custom layer's indicator stay.
    const Value& current = layer->layer.params;
    Value patch = Value::object();
    for (const char* key : {"inputs", "style"}) {
      // Layer parameters that aren't an object count as having neither section.
      const Value* now = current.is_object() ? current.find(key) : nullptr;
      const Value* wanted = params->find(key);
      // A section the preset lacks is removed from the layer, not left as it was. A preset with
      // only inputs {"length":20}, applied to a layer with inputs {"length":14} and a style, gives
      // inputs {"length":20} and a null style.
      patch.as_object().insert_or_assign(key, wanted ? replacing_patch(now, *wanted) : Value());
    }
    // Filled by position, with the tile before the layout, the reverse of the order in the store
    // calls.
    protocol::ChartUpdateLayerInput update{input.tile_id, input.layout_id, input.layer_id, std::move(patch), {}};
    co_return co_await store->layouts()->update_layer(std::move(origin), std::move(update));
  }
  std::optional<std::string> summary(const Output& out) const { return layout::chart_title_layers_summary(out.chart); }

 private:
  std::shared_ptr<IndicatorPresetStore> store_;
};

// Renames one preset; its id, its parameters and the defaults aren't edited.
class EditHandler {
 public:
  using Input = protocol::ChartEditIndicatorPresetInput;
  using Output = IndicatorPresets;
  explicit EditHandler(std::shared_ptr<IndicatorPresetStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto store = store_;
    core::Origin origin = ctx.origin;
    auto name = protocol::check_preset_name(input.name);
    if (!name) co_return std::unexpected(error(ToolErrorCode::invalid_input, std::move(name.error())));
    auto guard = co_await store->lock().lock();
    IndicatorPresets doc = store->list();
    auto found = find_preset(doc, input.preset, input.indicator);
    if (!found) co_return std::unexpected(std::move(found.error()));
    // Unlike saving, a clash with another preset of the same indicator is refused instead of
    // overwriting it. Skipping the preset's own id lets it take a new spelling of the name it
    // already has.
    for (const auto& p : doc.presets)
      if (p.id != found->id && p.indicator == found->indicator && core::names_equal(p.name, *name))
        co_return std::unexpected(error(ToolErrorCode::conflict, fmt::format(kNameTaken, found->indicator, *name)));
    for (auto& p : doc.presets)
      if (p.id == found->id) p.name = *name;
    // Passed without a move, since the same document is also the answer.
    auto written = co_await store->write(doc, origin);
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return doc;
  }
  std::optional<std::string> summary(const Output& out) const { return presets_summary(out); }

 private:
  std::shared_ptr<IndicatorPresetStore> store_;
};

// Removes one preset. doc.defaults isn't edited: a default made from this preset holds its own
// copy of the parameters and outlives it.
class DeleteHandler {
 public:
  using Input = protocol::ChartDeleteIndicatorPresetInput;
  using Output = IndicatorPresets;
  explicit DeleteHandler(std::shared_ptr<IndicatorPresetStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto store = store_;
    core::Origin origin = ctx.origin;
    auto guard = co_await store->lock().lock();
    IndicatorPresets doc = store->list();
    auto found = find_preset(doc, input.preset, input.indicator);
    if (!found) co_return std::unexpected(std::move(found.error()));
    std::erase_if(doc.presets, [&](const IndicatorPreset& p) { return p.id == found->id; });
    auto written = co_await store->write(doc, origin);
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return doc;
  }
  std::optional<std::string> summary(const Output& out) const { return presets_summary(out); }

 private:
  std::shared_ptr<IndicatorPresetStore> store_;
};

// Sets or clears the default parameters of one indicator, taking them from a preset, from given
// parameters or from a layer.
class SetDefaultHandler {
 public:
  using Input = protocol::ChartSetIndicatorDefaultInput;
  using Output = IndicatorPresets;
  explicit SetDefaultHandler(std::shared_ptr<IndicatorPresetStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto store = store_;
    core::Origin origin = ctx.origin;
    const bool clear = input.clear == true;
    // An explicit clear of false counts as not given. A preset with clear false makes 1 and
    // passes; a layer_id with a preset makes 2 and is refused. A count of 0 also passes and is
    // left to settings_to_keep below.
    const int given = int(input.layer_id.has_value()) + int(input.preset.has_value()) + int(input.params.has_value()) +
                      int(clear);
    if (given > 1) co_return std::unexpected(error(ToolErrorCode::invalid_input, std::string(kOneOf)));
    // Neither clear nor bare parameters say which indicator they are for, whereas a preset carries
    // its own.
    if ((clear || input.params) && !input.indicator)
      co_return std::unexpected(error(ToolErrorCode::invalid_input, std::string(kGiveIndicator)));
    // A layer's settings come from a copy of the chart, before the lock.
    std::optional<SettingsToKeep> kept;
    // `kept` is filled exactly when neither clear nor preset was given, the same condition that
    // leads to the last branch under the lock, so that branch can read it unchecked.
    if (!clear && !input.preset) {
      auto settings = co_await store->settings_to_keep(input.layout_id, input.tile_id, input.layer_id, input.indicator,
                                              input.params);
      if (!settings) co_return std::unexpected(std::move(settings.error()));
      kept = std::move(*settings);
    }
    auto guard = co_await store->lock().lock();
    IndicatorPresets doc = store->list();
    if (clear) {
      // Clearing an indicator that has no default changes nothing but still goes on to the write.
      doc.defaults.erase(*input.indicator);
    } else if (input.preset) {
      auto found = find_preset(doc, *input.preset, input.indicator);
      if (!found) co_return std::unexpected(std::move(found.error()));
      // Stores a copy of the parameters under the preset's own indicator, so saving over, renaming
      // or deleting the preset later doesn't alter the default.
      doc.defaults.insert_or_assign(found->indicator, found->params);
    } else {
      doc.defaults.insert_or_assign(kept->indicator, std::move(kept->params));
    }
    auto written = co_await store->write(doc, origin);
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return doc;
  }
  std::optional<std::string> summary(const Output& out) const { return presets_summary(out); }

 private:
  std::shared_ptr<IndicatorPresetStore> store_;
};

// This and the five functions below differ only in the tool name they look up in the catalogue.
ToolSpec list_spec() {
  return layout::catalogue_spec("chart.list_indicator_presets");
}

ToolSpec save_spec() {
  return layout::catalogue_spec("chart.save_indicator_preset");
}

ToolSpec apply_spec() {
  return layout::catalogue_spec("chart.apply_indicator_preset");
}

ToolSpec edit_spec() {
  return layout::catalogue_spec("chart.edit_indicator_preset");
}

ToolSpec delete_spec() {
  return layout::catalogue_spec("chart.delete_indicator_preset");
}

ToolSpec set_default_spec() {
  return layout::catalogue_spec("chart.set_indicator_default");
}

}  // namespace

// All handlers must get the same store, because the lock that keeps their changes apart belongs to
// it. They are shared as const, so run can keep per-call state only in its own locals.
std::vector<std::shared_ptr<host::Tool>> make_indicator_preset_tools(std::shared_ptr<IndicatorPresetStore> store) {
  return {
      host::make_tool(list_spec(), std::make_shared<const ListHandler>(store)),
      host::make_tool(save_spec(), std::make_shared<const SaveHandler>(store)),
      host::make_tool(apply_spec(), std::make_shared<const ApplyHandler>(store)),
      host::make_tool(edit_spec(), std::make_shared<const EditHandler>(store)),
      host::make_tool(delete_spec(), std::make_shared<const DeleteHandler>(store)),
      host::make_tool(set_default_spec(), std::make_shared<const SetDefaultHandler>(store)),
  };
}

}  // namespace corvane::runtime::chart_stores
