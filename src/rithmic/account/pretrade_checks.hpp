#pragma once
// What a Rithmic account can tell about an order before it is sent: the position it
// would leave and the checks that foretell the refusals a send would meet (order entry
// off, a closing order that would open, a locked account) or that the trader should know
// (the firm's limits, an order still in doubt). Nothing is sent and nothing waits.
// Pure functions; call with the account table's lock held (read side is enough).
#include <string_view>

#include "core/orders.hpp"
#include "rithmic/account/account_state.hpp"

namespace corvane::rithmic {

// The order-entry switches as the session holds them at the moment of the check.
struct OrderEntrySwitches {
  std::string_view system;  // Rithmic's system name
  bool test_system = false;  // every account follows the connection's routing switch
  bool routing_on = false;   // that switch (test systems)
  bool account_on = false;   // the user switched order entry on for the account (others)
};

// The preview of `request` on `account`: its restatement, estimated price, the position
// after it and the checks in their fixed order.
core::OrderPreview rithmic_order_preview(const RithmicAccount& account, const core::OrderRequest& request,
                                         const OrderEntrySwitches& switches, core::Timestamp now);

}  // namespace corvane::rithmic
