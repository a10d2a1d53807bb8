/*
 * Implements the tools that list, save, apply, rename and delete drawing templates and set the
 * look new drawings of a kind start with. A look comes from a drawing on a chart, from the input,
 * from a stored template or from the built-in set. It ends in the template document, in the styles
 * entry of its kind, or on a drawing through a layout update. Handlers that write settings do so
 * under the store's lock; listing and applying take none.
 */
#include "runtime/chart_stores/drawing_template_tools.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/unicode_case.hpp"
#include "host/invoker.hpp"
#include "protocol/templates.hpp"
#include "runtime/chart_stores/chart_store_summaries.hpp"
#include "runtime/layout/chart/drawing_handlers.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"

namespace corvane::runtime::chart_stores {
namespace {

using host::ToolContext;
using host::ToolErrorCode;
using host::ToolFuture;
using host::ToolSpec;
using protocol::DrawingKind;
using protocol::DrawingLook;
using protocol::DrawingTemplates;

// ---- messages ----
constexpr std::string_view kDrawingOrLook = "give either drawingId (its look is saved) or kind with style, label and levels";
constexpr std::string_view kDrawingOrKind = "give drawingId, or the kind the template styles";
constexpr std::string_view kTemplateOrKind = "give the template, or the kind whose new drawings take the built-in look again";
constexpr std::string_view kNoDrawing = "no drawing {} on {}";
// Filled with the kind first, then the requested name; both are text, so swapping them would still
// compile.
constexpr std::string_view kNameTaken = "another {} template is named {}";
constexpr std::string_view kBuiltIn = "built-in";

ToolErrorInfo error(ToolErrorCode code, std::string message) { return ToolErrorInfo(code, std::move(message)); }

// The drawing `drawing_id` among those the chart shows (its own and its sources').
Answer<protocol::Drawing> find_shown_drawing(const layout::LayoutService& layouts, std::optional<std::string> layout_id,
                                             std::optional<std::string> tile_id, std::string_view drawing_id) {
  auto chart = layouts.chart_with_drawings(std::move(layout_id), std::move(tile_id));
  if (!chart) return std::unexpected(std::move(chart.error()));
  // Own drawings are searched first, so one of them wins over a pulled drawing with the same id.
  for (const auto& d : chart->chart.drawings)
    if (d.id == drawing_id) return d;
  for (const auto& [from, d] : chart->pulled)
    if (d.id == drawing_id) return d;
  return std::unexpected(error(ToolErrorCode::not_found, fmt::format(kNoDrawing, drawing_id, chart->tile_id)));
}

// With a kind the answer is only part of the document, fit for display but not for writing back.
class ListHandler {
 public:
  using Input = protocol::ChartListDrawingTemplatesInput;
  using Output = DrawingTemplates;
  explicit ListHandler(std::shared_ptr<DrawingTemplateStore> store) : store_(std::move(store)) {}
  ToolFuture<Output> run(Input input, ToolContext&) const { co_return store_->drawing_templates(input.kind); }
  std::optional<std::string> summary(const Output& out) const { return drawing_templates_summary(out); }

 private:
  std::shared_ptr<DrawingTemplateStore> store_;
};

// Stores a look, read off a drawing or built from the inputs, as a template of one kind. When
// new_drawings is set, that look also becomes the one new drawings of the kind start with.
class SaveHandler {
 public:
  using Input = protocol::ChartSaveDrawingTemplateInput;
  using Output = protocol::DrawingTemplateSavedOutput;
  explicit SaveHandler(std::shared_ptr<DrawingTemplateStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto store = store_;
    core::Origin origin = ctx.origin;
    auto name = protocol::check_template_name(input.name);
    if (!name) co_return std::unexpected(error(ToolErrorCode::invalid_input, std::move(name.error())));
    DrawingKind kind{};
    DrawingLook look;
    if (input.drawing_id) {
      // A drawing brings its own kind and look, so giving any of these beside it is refused as
      // ambiguous.
      if (input.kind || input.style || input.label || input.levels)
        co_return std::unexpected(error(ToolErrorCode::invalid_input, std::string(kDrawingOrLook)));
      auto drawing = find_shown_drawing(*store->layouts(), input.layout_id, input.tile_id, *input.drawing_id);
      if (!drawing) co_return std::unexpected(std::move(drawing.error()));
      kind = drawing->kind;
      look = DrawingLook::from_drawing(*drawing);
    } else {
      if (!input.kind) co_return std::unexpected(error(ToolErrorCode::invalid_input, std::string(kDrawingOrKind)));
      kind = *input.kind;
      auto given = DrawingLook::from_inputs(kind, input.style, input.label, input.levels);
      if (!given) co_return std::unexpected(error(ToolErrorCode::invalid_input, std::move(given.error())));
      look = std::move(*given);
    }

    auto guard = co_await store->lock().lock();
    // Asks for the templates of every kind: the whole document is written back, so a filtered read
    // would drop the rest.
    DrawingTemplates doc = store->drawing_templates();
    const auto taken = [&](std::string_view id) {
      return std::any_of(doc.templates.begin(), doc.templates.end(), [&](const auto& t) { return t.id == id; });
    };
    // The id is derived in its own statement because the next one moves the name away; taken lets
    // new_item_id see which ids are in use.
    std::string id = protocol::new_item_id(*name, taken);
    // upsert decides whether this adds or replaces, so the answer uses its stored and replaced
    // rather than the values passed in.
    auto upserted = doc.upsert(protocol::make_drawing_template(std::move(id), std::move(*name), kind, look));
    if (!upserted) co_return std::unexpected(error(ToolErrorCode::invalid_input, std::move(upserted.error())));
    auto written = co_await store->write_drawing_templates(doc, origin);
    if (!written) co_return std::unexpected(std::move(written.error()));
    // A second write, to another setting, under the same guard. If it fails the call answers with
    // that error, while the template written just before stays stored.
    if (input.new_drawings) {
      auto styled = co_await store->write_new_drawings_look(kind, look.to_json(), origin);
      if (!styled) co_return std::unexpected(std::move(styled.error()));
    }
    co_return Output{std::move(upserted->stored), upserted->replaced, input.new_drawings};
  }
  std::optional<std::string> summary(const Output& out) const { return drawing_template_saved_summary(out); }

 private:
  std::shared_ptr<DrawingTemplateStore> store_;
};

// Gives a drawing the look of a template of its own kind, as an ordinary drawing update. The
// drawing is found first because its kind narrows the template search.
class ApplyHandler {
 public:
  using Input = protocol::ChartApplyDrawingTemplateInput;
  using Output = protocol::ChartDrawingOutput;
  explicit ApplyHandler(std::shared_ptr<DrawingTemplateStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto store = store_;
    core::Origin origin = ctx.origin;
    auto drawing = find_shown_drawing(*store->layouts(), input.layout_id, input.tile_id, input.drawing_id);
    if (!drawing) co_return std::unexpected(std::move(drawing.error()));
    const DrawingTemplates doc = store->drawing_templates();
    DrawingLook look;
    // A saved template called built-in comes before the built-in look, which is tried only when
    // this search fails.
    auto found = doc.find(input.template_, drawing->kind);
    if (found) {
      look = DrawingLook::from_template(*found);
    } else if (core::names_equal(input.template_, kBuiltIn)) {
      look = protocol::builtin_drawing_look(drawing->kind);
    } else {
      co_return std::unexpected(error(ToolErrorCode::not_found, std::move(found.error())));
    }
    // The order here is drawing, tile, layout, while find_shown_drawing takes layout before tile;
    // both ids have the same type, so a swap would compile.
    auto change = look.to_update(input.drawing_id, input.tile_id, input.layout_id);
    co_return co_await layout::update_drawing(store->layouts(), std::move(origin), std::move(change));
  }
  std::optional<std::string> summary(const Output& out) const { return drawing_template_applied_summary(out); }

 private:
  std::shared_ptr<DrawingTemplateStore> store_;
};

// Sets or removes the look that new drawings of a kind start with. The template's look is copied
// into the styles entry, not referred to by id, so renaming or deleting the template later does
// not change it.
class SetDefaultHandler {
 public:
  using Input = protocol::ChartSetDefaultDrawingTemplateInput;
  using Output = protocol::DrawingDefaultOutput;
  explicit SetDefaultHandler(std::shared_ptr<DrawingTemplateStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto store = store_;
    core::Origin origin = ctx.origin;
    auto guard = co_await store->lock().lock();
    // Without a template the kind is required, and writing no look removes that kind's entry. With
    // one, the kind is optional and only narrows the search.
    if (!input.template_) {
      if (!input.kind) co_return std::unexpected(error(ToolErrorCode::invalid_input, std::string(kTemplateOrKind)));
      auto written = co_await store->write_new_drawings_look(*input.kind, std::nullopt, origin);
      if (!written) co_return std::unexpected(std::move(written.error()));
      co_return Output{*input.kind, std::nullopt};
    }
    auto found = store->drawing_templates().find(*input.template_, input.kind);
    if (!found) co_return std::unexpected(error(ToolErrorCode::not_found, std::move(found.error())));
    auto written =
        co_await store->write_new_drawings_look(found->kind, DrawingLook::from_template(*found).to_json(), origin);
    if (!written) co_return std::unexpected(std::move(written.error()));
    const DrawingKind kind = found->kind;
    co_return Output{kind, std::move(*found)};
  }
  std::optional<std::string> summary(const Output& out) const { return drawing_default_summary(out); }

 private:
  std::shared_ptr<DrawingTemplateStore> store_;
};

// Changes a template's name and keeps its id and kind. The name is checked before the lock is
// taken, so a bad one is refused without waiting.
class RenameHandler {
 public:
  using Input = protocol::ChartRenameDrawingTemplateInput;
  using Output = DrawingTemplates;
  explicit RenameHandler(std::shared_ptr<DrawingTemplateStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto store = store_;
    core::Origin origin = ctx.origin;
    auto name = protocol::check_template_name(input.name);
    if (!name) co_return std::unexpected(error(ToolErrorCode::invalid_input, std::move(name.error())));
    auto guard = co_await store->lock().lock();
    DrawingTemplates doc = store->drawing_templates();
    auto found = doc.find(input.template_, input.kind);
    if (!found) co_return std::unexpected(error(ToolErrorCode::not_found, std::move(found.error())));
    // Names must be unique only within a kind: with Bold stored for kind A, a template of kind B
    // can also become Bold, but another of kind A gets conflict. The template's own entry is
    // skipped, so it can be respelled.
    for (const auto& t : doc.templates)
      if (t.id != found->id && t.kind == found->kind && core::names_equal(t.name, *name))
        co_return std::unexpected(
            error(ToolErrorCode::conflict, fmt::format(kNameTaken, protocol::name(found->kind), *name)));
    for (auto& t : doc.templates)
      if (t.id == found->id) t.name = *name;
    auto written = co_await store->write_drawing_templates(doc, origin);
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return doc;
  }
  std::optional<std::string> summary(const Output& out) const { return drawing_templates_summary(out); }

 private:
  std::shared_ptr<DrawingTemplateStore> store_;
};

// Removes one template from the document. No default needs clearing, because the look for new
// drawings is kept as a copy in another setting and stays in use.
class DeleteHandler {
 public:
  using Input = protocol::ChartDeleteDrawingTemplateInput;
  using Output = DrawingTemplates;
  explicit DeleteHandler(std::shared_ptr<DrawingTemplateStore> store) : store_(std::move(store)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto store = store_;
    core::Origin origin = ctx.origin;
    auto guard = co_await store->lock().lock();
    DrawingTemplates doc = store->drawing_templates();
    auto found = doc.find(input.template_, input.kind);
    if (!found) co_return std::unexpected(error(ToolErrorCode::not_found, std::move(found.error())));
    std::erase_if(doc.templates, [&](const auto& t) { return t.id == found->id; });
    auto written = co_await store->write_drawing_templates(doc, origin);
    if (!written) co_return std::unexpected(std::move(written.error()));
    co_return doc;
  }
  std::optional<std::string> summary(const Output& out) const { return drawing_templates_summary(out); }

 private:
  std::shared_ptr<DrawingTemplateStore> store_;
};

// Each spec function fetches its spec from the workspace catalogue by tool name, so the names here
// and there have to agree.
ToolSpec list_spec() {
  return layout::catalogue_spec("chart.list_drawing_templates");
}

ToolSpec save_spec() {
  return layout::catalogue_spec("chart.save_drawing_template");
}

ToolSpec apply_spec() {
  return layout::catalogue_spec("chart.apply_drawing_template");
}

ToolSpec set_default_spec() {
  return layout::catalogue_spec("chart.set_default_drawing_template");
}

ToolSpec rename_spec() {
  return layout::catalogue_spec("chart.rename_drawing_template");
}

ToolSpec delete_spec() {
  return layout::catalogue_spec("chart.delete_drawing_template");
}

}  // namespace

// Pairs each spec with its handler. The handlers get the same store, so they share the lock that
// keeps saves, renames, deletes and default changes apart.
std::vector<std::shared_ptr<host::Tool>> make_drawing_template_tools(std::shared_ptr<DrawingTemplateStore> store) {
  return {
      host::make_tool(list_spec(), std::make_shared<const ListHandler>(store)),
      host::make_tool(save_spec(), std::make_shared<const SaveHandler>(store)),
      host::make_tool(apply_spec(), std::make_shared<const ApplyHandler>(store)),
      host::make_tool(set_default_spec(), std::make_shared<const SetDefaultHandler>(store)),
      host::make_tool(rename_spec(), std::make_shared<const RenameHandler>(store)),
      host::make_tool(delete_spec(), std::make_shared<const DeleteHandler>(store)),
  };
}

}  // namespace corvane::runtime::chart_stores
