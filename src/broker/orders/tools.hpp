#pragma once
// The order and portfolio tools that reach the order service so far: orders.submit,
// orders.modify, orders.cancel, portfolio.get_orders, portfolio.get_positions and
// portfolio.get_fills.
// Each builds its spec and its handler over the order service; the rest of the broker's
// catalogue joins them as the order service grows.
#include <expected>
#include <memory>

#include "broker/orders/io.hpp"
#include "broker/orders/service.hpp"
#include "host/tool_registry.hpp"

namespace corvane::broker::orders {

// The one line of a submit's result: "BUY 2 NQZ6 LMT · Working · bracket".
std::string submit_summary(const io::SubmitOutput& out);

std::expected<void, host::RegisterError> register_order_tools(host::ToolRegistry& registry,
                                                              std::shared_ptr<OrderService> service);

}  // namespace corvane::broker::orders
