/*
 * Implements the tools that list, save, apply, edit and delete chart templates, one handler class
 * for each. Save, edit and delete follow one path: take the store's lock, read the document
 * afresh, change that copy in memory and write it back whole, so an error before the write leaves
 * the setting as it was. Apply works the other way: it reads a template and changes a chart
 * through the layout service. Handlers keep nothing between calls, and the summaries work from the
 * output alone.
 */
#include "runtime/chart_stores/chart_template_tools.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/unicode_case.hpp"
#include "host/invoker.hpp"
#include "core/unicode_space.hpp"
#include "runtime/chart_stores/chart_store_documents.hpp"
#include "runtime/layout/chart/chart_edits.hpp"
#include "runtime/layout/chart/chart_summaries.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"

namespace corvane::runtime::chart_stores {
namespace {

using host::ToolContext;
using host::ToolErrorCode;
using host::ToolFuture;
using host::ToolSpec;
using protocol::ChartTemplates;

// ---- messages ----
constexpr std::string_view kTooMany = "at most 100 templates: delete one first";
constexpr std::string_view kNothingToChange = "nothing to change: give name and/or default";
constexpr std::string_view kNameTaken = "another template is named {}";

ToolErrorInfo error(ToolErrorCode code, std::string message) { return ToolErrorInfo(code, std::move(message)); }

class ListHandler {
 public:
  using Input = protocol::ChartListTemplatesInput;
  using Output = ChartTemplates;
  explicit ListHandler(std::shared_ptr<ChartTemplateStore> store) : store_(std::move(store)) {}
  ToolFuture<Output> run(Input, ToolContext&) const { co_return store_->read(); }
  std::optional<std::string> summary(const Output& out) const { return template_list_summary(out); }

 private:
  std::shared_ptr<ChartTemplateStore> store_;
};

// Stores a chart's layers and chart type under a name. A name that matches an existing template
// overwrites that entry in place and keeps its id, so a default_id pointing at it stays valid.
class SaveHandler {
 public:
  using Input = protocol::ChartSaveTemplateInput;
  using Output = protocol::ChartTemplateSavedOutput;
  explicit SaveHandler(std::shared_ptr<ChartTemplateStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    // The coroutine frame holds only a reference to ctx and the bare this pointer, so what is
    // needed later is copied before the first co_await.
    auto store = store_;
    core::Origin origin = ctx.origin;
    auto name = protocol::check_template_name(input.name);
    if (!name) co_return std::unexpected(error(ToolErrorCode::invalid_input, std::move(name.error())));
    auto chart = store->layouts()->chart_with_drawings(input.layout_id, input.tile_id);
    if (!chart) co_return std::unexpected(std::move(chart.error()));
    std::vector<protocol::TemplateLayer> chart_layers;
    for (const auto& l : chart->chart.layers) chart_layers.push_back(protocol::TemplateLayer{l.kind, l.params, l.visible});
    auto layers = protocol::template_layers_of_chart(chart_layers, protocol::kMaxTemplateLayers);
    const std::optional<protocol::ChartType> chart_type = input.chart_type ? input.chart_type : chart->chart.chart_type;

    // The guard lives to the end of the coroutine and so covers the write. Reading before this
    // point would lose a template saved by another call while this one waited.
    auto guard = co_await store->lock().lock();
    ChartTemplates doc = store->read();
    auto same = std::find_if(doc.templates.begin(), doc.templates.end(),
                             [&](const auto& t) { return core::names_equal(t.name, *name); });
    const bool replaced = same != doc.templates.end();
    // Points into doc.templates, so no entry may be added or removed once it is set, nor doc moved
    // before its last use.
    protocol::ChartTemplate* saved = nullptr;
    if (replaced) {
      same->name = std::move(*name);
      same->chart_type = chart_type;
      same->layers = std::move(layers);
      saved = &*same;
    } else {
      // Only a new entry counts against the limit; with a full document, saving over an existing
      // name still works.
      if (doc.templates.size() >= protocol::kMaxChartTemplates)
        co_return std::unexpected(error(ToolErrorCode::invalid_input, std::string(kTooMany)));
      std::string id = protocol::unique_template_id(*name, doc.templates);
      doc.templates.push_back(protocol::ChartTemplate{std::move(id), std::move(*name), chart_type, std::move(layers)});
      saved = &doc.templates.back();
    }
    // Three cases: true makes this template the default, false clears the default only if it is
    // this one, and an absent value leaves it. With default_id a, saving b with false keeps a.
    if (input.default_ == true) doc.default_id = saved->id;
    else if (input.default_ == false && doc.default_id == saved->id) doc.default_id.reset();
    Output out{*saved, replaced, doc.default_id};
    auto written = co_await store->write(std::move(doc), origin);
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return out;
  }
  std::optional<std::string> summary(const Output& out) const { return template_saved_summary(out); }

 private:
  std::shared_ptr<ChartTemplateStore> store_;
};

// Lays a template over a chart as a single layout edit. Support for the template's layers is
// checked first, so an unsupported kind ends the call with the chart unchanged.
class ApplyHandler {
 public:
  using Input = protocol::ChartApplyTemplateInput;
  using Output = protocol::ChartChangeOutput;
  explicit ApplyHandler(std::shared_ptr<ChartTemplateStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto store = store_;
    core::Origin origin = ctx.origin;
    const ChartTemplates doc = store->read();
    // The document is searched first, so a user's template called Order flow hides the built-in
    // one. The built-in's id must match exactly once surrounding space is trimmed.
    auto found = find_template(doc, input.template_);
    if (!found) {
      const std::string_view trimmed = core::trim_unicode_space(input.template_);
      if (!core::names_equal(input.template_, "Order flow") && trimmed != "order-flow")
        co_return std::unexpected(std::move(found.error()));
      found = protocol::builtin_order_flow_template();
    }
    const protocol::ChartTemplate tmpl = std::move(*found);
    auto chart = store->layouts()->chart_with_drawings(input.layout_id, input.tile_id);
    if (!chart) co_return std::unexpected(std::move(chart.error()));
    // Each kind once, in order of first appearance, before anything changes.
    const std::string instrument = chart->chart.instrument.str();
    std::vector<protocol::LayerKind> seen;
    for (const auto& layer : tmpl.layers) {
      auto kind = protocol::layer_kind_from_id(layer.kind);
      // An id that layer_kind_from_id does not know is skipped without an error. Layers of kinds
      // A, B, A lead to two checks.
      if (!kind || std::find(seen.begin(), seen.end(), *kind) != seen.end()) continue;
      seen.push_back(*kind);
      // An error means the check itself failed; a filled optional holds the reason the kind cannot
      // be used; an empty one passes.
      auto why = co_await store->layouts()->check_layer_kind(*kind, instrument);
      if (!why) co_return std::unexpected(std::move(why.error()));
      if (*why)
        co_return std::unexpected(error(ToolErrorCode::unsupported, fmt::format("template {}: {}", tmpl.name, **why)));
    }
    std::optional<core::SessionId> session;
    if (const auto* agent = origin.agent()) session = agent->session_id;
    // The resolved id, as input.tile_id may be absent. It keeps the edit on the checked chart even
    // if another becomes active during the awaits.
    const std::string tile = chart->tile_id;
    // Captures by value, so it does not depend on this frame. The tile is looked up again because
    // it may have gone since the copy was read.
    auto change = [tmpl, session, tile](layout::Layout& layout) -> Answer<void> {
      auto it = layout.charts.find(tile);
      if (it == layout.charts.end())
        return std::unexpected(error(ToolErrorCode::not_found, fmt::format("no chart tile {}", tile)));
      auto applied = protocol::apply_template_to_chart(it->second, tmpl, protocol::OverlayNamespace::user, session);
      if (!applied) return std::unexpected(error(ToolErrorCode::invalid_input, std::move(applied.error())));
      return {};
    };
    layout::Edit edit{chart->layout_id, "chart.apply_template", std::move(origin), input.tile_id, change, {}};
    auto committed = co_await store->layouts()->edit(std::move(edit));
    if (!committed) co_return std::unexpected(std::move(committed.error()));
    co_return layout::chart_by_id(*committed, tile);
  }
  std::optional<std::string> summary(const Output& out) const { return layout::chart_title_layers_summary(out.chart); }

 private:
  std::shared_ptr<ChartTemplateStore> store_;
};

// Renames a template, changes whether it is the default, or does both in one write. The id stays
// as it was, so default_id survives a rename.
class EditHandler {
 public:
  using Input = protocol::ChartEditTemplateInput;
  using Output = ChartTemplates;
  explicit EditHandler(std::shared_ptr<ChartTemplateStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto store = store_;
    core::Origin origin = ctx.origin;
    // Tests presence, not truth: default false alone is a valid request.
    if (!input.name && !input.default_)
      co_return std::unexpected(error(ToolErrorCode::invalid_input, std::string(kNothingToChange)));
    std::optional<std::string> name;
    if (input.name) {
      auto checked = protocol::check_template_name(*input.name);
      if (!checked) co_return std::unexpected(error(ToolErrorCode::invalid_input, std::move(checked.error())));
      name = std::move(*checked);
    }
    auto guard = co_await store->lock().lock();
    ChartTemplates doc = store->read();
    auto found = find_template(doc, input.template_);
    if (!found) co_return std::unexpected(std::move(found.error()));
    if (name) {
      // The template's own entry is left out, so it can be given a different spelling of its
      // present name.
      for (const auto& t : doc.templates)
        if (t.id != found->id && core::names_equal(t.name, *name))
          co_return std::unexpected(error(ToolErrorCode::conflict, fmt::format(kNameTaken, *name)));
      for (auto& t : doc.templates)
        if (t.id == found->id) t.name = *name;
    }
    if (input.default_ == true) doc.default_id = found->id;
    else if (input.default_ == false && doc.default_id == found->id) doc.default_id.reset();
    auto written = co_await store->write(doc, origin);
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return doc;
  }
  std::optional<std::string> summary(const Output& out) const { return template_list_summary(out); }

 private:
  std::shared_ptr<ChartTemplateStore> store_;
};

// Removes one template and clears a default that names it, so default_id is not left pointing at a
// missing entry.
class DeleteHandler {
 public:
  using Input = protocol::ChartDeleteTemplateInput;
  using Output = ChartTemplates;
  explicit DeleteHandler(std::shared_ptr<ChartTemplateStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto store = store_;
    core::Origin origin = ctx.origin;
    auto guard = co_await store->lock().lock();
    ChartTemplates doc = store->read();
    auto found = find_template(doc, input.template_);
    if (!found) co_return std::unexpected(std::move(found.error()));
    std::erase_if(doc.templates, [&](const auto& t) { return t.id == found->id; });
    if (doc.default_id == found->id) doc.default_id.reset();
    auto written = co_await store->write(doc, origin);
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return doc;
  }
  std::optional<std::string> summary(const Output& out) const { return template_list_summary(out); }

 private:
  std::shared_ptr<ChartTemplateStore> store_;
};

// Each spec function looks its tool up by name in the workspace catalogue, so the names must
// agree.
ToolSpec list_spec() {
  return layout::catalogue_spec("chart.list_templates");
}

ToolSpec save_spec() {
  return layout::catalogue_spec("chart.save_template");
}

ToolSpec apply_spec() {
  return layout::catalogue_spec("chart.apply_template");
}

ToolSpec edit_spec() {
  return layout::catalogue_spec("chart.edit_template");
}

ToolSpec delete_spec() {
  return layout::catalogue_spec("chart.delete_template");
}

}  // namespace

// The handlers share one store and therefore one lock, which is what keeps save, edit and delete
// from interleaving.
std::vector<std::shared_ptr<host::Tool>> make_chart_template_tools(std::shared_ptr<ChartTemplateStore> store) {
  return {
      host::make_tool(list_spec(), std::make_shared<const ListHandler>(store)),
      host::make_tool(save_spec(), std::make_shared<const SaveHandler>(store)),
      host::make_tool(apply_spec(), std::make_shared<const ApplyHandler>(store)),
      host::make_tool(edit_spec(), std::make_shared<const EditHandler>(store)),
      host::make_tool(delete_spec(), std::make_shared<const DeleteHandler>(store)),
  };
}

}  // namespace corvane::runtime::chart_stores
