#pragma once
// What a custom indicator draws besides its plots: lines and segments, text labels and
// boxes, each kind oldest first. The script engine builds them from a run, checks them
// with `validate` and keeps the newest `kMaxObjects` of each kind; the indicators service
// trims them to a slice of bars with `since`. Plain values, safe from any thread.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"
#include "protocol/line_dash.hpp"

namespace corvane::protocol {

namespace json = core::json;

// How far a line or box reaches past its ends.
enum class ObjectExtend { none, left, right, both };
const json::Enum& json_decl(json::Tag<ObjectExtend>);

// Where a label sits along its line or its box's edge.
enum class LabelAlong { start, middle, end };
const json::Enum& json_decl(json::Tag<LabelAlong>);

// Which side of its line a label sits on (a box's: its top or bottom edge).
enum class LabelSide { above, below };
const json::Enum& json_decl(json::Tag<LabelSide>);

// Where a standalone label sits against its price.
enum class LabelPlacement { above, below, at };
const json::Enum& json_decl(json::Tag<LabelPlacement>);

enum class LabelSize { small, normal, large };
const json::Enum& json_decl(json::Tag<LabelSize>);

// Text on a line or a box.
struct ObjectText {
  std::string text;
  LabelAlong at = LabelAlong::middle;
  LabelSide side = LabelSide::above;
  std::optional<std::string> color;  // none: the line's own colour
  friend bool operator==(const ObjectText&, const ObjectText&) = default;
};
const json::Record& json_decl(json::Tag<ObjectText>);

struct IndicatorLineObject {
  core::Timestamp time1;
  double price1 = 0;
  std::optional<core::Timestamp> time2;  // none: runs to the last bar
  double price2 = 0;
  std::optional<std::string> color;
  double width = 1;
  LineDash line = LineDash::solid;
  ObjectExtend extend = ObjectExtend::none;
  std::optional<ObjectText> label;
  friend bool operator==(const IndicatorLineObject&, const IndicatorLineObject&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorLineObject>);

struct IndicatorLabelObject {
  core::Timestamp time;
  double price = 0;
  std::string text;
  std::optional<std::string> color;
  LabelSize size = LabelSize::normal;
  LabelPlacement side = LabelPlacement::above;
  friend bool operator==(const IndicatorLabelObject&, const IndicatorLabelObject&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorLabelObject>);

struct IndicatorBoxObject {
  core::Timestamp time1;
  double price1 = 0;
  std::optional<core::Timestamp> time2;  // none: runs to the last bar
  double price2 = 0;
  std::optional<std::string> color;  // the border
  double width = 1;
  LineDash line = LineDash::solid;
  std::optional<std::string> fill;  // none: the border's colour
  double opacity = 0;
  ObjectExtend extend = ObjectExtend::none;
  std::optional<ObjectText> label;
  friend bool operator==(const IndicatorBoxObject&, const IndicatorBoxObject&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorBoxObject>);

struct IndicatorObjects {
  static constexpr std::size_t kMaxObjects = 500;

  std::vector<IndicatorLineObject> lines;
  std::vector<IndicatorLabelObject> labels;
  std::vector<IndicatorBoxObject> boxes;

  // Cuts each list to its newest kMaxObjects, keeping their order.
  void keep_newest();
  // Nothing, or one sentence naming the first malformed object ("line 2 width must be
  // 0.5–4"): numbers finite, colours that pass `is_color_value`, widths and opacities in
  // their ranges, texts of at most 100 characters.
  std::optional<std::string> validate() const;
  // The objects that still reach bars from `cutoff` on: a line or box that extends right
  // (or both ways), runs to the last bar, or ends at or after the cutoff; a label at or
  // after it. Order kept.
  IndicatorObjects since(core::Timestamp cutoff) const;

  friend bool operator==(const IndicatorObjects&, const IndicatorObjects&) = default;
};
const json::Record& json_decl(json::Tag<IndicatorObjects>);

}  // namespace corvane::protocol
