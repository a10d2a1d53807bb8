#pragma once
// The small types inside a level-source request: where an answer states its snapshot time
// (`TimeField`, `TimeUnit`), whether a vendor value is a price or an offset from spot
// (`ValueUnit`), and how a vendor level is drawn until the user sets its look
// (`StyleHint`, `LevelColor`, `LevelLine`). Plain values with their JSON forms and
// schemas, safe from any thread.
//
// The enums are written as their word and read from the word or from a one-key object
// naming it with null as its value ({"offset": null}). `TimeField` and `StyleHint` refuse
// unknown keys and may be given as arrays of their values in key order.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"

namespace corvane::intel {

// How a time in a vendor's answer is written. The three counts may hold fractions and
// are truncated toward zero to whole nanoseconds.
enum class TimeUnit : std::uint8_t { seconds, millis, nanos, rfc3339 };

// A time in a vendor's answer.
struct TimeField {
  std::string path;  // a selector, such as `timestamp`
  TimeUnit unit = TimeUnit::seconds;
  friend bool operator==(const TimeField&, const TimeField&) = default;
};

// What a vendor value is: a price in the mapping's basis space, or points from the
// request's spot (the level is spot + value).
enum class ValueUnit : std::uint8_t { price, offset };

// Swatches of the chart's level settings, not colour values.
enum class LevelColor : std::uint8_t { mist, t2, up, down, brass, teal };
enum class LevelLine : std::uint8_t { solid, dash, dot };

// How a level is drawn until the user sets it otherwise. Data for the user interface:
// the runtime stores and lists it, never interprets it. Absent `on` means drawn.
struct StyleHint {
  std::optional<LevelColor> color;
  std::optional<LevelLine> line;
  std::optional<bool> on;
  friend bool operator==(const StyleHint&, const StyleHint&) = default;
};

const core::json::Enum& json_decl(core::json::Tag<TimeUnit>);
const core::json::Record& json_decl(core::json::Tag<TimeField>);
const core::json::Enum& json_decl(core::json::Tag<ValueUnit>);
const core::json::Enum& json_decl(core::json::Tag<LevelColor>);
const core::json::Enum& json_decl(core::json::Tag<LevelLine>);
const core::json::Record& json_decl(core::json::Tag<StyleHint>);

}  // namespace corvane::intel
