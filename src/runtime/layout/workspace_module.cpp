/*
 * Saves a workspace's layout, publishes layouts to subscribers and registers the workspace tools.
 * LayoutSaveHandler::run hands a save to save_layout, which checks the input, makes sure the
 * layout exists and then commits one Edit through LayoutService. LayoutTopic::snapshot gives a new
 * subscriber its first event from the same service. WorkspaceModule shares that service with the
 * tools, the topic and the background task. Chart stores and panel accounts must be set before
 * register_tools, which copies them into the handlers it builds.
 */
#include "runtime/layout/workspace_module.hpp"

#include <algorithm>
#include <cassert>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "host/invoker.hpp"
#include "runtime/chart_stores/chart_template_tools.hpp"
#include "runtime/chart_stores/drawing_template_tools.hpp"
#include "runtime/chart_stores/indicator_preset_tools.hpp"
#include "runtime/layout/chart/annotation_handlers.hpp"
#include "runtime/layout/chart/chart_tools.hpp"
#include "runtime/layout/chart/chart_link.hpp"
#include "runtime/layout/chart/chart_view_handlers.hpp"
#include "runtime/layout/chart/chart_view_specs.hpp"
#include "runtime/layout/desk/desk_requests.hpp"
#include "runtime/layout/chart/drawing_handlers.hpp"
#include "runtime/layout/chart/drawing_tool_specs.hpp"
#include "runtime/layout/desk/tile_handlers.hpp"
#include "runtime/layout/desk/tile_tool_specs.hpp"
#include "runtime/layout/desk/tile_tools.hpp"
#include "runtime/layout/trade_panel/trade_panel_tools.hpp"
#include "runtime/layout/workspaces/area_switch.hpp"
#include "runtime/layout/workspaces/workspace_creation.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"
#include "runtime/layout/workspaces/workspace_documents.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;

namespace {

// Used by both save_layout and preview, so a refused trade setup reads the same in either place.
constexpr std::string_view kTradeIsTheUsers =
    "a workspace's trade setup (the account its tickets trade, the quantity, the entry and the OCO) is the user's "
    "alone: save the layout without `trade`";

}  // namespace

boost::asio::awaitable<Answer<protocol::LayoutSaveOutput>> save_layout(std::shared_ptr<LayoutService> service,
                                                                       protocol::LayoutSaveInput input,
                                                                       core::Origin origin) {
  // Comes first, so a refused save has resolved no instrument and added no placeholder.
  if (input.trade && !origin.is_user())
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::permission_denied, std::string(kTradeIsTheUsers)));

  if (input.charts) {
    for (auto& [key, chart] : *input.charts) {
      // The map key and the tile's own id must agree, because later lookups such as the active
      // chart check go by key. A chart under key "a" whose tileId is "b" is refused.
      if (chart.tile_id != key)
        co_return std::unexpected(ToolErrorInfo(
            ToolErrorCode::invalid_input, fmt::format("chart key {} does not match tileId {}", key, chart.tile_id)));
      // The resolved instrument replaces the given one in the input itself, so the edit below
      // stores the resolved form. The first chart that fails to resolve ends the save with that
      // chart's error.
      auto resolved = co_await service->resolve_instrument(chart.instrument.str());
      if (!resolved) co_return std::unexpected(std::move(resolved).error());
      chart.instrument = std::move(*resolved);
    }
    // Works on the incoming charts, once every key and instrument has passed, so the edit stores
    // the pruned map.
    prune_chart_links(*input.charts);
  }

  // Settled once, then used for the placeholder, its guard and the edit, so all three mean the
  // same layout even if the active one changes while the edit is awaited.
  const std::string id = service->layout_id_or_active(input.layout_id);
  // A layout saved for the first time without a name takes its id as its name. This reads
  // input.name, so it has to stay above the move of input into the lambda.
  const bool created = service->add_placeholder(id, input.name.value_or(id));
  // Armed only when this call created the layout: a failed edit then drops the placeholder on
  // return, while a layout that was already there is left alone.
  PlaceholderGuard placeholder(service, id, created);

  // The lambda owns the input, since the edit runs after this point and may outlast a suspension.
  // It isn't mutable, so the fields are copied into the layout rather than moved out.
  auto change = [input = std::move(input)](Layout& layout) -> Answer<void> {
    // A stale writer is refused before any field is touched. With expected 4 and the layout at 7,
    // the conflict carries {"revision": 7} in its details, so the caller learns the current
    // revision without parsing the message.
    if (input.expected_revision && *input.expected_revision != layout.revision) {
      json::Object details;
      details.insert_or_assign("revision", json::Value(layout.revision));
      return std::unexpected(
          ToolErrorInfo(ToolErrorCode::conflict, fmt::format("layout {} is at revision {}, expected {}", layout.id,
                                                             layout.revision, *input.expected_revision))
              .with_details(json::Value(std::move(details))));
    }
    // A field that is absent keeps its stored value. One that is given replaces it whole: charts
    // {b, c} saved over {a, b} leave b and c, with no merging by tile.
    if (input.name) layout.name = *input.name;
    if (input.dock) layout.dock = *input.dock;
    if (input.trade) layout.trade = *input.trade;
    if (input.charts) layout.charts = *input.charts;
    if (input.active_chart_id) {
      // Checked after the charts are replaced, so the active id must name a tile of the new set
      // when the same save brings one.
      if (!layout.charts.contains(*input.active_chart_id))
        return std::unexpected(
            ToolErrorInfo(ToolErrorCode::invalid_input, fmt::format("no chart tile {}", *input.active_chart_id)));
      layout.active_chart_id = *input.active_chart_id;
    } else if (input.charts && layout.active_chart_id && !layout.charts.contains(*layout.active_chart_id)) {
      // New charts without an active id can drop the tile that was active. With b active and
      // charts {a} saved, the active id is cleared rather than left pointing at a missing tile.
      layout.active_chart_id.reset();
    }
    return {};
  };
  // A name and the trade setup count as saved at once.
  auto keep_name_and_trade = [](Layout& baseline, const Layout& working) {
    // Only these two go into the baseline here; dock, charts and the active chart are not copied
    // by this callback.
    baseline.name = working.name;
    baseline.trade = working.trade;
  };
  // The id is copied, not moved, because the placeholder's guard works with its own copy and id
  // stays const.
  Edit edit{id, "layout.save", std::move(origin), std::nullopt, std::move(change), keep_name_and_trade};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  // Reached only after a commit: from here the guard must no longer remove the layout.
  placeholder.keep();
  co_return protocol::LayoutSaveOutput{committed->id, committed->revision};
}

host::ToolFuture<protocol::LayoutSaveOutput> LayoutSaveHandler::run(Input input, host::ToolContext& ctx) const {
  // The copy in the coroutine's frame is handed on to save_layout, which then holds its own share
  // of the service across its suspensions.
  auto service = service_;
  co_return co_await save_layout(std::move(service), std::move(input), ctx.origin);
}

// Changes nothing in the service. Chart keys, instruments and the expected revision are looked at
// only by run, so an input that previews well can still be refused there.
host::ToolFuture<json::Value> LayoutSaveHandler::preview(Input input, host::ToolContext& ctx) const {
  if (input.trade && !ctx.origin.is_user())
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::permission_denied, std::string(kTradeIsTheUsers)));
  auto written = json::write_value(input);
  if (!written) co_return std::unexpected(ToolErrorInfo::from_json_error(written.error()));
  co_return std::move(*written);
}

std::optional<std::string> LayoutSaveHandler::summary(const Output& output) const {
  return fmt::format("{} \u2192 rev {}", output.layout_id, output.revision);
}

boost::asio::awaitable<host::SnapshotResult> LayoutTopic::snapshot(core::json::Value params) {
  auto read = host::read_snapshot_params<protocol::LayoutParams>(params);
  if (!read) co_return std::unexpected(std::move(read).error());
  auto entry = service_->snapshot_entry(std::move(read->layout_id));
  // Whatever error the entry lookup gives, the subscriber sees the not-found code with that
  // error's message.
  if (!entry) co_return std::unexpected(host::SnapshotError{kNotFoundCode, entry.error().message});
  host::SnapshotReply reply;
  reply.events.push_back(host::snapshot_event_text(*entry));
  co_return reply;
}

std::expected<void, host::RegisterError> WorkspaceModule::register_tools(host::ToolRegistry& registry) {
  const auto& s = service_;
  // The order here doesn't decide the order of registration, which the sort below sets. Two
  // handlers serve a pair of tools each through their flag: false saves and true reverts a
  // workspace, false undoes and true redoes a drawing.
  std::vector<std::shared_ptr<host::Tool>> tools = {
      host::make_tool(layout_get_spec(), std::make_shared<const LayoutGetHandler>(s)),
      host::make_tool(catalogue_spec("layout.save"), std::make_shared<const LayoutSaveHandler>(s)),
      host::make_tool(workspace_save_spec(), std::make_shared<const WorkspaceDocumentHandler>(s, false)),
      host::make_tool(workspace_revert_spec(), std::make_shared<const WorkspaceDocumentHandler>(s, true)),
      host::make_tool(layout_list_spec(), std::make_shared<const LayoutListHandler>(s)),
      host::make_tool(layout_delete_spec(), std::make_shared<const LayoutDeleteHandler>(s)),
      host::make_tool(open_tile_spec(), std::make_shared<const OpenTileHandler>(s, settings_)),
      host::make_tool(get_state_spec(), std::make_shared<const GetStateHandler>(s)),
      host::make_tool(set_drawing_sources_spec(), std::make_shared<const SetDrawingSourcesHandler>(s)),
      host::make_tool(annotate_spec(), std::make_shared<const AnnotateHandler>(s)),
      host::make_tool(clear_annotations_spec(), std::make_shared<const ClearAnnotationsHandler>(s)),
      host::make_tool(report_viewport_spec(), std::make_shared<const ReportViewportHandler>(s)),
      host::make_tool(add_drawing_spec(), std::make_shared<const AddDrawingHandler>(s)),
      host::make_tool(update_drawing_spec(), std::make_shared<const UpdateDrawingHandler>(s)),
      host::make_tool(remove_drawing_spec(), std::make_shared<const RemoveDrawingHandler>(s)),
      host::make_tool(close_tile_spec(), std::make_shared<const CloseTileHandler>(s)),
      host::make_tool(focus_tile_spec(), std::make_shared<const FocusTileHandler>(s, settings_)),
      host::make_tool(apply_preset_spec(), std::make_shared<const ApplyPresetHandler>(s)),
      host::make_tool(set_tile_settings_spec(), std::make_shared<const SetTileSettingsHandler>(s)),
      host::make_tool(move_tile_spec(), std::make_shared<const MoveTileHandler>(s)),
      host::make_tool(set_view_spec(), std::make_shared<const SetViewHandler>(s)),
      host::make_tool(list_tiles_spec(), std::make_shared<const ListTilesHandler>(s)),
      host::make_tool(maximize_tile_spec(), std::make_shared<const MaximizeTileHandler>(s)),
      host::make_tool(set_link_spec(), std::make_shared<const SetLinkHandler>(s)),
      host::make_tool(set_viewport_spec(), std::make_shared<const SetViewportHandler>(s)),
      host::make_tool(undo_drawing_spec(), std::make_shared<const DrawingHistoryHandler>(s, false)),
      host::make_tool(redo_drawing_spec(), std::make_shared<const DrawingHistoryHandler>(s, true)),
      host::make_tool(trade_get_panel_spec(), std::make_shared<const TradeGetPanelHandler>(s)),
      host::make_tool(trade_set_panel_spec(), std::make_shared<const TradeSetPanelHandler>(s, accounts_)),
  };
  // Takes the vector by value, so the tools can be moved out of it instead of copied.
  auto add = [&tools](std::vector<std::shared_ptr<host::Tool>> more) {
    for (auto& tool : more) tools.push_back(std::move(tool));
  };
  NewLayerParams defaults;
  // Without a preset store, defaults stays an empty function and the chart setting tools are still
  // added. The lambda captures the store by value because it lives on in those tools after this
  // function returns.
  if (auto presets = stores_.presets)
    defaults = [presets](protocol::LayerKind kind, std::optional<core::json::Value> params) {
      return presets->new_layer_params(kind, std::move(params));
    };
  add(chart_setting_tools(s, std::move(defaults)));
  // A group whose store the module lacks is left out whole.
  if (stores_.templates) add(chart_stores::make_chart_template_tools(stores_.templates));
  if (stores_.drawing_templates) add(chart_stores::make_drawing_template_tools(stores_.drawing_templates));
  if (stores_.presets) add(chart_stores::make_indicator_preset_tools(stores_.presets));
  // The window's own settings say what it shows: without them there is nothing to switch.
  if (settings_) {
    // This build has no cloud accounts: the profile area answers unavailable.
    add({host::make_tool(show_area_spec(), std::make_shared<const ShowAreaHandler>(settings_, false)),
         host::make_tool(show_workspace_spec(), std::make_shared<const ShowWorkspaceHandler>(s, settings_)),
         host::make_tool(create_workspace_spec(),
                         std::make_shared<const CreateWorkspaceHandler>(s, settings_, stores_.templates)),
         host::make_tool(duplicate_workspace_spec(), std::make_shared<const DuplicateWorkspaceHandler>(s, settings_))});
  }
  // In the catalogue's order; the first refusal ends the module's registration there.
  auto place = [](const std::shared_ptr<host::Tool>& tool) {
    // The sort key is the tool's position in the catalogue, found by its spec name, so each tool
    // added above needs an entry under exactly that name.
    const auto at = catalogue_place(tool->spec().name);
    assert(at < workspace_catalogue().size() && "a workspace tool without its catalogue entry");
    return at;
  };
  // Runs after every optional group has been added, so those tools take their catalogue places
  // among the rest instead of trailing at the end.
  std::ranges::stable_sort(tools, {}, place);
  // Tools registered before a refusal are not withdrawn here; the caller gets the refusal itself.
  for (const auto& tool : tools)
    if (auto registered = registry.register_tool(tool); !registered) return registered;
  return {};
}

std::vector<std::shared_ptr<host::Topic>> WorkspaceModule::topics(const host::ModuleContext&) {
  return {std::make_shared<LayoutTopic>(service_)};
}

std::vector<async::TaskHandle<void>> WorkspaceModule::start(const host::ModuleContext& context) {
  std::vector<async::TaskHandle<void>> tasks;
  // The signals are moved into the task, so the module no longer holds them afterwards and start
  // is meant for a single call. The handle goes to the caller; the module keeps none.
  tasks.push_back(async::spawn(context.executor, LayoutService::run(service_, std::move(signals_)), "layout"));
  return tasks;
}

}  // namespace corvane::runtime::layout
