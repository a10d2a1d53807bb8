#pragma once
// The parts of an instrument's concept levels and how they join into one answer: the
// prior day's high, low and close from its daily bars; the three levels of each
// volume-profile span; and the composer that puts the present parts in their order
// (prior day, session profiles, week and month profiles, initial balance).
//
// Threading: pure functions and plain values, safe from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/bars.hpp"
#include "core/instrument.hpp"
#include "core/levels.hpp"
#include "core/time.hpp"
#include "market/market_error.hpp"
#include "protocol/topics.hpp"

namespace corvane::concepts {

// One computed part: its levels and the time they stand for.
struct ConceptPart {
  core::Timestamp as_of;
  std::vector<core::Level> levels;
  friend bool operator==(const ConceptPart&, const ConceptPart&) = default;
};

// The parts of one computation; an absent part left nothing to show.
struct ConceptParts {
  std::optional<ConceptPart> prior_day;
  std::optional<ConceptPart> sessions;  // session, prior and composite profiles
  std::optional<ConceptPart> periods;   // week, prior week, month and prior month
  std::optional<ConceptPart> initial_balance;

  // The levels loop's change test: the same (key, price, label) triples in part order,
  // prices by value (1.50 is 1.5), and the prior day of the same bar time. The other
  // parts' as-of times, short labels, groups and sources do not count, so a developing
  // profile whose levels stand still is no change.
  static bool same_levels(const ConceptParts& a, const ConceptParts& b);
};

// The high, low and close of the newest completed daily bar (the one before the newest
// while that one still forms); none without one.
std::optional<ConceptPart> prior_day_levels(const core::InstrumentId& instrument, std::span<const core::Bar> daily,
                                            bool newest_forming);

// The seven volume-profile spans.
enum class ProfileLevelKind : std::uint8_t { session, prior, composite, week, prior_week, month, prior_month };

// POC, VAH and VAL of one span, named by its kind; " (recorded part)" ends the labels
// of a profile that misses part of its span.
std::vector<core::Level> vp_level_records(ProfileLevelKind kind, const core::InstrumentId& instrument,
                                          const core::Price& poc, const core::Price& vah, const core::Price& val,
                                          core::Timestamp as_of, bool recorded_part);

// The present parts' levels in part order, as of the latest part; unavailable "no
// completed session of {} yet" when no part is present.
std::expected<protocol::LevelsUpdate, market::MarketError> compose_concept_levels(const core::InstrumentId& instrument,
                                                                                  const ConceptParts& parts);

}  // namespace corvane::concepts
