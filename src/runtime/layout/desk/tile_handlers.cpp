/*
 * Closes or focuses a tile and sets the desk's view. Close and focus share one coroutine and
 * differ in the resolver handed to it, which decides when a tile named by kind must already be
 * open; the view change names no tile, so it queues without a second look. Focusing Markets leaves
 * that path: it writes a setting and answers with a request made on the spot. Errors come back as
 * the unexpected side of Answer, and each step returns on one before the next step has any effect.
 */
#include "runtime/layout/desk/tile_handlers.hpp"

#include "core/json/json.hpp"
#include "core/text.hpp"
#include "host/invoker.hpp"
#include "runtime/layout/chart/chart_edits.hpp"
#include "runtime/layout/desk/tile_targets.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using protocol::DockOp;
using protocol::OpenTileKind;

namespace {

// ---- messages ----
constexpr std::string_view kNoViewField = "give left, right, bottom, shareInterval or focus";

using Resolver = Answer<TileTarget> (*)(const Layout&, const std::optional<std::string>&,
                                        std::optional<OpenTileKind>);

// Names the tile on a first copy, then queues `op` for it; under the edit lock the same
// naming runs again on the stored layout and only checks.
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> queue_for_tile(
    std::shared_ptr<LayoutService> service, core::Origin origin, protocol::WorkspaceTileInput input, DockOp op,
    std::string reason, Resolver resolve) {
  // This look is made without the edit lock, so a wrong name is refused before anything is queued.
  // The layout may change before the request is stored, which is why the check below runs the
  // resolver a second time.
  auto layout = service->get_layout(input.layout_id);
  if (!layout) co_return std::unexpected(std::move(layout).error());
  auto target = resolve(*layout, input.tile_id, input.kind);
  if (!target) co_return std::unexpected(std::move(target).error());
  protocol::DockRequest request;
  request.op = op;
  request.tile_id = target->tile_id;
  request.kind = target->kind;
  // Captures the caller's own id and kind by value, not the resolved target, so the second look
  // applies the same rules to the same naming. The check runs inside queue_dock_request, after
  // this function has moved on.
  DockCheck again = [resolve, tile_id = input.tile_id, kind = input.kind](const Layout& stored,
                                                                         protocol::DockRequest&) -> Answer<void> {
    auto still = resolve(stored, tile_id, kind);
    if (!still) return std::unexpected(std::move(still).error());
    return {};
  };
  DockQueueing queueing{input.layout_id, std::move(reason), std::move(origin), std::move(request), std::move(again)};
  co_return co_await queue_dock_request(std::move(service), std::move(queueing));
}

}  // namespace

boost::asio::awaitable<Answer<ShownArea>> show_markets_area(std::shared_ptr<LayoutService> service,
                                                            std::shared_ptr<settings::Settings> settings,
                                                            std::optional<std::string> layout_id,
                                                            core::Origin origin) {
  // Comes first because `settings` may be null and is dereferenced below; the refusal text itself
  // names the tool that shows the area.
  if (!settings) co_return std::unexpected(invalid_input(kMarketsIsAnArea));
  // The layout is read before the setting is written, though nothing in it changes: a layout that
  // cannot be read then fails the call with the area still as it was, and the answer needs its id
  // and revision.
  auto layout = service->get_layout(std::move(layout_id));
  if (!layout) co_return std::unexpected(std::move(layout).error());
  auto set = co_await settings->set("ui.area", json::Value("markets"), std::move(origin));
  if (!set) co_return std::unexpected(std::move(set).error());
  co_return ShownArea{layout->id, layout->revision};
}

// Closing uses the stricter resolver: a kind other than chart with no panel on a saved dock is
// refused here, so no request is queued for a tile that is not there.
boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> close_tile(std::shared_ptr<LayoutService> service,
                                                                         core::Origin origin,
                                                                         protocol::WorkspaceTileInput input) {
  co_return co_await queue_for_tile(std::move(service), std::move(origin), std::move(input), DockOp::close,
                                        "workspace.close_tile", &resolve_tile_to_close);
}

boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> focus_tile(std::shared_ptr<LayoutService> service,
                                                                         std::shared_ptr<settings::Settings> settings,
                                                                         core::Origin origin,
                                                                         protocol::WorkspaceTileInput input) {
  // A tileId of spaces counts as absent, as it does in read_tile_target, so a blank id with the
  // kind markets still shows the area. A real id together with that kind goes on to
  // queue_for_tile, whose resolver refuses a tile named both ways.
  const bool blank_id = !input.tile_id || core::trim_unicode_whitespace(*input.tile_id).empty();
  if (input.kind == OpenTileKind::markets && blank_id) {
    auto shown = co_await show_markets_area(std::move(service), std::move(settings), input.layout_id,
                                            std::move(origin));
    if (!shown) co_return std::unexpected(std::move(shown).error());
    // This request is never put in the queue; it only fills the output. The fixed id tells it
    // apart from a queued one.
    protocol::DockRequest request;
    request.id = std::string(kMarketsAreaRequestId);
    request.op = DockOp::focus;
    request.kind = OpenTileKind::markets;
    co_return protocol::WorkspaceDockOutput{std::move(shown->layout_id), shown->revision, std::move(request)};
  }
  co_return co_await queue_for_tile(std::move(service), std::move(origin), std::move(input), DockOp::focus,
                                        "workspace.focus_tile", &resolve_tile_target);
}

boost::asio::awaitable<Answer<protocol::WorkspaceDockOutput>> set_view(std::shared_ptr<LayoutService> service,
                                                                       core::Origin origin,
                                                                       protocol::WorkspaceSetViewInput input) {
  json::Object settings;
  // The strings become the keys of the request's settings, and kNoViewField lists the same five
  // names, so a new switch has to be added in both places.
  const std::pair<std::string_view, const std::optional<bool>*> fields[] = {{"left", &input.left},
                                                                            {"right", &input.right},
                                                                            {"bottom", &input.bottom},
                                                                            {"shareInterval", &input.share_interval},
                                                                            {"focus", &input.focus}};
  // Presence decides, not truth: left given as false is kept as {"left": false}, while an absent
  // field adds no key. Testing the value itself would make it impossible to switch something off.
  for (const auto& [name, value] : fields)
    if (*value) settings.insert_or_assign(std::string(name), json::Value(**value));
  if (settings.empty()) co_return std::unexpected(invalid_input(kNoViewField));
  protocol::DockRequest request;
  request.op = DockOp::view;
  request.settings = json::Value(std::move(settings));
  DockQueueing queueing{input.layout_id, "workspace.set_view", std::move(origin), std::move(request), {}};
  co_return co_await queue_dock_request(std::move(service), std::move(queueing));
}

// The handler is const and keeps its own pointer; the copy moved into close_tile gives the running
// call a share in the service for as long as it is suspended.
host::ToolFuture<protocol::WorkspaceDockOutput> CloseTileHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  co_return co_await close_tile(std::move(service), ctx.origin, std::move(input));
}

// `settings_` may be null and is passed on as it is: only the Markets branch needs it, so other
// tiles can be focused without it.
host::ToolFuture<protocol::WorkspaceDockOutput> FocusTileHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  auto settings = settings_;
  co_return co_await focus_tile(std::move(service), std::move(settings), ctx.origin, std::move(input));
}

host::ToolFuture<protocol::WorkspaceDockOutput> SetViewHandler::run(Input input, host::ToolContext& ctx) const {
  auto service = service_;
  co_return co_await set_view(std::move(service), ctx.origin, std::move(input));
}

}  // namespace corvane::runtime::layout
