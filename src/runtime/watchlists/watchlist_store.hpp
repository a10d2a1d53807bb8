#pragma once
// The user's watchlists as the tools change them: read afresh from the setting
// `markets.watchlists` on every operation (no copy is kept), checked and tidied by the
// rules below, and written back whole through the settings store, which validates the
// value against the key's schema and tells every listener. Lists are found by their
// ids (exact); names are unique without letter case; symbols stay as the user wrote
// them.
//
// Every tool that changes the lists holds the watchlists lock (SettingsTools::lock)
// from its load to the end of its save, so two changes never interleave; readers take
// no lock and see the old value or the new one, since the store replaces it whole.
//
// Threading: the pure rules are safe from any thread; load and save take the settings
// store's own locks.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/origin.hpp"
#include "host/tool_error.hpp"
#include "protocol/watchlists.hpp"
#include "runtime/settings/settings.hpp"

namespace corvane::runtime::watchlists {

using host::ToolErrorInfo;
using protocol::Watchlist;
using Lists = std::vector<Watchlist>;

inline constexpr std::size_t kMaxLists = 50;
inline constexpr std::size_t kMaxSymbols = 500;
inline constexpr std::size_t kMaxNameChars = protocol::kMaxWatchlistNameChars;
inline constexpr std::size_t kMaxSymbolChars = 64;

// The lists as stored, else the default document's (reading rule of
// watchlists_from_value).
Lists load_watchlists(const settings::Settings& settings);

// Writes {"lists": [...]} as the whole value of markets.watchlists; the settings
// store's refusal comes back unchanged and the stored value then stays as it was.
boost::asio::awaitable<std::expected<void, ToolErrorInfo>> save_watchlists(settings::Settings& settings,
                                                                           const Lists& lists, core::Origin origin);

// The index of the list `id` names (trimmed, exact), or of the first list when the id
// is absent or blank.
std::expected<std::size_t, ToolErrorInfo> resolve_watchlist(const Lists& lists, const std::optional<std::string>& id);

// The trimmed name, when it has 1 to 40 characters and no list but `exempt_id` has a
// name equal to it lower-cased.
std::expected<std::string, ToolErrorInfo> check_watchlist_name(std::string_view name, const Lists& lists,
                                                               const std::optional<std::string>& exempt_id);

// The symbols trimmed, blanks and repeats (exact) dropped, the first kept; a symbol
// longer than 64 characters is refused.
std::expected<std::vector<std::string>, ToolErrorInfo> normalize_watchlist_symbols(
    const std::vector<std::string>& symbols);

// A fresh id made from the name: its slug cut to 40 bytes ("list" when nothing is
// left), numbered -2, -3, ... when a list has it.
std::string new_watchlist_id(std::string_view name, const Lists& lists);

// "no watchlist {id} (ids: ...)", not_found.
ToolErrorInfo no_watchlist_error(std::string_view id, const Lists& lists);
// "a watchlist holds at most 500 symbols; {name} would hold {count}", invalid_input.
ToolErrorInfo too_many_symbols_error(std::string_view name, std::size_t count);

// At start-up: while markets.watchlists has no stored value, the single watchlist an
// older build kept in ui.preferences (member `watchlist`) becomes the list `main`. A
// failure is logged and start-up goes on; ui.preferences is left as it is.
boost::asio::awaitable<void> migrate_legacy_watchlist(settings::Settings& settings);

}  // namespace corvane::runtime::watchlists
