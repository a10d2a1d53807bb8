#pragma once
// Tool specs of order tools whose descriptions are made apart from their handlers.
// Plain values.
#include "host/tool_spec.hpp"

namespace corvane::broker::orders {

// `orders.contract_for`: the contract an order for an account trades (read).
host::ToolSpec contract_for_spec();
// `orders.reverse` and `portfolio.get_accounts` (their descriptions share the order
// tools' paragraphs, so they are made in orders/tools.cpp).
host::ToolSpec reverse_tool_spec();
host::ToolSpec accounts_tool_spec();
// `orders.create_draft`: an order that always waits for the user's approval.
host::ToolSpec create_draft_spec();

}  // namespace corvane::broker::orders
