#pragma once
// The texts of the live series and the series start.
namespace corvane::indicators::series_messages {

inline constexpr const char* kLogTarget = "corvane_indicators::series";
inline constexpr const char* kCacheLogTarget = "corvane_indicators::cache";

// Log lines.
inline constexpr const char* kLiveSeriesStopped = "indicators: a live series stopped";
inline constexpr const char* kSpanNotRead = "indicators: a corrected span was not read";
inline constexpr const char* kPrintBarsNotBuilt = "indicators: print bars were not built";
inline constexpr const char* kNoCatchUp = "indicators: the series could not catch up";

// Answers.
inline constexpr const char* kDidNotStart = "the series did not start";

}  // namespace corvane::indicators::series_messages
