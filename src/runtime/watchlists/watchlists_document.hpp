#pragma once
// The stored form of the user's watchlists: the value of the setting
// `markets.watchlists`, an object whose one member `lists` holds the watchlists in the
// user's order. This file gives what the settings key table needs of it (the default
// document, the schema every new value must pass and the check that refuses two lists
// with one id) and the reading and writing of the lists, without touching the settings
// store itself (watchlist_store.hpp does that).
//
// Threading: pure functions, safe from any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "protocol/watchlists.hpp"

namespace corvane::runtime::watchlists {

using core::json::Value;
using protocol::Watchlist;

inline constexpr std::string_view kWatchlistsKey = "markets.watchlists";

// One list `main` named "Watchlist" with NQ, ES, MNQ, MES, RTY, YM, CL and GC; built
// afresh on every call.
Value watchlists_default();
// The JSON Schema of the setting.
Value watchlists_schema();
// Nothing, or "two watchlists have the id {id}" for the first id (compared exactly)
// that a later list repeats. A value of any other shape passes: the schema judges it.
std::optional<std::string> check_watchlist_ids(const Value& value);

// The lists of a stored value. No object, no `lists` or no array gives no lists; an
// element that does not read as a watchlist (id and name texts, symbols texts, missing
// symbols read as none) is passed over. No limit, trimming or uniqueness rule applies.
std::vector<Watchlist> watchlists_from_value(const Value& value);
// {"lists": [...]}, each list written as id, name, symbols.
Value watchlists_to_value(const std::vector<Watchlist>& lists);

}  // namespace corvane::runtime::watchlists
