#pragma once
// Inputs and output of the drawing tools: chart.add_drawing, chart.update_drawing,
// chart.remove_drawing, chart.undo_drawing and chart.redo_drawing. A tile or layout that
// is not given means the active chart of the active layout. Plain values, safe from any
// thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "protocol/anchors.hpp"
#include "protocol/drawings.hpp"

namespace corvane::protocol {

namespace json = core::json;

struct ChartAddDrawingInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  DrawingKind kind = DrawingKind::trend_line;
  std::vector<AnchorPoint> points;
  std::optional<DrawingStyleInput> style;
  std::optional<std::string> text;
  std::optional<std::vector<double>> levels;
  std::optional<DrawingLabelInput> label;
  std::optional<bool> locked;
};
const json::Record& json_decl(json::Tag<ChartAddDrawingInput>);

// What is given replaces the drawing's own; what is not given stays.
struct ChartUpdateDrawingInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::string drawing_id;
  std::optional<std::vector<AnchorPoint>> points;
  std::optional<DrawingStyleInput> style;
  std::optional<std::string> text;
  std::optional<std::vector<double>> levels;
  std::optional<DrawingLabelInput> label;
  std::optional<bool> locked;
};
const json::Record& json_decl(json::Tag<ChartUpdateDrawingInput>);

// One drawing by id, or every drawing of the caller's on the chart's instrument. The
// reader takes any combination; the tool decides which it accepts.
struct ChartRemoveDrawingInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::optional<std::string> drawing_id;
  std::optional<bool> all;
  std::optional<bool> include_user;
};
const json::Record& json_decl(json::Tag<ChartRemoveDrawingInput>);

// chart.undo_drawing and chart.redo_drawing.
struct ChartDrawingHistoryInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
};
const json::Record& json_decl(json::Tag<ChartDrawingHistoryInput>);

// The answer of chart.add_drawing and chart.update_drawing.
struct ChartDrawingOutput {
  std::string layout_id;
  std::string tile_id;
  std::uint64_t revision = 0;  // the layout's revision after the change
  Drawing drawing;
};
const json::Record& json_decl(json::Tag<ChartDrawingOutput>);

}  // namespace corvane::protocol
