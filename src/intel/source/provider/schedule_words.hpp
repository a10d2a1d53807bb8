#pragma once
// A level source's schedule as the source listing shows it: "Every 2 min, US market
// hours", "Every 30 s, 08:00–17:00 Europe/London". Pure, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "intel/source/spec/schedule.hpp"

namespace corvane::intel {

// "Every {n} s" unless the seconds are whole minutes, "Every minute" for 60, else "Every
// {n} min"; then, with a window, ", US market hours" for a named session or ", {start}–{end}
// {zone}" ("?" for a missing bound, America/New_York for a missing zone).
std::string schedule_in_words(std::uint64_t every_seconds, const std::optional<WindowSpec>& window);

}  // namespace corvane::intel
