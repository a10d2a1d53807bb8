#pragma once
// The names a study gives its level inputs, and the check of them (with the daily window)
// that a study passes before it is saved, frozen or run. A name is either an
// initial-balance line, measured from the study's own bars ("corvane.ib." and one of
// high, low, mid, high50, low50, high100, low100, letter case and surrounding white space
// aside), or a vendor level of the level history ("vendor.level" or
// "vendor.package.level", optionally "@INSTRUMENT"). The check reads no history: a
// well-formed name without recorded history passes here and fails when the study runs.
// Pure functions, safe from any thread.
#include <array>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/timeframe.hpp"
#include "research/levels/time_window.hpp"

namespace corvane::research {

// The seven initial-balance levels, in the order the refusal lists them.
inline constexpr std::array<std::string_view, 7> kInitialBalanceLevels{"high",   "low",     "mid",   "high50",
                                                                         "low50", "high100", "low100"};

// Whether the name, trimmed and ASCII lower-cased, begins "corvane.ib." (the prefix alone
// counts, and then fails to parse).
bool is_initial_balance_line(std::string_view name);

// The level an initial-balance line names (one of kInitialBalanceLevels), or "{name as
// written} is not an initial balance line; use corvane.ib. with one of high, low, ...".
std::expected<std::string_view, std::string> parse_initial_balance_line(std::string_view name);

// None, or the first refusal: each name in order (the initial-balance parser's text, or
// the level-name parser's), then the window's resolution, then a window on bars of whole
// sessions: "a time-of-day window needs intraday bars, not 1D".
std::optional<std::string> check_level_inputs(std::span<const std::string> levels,
                                              const std::optional<TimeWindow>& window, const core::Timeframe& tf);

}  // namespace corvane::research
