#pragma once
// The preview of an order action on what an account already has (a modify, a cancel):
// the action in words, the account, its environment, the orders and positions it
// touches and when it was made. On a copy leader the preview's copies are added to the
// written object afterwards (its restatement then ends with "and N accounts by copy").
// A preview reads only; it sends nothing.
//
// Threading: coroutines on the runtime's executor.
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "broker/orders/copies.hpp"
#include "broker/orders/io.hpp"
#include "core/json/declare.hpp"
#include "core/orders.hpp"
#include "host/tool_error.hpp"

namespace corvane::broker::orders {

class OrderService;

struct ActionPreview {
  std::string restatement;
  core::AccountId account_id;
  std::optional<core::Environment> environment;
  std::vector<core::Order> orders;
  std::vector<core::Position> positions;
  core::Timestamp created_at;
  std::optional<PreviewCopies> copies;
  friend bool operator==(const ActionPreview&, const ActionPreview&) = default;
};
const core::json::Record& json_decl(core::json::Tag<ActionPreview>);

// The preview of `restatement` on `account`, with its environment and the current time.
ActionPreview action_preview(const OrderService& service, std::string restatement, const core::AccountId& account,
                             std::vector<core::Order> orders, std::vector<core::Position> positions);

// "Move Buy 2 NQZ6 limit 20,600.00: stop to 20590, quantity to 3"; an order no
// connection knows is `not_found` "order {id} not found".
boost::asio::awaitable<std::expected<ActionPreview, host::ToolErrorInfo>> modify_preview(
    OrderService& service, const io::ModifyOrderInput& in);
// "Cancel Buy 2 NQZ6 limit 20,600.00".
boost::asio::awaitable<std::expected<ActionPreview, host::ToolErrorInfo>> cancel_preview(
    OrderService& service, const io::CancelOrderInput& in);

// "Cancel 3 NQZ6 orders on Paper, keeping the position's stop or target".
boost::asio::awaitable<std::expected<ActionPreview, host::ToolErrorInfo>> cancel_all_preview(
    OrderService& service, const io::CancelAllInput& in);
// "Flatten NQZ6 on Paper: cancel 2 orders, sell 2 NQZ6 at market"; "nothing open".
boost::asio::awaitable<std::expected<ActionPreview, host::ToolErrorInfo>> flatten_preview(
    OrderService& service, const io::AccountScopeInput& in);

// "Move the NQZ6 stop on Paper to breakeven: 20,601.25 (the entry + 1 tick)"; "Place a
// stop for the long 2 NQZ6 on Paper at breakeven: …" when it has none. A refused plan is
// that refusal.
boost::asio::awaitable<std::expected<ActionPreview, host::ToolErrorInfo>> breakeven_preview(
    OrderService& service, const io::BreakevenStopInput& in);
// "Reverse the long 2 NQZ6 on Paper: cancel 2 orders, sell 2 at market to close, then
// sell 2 at market with stop 20,650.00 and target 8 ticks from the fill".
boost::asio::awaitable<std::expected<ActionPreview, host::ToolErrorInfo>> reverse_preview(
    OrderService& service, const io::ReverseInput& in);

// Whether keepProtection keeps the order working: a position's own stop, target or
// resting reduce-only exit on the side that closes it.
bool protects_position(const core::Order& o, const std::vector<core::Position>& positions);

}  // namespace corvane::broker::orders
