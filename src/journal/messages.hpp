#pragma once
// The journal's own message texts, in one place.
#include <string>
#include <string_view>

namespace corvane::journal::msg {

inline constexpr std::string_view kBreakevenBand = "the breakeven band is 0 or more";
inline constexpr std::string_view kSessionShape = "a session has a name and HH:MM start and end";
// "session {name}: {zone} is not an IANA time zone (Europe/London, America/New_York, Asia/Tokyo)"
std::string session_zone_unknown(std::string_view name, std::string_view zone);
inline constexpr std::string_view kRatingRange = "a rating is 1 to 5";
inline constexpr std::string_view kDrawingsTooLarge = "a trade's drawings are 1 MB at most";
inline constexpr std::string_view kTagNameLength = "a tag name is 1 to 50 characters";
inline constexpr std::string_view kNoSuchTag = "no such tag";
inline constexpr std::string_view kSetupNeedsName = "a setup needs a name";
inline constexpr std::string_view kFilterNeedsName = "a filter needs a name";
// "no trade {id}", "no setup {id}", "no tag {id}", "a tag {name} exists"
std::string no_trade(std::string_view id);
std::string no_setup(std::string_view id);
std::string no_tag(std::string_view id);
std::string tag_exists(std::string_view name);
inline constexpr std::string_view kAttachmentDate = "the date is YYYY-MM-DD";
inline constexpr std::string_view kBarsTimedOut = "no 1-minute bars within 10 s";
inline constexpr std::string_view kFillLeftOut = "journal: fill left out";
inline constexpr std::string_view kSplitNotStored = "a reversing fill could not be split";
inline constexpr std::string_view kAttachmentsOff = "journal: attachments are off; their folder could not be opened";
inline constexpr std::string_view kOrderChangeNotKept = "journal: an order change was not kept";
inline constexpr std::string_view kFillNotKept = "journal: a fill was not kept";
inline constexpr std::string_view kFillsNotKept = "journal: fills not kept";
inline constexpr std::string_view kOrdersNotKept = "journal: orders not kept";
inline constexpr std::string_view kNoFillsYet = "journal: no fills yet";
inline constexpr std::string_view kNoOrdersYet = "journal: no orders yet";
inline constexpr std::string_view kExcursionNotKept = "journal: the trade's MAE/MFE was not kept";
inline constexpr std::string_view kListLabel = "These trades";
inline constexpr std::string_view kDefaultChecklistId = "pre-market";
inline constexpr std::string_view kDefaultChecklistText = "Pre-market check";

}  // namespace corvane::journal::msg
