#pragma once
// The broker tool catalogue: the order, portfolio and risk tools over the order service,
// registered in catalogue order (the first refusal stops the rest). Each tool is its
// spec (title, risk, flags, description) and a handler over the order service.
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
