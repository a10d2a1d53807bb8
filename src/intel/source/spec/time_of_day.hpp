#pragma once
// Times of day as level-source specs write them ("HH:MM"): window bounds and the quota
// reset. Pure functions, safe from any thread.
#include <cstdint>
#include <optional>
#include <string_view>

namespace corvane::intel {

// Minutes after midnight of "HH:MM", or none. White space around the text is removed; the
// text splits at its first ":"; each part is digits with an optional leading "+" (one digit
// and leading zeros are fine, an empty part is not) that fits 32 bits; the hour is below 24
// and the minute below 60. "9:30" and "+9:30" are 570; "24:00", "12:60", "09:30:00" and
// "930" are none.
std::optional<std::uint32_t> parse_hhmm(std::string_view text);

}  // namespace corvane::intel
