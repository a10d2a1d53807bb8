#pragma once
// The journal's own message texts, in one place.
#include <string>
#include <string_view>

namespace corvane::journal::msg {

inline constexpr std::string_view kBreakevenBand = "the breakeven band is 0 or more";
inline constexpr std::string_view kSessionShape = "a session has a name and HH:MM start and end";
// "session {name}: {zone} is not an IANA time zone (Europe/London, America/New_York, Asia/Tokyo)"
std::string session_zone_unknown(std::string_view name, std::string_view zone);
inline constexpr std::string_view kAttachmentDate = "the date is YYYY-MM-DD";

}  // namespace corvane::journal::msg
