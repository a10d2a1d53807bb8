#pragma once
// The runtime's side of a chart's Trade panel. The setup itself lives in the layout's
// `trade` value, which only the desk writes; the runtime reads it into the typed view of
// trade.get_panel and turns a trade.set_panel input into the change the desk applies
// (the panel patch), with the one line that restates that change for the user's approval.
//
// The stored setup: `v` 2 holds `tickets` (by chart tile id, "*" the workspace's own)
// and `oco` (brackets nested by account and instrument root); any other `v` is the
// older form, where the setup is itself the one ticket.
// Pure functions, safe from any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "host/tool_error.hpp"
#include "protocol/trade_panel.hpp"

namespace corvane::runtime::layout {

// The change in stored form: only the keys the input gives (accountId trimmed; `bracket`
// and `rules` as "open"/"closed"; `oco` only when it holds a key), or invalid_input at
// the first bound that fails, in the order of the input's fields.
std::expected<core::json::Value, host::ToolErrorInfo> trade_panel_patch(const protocol::TradeSetPanelInput& input);

// A stored ticket read with every missing or unusable member at its default; never fails.
protocol::TicketView ticket_from_stored(const core::json::Value* stored, bool own);

// The chart's ticket picked from a layout's `trade` value (its own, else the
// workspace's "*", else none for a `v` 2 setup; the whole value for the older form).
protocol::TicketView ticket_of_chart(const core::json::Value& trade, const std::string& tile_id);

// One entry per account and instrument root of the setup's `oco`, the bracket passed on as
// stored; empty without an `oco` object.
std::vector<protocol::OcoEntry> stored_brackets(const core::json::Value& trade);

// "Trade panel of {title} ({instrument}): {parts}", the parts in the panel's order.
// `account_name` is the account's display name when it was looked up.
std::string trade_panel_restatement(const protocol::TradeSetPanelInput& input, std::string_view chart_title,
                                    std::string_view instrument, const std::optional<std::string>& account_name);

// A money amount or a distance as the shortest decimal that reads back as the same
// double, without an exponent (300, 250.5).
std::string plain_decimal(double value);

}  // namespace corvane::runtime::layout
