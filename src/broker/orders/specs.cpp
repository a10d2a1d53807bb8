/*
 * Builds the specs of two order tools as plain values: name, title, risk class and the description
 * a caller reads. register_order_tools pairs them with their handlers, so nothing here acts on an
 * order.
 */
#include "broker/orders/specs.hpp"

namespace corvane::broker::orders {

// The refused text it promises is a field of a successful answer, not an error; ContractForHandler
// shows it as the summary.
host::ToolSpec contract_for_spec() {
  return host::ToolSpec::make("orders.contract_for", "Contract for an account", host::ToolRisk::read)
      .with_description(
          "The contract an order for an account trades, named by the account's own connection: give what is meant (a "
          "chart's contract from any connection, a symbol or root, and for a family sibling its root, MNQ for an NQ "
          "contract; or exchange, root and expiry YYYY-MM) and get that connection's own instrument and spec, or "
          "`refused` in words naming the account and the contract. Orders name their contract this way themselves; "
          "use it to check before drafting.");
}

// The confirm mark matters because orders.submit runs the same handler class: a reduce-only draft
// gets a target marked as direct, and nothing else in this spec asks it to wait for the user.
host::ToolSpec create_draft_spec() {
  return host::ToolSpec::make("orders.create_draft", "Draft order", host::ToolRisk::financial)
      .with_description(
          "Drafts an order for the user's approval, whoever calls it: the draft appears on the chart, the ladder and "
          "the approval card, and is sent only when the user approves it (then the result is that of orders.submit). "
          "It goes stale after the approval's age or tick limit. The contract is named by the account's own "
          "connection, as for orders.submit; a contract it does not list fails here, before any draft. On an account "
          "leading a copy group that is on, the approved order is copied to the accounts its approval names (`and N "
          "accounts by copy`).")
      .with_always_confirm();
}

}  // namespace corvane::broker::orders
