#pragma once
// Reading one vendor answer with the declarations of its request: the snapshot time, the
// underlying's price (spot), one level per named field and one per list item, each with
// an exact decimal value in the vendor's price space or the reason it has none, and the
// problems met on the way in plain words. Extraction reports, it never fails: whatever
// cannot be read becomes a level without a value or a problem text.
//
// The spec's numbers (scale, offset, naIf) are doubles; each is used as the shortest
// decimal that reads back as it (0.1 is exactly 0.1). Values never pass through floating
// point: a JSON number is read through its text.
//
// Pure functions over immutable values, safe from any thread. Extraction borrows the
// answer and copies only the texts it keeps.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/decimal.hpp"
#include "core/json/value.hpp"
#include "core/levels.hpp"
#include "core/time.hpp"
#include "intel/source/spec/request.hpp"

namespace corvane::intel {

// A level's value, or why the vendor's answer gives none ("the vendor sent no value").
using LevelValue = std::expected<core::ExactDecimal, std::string>;

struct ExtractedLevel {
  std::string package;   // the request's, verbatim
  std::string endpoint;  // the request's endpoint, else its id
  std::string field;     // the vendor's name of the level, verbatim
  std::string label;
  std::string group;
  std::optional<std::string> short_tag;
  LevelValue value;
  std::optional<core::ConceptAnnotation> concept_annotation;
  friend bool operator==(const ExtractedLevel&, const ExtractedLevel&) = default;
};

struct Extraction {
  std::optional<core::Timestamp> as_of;  // the vendor's snapshot time
  std::vector<ExtractedLevel> levels;
  std::vector<std::string> problems;
  std::optional<core::ExactDecimal> spot;
};

// How one value is read: a named field's own settings, or a list's (without a reason).
struct ValueReading {
  std::optional<double> scale;
  std::optional<double> offset;
  std::vector<double> na_if;
  std::optional<std::string> na_reason;
  ValueUnit unit = ValueUnit::price;
};

// The levels, time, spot and problems of one answer of `request`.
Extraction extract_answer_levels(const RequestSpec& request, const core::json::Value& answer);

// A number (through its JSON text, exponent form included; a double no decimal holds
// exactly by its text is taken by its shortest digits) or a numeric string (trimmed,
// plain or exponent notation); none for anything else and beyond the decimal range.
std::optional<core::ExactDecimal> json_decimal(const core::json::Value& value);

// One value found at a selector (null: nothing found): the reasons in the order of the
// checks (missing, null, not a number, not applicable), then scale, offset and spot.
LevelValue read_level_value(const ValueReading& reading, const core::json::Value* found,
                            const std::optional<core::ExactDecimal>& spot);

// The snapshot time at `field.path`: a count of seconds, milliseconds or nanoseconds
// (fractions cut toward zero) or an RFC 3339 string; none when it cannot be read or
// leaves 64-bit nanoseconds.
std::optional<core::Timestamp> read_snapshot_time(const TimeField& field, const core::json::Value& answer);

}  // namespace corvane::intel
