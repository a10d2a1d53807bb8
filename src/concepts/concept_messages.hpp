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

}  // namespace corvane::concepts::text
