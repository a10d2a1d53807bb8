#pragma once
// Every text the indicators service and its tools answer or log, in one place.
#include <string_view>

namespace corvane::indicators::messages {

inline constexpr std::string_view kLogTarget = "corvane_indicators::service";
inline constexpr std::string_view kSkippingUnreadable = "skipping an unreadable custom indicator";
inline constexpr std::string_view kSnapshotFailed = "snapshot serialization failed";
inline constexpr std::string_view kCodeTooLong = "the code is longer than 256 KB";
// "no custom indicator {}; indicators.list lists them"
inline constexpr std::string_view kNoCustomListed = "no custom indicator {}; indicators.list lists them";
inline constexpr std::string_view kNoCustom = "no custom indicator {}";
inline constexpr std::string_view kNoVersion = "{} has no version {}";
inline constexpr std::string_view kVersionUnreadable = "version {} of {}: {}";
inline constexpr std::string_view kStorage = "indicator storage: {}";
inline constexpr std::string_view kConflict =
    "{} was saved as version {} since version {}; get it again and reapply the change";

}  // namespace corvane::indicators::messages
