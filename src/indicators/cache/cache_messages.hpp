#pragma once
// The texts the series cache answers with.
namespace corvane::indicators::cache_messages {

inline constexpr const char* kPrintBarsNotRead = "print bars are built, not read";
inline constexpr const char* kPrintBarsNeedHub = "print bars need the market hub";
inline constexpr const char* kNoBarHistory = "no bar history";
inline constexpr const char* kDidNotCompute = "the indicator did not compute";
// Debug log lines (target corvane_indicators::cache).
inline constexpr const char* kOrderFlowUnread = "indicators: order flow unread";
inline constexpr const char* kOpeningUnread = "indicators: an opening window was not read";

}  // namespace corvane::indicators::cache_messages
