#pragma once
// The seven watchlist tools: watchlists.list, .create, .rename, .delete, .add, .remove
// and .move, thin handlers over the watchlist store. The six that change the lists
// hold the shared watchlists lock (SettingsTools::lock) from their load to the end of
// their save, so concurrent calls (two quick drags in the Markets area) apply one
// after the other; watchlists.list reads without it. Every failure leaves the stored
// lists as they were.
//
// Threading: the tools are shared read-only and may run on any thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/tool.hpp"
#include "protocol/watchlists.hpp"
#include "runtime/settings/settings_tools.hpp"

namespace corvane::runtime::watchlists {

// The lines that word a finished call.
std::string watchlist_count_summary(const protocol::WatchlistsOutput& out);  // "3 watchlists"
std::string watchlist_line_summary(const protocol::WatchlistOutput& out);    // "Futures · 1 symbol"
std::string watchlists_delete_summary(const protocol::WatchlistsOutput& out);  // "0 watchlists left"
std::string watchlists_move_summary(const protocol::WatchlistsOutput& out);    // "Futures, Energy"

// The seven tools in their registration order, each holding `state`.
std::vector<std::shared_ptr<host::Tool>> make_watchlist_tools(std::shared_ptr<settings::SettingsTools> state,
                                                              settings::OriginOf origin_of);

}  // namespace corvane::runtime::watchlists
