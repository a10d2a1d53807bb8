#pragma once
// The texts the trade pulls, the saved-trades tools and the coverage card answer with,
// in one place. Templates are filled with fmt at the call site, in the order the
// comment names.
#include <string_view>

namespace corvane::market::pull_text {

// The pull id as asked.
inline constexpr std::string_view kNoPull = "no pull {}; market.list_pulls lists them";
// What the saved-trades and pull tools answer in a runtime without a tick store.
inline constexpr std::string_view kNoTickStore = "this runtime saves no trades: it keeps its data in memory";
// What the replay tools answer in a runtime without a tick store.
inline constexpr std::string_view kNoSavedTrades = "this runtime keeps no saved trades";

}  // namespace corvane::market::pull_text
