// The pure pieces of the layout service: the unsaved rule's document comparison, chart
// resolution and links, new tiles, the desk's namespaced lists, and the two edits the
// background task makes (moving a chart, filling a tile).
#include <algorithm>
#include <array>
#include <set>

#include <fmt/format.h>

#include "core/json/declare.hpp"
#include "runtime/layout/layout_service.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;

// The record is a function-local static: built once, on first use, and shared by later callers
// through the returned reference.
const json::Record& json_decl(json::Tag<PendingChart>) {
  static const json::Record r = json::record<PendingChart>("PendingChart", "A chart of the default layout that waits "
                                                                           "for its futures root to resolve.")
                                    .field("tile", &PendingChart::tile, "The tile id it takes.")
                                    .field("root", &PendingChart::root, "The futures root it waits for.");
  return r;
}

std::vector<PendingChart> default_waiting_charts() { return {{"chart-1", "NQ"}, {"chart-2", "ES"}}; }

// Starts with no charts and no active chart. The tiles named by default_waiting_charts are not in
// it, so code that reads this layout must cope with an empty chart map.
Layout default_layout(core::Timestamp now) {
  Layout l;
  l.id = std::string(kDefaultLayoutId);
  l.name = std::string(kDefaultLayoutName);
  l.revision = 1;
  l.updated_at = now;
  return l;
}

namespace {

// Size, collapse and focus of the dock's panels are not changes of the document.
constexpr std::array<std::string_view, 12> kViewKeys{"size",     "height",  "width",       "position",
                                                      "headerPosition", "collapsed", "bounds", "monitor",
                                                      "activeGroup",    "activeView", "ticket", "title"};
// The runtime's own entries for the desk: requests, the open list, the version and the
// maximised tile never make a layout unsaved.
constexpr std::array<std::string_view, 4> kDeskEntries{"v", "ops", "open", "maximised"};

bool is_view_key(std::string_view key) {
  return std::find(kViewKeys.begin(), kViewKeys.end(), key) != kViewKeys.end();
}

// Reduces a dock to what counts as a change of the document. It works on the copy strip_view_keys
// returns, so the stored dock keeps its view keys and queued requests.
json::Value comparable_dock(const json::Value& dock) {
  json::Value out = strip_view_keys(dock);
  if (!out.is_object()) return out;
  auto& members = out.as_object();
  if (auto* own = members.find("corvane"); own && own->is_object()) {
    for (auto key : kDeskEntries) own->as_object().erase(key);
    // An emptied "corvane" object is dropped as well; otherwise a dock holding just {"corvane":
    // {"ops": [...]}} would reduce to {"corvane": {}} and differ from the {} it had before the
    // request was queued.
    if (own->as_object().empty()) members.erase("corvane");
  }
  return out;
}

ToolErrorInfo conflict(std::string text) { return ToolErrorInfo(ToolErrorCode::conflict, std::move(text)); }

}  // namespace

// Drops view keys at every depth, through arrays and nested objects, together with whatever is
// stored below them. A key is matched by name alone, so a new dock entry called "title" or
// "position" would never make a layout unsaved.
json::Value strip_view_keys(const json::Value& dock) {
  if (dock.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& v : dock.as_array()) out.push_back(strip_view_keys(v));
    return out;
  }
  if (dock.is_object()) {
    json::Object out;
    for (const auto& [key, v] : dock.as_object())
      if (!is_view_key(key)) out.insert_or_assign(key, strip_view_keys(v));
    return json::Value(std::move(out));
  }
  return dock;
}

// Tells whether the working layout still equals its baseline, ignoring viewports and the dock's
// view state. The two chart maps are walked in step, which relies on their sorted keys and on the
// size check above the loop to keep b from running past its end.
bool same_document(const Layout& baseline, const Layout& working) {
  if (baseline.charts.size() != working.charts.size()) return false;
  for (auto a = baseline.charts.begin(), b = working.charts.begin(); a != baseline.charts.end(); ++a, ++b) {
    if (a->first != b->first) return false;
    // Equal viewports allow a direct comparison; the copies below are made only when the viewports
    // differ and must be left out.
    if (a->second.viewport == b->second.viewport) {
      if (!(a->second == b->second)) return false;
      continue;
    }
    ChartState x = a->second, y = b->second;
    x.viewport.reset();
    y.viewport.reset();
    if (!(x == y)) return false;
  }
  // A baseline without a dock has nothing to compare against, so any working dock passes. The
  // reverse does not hold: a baseline dock with content differs from a null working dock.
  if (baseline.dock.is_null()) return true;
  return comparable_dock(baseline.dock) == comparable_dock(working.dock);
}

// Returns the chart's own id, so callers that pass no id learn which tile was chosen and can name
// it in later steps.
Answer<std::string> resolve_chart_id(const Layout& layout, std::optional<std::string_view> tile_id) {
  if (const auto* chart = layout.find_chart(tile_id)) return chart->tile_id;
  if (tile_id) return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, fmt::format("no chart tile {}", *tile_id)));
  return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, "the layout has no chart tiles"));
}

// Cleans the lists of charts whose drawings are also shown, keeping the order of first appearance.
// With tiles chart-1 and chart-2, a list on chart-1 of [chart-2, chart-1, chart-9, chart-2]
// becomes [chart-2]: itself, the unknown tile and the repeat go. Run it after charts are removed,
// or links to them remain.
void prune_chart_links(std::map<std::string, ChartState>& charts) {
  std::set<std::string, std::less<>> tiles;
  for (const auto& [tile, _] : charts) tiles.insert(tile);
  for (auto& [tile, chart] : charts) {
    (void)chart.move_old_hlines();
    std::vector<std::string> kept;
    for (auto& from : chart.drawings_from) {
      if (from == chart.tile_id || !tiles.contains(from)) continue;
      if (std::find(kept.begin(), kept.end(), from) != kept.end()) continue;
      kept.push_back(std::move(from));
    }
    chart.drawings_from = std::move(kept);
  }
}

// Finds the chart that stores a drawing visible on tile_id, so that an edit can be made there. The
// chart's own drawings come first and match on any instrument; those of linked charts match only
// on this chart's instrument, as the others are not shown here. Links to absent tiles are skipped.
std::optional<std::string> find_drawing_owner(const Layout& layout, std::string_view tile_id,
                                              std::string_view drawing_id) {
  auto it = layout.charts.find(std::string(tile_id));
  if (it == layout.charts.end()) return std::nullopt;
  const ChartState& chart = it->second;
  for (const auto& d : chart.drawings)
    if (d.id == drawing_id) return std::string(tile_id);
  for (const auto& from : chart.drawings_from) {
    auto source = layout.charts.find(from);
    if (source == layout.charts.end()) continue;
    for (const auto& d : source->second.drawings)
      if (d.instrument == chart.instrument && d.id == drawing_id) return from;
  }
  return std::nullopt;
}

ChartState new_tile(std::string tile_id, std::string title, core::InstrumentId instrument, std::uint32_t count,
                    std::vector<protocol::ChartLayer> layers) {
  ChartState c;
  c.tile_id = std::move(tile_id);
  c.title = std::move(title);
  c.instrument = std::move(instrument);
  c.timeframe = core::Timeframe{count, core::TimeUnit::minutes};
  c.layers = std::move(layers);
  return c;
}

// Returns a new dock with the item appended and leaves the other entries alone; the caller must
// store the result. A null dock with key "ops" becomes {"corvane": {"ops": [item]}}, and a second
// call adds behind the first. A value of the wrong type on the way, such as a list that is not an
// array, is replaced by a fresh one.
json::Value push_namespaced_item(const json::Value& value, std::string_view key, json::Value item) {
  json::Object outer = value.is_object() ? value.as_object() : json::Object();
  json::Object own;
  if (const auto* found = outer.find("corvane"); found && found->is_object()) own = found->as_object();
  json::Value list = json::Value::array();
  if (const auto* found = own.find(key); found && found->is_array()) list = *found;
  list.push_back(std::move(item));
  own.insert_or_assign(std::string(key), std::move(list));
  outer.insert_or_assign("corvane", json::Value(std::move(own)));
  return json::Value(std::move(outer));
}

// Refuses unless the chart still shows the old instrument, so a background move cannot overwrite a
// choice made in the meantime.
Answer<void> retarget_chart(std::map<std::string, ChartState>& charts, const std::string& tile_id,
                            const core::InstrumentId& old_instrument, const core::InstrumentId& new_instrument) {
  auto it = charts.find(tile_id);
  if (it == charts.end() || it->second.instrument != old_instrument)
    return std::unexpected(conflict("the chart moved meanwhile"));
  ChartState& chart = it->second;
  chart.instrument = new_instrument;
  chart.viewport.reset();
  // Drawings and annotations made on the old instrument follow the chart; those on other
  // instruments, and annotations without one, stay as they are.
  for (auto& d : chart.drawings)
    if (d.instrument == old_instrument) d.instrument = new_instrument;
  for (auto& a : chart.annotations)
    if (a.instrument && *a.instrument == old_instrument) a.instrument = new_instrument;
  return {};
}

// Never overwrites a tile filled in the meantime, and takes the active place only when no chart
// holds it.
Answer<void> place_chart(Layout& layout, const ChartState& chart) {
  if (layout.charts.contains(chart.tile_id)) return std::unexpected(conflict("the tile was filled meanwhile"));
  layout.charts.emplace(chart.tile_id, chart);
  if (!layout.active_chart_id) layout.active_chart_id = chart.tile_id;
  return {};
}

// Repeats a change on the baseline, so that a change made to both sides does not by itself show up
// in same_document. It runs on a copy because a change can fail halfway; the baseline then stays
// as it was and the error is dropped.
std::function<void(Layout&, const Layout&)> same_change_on_baseline(std::function<Answer<void>(Layout&)> change) {
  return [change = std::move(change)](Layout& baseline, const Layout&) {
    Layout copy = baseline;
    if (change(copy)) baseline = std::move(copy);
  };
}

}  // namespace corvane::runtime::layout
