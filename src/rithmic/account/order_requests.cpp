/*
 * Builds the order plant's messages for new orders, brackets, linked stop and target pairs,
 * cancels, bracket adjustments and modifies, without sending anything. Input is checked on the
 * way, and a refusal comes back as a BrokerError in place of a message. For a new order,
 * destination_for supplies the account and route, and build_order_request then chooses between a
 * plain and a bracket message. Bracket legs travel as whole tick distances from a reference price,
 * and that price and the tick are returned beside the message as BracketFacts. The other requests
 * carry no such facts.
 */
#include "rithmic/account/order_requests.hpp"

#include <limits>

#include <fmt/format.h>

#include "rithmic/proto/order.pb.h"
#include "rithmic/symbols.hpp"

namespace corvane::rithmic {
namespace rp = corvane::rprotocol;
using core::ExactDecimal;

namespace {

broker::BrokerError not_rithmic(const core::InstrumentId& instrument) {
  return broker::BrokerError::unsupported(fmt::format("{} is not a Rithmic contract", instrument.str()));
}

// A template because each request class has its own setters and its own nested MANUAL value, with
// no shared base that offers them. An empty route leaves the field unset.
template <class M>
void set_destination(M& m, const OrderDestination& d) {
  m.set_fcm_id(d.account.fcm_id);
  m.set_ib_id(d.account.ib_id);
  m.set_account_id(d.account.account_id);
  if (!d.trade_route.empty()) m.set_trade_route(d.trade_route);
  m.set_manual_or_auto(M::MANUAL);
}

template <class M>
void set_order_fields(M& m, const core::OrderRequest& r, const std::string& symbol, const std::string& exchange,
                      std::int32_t qty) {
  m.set_symbol(symbol);
  m.set_exchange(exchange);
  m.set_quantity(qty);
  m.set_transaction_type(r.side == core::Side::buy ? M::BUY : M::SELL);
  switch (r.tif) {
    case core::TimeInForce::day: m.set_duration(M::DAY); break;
    case core::TimeInForce::gtc: m.set_duration(M::GTC); break;
    case core::TimeInForce::ioc: m.set_duration(M::IOC); break;
    case core::TimeInForce::fok: m.set_duration(M::FOK); break;
  }
  switch (r.order_type) {
    case core::OrderType::market: m.set_price_type(M::MARKET); break;
    case core::OrderType::limit: m.set_price_type(M::LIMIT); break;
    case core::OrderType::stop: m.set_price_type(M::STOP_MARKET); break;
    case core::OrderType::stop_limit: m.set_price_type(M::STOP_LIMIT); break;
  }
  // Prices are set whenever the request has them, whatever its type; a missing one leaves the
  // field unset rather than zero.
  if (r.limit_price) m.set_price(r.limit_price->to_f64());
  if (r.stop_price) m.set_trigger_price(r.stop_price->to_f64());
}

// The price a bracket's legs are measured from: the entry's own price when it has one.
std::optional<ExactDecimal> reference_of(const core::OrderRequest& r, const ContractTick& market) {
  switch (r.order_type) {
    case core::OrderType::stop: return r.stop_price ? std::optional<ExactDecimal>(*r.stop_price) : market.reference_price;
    case core::OrderType::limit:
    case core::OrderType::stop_limit:
      return r.limit_price ? std::optional<ExactDecimal>(*r.limit_price) : market.reference_price;
    case core::OrderType::market: return market.reference_price;
  }
  return market.reference_price;
}

// Has three outcomes: an error, an empty optional when the leg is not wanted, or the distance in
// ticks. A tick count wins over a price when both are given, and then the reference plays no part.
broker::BrokerResult<std::optional<std::int32_t>> leg_distance(const core::OrderRequest& r, LegKind leg,
                                                               const std::optional<std::uint32_t>& ticks,
                                                               const std::optional<core::Price>& price,
                                                               const ExactDecimal& reference, const ExactDecimal& tick) {
  if (ticks) {
    // Checked before the cast, since a count above 2147483647 would turn negative as a signed
    // 32-bit number.
    if (*ticks > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()))
      return std::unexpected(broker::BrokerError::rejected("The bracket is too far from the entry."));
    return std::optional<std::int32_t>(static_cast<std::int32_t>(*ticks));
  }
  if (!price) return std::optional<std::int32_t>();
  auto distance = leg_ticks(r.side, leg, reference, *price, tick);
  if (!distance) return std::unexpected(distance.error());
  return std::optional<std::int32_t>(*distance);
}

}  // namespace

broker::BrokerResult<std::int32_t> whole_contracts(const core::Qty& qty) {
  // Zero and negative quantities are refused here along with fractions such as 1.5; direction is
  // carried by the side, not by the sign.
  if (!qty.is_integer() || qty <= core::ExactDecimal())
    return std::unexpected(broker::BrokerError::rejected("Futures are traded in whole contracts."));
  // to_i64 comes back empty when the value does not fit 64 bits; the second test then narrows it
  // to the message's 32 bits.
  const auto whole = qty.to_i64();
  if (!whole || *whole > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(broker::BrokerError::rejected("The quantity is too large."));
  return static_cast<std::int32_t>(*whole);
}

// Converts a leg's price to its distance from the reference in whole ticks, always positive; which
// side it lies on follows from the entry side and the leg.
broker::BrokerResult<std::int32_t> leg_ticks(core::Side entry_side, LegKind leg, const ExactDecimal& reference,
                                             const ExactDecimal& price, const ExactDecimal& tick) {
  const char* name = leg == LegKind::stop ? "stop" : "target";
  // True for a buy's stop and for a sell's target. For a sell's target both comparisons are false,
  // and false == false gives true.
  const bool below = (entry_side == core::Side::buy) == (leg == LegKind::stop);
  // The strict comparison is negated, so a leg exactly on the reference price is refused too.
  if (below ? !(price < reference) : !(price > reference))
    return std::unexpected(broker::BrokerError::rejected(
        fmt::format("The {} must be {} the entry at {}.", name, below ? "below" : "above",
                    reference.normalized().to_string())));
  // Subtracted in the direction just checked, so the distance is positive. For a buy at 100 with a
  // stop at 99.50 and a tick of 0.25, it is 0.50, or 2 ticks.
  const auto distance = (below ? reference.checked_sub(price) : price.checked_sub(reference));
  const auto ticks = distance ? distance->checked_div(tick) : std::nullopt;
  // A price off the tick grid is rounded to the nearest tick, with halves going to the even count.
  // With a tick of 0.25, a distance of 0.60 is 2.4 and becomes 2, 0.375 is 1.5 and becomes 2, and
  // 0.125 is 0.5, becomes 0 and is refused below.
  const auto whole = ticks ? ticks->round_dp(0, core::RoundingMode::kHalfEven).to_i64() : std::nullopt;
  if (!whole || *whole < 1 || *whole > std::numeric_limits<std::int32_t>::max())
    return std::unexpected(broker::BrokerError::rejected(fmt::format("The {} must be at least one tick from the entry.", name)));
  return static_cast<std::int32_t>(*whole);
}

// Breakeven or trail alone also count, so that build_order_request refuses such a bracket instead
// of sending a plain order that silently loses the rules. A bracket with no field set is treated
// as no bracket.
bool wants_bracket_order(const core::OrderRequest& request) {
  if (!request.bracket) return false;
  const auto& b = *request.bracket;
  return b.stop_loss || b.take_profit || b.stop_ticks || b.target_ticks || b.breakeven || b.trail;
}

// Looks up the account first, then the contract, then the route, so the error names the first
// thing that is missing. Routes are kept per exchange, so an account can be known and still have
// no way to trade a given contract.
broker::BrokerResult<OrderDestination> destination_for(const AccountPlants& plants, const core::AccountId& account,
                                                       const core::InstrumentId& instrument) {
  const auto handle = plants.order_handles.find(account);
  if (handle == plants.order_handles.end()) return std::unexpected(broker::BrokerError::no_account(account));
  const auto contract = rithmic_symbol_exchange(instrument.str());
  if (!contract) return std::unexpected(not_rithmic(instrument));
  const auto route = plants.trade_routes.find(contract->exchange);
  if (route == plants.trade_routes.end())
    return std::unexpected(broker::BrokerError::rejected(
        fmt::format("Rithmic has no order route to {} for this login.", contract->exchange)));
  return OrderDestination{handle->second, route->second};
}

broker::BrokerResult<OrderPlantRequest> build_order_request(const core::OrderRequest& request,
                                                            const std::string& user_tag,
                                                            const OrderDestination& destination,
                                                            const ContractTick& market) {
  const auto contract = rithmic_symbol_exchange(request.instrument.str());
  if (!contract) return std::unexpected(not_rithmic(request.instrument));
  // Contract and quantity are checked ahead of the split, so plain and bracket orders are refused
  // on the same terms.
  const auto qty = whole_contracts(request.qty);
  if (!qty) return std::unexpected(qty.error());
  const auto& symbol = contract->symbol;
  const auto& exchange = contract->exchange;

  // A plain order needs neither tick nor reference price, so it can be built while the market
  // facts are still empty.
  if (!wants_bracket_order(request)) {
    auto m = std::make_shared<rp::RequestNewOrder>();
    m->set_template_id(312);
    m->set_user_tag(user_tag);
    set_destination(*m, destination);
    set_order_fields(*m, request, symbol, exchange, *qty);
    return OrderPlantRequest{312, std::move(m), std::nullopt};
  }

  const auto& b = *request.bracket;
  // Rithmic would take a bracket without legs, and a leg of 0 ticks sits on the entry
  // price: neither protects anything, so neither is sent.
  if (!b.stop_loss && !b.take_profit && !b.stop_ticks && !b.target_ticks)
    return std::unexpected(broker::BrokerError::rejected(
        "The bracket has no stop and no target; breakeven and trailing rules need a stop to move."));
  // A count of 0 is present as an optional, so it passes the test above and has to be caught by
  // value.
  if (b.stop_ticks && *b.stop_ticks == 0)
    return std::unexpected(broker::BrokerError::rejected("The stop must be at least one tick from the entry."));
  if (b.target_ticks && *b.target_ticks == 0)
    return std::unexpected(broker::BrokerError::rejected("The target must be at least one tick from the entry."));
  const auto tick = market.tick_size;
  // Needed even when both legs are given in ticks, because the tick goes into BracketFacts. The
  // error is unavailable, not rejected, since the same request can succeed once the tick is known.
  if (!tick || !(*tick > ExactDecimal()))
    return std::unexpected(broker::BrokerError::unavailable(fmt::format(
        "The tick of {} is not known yet; open its chart and send the bracket again.", request.instrument.symbol())));
  // For a market entry this can only be the market's reference price; for other types that price
  // is the fallback.
  const auto reference = reference_of(request, market);
  if (!reference)
    return std::unexpected(broker::BrokerError::unavailable(fmt::format(
        "No price for {} yet to place the bracket from; try again once it trades.", request.instrument.symbol())));
  // Each result is an optional inside an expected: the outer layer is tested for an error, then
  // *stop tells whether there is a leg and **stop gives its ticks.
  const auto stop = leg_distance(request, LegKind::stop, b.stop_ticks, b.stop_loss, *reference, *tick);
  if (!stop) return std::unexpected(stop.error());
  const auto target = leg_distance(request, LegKind::target, b.target_ticks, b.take_profit, *reference, *tick);
  if (!target) return std::unexpected(target.error());

  auto m = std::make_shared<rp::RequestBracketOrder>();
  m->set_template_id(330);
  m->set_user_tag(user_tag);
  set_destination(*m, destination);
  set_order_fields(*m, request, symbol, exchange, *qty);
  m->set_user_type(rp::RequestBracketOrder::USER_TYPE_TRADER);
  // At least one leg is present by now, because a bracket without stop and target was refused
  // above and a leg that could not be measured has returned its error. One of the three types is
  // therefore set.
  if (*stop && *target) m->set_bracket_type(rp::RequestBracketOrder::TARGET_AND_STOP);
  else if (*stop) m->set_bracket_type(rp::RequestBracketOrder::STOP_ONLY);
  else if (*target) m->set_bracket_type(rp::RequestBracketOrder::TARGET_ONLY);
  if (*stop) {
    m->set_stop_ticks(**stop);
    // Each leg covers the full entry quantity, so a bracket for 3 contracts has a stop for 3 and a
    // target for 3.
    m->set_stop_quantity(*qty);
  }
  if (*target) {
    m->set_target_ticks(**target);
    m->set_target_quantity(*qty);
  }
  // The facts hold the distances as sent, after rounding, so a leg's level worked out from them
  // can differ slightly from the price that was asked for.
  return OrderPlantRequest{330, std::move(m), BracketFacts{*stop, *target, *reference, *tick}};
}

// Both legs share one message whose fields are repeated: position 0 of every list is the stop and
// position 1 the target. A field added for one leg must be added for the other, or the lists no
// longer line up.
broker::BrokerResult<OrderPlantRequest> build_oco_request(const core::OrderRequest& stop, const std::string& stop_tag,
                                                          const core::OrderRequest& target,
                                                          const std::string& target_tag,
                                                          const OrderDestination& destination) {
  auto m = std::make_shared<rp::RequestOCOOrder>();
  m->set_template_id(328);
  m->set_fcm_id(destination.account.fcm_id);
  m->set_ib_id(destination.account.ib_id);
  m->set_account_id(destination.account.account_id);
  using M = rp::RequestOCOOrder;
  for (const auto* leg : {&stop, &target}) {
    const auto contract = rithmic_symbol_exchange(leg->instrument.str());
    // A refusal of the second leg discards the whole message, so a half-filled pair is not
    // returned.
    if (!contract) return std::unexpected(not_rithmic(leg->instrument));
    const auto qty = whole_contracts(leg->qty);
    if (!qty) return std::unexpected(qty.error());
    m->add_user_tag(leg == &stop ? stop_tag : target_tag);
    m->add_symbol(contract->symbol);
    m->add_exchange(contract->exchange);
    m->add_quantity(*qty);
    m->add_transaction_type(leg->side == core::Side::buy ? M::BUY : M::SELL);
    switch (leg->tif) {
      case core::TimeInForce::day: m->add_duration(M::DAY); break;
      case core::TimeInForce::gtc: m->add_duration(M::GTC); break;
      case core::TimeInForce::ioc: m->add_duration(M::IOC); break;
      case core::TimeInForce::fok: m->add_duration(M::FOK); break;
    }
    switch (leg->order_type) {
      case core::OrderType::market: m->add_price_type(M::MARKET); break;
      case core::OrderType::limit: m->add_price_type(M::LIMIT); break;
      case core::OrderType::stop: m->add_price_type(M::STOP_MARKET); break;
      case core::OrderType::stop_limit: m->add_price_type(M::STOP_LIMIT); break;
    }
    // A leg without this price still takes its place with 0.0. If a stop without a limit price
    // were skipped, the target's price would slide into the stop's position.
    m->add_price(leg->limit_price ? leg->limit_price->to_f64() : 0.0);
    m->add_trigger_price(leg->stop_price ? leg->stop_price->to_f64() : 0.0);
    // The route is the same for both legs, so the list gets either two entries or none.
    if (!destination.trade_route.empty()) m->add_trade_route(destination.trade_route);
    m->add_manual_or_auto(M::MANUAL);
  }
  return OrderPlantRequest{328, std::move(m), std::nullopt};
}

// The order is named by its basket id alone, together with the account; no symbol, quantity or tag
// is needed.
OrderPlantRequest build_cancel_request(const AccountHandle& account, const std::string& basket_id) {
  auto m = std::make_shared<rp::RequestCancelOrder>();
  m->set_template_id(316);
  m->set_fcm_id(account.fcm_id);
  m->set_ib_id(account.ib_id);
  m->set_account_id(account.account_id);
  m->set_basket_id(basket_id);
  m->set_manual_or_auto(rp::RequestCancelOrder::MANUAL);
  return OrderPlantRequest{316, std::move(m), std::nullopt};
}

broker::BrokerResult<OrderPlantRequest> build_bracket_level_request(const AccountHandle& account,
                                                                    const std::string& basket_id, std::int32_t ticks,
                                                                    LegKind leg, std::int32_t level) {
  if (basket_id.empty())
    return std::unexpected(
        broker::BrokerError::rejected("an adjustment requires the basket_id of the bracket it adjusts."));
  // A generic lambda, because the stop and target messages are separate classes with the same
  // setters. Template id and tick field differ and are set in each branch.
  const auto fill = [&](auto& m) {
    m.set_fcm_id(account.fcm_id);
    m.set_ib_id(account.ib_id);
    m.set_account_id(account.account_id);
    m.set_basket_id(basket_id);
    m.set_level(level);
  };
  // Each leg kind has its own message, so moving both legs of a bracket takes two requests.
  if (leg == LegKind::stop) {
    auto m = std::make_shared<rp::RequestUpdateStopBracketLevel>();
    m->set_template_id(334);
    fill(*m);
    m->set_stop_ticks(ticks);
    return OrderPlantRequest{334, std::move(m), std::nullopt};
  }
  auto m = std::make_shared<rp::RequestUpdateTargetBracketLevel>();
  m->set_template_id(332);
  fill(*m);
  m->set_target_ticks(ticks);
  return OrderPlantRequest{332, std::move(m), std::nullopt};
}

// Restates the order with the changes merged in: whatever a change leaves out is taken from the
// order. An order for 2 at limit 100 with only a new limit of 101 goes out as 2 at 101. Side and
// duration are not part of the message.
broker::BrokerResult<OrderPlantRequest> build_modify_request(const AccountHandle& account, const core::Order& order,
                                                             const broker::OrderChanges& changes) {
  using M = rp::RequestModifyOrder;
  // broker_order_id is the basket id to be sent, so an order that has none yet, such as a leg
  // still held locally, cannot be modified this way.
  if (!order.broker_order_id)
    return std::unexpected(broker::BrokerError::rejected("a modify requires the basket_id of the order it restates."));
  const auto contract = rithmic_symbol_exchange(order.request.instrument.str());
  if (!contract) return std::unexpected(not_rithmic(order.request.instrument));
  // The merged quantity is checked, so a changed quantity meets the same rules as a new order's.
  const auto qty = whole_contracts(changes.qty.value_or(order.request.qty));
  if (!qty) return std::unexpected(qty.error());
  const auto limit = changes.limit_price ? changes.limit_price : order.request.limit_price;
  const auto stop = changes.stop_price ? changes.stop_price : order.request.stop_price;
  auto m = std::make_shared<M>();
  m->set_template_id(314);
  m->set_fcm_id(account.fcm_id);
  m->set_ib_id(account.ib_id);
  m->set_account_id(account.account_id);
  m->set_basket_id(*order.broker_order_id);
  m->set_symbol(contract->symbol);
  m->set_exchange(contract->exchange);
  m->set_quantity(*qty);
  m->set_manual_or_auto(M::MANUAL);
  // Stays null while the required price is present; otherwise it marks the refusal and also names
  // the order type in its text. A market order needs no price and never sets it.
  const char* word = nullptr;
  switch (order.request.order_type) {
    case core::OrderType::market: m->set_price_type(M::MARKET); break;
    case core::OrderType::limit:
      m->set_price_type(M::LIMIT);
      if (!limit) word = "LIMIT";
      break;
    case core::OrderType::stop:
      m->set_price_type(M::STOP_MARKET);
      if (!stop) word = "STOP_MARKET";
      break;
    case core::OrderType::stop_limit:
      m->set_price_type(M::STOP_LIMIT);
      if (!limit) word = "STOP_LIMIT";
      break;
  }
  // Decided after the switch so that the cases share one exit; the message built so far is
  // dropped.
  if (word)
    return std::unexpected(broker::BrokerError::rejected(
        order.request.order_type == core::OrderType::stop
            ? fmt::format("trigger_price, or a price to stand in for it, is required for a {} order.", word)
            : fmt::format("price is required for a {} order.", word)));
  // As for a new order, a price that exists is sent whatever the order type.
  if (limit) m->set_price(limit->to_f64());
  if (stop) m->set_trigger_price(stop->to_f64());
  return OrderPlantRequest{314, std::move(m), std::nullopt};
}

}  // namespace corvane::rithmic
