#pragma once
// The texts the order-flow reads and tools answer with, in one place. Templates with
// placeholders are filled with fmt at the call site, in the order the comment names.
#include <string_view>

namespace corvane::market::flow_text {

// 250000, the instrument id, the second's start (RFC 3339).
inline constexpr std::string_view kSecondTooFull = "more than {} prints of {} within a second at {}";
// The instrument id.
inline constexpr std::string_view kIndexDoesNotTrade = "{} is an index: it does not trade";
// The connection id, the instrument id.
inline constexpr std::string_view kNoPrints = "{} offers no prints for {}";
// The largest value.
inline constexpr std::string_view kDaysToLoadRange = "daysToLoad must be 1..={}";
inline constexpr std::string_view kFromBeforeTo = "from must be before to";
// The largest value.
inline constexpr std::string_view kLimitRange = "limit must be 1..={}";
// The largest value.
inline constexpr std::string_view kAgentFootprintBars =
    "agents read at most {} footprint bars a call; use a longer timeframe or market.get_volume_profile";
inline constexpr std::string_view kImbalanceRatioRange = "imbalanceRatio must be 1.5..=20";
inline constexpr std::string_view kImbalanceMinVolume = "imbalanceMinVolume must be zero or more";
inline constexpr std::string_view kImbalanceMinDifference = "imbalanceMinDifference must be zero or more";
// The largest value.
inline constexpr std::string_view kRowTicksRange = "rowTicks must be 1..={}";
// Bars, instrument id, row ticks, rows, the most rows, the suggested row ticks.
inline constexpr std::string_view kAgentFootprintRows =
    "{} bars of {} at rows of {} ticks would hold up to {} rows; an answer holds at most {}: set rowTicks to {} or "
    "more, ask for fewer bars, or use market.get_volume_profile";

inline constexpr std::string_view kValueAreaPercentRange = "valueAreaPercent must be 1..=99";
// The largest value.
inline constexpr std::string_view kMaxRowsRange = "maxRows must be 1..={}";
// The largest value.
inline constexpr std::string_view kTpoMinutesRange = "tpoMinutes must be 1..={}";
inline constexpr std::string_view kCountAndSessions =
    "count and sessions are one setting (sessions is its older name); give one";
inline constexpr std::string_view kRangeTakesNoPeriod =
    "period is for the period modes and composite; range takes from and to";
// The mode's name, the period's name.
inline constexpr std::string_view kModeNamesItsPeriod =
    "mode {} already names its period; drop period, or use mode composite to merge {} periods";
inline constexpr std::string_view kRangeNeedsFrom = "range mode needs from";
inline constexpr std::string_view kCountAtLeastOne = "count must be 1 or more";

// The largest value.
inline constexpr std::string_view kSizeRange = "size must be 1..={}";
// The largest value.
inline constexpr std::string_view kSessionsRange = "sessions must be 1..={}";

// The most prints an agent reads.
inline constexpr std::string_view kAgentPrints =
    "agents read at most {} prints a call; market.get_big_trades, market.get_footprint and market.get_volume_profile "
    "summarise more";

inline constexpr std::string_view kBigTradesSpan = "big trades span at most a day";
inline constexpr std::string_view kBothModes = "Auto (tiers) or Manual (minSize, maxSize), not both";
// The field's name.
inline constexpr std::string_view kLotsNotNegative = "{} is 0 or more lots";
// The given maximum, the effective minimum.
inline constexpr std::string_view kMaxBelowMin = "maxSize {} is below the {} lots minSize asks for";
inline constexpr std::string_view kNoTiers = "tiers names at least one of high, medium, low";

}  // namespace corvane::market::flow_text
