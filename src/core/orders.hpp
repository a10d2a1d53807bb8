#pragma once
// Orders from request to fill: the request with its bracket and stop rules, the
// order as the broker holds it, fills, positions, and the preview shown before
// approval; with the one-line restatement and the pre-send check of a request.
// Plain values and pure functions, safe from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts.hpp"
#include "core/ids.hpp"
#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"
#include "core/money.hpp"
#include "core/tick_math.hpp"
#include "core/time.hpp"

namespace corvane::core {

enum class Side : std::uint8_t { buy, sell };
enum class OrderType : std::uint8_t { market, limit, stop, stop_limit };
enum class TimeInForce : std::uint8_t { day, gtc, ioc, fok };

// "BUY", "SELL".
std::string_view side_word(Side side);
// "MKT", "LMT", "STP", "STP LMT".
std::string_view order_type_word(OrderType type);
// "DAY", "GTC", "IOC", "FOK".
std::string_view time_in_force_word(TimeInForce tif);

// Once the trade is `trigger_ticks` in profit the stop moves to the entry plus
// `offset_ticks`, once. Order entry enforces trigger >= 1 and offset < trigger.
struct BreakevenRule {
  std::uint32_t trigger_ticks = 0;
  std::uint32_t offset_ticks = 0;
  friend bool operator==(const BreakevenRule&, const BreakevenRule&) = default;
};

// The stop follows the best price `distance_ticks` behind it in steps of
// `step_ticks`, once `trigger_ticks` in profit (0: from the fill).
struct TrailRule {
  std::uint32_t distance_ticks = 0;
  std::uint32_t trigger_ticks = 0;
  std::uint32_t step_ticks = 0;
  friend bool operator==(const TrailRule&, const TrailRule&) = default;
};

// A bracket stop's rules and the state they need, carried on the stop order.
struct StopRules {
  std::optional<BreakevenRule> breakeven;
  std::optional<TrailRule> trail;
  std::optional<Price> entry_price;
  std::optional<Price> best_price;
  bool breakeven_done = false;
  friend bool operator==(const StopRules&, const StopRules&) = default;
};

// Exit orders attached to an entry: each leg as a price or as ticks from the fill.
struct Bracket {
  std::optional<Price> stop_loss;
  std::optional<Price> take_profit;
  std::optional<std::uint32_t> stop_ticks;
  std::optional<std::uint32_t> target_ticks;
  std::optional<BreakevenRule> breakeven;
  std::optional<TrailRule> trail;

  // Turns the distances into prices from the entry's fill price (below the fill
  // for a buy's stop, above for its target; mirrored for a sell) and clears them.
  // Fails only when a price leaves the decimal range.
  std::expected<Bracket, TickError> resolve_ticks(const Price& fill_price,
                                                  const ExactDecimal& tick,
                                                  Side entry_side) const;

  friend bool operator==(const Bracket&, const Bracket&) = default;
};

// The first rule an order request breaks. Made by OrderRequest::validate.
struct OrderRequestError {
  enum class Kind : std::uint8_t {
    quantity_not_positive,
    price_required,      // word: type word, what: "limit" or "stop"
    price_not_allowed,   // word: type word, what: "limit" or "stop"
    price_not_positive,  // word: the price's text, what: "limit", "stop", "stop loss", "take profit"
    bracket_wrong_side,  // what: "stop loss" or "take profit"
    price_and_distance,  // what: "stop" or "target"
    needs_stop_loss,     // what: "breakeven" or "a trailing stop"
    below_one_tick,      // what: "stop distance", ... "trailing step"
    breakeven_offset,    // offset_ticks, trigger_ticks
    tick,                // tick_error
    instrument_mismatch, // spec_instrument, order_instrument
  };
  Kind kind = Kind::quantity_not_positive;
  std::string word;
  std::string what;
  std::uint32_t offset_ticks = 0;
  std::uint32_t trigger_ticks = 0;
  std::optional<TickError> tick_error;
  InstrumentId spec_instrument;
  InstrumentId order_instrument;

  // The text a refusal carries ("MKT order must not carry a limit price").
  std::string message() const;
  // A price the order names that no market can mean: not above zero, or off the tick.
  bool is_bad_price() const;
  friend bool operator==(const OrderRequestError&, const OrderRequestError&) = default;
};

// Nothing when `price` (the `what` price: "limit", "stop", "stop loss", "take profit") is
// above zero and a whole multiple of `tick` (when one is known), else the error that says
// which it is not.
std::optional<OrderRequestError> price_error(std::string_view what, const Price& price,
                                             const std::optional<ExactDecimal>& tick);

// What the user or agent asks for.
struct OrderRequest {
  AccountId account_id;
  InstrumentId instrument;
  Side side = Side::buy;
  Qty qty;
  OrderType order_type = OrderType::market;
  std::optional<Price> limit_price;
  std::optional<Price> stop_price;
  TimeInForce tif = TimeInForce::day;
  std::optional<Bracket> bracket;
  std::optional<std::string> client_order_id;
  bool reduce_only = false;

  // "BUY 25 QQQ LMT 487.25 DAY"; a stop-limit shows its stop before its limit.
  std::string restatement() const;
  // Checks the request against its instrument's spec; the first broken rule. Every price
  // it names (limit, stop, the bracket's stop loss and take profit) must be above zero and
  // on the tick.
  std::expected<void, OrderRequestError> validate(const ContractSpec& spec) const;
  // A copy without the bracket.
  OrderRequest without_bracket() const;

  friend bool operator==(const OrderRequest&, const OrderRequest&) = default;
};

enum class OrderStatus : std::uint8_t {
  pending_submit,
  held,
  working,
  partially_filled,
  pending_cancel,
  filled,
  cancelled,
  rejected,
  expired,
};

// Live: pending_submit, held, working, partially_filled or pending_cancel; the other
// four are final.
constexpr bool is_live(OrderStatus s) { return s <= OrderStatus::pending_cancel; }

enum class OrderRole : std::uint8_t { entry, stop_loss, take_profit, exit };

// An order at the broker.
struct Order {
  OrderId id;
  std::optional<std::string> broker_order_id;
  std::optional<DraftId> draft_id;
  OrderRequest request;
  OrderRole role = OrderRole::entry;
  std::optional<OrderId> parent_id;
  OrderStatus status = OrderStatus::pending_submit;
  Qty filled_qty;
  std::optional<Price> avg_fill_price;
  std::optional<Qty> queue_ahead;
  std::optional<StopRules> stop_rules;
  std::optional<Timestamp> triggered_at;
  Environment environment = Environment::paper;
  std::optional<std::string> reason;
  Timestamp created_at;
  Timestamp updated_at;
  friend bool operator==(const Order&, const Order&) = default;
};

// An execution: positive `qty`, direction in `side`.
struct Fill {
  FillId id;
  std::optional<std::string> broker_fill_id;
  std::optional<OrderId> order_id;
  AccountId account_id;
  InstrumentId instrument;
  Side side = Side::buy;
  Qty qty;
  Price price;
  Timestamp ts;
  Money fee;
  std::optional<Money> realized_pnl;
  std::string source;
  friend bool operator==(const Fill&, const Fill&) = default;
};

// A net position: signed `qty`, long positive.
struct Position {
  AccountId account_id;
  InstrumentId instrument;
  Qty qty;
  Price avg_price;
  Money realized_pnl;
  std::optional<Money> unrealized_pnl;
  std::optional<Price> mark;
  Timestamp opened_at;
  friend bool operator==(const Position&, const Position&) = default;
};

enum class CheckSeverity : std::uint8_t { info, warn, block };

struct PreTradeCheck {
  std::string code;
  CheckSeverity severity = CheckSeverity::info;
  std::string message;
  friend bool operator==(const PreTradeCheck&, const PreTradeCheck&) = default;
};

// Everything shown on the order card and ticket before approval. Only written.
struct OrderPreview {
  OrderRequest request;
  Environment environment = Environment::paper;
  std::string restatement;
  std::optional<Price> reference_price;
  std::optional<Price> est_price;
  std::optional<Money> est_value;
  std::optional<Money> est_fees;
  std::optional<Money> risk_to_stop;
  std::optional<Money> buying_power_after;
  std::optional<Qty> position_after;
  std::vector<PreTradeCheck> checks;
  Timestamp created_at;
  friend bool operator==(const OrderPreview&, const OrderPreview&) = default;
};

}  // namespace corvane::core

namespace corvane::core {

const json::Enum& json_decl(json::Tag<Side>);
const json::Enum& json_decl(json::Tag<OrderType>);
const json::Enum& json_decl(json::Tag<TimeInForce>);
const json::Record& json_decl(json::Tag<BreakevenRule>);
const json::Record& json_decl(json::Tag<TrailRule>);
const json::Record& json_decl(json::Tag<StopRules>);
const json::Record& json_decl(json::Tag<Bracket>);
const json::Record& json_decl(json::Tag<OrderRequest>);
const json::Enum& json_decl(json::Tag<OrderStatus>);
const json::Enum& json_decl(json::Tag<OrderRole>);
const json::Record& json_decl(json::Tag<Order>);
const json::Record& json_decl(json::Tag<Fill>);
const json::Record& json_decl(json::Tag<Position>);
const json::Enum& json_decl(json::Tag<CheckSeverity>);
const json::Record& json_decl(json::Tag<PreTradeCheck>);
const json::Record& json_decl(json::Tag<OrderPreview>);

}  // namespace corvane::core
