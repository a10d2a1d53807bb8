#pragma once
// The texts the concepts module writes, in one place. Templates with placeholders are
// filled with fmt at the call site, in the order the comment names.
#include <string_view>

namespace corvane::concepts::text {

// The lines below the low carry the minus sign U+2212, not a hyphen.
inline constexpr const char* kIbLow50Label = "IB \u221250%";
inline constexpr const char* kIbLow50Short = "IB\u221250";
inline constexpr const char* kIbLow100Label = "IB \u2212100%";
inline constexpr const char* kIbLow100Short = "IB\u2212100";
// Whole minutes elapsed, the window's minutes.
inline constexpr std::string_view kForming = " (forming, {} of {} min)";
// The session's day ("Tue 3 Mar").
inline constexpr std::string_view kDated = " ({})";

// The composite's sessions are always named five, also when fewer were merged.
inline constexpr std::string_view kFiveSessions = " (5 sessions)";
inline constexpr std::string_view kRecordedPart = " (recorded part)";
// The instrument id.
inline constexpr std::string_view kNoCompletedSession = "no completed session of {} yet";

}  // namespace corvane::concepts::text
