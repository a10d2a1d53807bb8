#pragma once
// A drawing template: a named look (style, label look, Fibonacci levels) for the drawings
// of one kind, kept in the setting `chart.drawingTemplates`. Plain values, safe from any
// thread.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "protocol/drawing_tools.hpp"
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

// What a template holds besides its id, name and kind, and what one chart.drawingTools
// `styles` entry holds: a complete style, a label's look (no words; none for kinds without
// a label) and a Fibonacci drawing's levels.
struct DrawingLook {
  DrawingStyle style;
  std::optional<DrawingLabel> label;
  std::optional<std::vector<double>> levels;

  // The look of an existing drawing: its style, its label's look (else the kind's default
  // label) and a Fibonacci drawing's levels (else the kind's defaults).
  static DrawingLook from_drawing(const Drawing& drawing);
  // The kind's built-in look with what is given over it: "{kind} takes no label",
  // "{kind} takes no levels", or the style, label and levels checks' messages.
  static Checked<DrawingLook> from_inputs(DrawingKind kind, const std::optional<DrawingStyleInput>& style,
                                          const std::optional<DrawingLabelInput>& label,
                                          const std::optional<std::vector<double>>& levels);
  static DrawingLook from_template(const DrawingTemplate& t);

  // {color, width, line, extend, label?, levels?}: a `styles` entry.
  json::Value to_json() const;
  // The change that gives a drawing this look, its words kept: the whole style; the label's
  // look with `color` "" when the look follows the line; the levels.
  ChartUpdateDrawingInput to_update(std::string drawing_id, std::optional<std::string> tile_id,
                                    std::optional<std::string> layout_id) const;

  friend bool operator==(const DrawingLook&, const DrawingLook&) = default;
};

// The table of built-in looks: mist, 1 px, solid, the kind's extend, its default label and
// a Fibonacci kind's default levels.
DrawingLook builtin_drawing_look(DrawingKind kind);

// A template of `kind` holding `look`, its label stored without words.
DrawingTemplate make_drawing_template(std::string id, std::string name, DrawingKind kind, DrawingLook look);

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

  // The template `reference` names: the first whose id it is (of `kind` when given), else
  // the only one whose name matches it (of `kind` when given); else the not-found or
  // several-kinds message.
  Checked<DrawingTemplate> find(std::string_view reference, std::optional<DrawingKind> kind) const;
  // Replaces in place the template of that kind whose name matches (it keeps its id and
  // place), else appends; "at most 200 drawing templates: delete one first".
  struct Upserted {
    DrawingTemplate stored;
    bool replaced = false;
  };
  Checked<Upserted> upsert(DrawingTemplate t);

  friend bool operator==(const DrawingTemplates&, const DrawingTemplates&) = default;
};
const json::Record& json_decl(json::Tag<DrawingTemplates>);

// `styles` (anything but an object: an empty one) with `kind`'s entry set to the look, or
// removed without one; every other entry as it was.
json::Value styles_with_look(const std::optional<json::Value>& styles, DrawingKind kind,
                             const std::optional<DrawingLook>& look);

// ---- Tool records ----

struct ChartListDrawingTemplatesInput {
  std::optional<DrawingKind> kind;
};
const json::Record& json_decl(json::Tag<ChartListDrawingTemplatesInput>);

struct ChartSaveDrawingTemplateInput {
  std::string name;
  std::optional<std::string> drawing_id;
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::optional<DrawingKind> kind;
  std::optional<DrawingStyleInput> style;
  std::optional<DrawingLabelInput> label;
  std::optional<std::vector<double>> levels;
  bool new_drawings = false;
};
const json::Record& json_decl(json::Tag<ChartSaveDrawingTemplateInput>);

struct DrawingTemplateSavedOutput {
  DrawingTemplate template_;
  bool replaced = false;
  bool new_drawings = false;
};
const json::Record& json_decl(json::Tag<DrawingTemplateSavedOutput>);

struct ChartApplyDrawingTemplateInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::string drawing_id;
  std::string template_;
};
const json::Record& json_decl(json::Tag<ChartApplyDrawingTemplateInput>);

struct ChartSetDefaultDrawingTemplateInput {
  std::optional<std::string> template_;
  std::optional<DrawingKind> kind;
};
const json::Record& json_decl(json::Tag<ChartSetDefaultDrawingTemplateInput>);

struct DrawingDefaultOutput {
  DrawingKind kind = DrawingKind::trend_line;
  std::optional<DrawingTemplate> template_;
};
const json::Record& json_decl(json::Tag<DrawingDefaultOutput>);

struct ChartRenameDrawingTemplateInput {
  std::string template_;
  std::optional<DrawingKind> kind;
  std::string name;
};
const json::Record& json_decl(json::Tag<ChartRenameDrawingTemplateInput>);

struct ChartDeleteDrawingTemplateInput {
  std::string template_;
  std::optional<DrawingKind> kind;
};
const json::Record& json_decl(json::Tag<ChartDeleteDrawingTemplateInput>);

}  // namespace corvane::protocol
