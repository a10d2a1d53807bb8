#pragma once
// Tool specs of the broker tools that this folder defines so far. Plain values.
#include "host/tool_spec.hpp"

namespace corvane::broker::orders {

// `copy.list`: the copy groups (read).
host::ToolSpec copy_list_spec();
// `orders.contract_for`: the contract an order for an account trades (read).
host::ToolSpec contract_for_spec();
// `copy.enable`: turns a copy group on (the user's alone).
host::ToolSpec copy_enable_spec();
// `copy.create`, `copy.update`, `copy.delete` (the user's alone) and `copy.disable`.
host::ToolSpec copy_create_spec();
host::ToolSpec copy_update_spec();
host::ToolSpec copy_disable_spec();
host::ToolSpec copy_delete_spec();
// `orders.reverse` and `portfolio.get_accounts` (their descriptions share the order
// tools' paragraphs, so they are made in orders/tools.cpp).
host::ToolSpec reverse_tool_spec();
host::ToolSpec accounts_tool_spec();
// `orders.create_draft`: an order that always waits for the user's approval.
host::ToolSpec create_draft_spec();

}  // namespace corvane::broker::orders
