#pragma once
// The lock tools: `risk.lock_account` and `risk.unlock_account`, registered by the broker
// module over the order service's lock book.
// Threading: registration runs on the start-up path; the handlers on any task.
#include <expected>
#include <memory>

#include "broker/orders/service.hpp"
#include "host/tool_registry.hpp"

namespace corvane::broker::lockout {

std::expected<void, host::RegisterError> register_lock_tools(host::ToolRegistry& registry,
                                                             std::shared_ptr<orders::OrderService> service);

}  // namespace corvane::broker::lockout
