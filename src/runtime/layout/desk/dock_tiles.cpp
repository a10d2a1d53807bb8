/*
 * Flattens the dock value a desk saved into a list of tiles, and makes a copy of a dock bound to
 * another layout id. dock_tiles gathers panes from the grid, the edges and the floating groups,
 * then turns their views into tiles through TileList, whose set of placed ids lets an id in once.
 * Panels that no pane named come next and pop-outs last, so the order of these passes decides
 * which place a tile is given. With no panels object, the charts passed in are listed instead.
 * Members are checked for their kind before they are read, so a malformed part is skipped and the
 * rest still listed.
 */
#include "runtime/layout/desk/dock_tiles.hpp"

#include <set>

#include "core/json/declare.hpp"
#include "runtime/layout/desk/tile_targets.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using protocol::TileInfo;
using protocol::TilePlace;

namespace {

// Null stands for a missing key as well as for a value that is no object, so callers can pass a
// node of any kind.
const json::Value* member(const json::Value& v, std::string_view key) { return v.is_object() ? v.find(key) : nullptr; }

std::optional<std::string> text_member(const json::Value& v, std::string_view key) {
  const auto* m = member(v, key);
  if (m && m->is_string()) return m->as_string();
  return std::nullopt;
}

// One pane of the desk: the group read from a dock node, where it sits, and whether it
// is shown (an open edge, the centre, floating).
struct Pane {
  // Empty when the group has no text id; the tiles of that pane then carry no group.
  std::optional<std::string> id;
  std::vector<std::string> views;
  std::optional<std::string> active;
  TilePlace place = TilePlace::centre;
  bool open = true;
};

// A missing or malformed group gives a pane without views, which adds no tiles later. Views that
// are not text are skipped and the others keep their tab order.
Pane read_group(const json::Value* group, TilePlace place, bool open) {
  Pane pane;
  pane.place = place;
  pane.open = open;
  if (!group || !group->is_object()) return pane;
  pane.id = text_member(*group, "id");
  pane.active = text_member(*group, "activeView");
  if (const auto* views = group->find("views"); views && views->is_array())
    for (const auto& v : views->as_array())
      if (v.is_string()) pane.views.push_back(v.as_string());
  return pane;
}

// Children are walked in array order, so panes come out depth first. A type other than leaf or
// branch adds nothing and stops the walk down that path only.
void walk_grid(const json::Value& node, std::vector<Pane>& panes) {
  const auto* type = member(node, "type");
  if (!type || !type->is_string()) return;
  const auto* data = node.find("data");
  if (type->as_string() == "leaf") {
    panes.push_back(read_group(data, TilePlace::centre, true));
  } else if (type->as_string() == "branch") {
    if (data && data->is_array())
      for (const auto& child : data->as_array()) walk_grid(child, panes);
  }
}

// The first call for an id wins. The panels are held by reference, so the dock they belong to must
// outlive the list.
class TileList {
 public:
  TileList(const json::Object& panels) : panels_(panels) {}

  bool placed(const std::string& id) const { return placed_.contains(id); }
  void mark(const std::string& id) { placed_.insert(id); }

  // An id with no entry in panels is left unmarked, so a pop-out with the same id can still be
  // listed afterwards.
  void add_panel(const std::string& id, TilePlace place, bool visible, const std::optional<std::string>& group) {
    const auto* panel = panels_.find(id);
    if (!panel || placed_.contains(id)) return;
    placed_.insert(id);
    auto [kind, params] = panel_kind_and_params(*panel);
    TileInfo tile;
    tile.tile_id = id;
    // The title's fallback and the ticket check both read kind, so they must come before kind is
    // moved into the tile.
    tile.title = text_member(*panel, "title").value_or(kind);
    tile.params = strip_chart_ticket(kind, std::move(params));
    tile.kind = std::move(kind);
    tile.place = place;
    tile.visible = visible;
    tile.group = group;
    tiles.push_back(std::move(tile));
  }

  std::vector<TileInfo> tiles;

 private:
  const json::Object& panels_;
  std::set<std::string, std::less<>> placed_;
};

}  // namespace

// Takes the params by value, so the erase works on the caller's copy and the saved dock keeps its
// ticket.
json::Value strip_chart_ticket(std::string_view kind, json::Value params) {
  if (kind == "chart" && params.is_object()) params.as_object().erase("ticket");
  return params;
}

DockTiles dock_tiles(const json::Value& dock, const std::map<std::string, ChartState>& charts) {
  DockTiles out;
  const auto* panels = dock_panels(dock);
  if (!panels) {
    for (const auto& [tile_id, chart] : charts) {
      TileInfo tile;
      tile.tile_id = tile_id;
      tile.kind = "chart";
      tile.title = chart.title;
      tile.place = TilePlace::centre;
      tile.visible = true;
      json::Object params;
      params.insert_or_assign("tileId", json::Value(tile_id));
      tile.params = json::Value(std::move(params));
      out.tiles.push_back(std::move(tile));
    }
    return out;
  }

  std::vector<Pane> panes;
  if (const auto* grid = dock.find("grid"); grid && grid->is_object())
    if (const auto* root = grid->find("root")) walk_grid(*root, panes);
  const std::pair<std::string_view, TilePlace> edges[] = {
      {"left", TilePlace::left}, {"right", TilePlace::right}, {"bottom", TilePlace::bottom}};
  const auto* edge_groups = dock.find("edgeGroups");
  for (const auto& [name, place] : edges) {
    const auto* edge = edge_groups ? member(*edge_groups, name) : nullptr;
    if (!edge || !edge->is_object()) continue;
    const auto* collapsed = edge->find("collapsed");
    const auto* visible = edge->find("visible");
    bool open = true;
    // Collapsed wins over the visible flag. An edge with visible false is closed too but is not
    // reported as collapsed, and an edge with neither flag counts as open.
    if (collapsed && collapsed->is_bool() && collapsed->as_bool()) {
      out.collapsed.push_back(place);
      open = false;
    } else if (visible && visible->is_bool()) {
      open = visible->as_bool();
    }
    if (const auto* group = edge->find("group")) panes.push_back(read_group(group, place, open));
  }
  if (const auto* floating = dock.find("floatingGroups"); floating && floating->is_array())
    for (const auto& entry : floating->as_array())
      panes.push_back(read_group(member(entry, "data"), TilePlace::floating, true));

  TileList list(*panels);
  // An open pane with views a and b and active view b lists both, with only b visible; in a closed
  // pane neither is.
  for (const auto& pane : panes)
    for (const auto& id : pane.views)
      list.add_panel(id, pane.place, pane.open && pane.active == id, pane.id);
  // Runs after the panes, so add_panel turns away what they placed and only leftover panels are
  // added, hidden and without a group.
  for (const auto& [id, panel] : *panels) list.add_panel(id, TilePlace::centre, false, std::nullopt);

  if (const auto* corvane = dock.find("corvane"); corvane && corvane->is_object())
    if (const auto* popouts = corvane->find("popouts"); popouts && popouts->is_array())
      for (const auto& entry : popouts->as_array()) {
        auto panel_id = text_member(entry, "panelId");
        auto kind = text_member(entry, "kind");
        // Every id in panels has been placed by now, so this adds only pop-outs the dock has no
        // panel for, and just the first of two with the same id.
        if (!panel_id || !kind || list.placed(*panel_id)) continue;
        list.mark(*panel_id);
        TileInfo tile;
        tile.tile_id = *panel_id;
        tile.title = *panel_id;
        const auto* params = entry.find("params");
        tile.params = strip_chart_ticket(*kind, params ? *params : json::Value());
        tile.kind = std::move(*kind);
        tile.place = TilePlace::popout;
        tile.visible = true;
        list.tiles.push_back(std::move(tile));
      }
  out.tiles = std::move(list.tiles);
  return out;
}

// The value under layoutId is replaced whatever its kind, while a panel holding only tileId stays
// as it was. A dock or panels value that is no object comes back as an unchanged copy.
json::Value rebind_dock_layout_id(const json::Value& dock, const std::string& layout_id) {
  json::Value copy = dock;
  if (!copy.is_object()) return copy;
  auto* panels = copy.as_object().find("panels");
  if (!panels || !panels->is_object()) return copy;
  for (auto& [id, panel] : panels->as_object()) {
    if (!panel.is_object()) continue;
    auto* params = panel.as_object().find("params");
    if (!params || !params->is_object()) continue;
    if (auto* bound = params->as_object().find("layoutId")) *bound = json::Value(layout_id);
  }
  return copy;
}

// The revision and the tiles come from the same layout value, so they belong together. An error
// from the lookup is passed on as it is.
Answer<protocol::WorkspaceTilesOutput> list_workspace_tiles(const LayoutService& service,
                                                            std::optional<std::string> layout_id) {
  auto layout = service.get_layout(std::move(layout_id));
  if (!layout) return std::unexpected(std::move(layout).error());
  auto listed = dock_tiles(layout->dock, layout->charts);
  return protocol::WorkspaceTilesOutput{layout->id, layout->revision, std::move(listed.tiles),
                                        std::move(listed.collapsed)};
}

}  // namespace corvane::runtime::layout
