#pragma once
// A drawing template: a named look (style, label look, Fibonacci levels) for the drawings
// of one kind, kept in the setting `chart.drawingTemplates`. Plain values, safe from any
// thread.
#include <cstddef>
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

inline constexpr std::size_t kMaxDrawingTemplates = 200;

// The chart.drawingTemplates document: every kind's templates in the order first saved.
struct DrawingTemplates {
  std::vector<DrawingTemplate> templates;

  // The stored value read leniently, never failing: entries that do not read, with a bad
  // name, an empty or repeated id, a name repeated within their kind (the earlier wins) or
  // a style that does not check go; a label that does not fit its kind, or levels that do
  // not check or belong to no Fibonacci kind, are dropped from an entry that stays. The
  // first 200 kept entries are kept.
  static DrawingTemplates from_json(const json::Value& value);
  json::Value serialize() const;

  friend bool operator==(const DrawingTemplates&, const DrawingTemplates&) = default;
};
const json::Record& json_decl(json::Tag<DrawingTemplates>);

}  // namespace corvane::protocol
