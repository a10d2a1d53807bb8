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
// `orders.create_draft`: an order that always waits for the user's approval.
host::ToolSpec create_draft_spec();

}  // namespace corvane::broker::orders
