#pragma once
// A run's level inputs: vendor levels read from the level history and lined up with the
// study's bars (each bar gets the value standing at its open as the system knew it then),
// the bars cut to the sessions every input has a value known during, and the
// initial-balance lines measured from the study's own bars. Also the note the research
// tools append to a refusal about missing level history.
//
// Threading: the loads and the note read the database synchronously (call them on the
// blocking pool); the rest is pure. Nothing is shared.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/bars.hpp"
#include "core/session_calendar.hpp"
#include "core/timeframe.hpp"
#include "research/levels/coverage.hpp"
#include "research/rules/bar_columns.hpp"
#include "store/levels_repo.hpp"

namespace corvane::research {

inline constexpr std::size_t kExcludedDatesListed = 20;

// The calendar date of the instant in New York, "%Y-%m-%d".
std::string new_york_date_text(core::Timestamp t);

// "Recording began 2026-01-05 for acme, ..." (or "Nothing has been recorded yet: ...")
// and where earlier history comes from. A failed read only changes the first sentence.
std::string level_history_note(const store::LevelsRepo& levels);

// The value and vendor time (seconds) standing at each bar's open: the greatest as_of
// among the observations known at or before it, a later one with an equal as_of
// replacing the earlier. `observations` are ordered by known_at, then as_of. NaN before
// any is known.
void align_level_values(std::span<const core::Timestamp> opens, std::span<const store::LevelObservationRow> observations,
                        LevelInputSeries& out);

// The one stored series the name means on its own "@" instrument or on one of
// `instruments`; otherwise the refusal naming the candidates or the missing history.
std::expected<store::LevelSeriesRow, std::string> resolve_level_input(const store::LevelsRepo& levels,
                                                                      std::string_view name,
                                                                      std::span<const std::string> instruments);

struct LoadedLevels {
  BarColumns bars;  // cut to the sessions every input covers, the inputs' series appended
  LevelCoverage coverage;
};

// Reads the vendor inputs (names trimmed; a repeat of a trimmed name is read once) over
// the bars' span and keeps only the sessions every input has a value known during.
// Refuses with "No session of ..." when none is left.
std::expected<LoadedLevels, std::string> load_level_inputs(const store::LevelsRepo& levels,
                                                           std::span<const std::string> names,
                                                           std::span<const std::string> instruments, BarColumns bars,
                                                           const core::Timeframe& tf);

struct InitialBalanceInputs {
  std::vector<LevelInputSeries> series;
  std::vector<LevelInputCoverage> coverage;
};

// One series per line (in order, repeats kept): the line's level of its trade date's
// initial balance (the first `minutes` of the regular session, from the bars that lie
// whole inside it, in exact decimals) from the bar opening at the window's end on; NaN
// before and on dates without one. `bars` are the study's bars, the same as `times`.
std::expected<InitialBalanceInputs, std::string> initial_balance_inputs(std::span<const std::string> lines,
                                                                        std::span<const core::Bar> bars,
                                                                        core::SessionCalendar calendar,
                                                                        const core::Timeframe& tf,
                                                                        std::uint32_t minutes,
                                                                        std::string_view instrument);

}  // namespace corvane::research
