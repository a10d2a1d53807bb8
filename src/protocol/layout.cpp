/*
 * Finds the chart a tool acts on, condenses a layout into its listing form, and declares how these
 * records map to JSON. Both find_chart overloads share one template, so the const and mutable
 * lookups follow the same rules. Each json_decl builds its table once, on first call, and then
 * hands out the same static object by reference.
 */
#include "protocol/layout.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

namespace {

// Const and mutable layouts alike: C is ChartState or const ChartState.
template <class C, class L>
C* find_chart_in(L& layout, std::optional<std::string_view> tile_id) {
  // Constness follows L: a const layout gives a const map, so the addresses returned below match
  // C.
  auto& charts = layout.charts;
  // A given id settles the result: with only chart-1 stored and active, asking for chart-9 gives
  // null, not chart-1.
  if (tile_id) {
    // The map's default comparator takes only std::string keys, hence the copy of the view.
    auto it = charts.find(std::string(*tile_id));
    return it == charts.end() ? nullptr : &it->second;
  }
  // The active id may name a tile that is not in the map; that falls through to the first chart.
  if (layout.active_chart_id) {
    if (auto it = charts.find(*layout.active_chart_id); it != charts.end()) return &it->second;
  }
  // An empty map has no element to dereference. First means lowest in byte order: of chart-2 and
  // chart-10, it is chart-10.
  return charts.empty() ? nullptr : &charts.begin()->second;
}

}  // namespace

// The pointer refers into this layout's map, so it must not outlive the layout or the chart's
// entry.
const ChartState* Layout::find_chart(std::optional<std::string_view> tile_id) const {
  return find_chart_in<const ChartState>(*this, tile_id);
}

// Writes through this pointer change the chart in place; raising revision and setting unsaved is
// left to the caller.
ChartState* Layout::find_chart(std::optional<std::string_view> tile_id) {
  return find_chart_in<ChartState>(*this, tile_id);
}

// Layout has no recovered flag, so the caller supplies it.
LayoutSummary LayoutSummary::of(const Layout& layout, bool recovered) {
  // Positional initialisation: the values must keep LayoutSummary's member order, with {} standing
  // for charts. Swapping the two trailing bools would still compile.
  LayoutSummary s{layout.id, layout.name, layout.revision, layout.updated_at, {}, layout.unsaved, recovered};
  s.charts.reserve(layout.charts.size());
  for (const auto& [tile_id, chart] : layout.charts) s.charts.push_back({tile_id, chart.instrument, chart.timeframe});
  return s;
}

const json::Record& json_decl(json::Tag<Layout>) {
  using L = Layout;
  // A missing trade key is accepted, while dock has no such allowance. A false unsaved is left out
  // when written, so reading must accept its absence too.
  static const json::Record r =
      json::record<L>("Layout", "A saved workspace layout.")
          .field("id", &L::id, "Id (`default`, `research`).")
          .field("name", &L::name, "Name (`Day · QQQ/NQ`).")
          .field("revision", &L::revision, "Monotonic revision; bumped on every change.")
          .field("updatedAt", &L::updated_at, "Last change.")
          .field("activeChartId", &L::active_chart_id, "The chart `chart.*` tools target when no tile id is given.")
          .field("dock", &L::dock, "Opaque dock tree owned by the UI (dockview JSON). `null` until the UI saves one.")
          .field("charts", &L::charts, "Chart models keyed by tile id.")
          .field("trade", &L::trade,
                 "The workspace's trade setup, owned by the UI like the dock (the Trade panel's account, quantity and\n"
                 "entry, the OCO per account and instrument): saved as it changes. `null` until the UI saves one.")
          .defaulted()
          .field("unsaved", &L::unsaved,
                 "Changed since the user last saved it (`workspace.save` keeps the changes, `workspace.revert` drops "
                 "them). Size,\ncollapse, focus and scroll are not changes.")
          .defaulted()
          .skip_if_false();
  return r;
}

const json::Record& json_decl(json::Tag<LayoutChartBrief>) {
  using B = LayoutChartBrief;
  static const json::Record r = json::record<B>("LayoutChartBrief", "One chart of a listed layout: what it shows.")
                                    .field("tileId", &B::tile_id, "Tile id.")
                                    .field("instrument", &B::instrument, "Instrument the chart shows.")
                                    .field("timeframe", &B::timeframe, "Timeframe.");
  return r;
}

const json::Record& json_decl(json::Tag<LayoutSummary>) {
  using S = LayoutSummary;
  // Unlike in Layout, a false unsaved is written out here, so a listing states it.
  static const json::Record r =
      json::record<S>("LayoutSummary", "One stored layout (a workspace), without its dock tree.")
          .field("id", &S::id, "Id.")
          .field("name", &S::name, "Name.")
          .field("revision", &S::revision, "Revision.")
          .field("updatedAt", &S::updated_at, "Last change.")
          .field("charts", &S::charts, "Its charts, in tile order.")
          .field("unsaved", &S::unsaved, "Changed since the user last saved it.")
          .defaulted()
          .field("recovered", &S::recovered,
                 "Its unsaved changes outlived a Corvane that closed before the user saved or dropped them.")
          .defaulted();
  return r;
}

}  // namespace corvane::protocol
