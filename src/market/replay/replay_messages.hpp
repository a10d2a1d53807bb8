#pragma once
// The texts replays answer with, in one place. Templates are filled with fmt at the
// call site, in the order the comment names.
#include <string_view>

namespace corvane::market::replay_text {

// The id as asked.
inline constexpr std::string_view kNoOpenReplay = "{} is no open replay";
// The saved instrument's symbol, the trade date.
inline constexpr std::string_view kReplayName = "{} replay of {}";
// The contract id, the trade date.
inline constexpr std::string_view kNoSavedDay = "no saved trades of {} on {}";
// The instrument as the caller wrote it, the trade date.
inline constexpr std::string_view kNoSavedDayToOpen =
    "no saved trades of {} on {}; market.list_replay_days lists the saved days";
// The highest speed.
inline constexpr std::string_view kSpeedRange = "speed must be 1..={}";
// The store's error.
inline constexpr std::string_view kSavedUnreadable = "saved trades unreadable: {}";
// Logged with the error and the contract when the bars around a day cannot be read.
inline constexpr std::string_view kBarStoreFailed = "the bar store failed; the replay shows its own day";
// The number of open replays: the connection's status.
inline constexpr std::string_view kOpenCount = "{} open";
// The connection id, the instrument.
inline constexpr std::string_view kNoDepth = "{} offers no depth for {}";
// The replay id: what the order service answers for it.
inline constexpr std::string_view kTakesNoOrders = "{} replays a saved day: it takes no orders";

}  // namespace corvane::market::replay_text
