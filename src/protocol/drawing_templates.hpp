#pragma once
// A drawing template: a named look (style, label look, Fibonacci levels) for the drawings
// of one kind, kept in the setting `chart.drawingTemplates`. Plain values, safe from any
// thread.
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "protocol/drawings.hpp"

namespace corvane::protocol {

namespace json = core::json;

struct DrawingTemplate {
  std::string id;    // stable; a rename keeps it
  std::string name;  // unique among its kind's, ignoring case
  DrawingKind kind = DrawingKind::trend_line;
  DrawingStyle style;
  std::optional<DrawingLabel> label;  // a look only, never words; none: the kind's default
  std::optional<std::vector<double>> levels;
  friend bool operator==(const DrawingTemplate&, const DrawingTemplate&) = default;
};
const json::Record& json_decl(json::Tag<DrawingTemplate>);

}  // namespace corvane::protocol
