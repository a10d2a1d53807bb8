#include "broker/orders/action_preview.hpp"

#include <fmt/format.h>

#include "broker/orders/service.hpp"
#include "broker/words.hpp"
#include "core/json/json.hpp"

namespace corvane::broker::orders {

namespace json = core::json;
namespace asio = boost::asio;
using host::ToolErrorCode;
using host::ToolErrorInfo;

namespace {

constexpr std::string_view kOrderNotFound = "order {} not found";
constexpr std::string_view kMove = "Move {}: {}";
constexpr std::string_view kCancel = "Cancel {}";

// The order the input names with its words, or `not_found`.
asio::awaitable<std::expected<std::pair<core::Order, std::string>, ToolErrorInfo>> named_order(
    OrderService& service, const core::OrderId& id) {
  auto order = service.broker()->order(id);
  if (!order) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, fmt::format(kOrderNotFound, id.text())));
  const auto spec = co_await service.contract_spec(order->request.instrument);
  auto words = describe_order(*order, spec ? &*spec : nullptr);
  co_return std::pair{std::move(*order), std::move(words)};
}

}  // namespace

const json::Record& json_decl(json::Tag<ActionPreview>) {
  static const json::Record r =
      json::record<ActionPreview>("ActionPreview", "What an order action would do, as its draft shows it.")
          .field("restatement", &ActionPreview::restatement,
                 "The action in words; on a copy leader it ends with `and 2 accounts by copy`.")
          .field("accountId", &ActionPreview::account_id, "The account the input names.")
          .field("environment", &ActionPreview::environment, "The account's own environment; null when unknown.")
          .field("orders", &ActionPreview::orders, "The orders the action touches.")
          .field("positions", &ActionPreview::positions, "The positions it touches.")
          .field("createdAt", &ActionPreview::created_at, "When the preview was made.")
          .field("copies", &ActionPreview::copies,
                 "The followers its copies go to, when the account leads a copy group that is on.")
          .skip_if_none();
  return r;
}

ActionPreview action_preview(const OrderService& service, std::string restatement, const core::AccountId& account,
                             std::vector<core::Order> orders, std::vector<core::Position> positions) {
  ActionPreview p;
  p.restatement = std::move(restatement);
  p.account_id = account;
  p.environment = service.account_environment(account);
  p.orders = std::move(orders);
  p.positions = std::move(positions);
  p.created_at = service.clock()->utc_now();
  return p;
}

asio::awaitable<std::expected<ActionPreview, ToolErrorInfo>> modify_preview(OrderService& service,
                                                                            const io::ModifyOrderInput& in) {
  auto named = co_await named_order(service, in.order_id);
  if (!named) co_return std::unexpected(std::move(named.error()));
  std::string changes;
  const auto add = [&](std::string change) { changes += (changes.empty() ? "" : ", ") + change; };
  if (in.stop_price) add("stop to " + plain_decimal(*in.stop_price));
  if (in.limit_price) add("limit to " + plain_decimal(*in.limit_price));
  if (in.qty) add("quantity to " + plain_decimal(*in.qty));
  auto text = fmt::format(kMove, named->second, changes);
  std::vector<core::Order> orders{std::move(named->first)};
  co_return action_preview(service, std::move(text), core::AccountId(in.account_id), std::move(orders), {});
}

asio::awaitable<std::expected<ActionPreview, ToolErrorInfo>> cancel_preview(OrderService& service,
                                                                            const io::CancelOrderInput& in) {
  auto named = co_await named_order(service, in.order_id);
  if (!named) co_return std::unexpected(std::move(named.error()));
  auto text = fmt::format(kCancel, named->second);
  std::vector<core::Order> orders{std::move(named->first)};
  co_return action_preview(service, std::move(text), core::AccountId(in.account_id), std::move(orders), {});
}

}  // namespace corvane::broker::orders
