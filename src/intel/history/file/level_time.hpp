#pragma once
// The times of a level file: a time text read under a time format ("auto", "unix_s",
// "unix_ms", "unix_us", "unix_ns", "rfc3339" or a strftime pattern of %Y %m %d %H %M %S
// %.f %z %:z) and an optional IANA zone for wall-clock times, and the guess of a
// column's format from its name and first value.
//
// Threading: pure functions, safe from any thread.
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/time.hpp"

namespace corvane::intel::history {

struct WallClock {
  int year = 1970;
  unsigned month = 1, day = 1, hour = 0, minute = 0, second = 0;
  std::int64_t nanos = 0;
};

std::expected<core::Timestamp, std::string> parse_level_time(std::string_view text, std::string_view format,
                                                             std::optional<std::string_view> zone);

// The instant at which `zone`'s clocks show `wall` (the earlier of two; none in a gap is
// an error); `text` names the time in messages.
std::expected<core::Timestamp, std::string> localize_level_time(const WallClock& wall,
                                                                std::optional<std::string_view> zone,
                                                                std::string_view text);

struct TimeGuess {
  std::string format;
  bool needs_zone = false;
  friend bool operator==(const TimeGuess&, const TimeGuess&) = default;
};
std::optional<TimeGuess> guess_time_format(std::string_view column, std::span<const std::string> values);

}  // namespace corvane::intel::history
