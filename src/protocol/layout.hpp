#pragma once
// A workspace layout: its name, revision, the desk's own dock tree and trade setup (kept
// unread), and the chart model of each chart tile keyed by tile id; and the short form
// in which layouts are listed. The layout service owns the layouts; tools get copies.
// Plain values, safe from any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "core/value_codecs.hpp"
#include "protocol/chart.hpp"

namespace corvane::protocol {

namespace json = core::json;

struct Layout {
  std::string id;
  std::string name;
  std::uint64_t revision = 0;  // raised by one on every change
  core::Timestamp updated_at;
  std::optional<std::string> active_chart_id;
  json::Value dock;  // the desk's, null until it saves one
  // Ordered by tile id compared byte by byte: chart-1, chart-10, chart-2.
  std::map<std::string, ChartState> charts;
  json::Value trade;  // the desk's, null until it saves one
  bool unsaved = false;

  // The chart a tool acts on. With a tile id, exactly that chart or none (no fallback).
  // Without one, the active chart when it names a chart of the layout, else the first
  // chart; none when the layout has no chart. It only looks.
  const ChartState* find_chart(std::optional<std::string_view> tile_id) const;
  ChartState* find_chart(std::optional<std::string_view> tile_id);

  friend bool operator==(const Layout&, const Layout&) = default;
};
const json::Record& json_decl(json::Tag<Layout>);

struct LayoutChartBrief {
  std::string tile_id;
  core::InstrumentId instrument;
  core::Timeframe timeframe;
  friend bool operator==(const LayoutChartBrief&, const LayoutChartBrief&) = default;
};
const json::Record& json_decl(json::Tag<LayoutChartBrief>);

// A stored layout without its dock tree, as layout.list gives it.
struct LayoutSummary {
  std::string id;
  std::string name;
  std::uint64_t revision = 0;
  core::Timestamp updated_at;
  std::vector<LayoutChartBrief> charts;  // in tile order
  bool unsaved = false;
  // Its unsaved changes outlived a run that ended before the user saved or dropped them.
  bool recovered = false;

  // The summary of `layout`, its charts in tile order.
  static LayoutSummary of(const Layout& layout, bool recovered);

  friend bool operator==(const LayoutSummary&, const LayoutSummary&) = default;
};
const json::Record& json_decl(json::Tag<LayoutSummary>);

}  // namespace corvane::protocol
