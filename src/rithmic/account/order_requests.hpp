#pragma once
// The order plant's requests built from the system's own records: a new order, an entry
// with the stop and target that Rithmic holds until it fills (a bracket order), an OCO
// pair, a cancel and a modify. Quantities are whole contracts; bracket legs go out as
// distances in ticks from the entry's reference price.
// Pure functions; safe from any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "broker/connection.hpp"
#include "core/orders.hpp"
#include "rithmic/account/account_connection.hpp"
#include "rithmic/account/account_state.hpp"

namespace google::protobuf {
class Message;
}

namespace corvane::rithmic {

// The quantity as whole contracts: "Futures are traded in whole contracts." or "The
// quantity is too large.".
broker::BrokerResult<std::int32_t> whole_contracts(const core::Qty& qty);

// A leg's distance from the reference in whole ticks (halves to even), on the right side
// of it and at least one tick.
broker::BrokerResult<std::int32_t> leg_ticks(core::Side entry_side, LegKind leg, const core::ExactDecimal& reference,
                                             const core::ExactDecimal& price, const core::ExactDecimal& tick);

// What the connection knows of a contract's market, for pricing a bracket.
struct ContractTick {
  std::optional<core::ExactDecimal> tick_size;
  std::optional<core::ExactDecimal> reference_price;
};

// The legs of a bracket order as sent, and what they are measured from.
struct BracketFacts {
  std::optional<std::int32_t> stop_ticks;
  std::optional<std::int32_t> target_ticks;
  core::ExactDecimal reference_price;
  core::ExactDecimal tick_size;
};

// Where an order goes: the account on the order plant and the exchange's trade route.
struct OrderDestination {
  AccountHandle account;
  std::string trade_route;  // empty: none known
};

struct OrderPlantRequest {
  int template_id = 0;
  std::shared_ptr<google::protobuf::Message> message;
  std::optional<BracketFacts> bracket;  // for a bracket order
};

// A bracket with anything set in it makes a bracket order (330); else a new order (312).
bool wants_bracket_order(const core::OrderRequest& request);

// The destination's trade route for the instrument's exchange; "Rithmic has no order
// route to {exchange} for this login." when the login has none.
broker::BrokerResult<OrderDestination> destination_for(const AccountPlants& plants, const core::AccountId& account,
                                                       const core::InstrumentId& instrument);

// RequestNewOrder or RequestBracketOrder for `request` under `user_tag`.
broker::BrokerResult<OrderPlantRequest> build_order_request(const core::OrderRequest& request,
                                                            const std::string& user_tag,
                                                            const OrderDestination& destination,
                                                            const ContractTick& market);

// RequestOCOOrder of two exits (the stop first), each under its tag.
broker::BrokerResult<OrderPlantRequest> build_oco_request(const core::OrderRequest& stop, const std::string& stop_tag,
                                                          const core::OrderRequest& target,
                                                          const std::string& target_tag,
                                                          const OrderDestination& destination);

OrderPlantRequest build_cancel_request(const AccountHandle& account, const std::string& basket_id);

// RequestUpdateStopBracketLevel (334) or RequestUpdateTargetBracketLevel (332): the
// held leg of the bracket of entry basket `basket_id` at `level`, moved to `ticks` from
// the entry.
broker::BrokerResult<OrderPlantRequest> build_bracket_level_request(const AccountHandle& account,
                                                                    const std::string& basket_id, std::int32_t ticks,
                                                                    LegKind leg, std::int32_t level);

// RequestModifyOrder restating the whole order with its changes.
broker::BrokerResult<OrderPlantRequest> build_modify_request(const AccountHandle& account, const core::Order& order,
                                                             const broker::OrderChanges& changes);

}  // namespace corvane::rithmic
