/*
 * Builds one phrase from a polling interval and an optional window, interval first.
 */
#include "intel/source/provider/schedule_words.hpp"

#include <fmt/format.h>

namespace corvane::intel {

std::string schedule_in_words(std::uint64_t every_seconds, const std::optional<WindowSpec>& window) {
  std::string out;
  // 90 gives "Every 90 s", since minutes are used only when nothing is left over; 120 gives "Every
  // 2 min".
  if (every_seconds % 60 != 0) out = fmt::format("Every {} s", every_seconds);
  else if (every_seconds == 60) out = "Every minute";
  else out = fmt::format("Every {} min", every_seconds / 60);
  if (!window) return out;
  // A named session wins: start, end and zone are then not read.
  if (window->session) return out + ", US market hours";
  return fmt::format("{}, {}\u2013{} {}", out, window->start.value_or("?"), window->end.value_or("?"),
                     window->time_zone.value_or("America/New_York"));
}

}  // namespace corvane::intel
