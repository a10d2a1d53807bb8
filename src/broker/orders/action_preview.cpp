/*
 * Turns an order action's input into the preview its draft shows: a sentence that restates the
 * action, with the orders and positions it touches. Each preview function asks the OrderService
 * for the order, the scope or the plan, and returns a tool error if that is refused. Otherwise it
 * fills one of the text templates below and hands everything to action_preview, which adds the
 * environment and the time. The words are made from the same objects that go into the preview, so
 * those are moved out only after the text is built.
 */
#include "broker/orders/action_preview.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "broker/orders/service.hpp"
#include "broker/words.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"

namespace corvane::broker::orders {

namespace json = core::json;
namespace asio = boost::asio;
using host::ToolErrorCode;
using host::ToolErrorInfo;

namespace {

// The placeholders are filled by position, so a change to a template has to go together with its
// fmt::format call.
constexpr std::string_view kOrderNotFound = "order {} not found";
constexpr std::string_view kMove = "Move {}: {}";
constexpr std::string_view kCancel = "Cancel {}";
// The slots are the count, the instrument, the plural ending, the account name and the keeping
// clause. The instrument brings its own trailing space and the clause its own leading comma, so
// either can be empty without leaving a stray blank or comma.
constexpr std::string_view kCancelAll = "Cancel {} {}order{} on {}{}";
constexpr std::string_view kKeepingOne = ", keeping the position's stop or target";
constexpr std::string_view kKeepingMany = ", keeping the position's {} stops and targets";
constexpr std::string_view kFlatten = "Flatten {} on {}: {}";
constexpr std::string_view kCancelOrders = "cancel {} order{}";
constexpr std::string_view kCloseAtMarket = "{} {} {} at market";
constexpr std::string_view kNothingOpen = "nothing open";
constexpr std::string_view kEverything = "everything";
constexpr std::string_view kBreakevenPlace = "Place a stop for the {} {} on {} at breakeven: {}";
constexpr std::string_view kBreakevenMoveOne = "Move the {} stop on {} to breakeven: {}";
constexpr std::string_view kBreakevenMoveMany = "Move the {} {} stops on {} to breakeven: {}";
constexpr std::string_view kReverse = "Reverse the {} {} on {}: {}";
constexpr std::string_view kReverseClose = "{} {} at market to close";
constexpr std::string_view kReverseOpenWith = "then {} {} at market with {}";
constexpr std::string_view kReverseOpenBare = "then {} {} at market, no stop";
constexpr std::string_view kLegAt = "{} {}";
constexpr std::string_view kLegTicks = "{} {} tick{} from the fill";


// The order the input names with its words, or `not_found`.
asio::awaitable<std::expected<std::pair<core::Order, std::string>, ToolErrorInfo>> named_order(
    OrderService& service, const core::OrderId& id) {
  auto order = service.broker()->order(id);
  if (!order) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::not_found, fmt::format(kOrderNotFound, id.text())));
  // The contract facts may be missing; describe_order then gets a null spec and the preview is
  // still made.
  const auto spec = co_await service.contract_spec(order->request.instrument);
  // Made before the return moves the order out, since the words are read from it.
  auto words = describe_order(*order, spec ? &*spec : nullptr);
  co_return std::pair{std::move(*order), std::move(words)};
}

// "stop 20,650.00 and target 8 ticks from the fill"; empty when neither leg is set.
std::string bracket_words(const core::Bracket& bracket, const core::ContractSpec& spec) {
  // An exact price wins over a tick distance when a leg has both. A target of 1 tick with no stop
  // gives `target 1 tick from the fill`. reverse_preview relies on the empty result to tell that
  // there is no leg to name.
  std::vector<std::string> legs;
  const auto leg = [&](std::string_view name, const std::optional<core::Price>& price,
                       const std::optional<std::uint32_t>& ticks) {
    if (price) legs.push_back(fmt::format(kLegAt, name, format_price(spec, *price)));
    else if (ticks) legs.push_back(fmt::format(kLegTicks, name, *ticks, *ticks == 1 ? "" : "s"));
  };
  leg("stop", bracket.stop_loss, bracket.stop_ticks);
  leg("target", bracket.take_profit, bracket.target_ticks);
  return fmt::format("{}", fmt::join(legs, " and "));
}

// Both callers leave this part out when there are no orders, so a text does not say `cancel 0
// orders`.
std::string cancel_orders_words(std::size_t n) { return fmt::format(kCancelOrders, n, n == 1 ? "" : "s"); }

}  // namespace

// The record is built once, on the first call, and shared from then on. The quoted keys are the
// names in the JSON, not the member names: account_id goes out as `accountId`.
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

// The common last step of the previews. The time comes from the service's clock, in UTC, and the
// environment is that of the account given. `copies` is not filled in here.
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
  // The new prices are checked before any text is made, so a move the service would refuse for its
  // price ends in that refusal, with the account named, and not in a draft.
  if (auto bad = co_await service.modify_price_refusal(named->first, in))
    co_return std::unexpected(co_await service.accounts().mention_account(core::AccountId(in.account_id), std::move(*bad)));
  std::string changes;
  // Joins the changes in a fixed order: stop, limit, quantity. A new stop of 20650 and a quantity
  // of 2 give `stop to 20650, quantity to 2`; the first change gets no comma.
  const auto add = [&](std::string change) { changes += (changes.empty() ? "" : ", ") + change; };
  if (in.stop_price) add("stop to " + plain_decimal(*in.stop_price));
  if (in.limit_price) add("limit to " + plain_decimal(*in.limit_price));
  if (in.qty) add("quantity to " + plain_decimal(*in.qty));
  auto text = fmt::format(kMove, named->second, changes);
  std::vector<core::Order> orders{std::move(named->first)};
  co_return action_preview(service, std::move(text), core::AccountId(in.account_id), std::move(orders), {});
}

// Only the order and its words are needed, so the one refusal that can come from here is the
// not_found of named_order.
asio::awaitable<std::expected<ActionPreview, ToolErrorInfo>> cancel_preview(OrderService& service,
                                                                            const io::CancelOrderInput& in) {
  auto named = co_await named_order(service, in.order_id);
  if (!named) co_return std::unexpected(std::move(named.error()));
  auto text = fmt::format(kCancel, named->second);
  std::vector<core::Order> orders{std::move(named->first)};
  co_return action_preview(service, std::move(text), core::AccountId(in.account_id), std::move(orders), {});
}

asio::awaitable<std::expected<ActionPreview, ToolErrorInfo>> cancel_all_preview(OrderService& service,
                                                                                const io::CancelAllInput& in) {
  const core::AccountId account(in.account_id);
  auto scope = co_await service.order_scope(account, in.instrument);
  if (!scope) co_return std::unexpected(co_await service.accounts().mention_account(account, std::move(scope.error())));
  // A copy, so that the filter below takes orders out of the preview's list only and leaves the
  // scope as it was read.
  auto list = scope->orders;
  std::size_t kept = 0;
  // erase_if returns how many orders it took out, which is the number kept working. With three ES
  // orders, one of them the position's stop, the list is left with two and kept is 1: `Cancel 2 ES
  // orders on Test, keeping the position's stop or target`. An unset keep_protection counts as
  // false.
  if (in.keep_protection.value_or(false))
    kept = std::erase_if(list, [&](const core::Order& o) { return protects_position(o, scope->positions); });
  const auto name = co_await service.accounts().account_name(account);
  const auto instrument = in.instrument ? core::ascii_upper(*in.instrument) + " " : std::string();
  const auto keeping = kept == 0   ? std::string()
                       : kept == 1 ? std::string(kKeepingOne)
                                   : fmt::format(kKeepingMany, kept);
  auto text = fmt::format(kCancelAll, list.size(), instrument, list.size() == 1 ? "" : "s", name, keeping);
  // The positions are passed as empty, since cancelling orders touches none.
  co_return action_preview(service, std::move(text), account, std::move(list), {});
}

// The text lists the cancels first and then one closing trade for each open position. Two orders
// and a short of 2 ES without a named instrument read `Flatten everything on Test: cancel 2
// orders, buy 2 ES at market`.
asio::awaitable<std::expected<ActionPreview, ToolErrorInfo>> flatten_preview(OrderService& service,
                                                                             const io::AccountScopeInput& in) {
  const core::AccountId account(in.account_id);
  auto scope = co_await service.order_scope(account, in.instrument);
  if (!scope) co_return std::unexpected(co_await service.accounts().mention_account(account, std::move(scope.error())));
  const auto name = co_await service.accounts().account_name(account);
  std::vector<std::string> parts;
  if (!scope->orders.empty())
    parts.push_back(cancel_orders_words(scope->orders.size()));
  for (const auto& p : scope->positions) {
    // A position with quantity zero has nothing to close, so it gets no words, though it stays in
    // the positions handed to the preview.
    if (p.qty.is_zero()) continue;
    // The sign of the quantity gives the side: a short (negative) is bought back and a long is
    // sold. The text shows the absolute amount, so -2 reads `buy 2`.
    parts.push_back(fmt::format(kCloseAtMarket, p.qty.negative() ? "buy" : "sell",
                                plain_decimal(core::ExactDecimal(p.qty).abs()), p.instrument.symbol()));
  }
  // With no orders and no open position the preview is still made and says so; it is not a
  // refusal.
  if (parts.empty()) parts.emplace_back(kNothingOpen);
  auto text = fmt::format(kFlatten, in.instrument ? core::ascii_upper(*in.instrument) : std::string(kEverything), name,
                          fmt::join(parts, ", "));
  co_return action_preview(service, std::move(text), account, scope->orders, scope->positions);
}

asio::awaitable<std::expected<ActionPreview, ToolErrorInfo>> breakeven_preview(OrderService& service,
                                                                               const io::BreakevenStopInput& in) {
  const core::AccountId account(in.account_id);
  OrderService::BreakevenPlanned planned;
  // planned is filled in by the service through the pointer and is read only after the call has
  // succeeded. A refusal is passed on as the service worded it, without mention_account.
  auto plan = co_await service.breakeven(in, false, &planned);
  if (!plan) co_return std::unexpected(std::move(plan.error()));
  const auto name = co_await service.accounts().account_name(account);
  const auto symbol = std::string(planned.position.instrument.symbol());
  // The template has its own opening, so the summary's text up to the first comma and space is
  // cut: `A, B, C` leaves `B, C`. A summary without one is used whole. This ties the preview to
  // the summary's wording, so a change there shows up here.
  const auto comma = plan->summary.find(", ");
  const auto detail = comma == std::string::npos ? plan->summary : plan->summary.substr(comma + 2);
  std::string text;
  // Placing a new stop is tested first, whatever the number of orders. After that, a single order
  // gets the singular text and any other number is written out.
  if (planned.places_stop)
    text = fmt::format(kBreakevenPlace, position_words(planned.position.qty), symbol, name, detail);
  else if (planned.orders.size() == 1)
    text = fmt::format(kBreakevenMoveOne, symbol, name, detail);
  else
    text = fmt::format(kBreakevenMoveMany, planned.orders.size(), symbol, name, detail);
  std::vector<core::Position> positions{std::move(planned.position)};
  co_return action_preview(service, std::move(text), account, std::move(planned.orders), std::move(positions));
}

// Closing and opening are worded as two trades of the same side and quantity, both taken from the
// plan's opening order. A long of 2 with one working order and no bracket gives `cancel 1 order,
// sell 2 at market to close, then sell 2 at market, no stop`.
asio::awaitable<std::expected<ActionPreview, ToolErrorInfo>> reverse_preview(OrderService& service,
                                                                             const io::ReverseInput& in) {
  const core::AccountId account(in.account_id);
  auto plan = co_await service.plan_reverse(in);
  if (!plan) co_return std::unexpected(co_await service.accounts().mention_account(account, std::move(plan.error())));
  const auto name = co_await service.accounts().account_name(account);
  const auto symbol = std::string(plan->position.instrument.symbol());
  const std::string side = plan->open.side == core::Side::buy ? "buy" : "sell";
  const auto qty = plain_decimal(core::ExactDecimal(plan->open.qty));
  std::vector<std::string> parts;
  if (!plan->on_contract.empty()) parts.push_back(cancel_orders_words(plan->on_contract.size()));
  parts.push_back(fmt::format(kReverseClose, side, qty));
  // A plan without a bracket and a bracket with neither leg set both end in empty words, and so
  // both get the text that says there is no stop.
  const auto words = plan->open.bracket ? bracket_words(*plan->open.bracket, plan->spec) : std::string();
  parts.push_back(words.empty() ? fmt::format(kReverseOpenBare, side, qty) : fmt::format(kReverseOpenWith, side, qty, words));
  auto text =
      fmt::format(kReverse, position_words(plan->position.qty), symbol, name, fmt::join(parts, ", "));
  // Moved only now, because the text above still reads the position's quantity; the orders on the
  // contract follow in the return for the same reason.
  std::vector<core::Position> positions{std::move(plan->position)};
  co_return action_preview(service, std::move(text), account, std::move(plan->on_contract), std::move(positions));
}

}  // namespace corvane::broker::orders
