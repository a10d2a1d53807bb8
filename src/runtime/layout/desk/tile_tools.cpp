/*
 * Opens, moves, maximizes and configures tiles, applies presets and lists the tiles. Opening has
 * its own path: it checks the call against a copy of the layout, resolves the instrument, then
 * appends a TileRequest to the dock in one edit. The other changes build a DockRequest for
 * queue_dock_request and, where a tile is named, add a check that looks it up again in the stored
 * layout. Instruments are resolved before the edit begins, so its lock is not held while the
 * market answers. The panels are not altered here: the calls leave requests for the desk.
 */
#include "runtime/layout/desk/tile_tools.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"
#include "host/invoker.hpp"
#include "runtime/layout/chart/chart_edits.hpp"
#include "runtime/layout/desk/dock_tiles.hpp"
#include "runtime/layout/desk/tile_checks.hpp"
#include "runtime/layout/desk/tile_handlers.hpp"
#include "runtime/layout/desk/tile_targets.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;
using protocol::DockOp;
using protocol::OpenTileKind;

namespace {

// ---- messages ----
constexpr std::string_view kMarketsTakesNothing =
    "Markets is an area now: ui.show_area {area: markets}; `markets` there says what it shows";
constexpr std::string_view kTooManyCharts =
    "the workspace holds {} charts, the most it can: close one (workspace.close_tile) or change a chart's symbol "
    "(chart.set_symbol)";
constexpr std::string_view kNoChartBeside = "no chart {} in the workspace (workspace.list_tiles lists its charts)";
constexpr std::string_view kNoPlacement = "{} takes no placement or beside: only a chart opens as a tab or a split";
constexpr std::string_view kOpenLink = "link must be one of 1, 2, 3 or 4, not {}";
constexpr std::string_view kOpenSettings = "settings must be an object of the tile's settings";
constexpr std::string_view kNoPopout = "a tile goes to its own window only from the user's own tab menu (Pop out)";
constexpr std::string_view kChangedMeanwhile = "tile {} changed meanwhile; list the tiles again";

// Makes blank text the same as absent text, so the tests further on need only ask whether a value
// is there: " 2 " becomes "2", and "   " becomes none.
std::optional<std::string> given(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = core::trim_unicode_whitespace(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Charts asked for but not yet opened by the desk are found only in the queue. Counting them holds
// several opens made in a row to the limit as well.
std::size_t queued_charts(const json::Value& dock) {
  return static_cast<std::size_t>(std::ranges::count(pending_tile_requests(dock), OpenTileKind::chart,
                                                     &protocol::TileRequest::kind));
}

// Turns a resolver of a tile target into a check that only refuses.
template <class Resolve>
DockCheck again(Resolve resolve, std::optional<std::string> tile_id, std::optional<OpenTileKind> kind) {
  // Keeps the caller's naming instead of the resolved target, so a tile named by kind is looked up
  // by kind again and a refusal reads the same as on the first look. The request is passed in but
  // left alone.
  return [resolve, tile_id = std::move(tile_id), kind](const Layout& stored, protocol::DockRequest&) -> Answer<void> {
    auto still = resolve(stored, tile_id, kind);
    if (!still) return std::unexpected(std::move(still).error());
    return {};
  };
}

}  // namespace

// For a tile, every refusal made here comes before the edit, so a refused call leaves the dock as
// it was. Markets branches off early, since it is shown through a setting and not queued.
boost::asio::awaitable<Answer<protocol::WorkspaceOpenTileOutput>> open_tile(
    std::shared_ptr<LayoutService> service, std::shared_ptr<settings::Settings> settings, core::Origin origin,
    protocol::WorkspaceOpenTileInput input) {
  const auto kind = input.kind;
  const auto instrument = given(input.instrument);
  const auto link = given(input.link);
  const auto beside = given(input.beside);
  // A settings of null reads as not given.
  if (input.settings && input.settings->is_null()) input.settings.reset();

  if (kind == OpenTileKind::markets) {
    // The three texts have been through `given` and null settings were reset, so blank or null
    // fields do not count as given here.
    if (instrument || link || beside || input.settings || input.placement)
      co_return std::unexpected(invalid_input(kMarketsTakesNothing));
    auto shown = co_await show_markets_area(std::move(service), std::move(settings), input.layout_id,
                                            std::move(origin));
    if (!shown) co_return std::unexpected(std::move(shown).error());
    // Made only for the output and never queued; open_tile_summary recognises the area by this
    // fixed id.
    protocol::TileRequest request;
    request.id = std::string(kMarketsAreaRequestId);
    request.kind = OpenTileKind::markets;
    co_return protocol::WorkspaceOpenTileOutput{std::move(shown->layout_id), shown->revision, std::move(request)};
  }

  if (auto ok = check_kind_takes_field(kind, "instrument", instrument); !ok)
    co_return std::unexpected(std::move(ok).error());
  if (auto ok = check_kind_takes_field(kind, "link", link); !ok) co_return std::unexpected(std::move(ok).error());
  if (kind == OpenTileKind::chart) {
    auto layout = service->get_layout(input.layout_id);
    if (!layout) co_return std::unexpected(std::move(layout).error());
    // With 3 charts in the layout and 2 chart requests waiting, the count is 5. The call is
    // refused once the count has reached kMaxWorkspaceCharts, because it would add one more.
    const std::size_t charts = layout->charts.size() + queued_charts(layout->dock);
    if (charts >= kMaxWorkspaceCharts)
      co_return std::unexpected(invalid_input(fmt::format(fmt::runtime(kTooManyCharts), charts)));
    // Only charts already in the layout can be named; one still waiting in the queue is not in
    // `charts`.
    if (beside && !layout->charts.contains(*beside))
      co_return std::unexpected(
          ToolErrorInfo(ToolErrorCode::not_found, fmt::format(fmt::runtime(kNoChartBeside), *beside)));
  } else if (input.placement || beside) {
    co_return std::unexpected(invalid_input(fmt::format(fmt::runtime(kNoPlacement), tile_kind_label(kind))));
  }

  protocol::TileRequest request;
  request.kind = kind;
  if (instrument) {
    auto resolved = co_await service->resolve_instrument(*instrument);
    if (!resolved) co_return std::unexpected(std::move(resolved).error());
    request.params.instrument = std::move(*resolved);
  }
  if (link) {
    // The length is tested first, so the character tests see exactly one character: "2" passes,
    // "12" and "5" are refused.
    if (link->size() != 1 || (*link)[0] < '1' || (*link)[0] > '4')
      co_return std::unexpected(invalid_input(fmt::format(fmt::runtime(kOpenLink), *link)));
    request.params.link = *link;
  }
  if (input.settings) {
    if (!input.settings->is_object()) co_return std::unexpected(invalid_input(kOpenSettings));
    request.params.settings = std::move(input.settings);
  }
  request.params.placement = input.placement;
  request.params.beside = beside;

  // The id is known only inside the edit, so the stamped request is carried out to the answer
  // through this variable.
  protocol::TileRequest queued;
  // Captures by reference, which holds because the locals stay in this coroutine's frame until the
  // awaited edit is done. It stamps a copy and leaves `request` whole. On a layout at revision 41
  // the request gets the id "open-42".
  auto change = [&](Layout& layout) -> Answer<void> {
    protocol::TileRequest stamped = request;
    // The revision this edit is about to give the layout.
    stamped.id = fmt::format("open-{}", layout.revision + 1);
    // queue_tile_request returns a new dock and takes the old one as const, so the result has to
    // be assigned back or the request is lost.
    layout.dock = queue_tile_request(layout.dock, stamped);
    queued = std::move(stamped);
    return {};
  };
  Edit edit{input.layout_id, "workspace.open_tile", std::move(origin), std::nullopt, change, {}};
  auto committed = co_await service->edit(std::move(edit));
  if (!committed) co_return std::unexpected(std::move(committed).error());
  // The id is taken from the committed layout, because the caller may have given no layout id.
  co_return protocol::WorkspaceOpenTileOutput{committed->id, committed->revision, std::move(queued)};
}

boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> move_tile(std::shared_ptr<LayoutService> service,
                                                                        core::Origin origin,
                                                                        protocol::WorkspaceMoveTileInput input) {
  // Before every look-up: a window opens only on the user's own click, whoever calls.
  if (input.to == protocol::TilePlace::popout) co_return std::unexpected(invalid_input(kNoPopout));
  auto layout = service->get_layout(input.layout_id);
  if (!layout) co_return std::unexpected(std::move(layout).error());
  auto target = resolve_tile_target(*layout, input.tile_id, input.kind);
  if (!target) co_return std::unexpected(std::move(target).error());
  protocol::DockRequest request;
  request.op = DockOp::move;
  // A tile named by kind leaves this empty and the request carries the kind alone; a tile named by
  // id carries the id with the kind found for it, if any.
  request.tile_id = target->tile_id;
  request.kind = target->kind;
  request.place = input.to;
  DockQueueing queueing{input.layout_id, "workspace.move_tile", std::move(origin), std::move(request),
                        again(&resolve_tile_target, input.tile_id, input.kind)};
  co_return co_await queue_dock_request(std::move(service), std::move(queueing));
}

boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> maximize_tile(
    std::shared_ptr<LayoutService> service, core::Origin origin, protocol::WorkspaceMaximizeTileInput input) {
  auto layout = service->get_layout(input.layout_id);
  if (!layout) co_return std::unexpected(std::move(layout).error());
  // Besides the look-up, this refuses a tile that the dock lists in a window of its own. The same
  // function runs again under the edit lock, since a tile can be popped out between the two looks.
  auto target = maximize_target(*layout, input.tile_id, input.kind);
  if (!target) co_return std::unexpected(std::move(target).error());
  json::Object settings;
  // The key is written even when the caller left it out, as false, so the request states outright
  // whether it maximizes or restores.
  settings.insert_or_assign("restore", json::Value(input.restore.value_or(false)));
  protocol::DockRequest request;
  request.op = DockOp::maximize;
  request.tile_id = target->tile_id;
  request.kind = target->kind;
  request.settings = json::Value(std::move(settings));
  DockQueueing queueing{input.layout_id, "workspace.maximize_tile", std::move(origin), std::move(request),
                        again(&maximize_target, input.tile_id, input.kind)};
  co_return co_await queue_dock_request(std::move(service), std::move(queueing));
}

boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> set_tile_settings(
    std::shared_ptr<LayoutService> service, core::Origin origin, protocol::WorkspaceSetTileSettingsInput input) {
  auto layout = service->get_layout(input.layout_id);
  if (!layout) co_return std::unexpected(std::move(layout).error());
  // Panels and charts are found by exact key, so spaces around the id have to go first. This tool
  // takes no kind in place of the id.
  const std::string tile_id(core::trim_unicode_whitespace(input.tile_id));
  std::string kind;
  // The panel's kind is asked first and `charts` only when no panel has the id, the same
  // precedence as in read_tile_target. The word is kept as text because a panel's name need not be
  // a known kind.
  if (auto panel_kind = dock_tile_kind(layout->dock, tile_id)) kind = std::move(*panel_kind);
  else if (layout->charts.contains(tile_id)) kind = "chart";
  else
    co_return std::unexpected(ToolErrorInfo(
        ToolErrorCode::not_found, fmt::format("no tile {} in {} (workspace.list_tiles lists them)", tile_id, layout->id)));
  // Checked before the market is asked, so a refused field costs no look-up. From here on the
  // checked values are used, not the caller's.
  auto changes = validate_tile_settings(kind, input.settings);
  if (!changes) co_return std::unexpected(std::move(changes).error());
  // The market may take a while: no lock is held here, and the check under the edit lock
  // refuses a tile that went or changed kind meanwhile.
  if (auto* pinned = changes->as_object().find("instrument"); pinned && pinned->is_string()) {
    // `pinned` points into `changes`, which stays untouched in this frame during the wait. The
    // resolved instrument's text then replaces what the caller typed; a value that is not text,
    // such as null, skips this step.
    auto resolved = co_await service->resolve_instrument(pinned->as_string());
    if (!resolved) co_return std::unexpected(std::move(resolved).error());
    *pinned = json::Value(resolved->str());
  }
  protocol::DockRequest request;
  request.op = DockOp::settings;
  request.tile_id = tile_id;
  request.kind = protocol::tile_kind_from_name(kind);
  request.settings = std::move(*changes);
  // dock_tile_kind gives none for a missing panel, and none equals no kind, so a closed tile and
  // one that now has another kind both end in the conflict. If the tile was a DOM and the stored
  // dock shows time & sales under its id, the DOM's settings are not queued for it. Only the kind
  // is compared, so other changes to the tile do not stop the request.
  DockCheck unchanged = [tile_id, kind](const Layout& stored, protocol::DockRequest&) -> Answer<void> {
    if (dock_tile_kind(stored.dock, tile_id) == kind) return {};
    return std::unexpected(ToolErrorInfo(ToolErrorCode::conflict, fmt::format(fmt::runtime(kChangedMeanwhile), tile_id)));
  };
  DockQueueing queueing{input.layout_id, "workspace.set_tile_settings", std::move(origin), std::move(request),
                        std::move(unchanged)};
  co_return co_await queue_dock_request(std::move(service), std::move(queueing));
}

// A preset names no tile, so there is no layout to read beforehand and the check is left empty.
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> apply_preset(
    std::shared_ptr<LayoutService> service, core::Origin origin, protocol::WorkspaceApplyPresetInput input) {
  protocol::DockRequest request;
  request.op = DockOp::preset;
  request.preset = input.preset;
  DockQueueing queueing{input.layout_id, "workspace.apply_preset", std::move(origin), std::move(request), {}};
  co_return co_await queue_dock_request(std::move(service), std::move(queueing));
}

std::string open_tile_summary(const protocol::WorkspaceOpenTileOutput& output) {
  const auto& r = output.request;
  // Must come before the label is built, or the Markets answer would be described as a tile.
  if (r.id == kMarketsAreaRequestId) return "the Markets area";
  std::string label(tile_kind_label(r.kind));
  if (r.kind == OpenTileKind::chart && r.params.placement)
    label = fmt::format("chart ({})", json::word_of(*r.params.placement));
  std::string place;
  // An instrument wins over a link when both are set. A DOM with link 2 on layout "main" reads
  // "DOM following link 2 · main". Without either, only a chart, DOM or time & sales is said to
  // follow the active chart; other kinds get no such words.
  if (r.params.instrument) place = " on " + r.params.instrument->str();
  else if (r.params.link) place = " following link " + *r.params.link;
  else if (r.kind == OpenTileKind::chart || r.kind == OpenTileKind::dom || r.kind == OpenTileKind::tape)
    place = " following the active chart";
  return fmt::format("{}{} \u00b7 {}", label, place, output.layout_id);
}

std::string list_tiles_summary(const protocol::WorkspaceTilesOutput& output) {
  return fmt::format("{} tiles \u00b7 {}", output.tiles.size(), output.layout_id);
}

host::ToolFuture<protocol::WorkspaceTilesOutput> ListTilesHandler::run(Input input, host::ToolContext&) const {
  // Nothing is awaited here, so the member is used directly and no copy of the pointer is needed.
  co_return list_workspace_tiles(*service_, std::move(input.layout_id));
}

// Both pointers are copied so that the call keeps its own share while suspended. The settings are
// used only for Markets; opening other kinds does not touch them.
host::ToolFuture<protocol::WorkspaceOpenTileOutput> OpenTileHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  auto settings = settings_;
  co_return co_await open_tile(std::move(service), std::move(settings), ctx.origin, std::move(input));
}

}  // namespace corvane::runtime::layout
