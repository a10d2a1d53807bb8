// JSON declarations of the order records.
#include "core/orders.hpp"

namespace corvane::core {

// The tag argument is unnamed because only its type matters: it picks the overload. The overload
// has to stay in the namespace of Side, since argument-dependent lookup through json::Tag<Side> is
// what lets an unqualified call from another namespace find it. The same holds for each overload
// below.
const json::Enum& json_decl(json::Tag<Side>) {
  // Built on the first call and kept from then on. The language runs the initialiser of a
  // function-local static once even when several threads arrive together, so no lock is needed
  // here.
  static const json::Enum e = json::enumeration<Side>("Side", "Order side.")
                                  .word(Side::buy, "buy")
                                  .word(Side::sell, "sell");
  // The reference points at the static object, so a caller may keep it after the call. A plain
  // local in its place would leave the reference dangling.
  return e;
}

// These words are separate from those of order_type_word: a stop-limit is "stop_limit" in JSON but
// "STP LMT" in a restatement. The word also decides which prices a request needs: stop goes with
// stopPrice alone, stop_limit with both stopPrice and limitPrice, and OrderRequestError has kinds
// for a missing and for a surplus price.
const json::Enum& json_decl(json::Tag<OrderType>) {
  static const json::Enum e = json::enumeration<OrderType>("OrderType")
                                  .word(OrderType::market, "market")
                                  .word(OrderType::limit, "limit")
                                  .word(OrderType::stop, "stop", "Stop (market on trigger).")
                                  .word(OrderType::stop_limit, "stop_limit");
  return e;
}

// The last two words differ in what happens to a partial match. With 25 wanted and 10 available at
// once, "ioc" fills 10 and cancels the other 15, while "fok" fills nothing.
const json::Enum& json_decl(json::Tag<TimeInForce>) {
  static const json::Enum e = json::enumeration<TimeInForce>("TimeInForce")
                                  .word(TimeInForce::day, "day")
                                  .word(TimeInForce::gtc, "gtc", "Good till cancelled.")
                                  .word(TimeInForce::ioc, "ioc", "Immediate or cancel.")
                                  .word(TimeInForce::fok, "fok", "Fill or kill.");
  return e;
}

// Both numbers count ticks, not money. With a tick of 0.25, an entry at 100.00, a trigger of 8 and
// an offset of 2, a long fires at 102.00 and its stop goes to 100.50; a short fires at 98.00 and
// its stop goes to 99.50. The offset stays below the trigger so that the new stop lies behind the
// price that fired it.
const json::Record& json_decl(json::Tag<BreakevenRule>) {
  // Adjacent literals join into one description, so the space before a closing quote is part of
  // the text; dropping it would run two words together.
  static const json::Record r =
      json::record<BreakevenRule>(
          "BreakevenRule",
          "A bracket's breakeven rule: when a trade prints `trigger_ticks` or more in the "
          "position's\nfavour (from the entry's average fill price), the stop moves to the entry "
          "plus `offset_ticks`\nin its favour (long: entry + offset; short: entry \u2212 offset), "
          "once, and only if that tightens it.")
          .field("triggerTicks", &BreakevenRule::trigger_ticks,
                 "Profit, in ticks from the entry, that fires the move (at least 1).")
          .field("offsetTicks", &BreakevenRule::offset_ticks,
                 "Ticks locked in beyond the entry (0: the entry itself); below the trigger.");
  return r;
}

// Take a long from 100.00 with a tick of 0.25, distance 8, trigger 4 and step 2. Following starts
// when the best price reaches 101.00, which puts the stop at 99.00. A best price of 101.25 asks
// for only one tick more, less than a step, so the stop waits; 101.50 moves it to 99.50.
const json::Record& json_decl(json::Tag<TrailRule>) {
  static const json::Record r =
      json::record<TrailRule>(
          "TrailRule",
          "A bracket's trailing rule: once the best trade price since the entry filled is "
          "`trigger_ticks`\nor more in the position's favour (0: from the fill), the stop follows "
          "that best price\n`distance_ticks` behind it, moving in whole steps of `step_ticks`, and "
          "only ever tightens.")
          .field("distanceTicks", &TrailRule::distance_ticks,
                 "How far behind the best price the stop follows, in ticks (at least 1).")
          .field("triggerTicks", &TrailRule::trigger_ticks,
                 "Profit, in ticks from the entry, before the stop starts to follow (0: from the "
                 "fill).")
          .field("stepTicks", &TrailRule::step_ticks,
                 "The stop moves only in whole steps of this many ticks (at least 1; 1 is every "
                 "tick).");
  return r;
}

// The first two fields are settings and the other three are progress, kept together because the
// settings alone can't rebuild the progress. If a long's best price was 103.00 and the market is
// now 101.50, a trail of 2.00 belongs at 101.00; without the stored best price it would be worked
// out from 101.50 and land at 99.50.
const json::Record& json_decl(json::Tag<StopRules>) {
  // breakevenDone is a plain bool, so it takes an explicit default equal to its member
  // initialiser, while the optional fields are marked to be skipped when empty. Keep the default
  // and the initialiser in step.
  static const json::Record r =
      json::record<StopRules>(
          "StopRules",
          "What a bracket's stop does by itself once its entry fills, carried on the stop order "
          "so it\noutlives its entry (which leaves the book at the day's end) and survives a "
          "restart.")
          .field("breakeven", &StopRules::breakeven, "The bracket's breakeven rule.")
          .defaulted()
          .skip_if_none()
          .field("trail", &StopRules::trail, "The bracket's trailing rule.")
          .defaulted()
          .skip_if_none()
          .field("entryPrice", &StopRules::entry_price,
                 "The entry's average fill price, breakeven's reference (absent until the entry "
                 "fills).")
          .defaulted()
          .skip_if_none()
          .field("bestPrice", &StopRules::best_price,
                 "The best trade price since the entry filled, the price the trail follows.")
          .defaulted()
          .skip_if_none()
          .field("breakevenDone", &StopRules::breakeven_done,
                 "True once breakeven fired (it fires once, moving the stop only if that "
                 "tightened it).")
          .defaulted(false);
  return r;
}

// Each leg has two forms, and a request may use only one of them per leg. Bracket::resolve_ticks
// turns the distance form into the price form once the fill is known: with a tick of 0.25 and a
// buy filled at 100.00, stopTicks 20 becomes a stopLoss of 95.00 and targetTicks 40 a takeProfit
// of 110.00. For a sell the same distances give 105.00 and 90.00.
const json::Record& json_decl(json::Tag<Bracket>) {
  // The two price fields carry neither of the marks that the four later fields have, so the two
  // groups are not declared alike; copy the marks on purpose when adding a field.
  static const json::Record r =
      json::record<Bracket>("Bracket", "Attached exit orders, activated on fill.")
          .field("stopLoss", &Bracket::stop_loss, "Protective stop price.")
          .field("takeProfit", &Bracket::take_profit, "Profit target price.")
          .field("stopTicks", &Bracket::stop_ticks,
                 "The stop as a distance instead of a price: this many ticks from the price the "
                 "entry\nfills at, placed there once it fills. Not with `stopLoss`.")
          .defaulted()
          .skip_if_none()
          .field("targetTicks", &Bracket::target_ticks,
                 "The target as a distance instead of a price: this many ticks from the price the "
                 "entry\nfills at, placed there once it fills. Not with `takeProfit`.")
          .defaulted()
          .skip_if_none()
          .field("breakeven", &Bracket::breakeven,
                 "Breakeven: once the trade is `triggerTicks` in profit, the stop moves to the "
                 "entry's\naverage fill price plus `offsetTicks` (locked in). Needs a stop.")
          .defaulted()
          .skip_if_none()
          .field("trail", &Bracket::trail,
                 "Trailing stop: once the trade is `triggerTicks` in profit, the stop follows the "
                 "best trade\nprice since the entry filled, `distanceTicks` behind it, `stepTicks` "
                 "at a time, and only ever\ntightens. Needs a stop.")
          .defaulted()
          .skip_if_none();
  return r;
}

// The declaration gives only names and shapes. Rules that span fields, such as which prices go
// with which order type or which side of the entry a bracket leg lies on, belong to
// OrderRequest::validate, which also needs the contract's spec for the tick.
const json::Record& json_decl(json::Tag<OrderRequest>) {
  // Only reduceOnly is marked with a default. Side, orderType and tif have member initialisers in
  // the struct too, but those are not part of this declaration.
  static const json::Record r =
      json::record<OrderRequest>("OrderRequest", "What the user or agent asks for.")
          .field("accountId", &OrderRequest::account_id, "Target account.")
          .field("instrument", &OrderRequest::instrument,
                 "Instrument (a dated contract for futures).")
          .field("side", &OrderRequest::side, "Side.")
          .field("qty", &OrderRequest::qty, "Quantity (positive).")
          .field("orderType", &OrderRequest::order_type, "Order type.")
          .field("limitPrice", &OrderRequest::limit_price, "Limit price (limit and stop-limit).")
          .field("stopPrice", &OrderRequest::stop_price, "Stop trigger price (stop and stop-limit).")
          .field("tif", &OrderRequest::tif, "Time in force.")
          .field("bracket", &OrderRequest::bracket, "Attached bracket.")
          .field("clientOrderId", &OrderRequest::client_order_id,
                 "Client-assigned id for idempotent submission.")
          .field("reduceOnly", &OrderRequest::reduce_only,
                 "Exit only: the order may reduce the position but never open or flip it (closes, "
                 "flattens and\nbracket children are always reduce-only).")
          .defaulted(false);
  return r;
}

// The words are tied to the enumerators by name, so their order here is free, but the order in the
// enum is not: is_live compares against pending_cancel. That one still counts as live because a
// fill can arrive before the cancel is acknowledged. A new final status has to be declared after
// pending_cancel in the enum, a new live one before it.
const json::Enum& json_decl(json::Tag<OrderStatus>) {
  static const json::Enum e =
      json::enumeration<OrderStatus>("OrderStatus", "Broker order status.")
          .word(OrderStatus::pending_submit, "pending_submit", "Sent, not yet acknowledged.")
          .word(OrderStatus::held, "held",
                "A bracket child waiting for its entry to fill (dormant); it works once the entry "
                "fills.")
          .word(OrderStatus::working, "working", "Working at the broker.")
          .word(OrderStatus::partially_filled, "partially_filled",
                "Partially filled, remainder working.")
          .word(OrderStatus::pending_cancel, "pending_cancel", "Cancel sent, not yet acknowledged.")
          .word(OrderStatus::filled, "filled", "Completely filled.")
          .word(OrderStatus::cancelled, "cancelled")
          .word(OrderStatus::rejected, "rejected", "Rejected by broker or exchange.")
          .word(OrderStatus::expired, "expired", "Expired (TIF).");
  return e;
}

// The role records purpose, not effect on the position. A trader's own sell that closes a long may
// still be "entry", so whether an order is barred from opening or flipping a position has to be
// read from the request's reduceOnly.
const json::Enum& json_decl(json::Tag<OrderRole>) {
  static const json::Enum e =
      json::enumeration<OrderRole>("OrderRole",
                                   "What an order is for. Bracket children and exits are "
                                   "reduce-only.")
          .word(OrderRole::entry, "entry",
                "Opens or adds to a position (or any order the trader sent as such).")
          .word(OrderRole::stop_loss, "stop_loss", "The protective stop of a bracket.")
          .word(OrderRole::take_profit, "take_profit", "The profit target of a bracket.")
          .word(OrderRole::exit, "exit", "A closing order (close, flatten).");
  return e;
}

// The request stays nested as it was asked for, and progress sits beside it: with a request for 25
// and filledQty 10, 15 are still open. A bracket's stop and target find each other through an
// equal parentId, as neither names the other.
const json::Record& json_decl(json::Tag<Order>) {
  static const json::Record r =
      json::record<Order>("Order", "An order at the broker.")
          .field("id", &Order::id, "Corvane id.")
          .field("brokerOrderId", &Order::broker_order_id, "Broker's id.")
          .field("draftId", &Order::draft_id, "Draft it came from, if any.")
          .field("request", &Order::request, "Request.")
          .field("role", &Order::role, "What the order is for.")
          .field("parentId", &Order::parent_id,
                 "The entry a bracket child belongs to; the stop and the target of one entry are "
                 "one OCO pair.")
          .field("status", &Order::status, "Status.")
          .field("filledQty", &Order::filled_qty, "Filled quantity.")
          .field("avgFillPrice", &Order::avg_fill_price, "Average fill price.")
          .field("queueAhead", &Order::queue_ahead,
                 "Estimated size ahead of a resting limit at its price, when the broker knows or "
                 "estimates it.")
          .field("stopRules", &Order::stop_rules,
                 "A bracket stop's breakeven and trailing rules (only on the stop of a bracket "
                 "that asked\nfor them); the broker moves the stop by itself, only ever tighter.")
          .skip_if_none()
          .field("triggeredAt", &Order::triggered_at, "When a stop or stop-limit triggered.")
          .field("environment", &Order::environment, "Environment of the account.")
          .field("reason", &Order::reason, "Reject or cancel reason.")
          .field("createdAt", &Order::created_at, "Created.")
          .field("updatedAt", &Order::updated_at, "Last update.");
  return r;
}

// Quantity carries no sign here, unlike in Position: selling 3 is side "sell" with qty 3, and
// takes a position of 5 to 2. When a sell of 3 meets a long of 2, realizedPnl covers only the 2
// that closed, while the third opens a short. The fee is not yet taken off that figure, so a net
// result must subtract it once.
const json::Record& json_decl(json::Tag<Fill>) {
  static const json::Record r =
      json::record<Fill>("Fill",
                         "An execution. Fills are the source of truth for positions, trades and "
                         "P&L.")
          .field("id", &Fill::id, "Corvane id.")
          .field("brokerFillId", &Fill::broker_fill_id, "Broker's execution id.")
          .field("orderId", &Fill::order_id, "Order.")
          .field("accountId", &Fill::account_id, "Account.")
          .field("instrument", &Fill::instrument, "Exact instrument (dated contract).")
          .field("side", &Fill::side, "Side.")
          .field("qty", &Fill::qty, "Quantity (positive).")
          .field("price", &Fill::price, "Price.")
          .field("ts", &Fill::ts, "Exchange time.")
          .field("fee", &Fill::fee, "Fees and commissions.")
          .field("realizedPnl", &Fill::realized_pnl,
                 "Realized P&L of the part of the fill that closed a position (gross of fees), if "
                 "any.")
          .field("source", &Fill::source, "Source (`paper`, `rithmic`, `csv:rtrader`).");
  return r;
}

// The sign of qty is the only sign of direction, as there is no side field. A short of 2 is -2,
// and buying 5 takes it through zero to a long of 3.
const json::Record& json_decl(json::Tag<Position>) {
  static const json::Record r =
      json::record<Position>("Position", "A net position.")
          .field("accountId", &Position::account_id, "Account.")
          .field("instrument", &Position::instrument, "Instrument.")
          .field("qty", &Position::qty, "Signed quantity (long positive).")
          .field("avgPrice", &Position::avg_price, "Average entry price.")
          .field("realizedPnl", &Position::realized_pnl, "Realized P&L from closed portions.")
          .field("unrealizedPnl", &Position::unrealized_pnl, "Unrealized P&L at the last mark.")
          .field("mark", &Position::mark, "Last mark price.")
          .field("openedAt", &Position::opened_at, "When the position was opened.");
  return r;
}

// Only "block" stops an order; "warn" and "info" leave the decision to whoever approves it.
const json::Enum& json_decl(json::Tag<CheckSeverity>) {
  static const json::Enum e =
      json::enumeration<CheckSeverity>("CheckSeverity", "Severity of a pre-trade check result.")
          .word(CheckSeverity::info, "info", "Informational note.")
          .word(CheckSeverity::warn, "warn", "Warning; the order may proceed.")
          .word(CheckSeverity::block, "block", "Violation; the order may not proceed.");
  return e;
}

// Programs should key on the code and people read the message, so wording can change freely while
// a renamed code breaks whatever matches on it. Severity starts as info in the struct, so a check
// that must stop an order has to set block itself.
const json::Record& json_decl(json::Tag<PreTradeCheck>) {
  static const json::Record r =
      json::record<PreTradeCheck>("PreTradeCheck", "One pre-trade check result.")
          .field("code", &PreTradeCheck::code, "Stable code (`max_order_size`, `concentration`).")
          .field("severity", &PreTradeCheck::severity, "Severity.")
          .field("message", &PreTradeCheck::message, "Human-readable message.");
  return r;
}

// The environment is stated next to the request because a request names only its account.
// Estimates are optional in the struct, so an empty one means unknown and must not be shown as
// zero. positionAfter is signed: selling 5 from a long of 2 shows -3, which makes a flip visible
// before approval.
const json::Record& json_decl(json::Tag<OrderPreview>) {
  static const json::Record r =
      json::record<OrderPreview>("OrderPreview",
                                 "Everything shown on the order card and ticket before approval.")
          .field("request", &OrderPreview::request, "The request being previewed.")
          .field("environment", &OrderPreview::environment, "Environment of the target account.")
          .field("restatement", &OrderPreview::restatement,
                 "Restatement (`BUY 25 QQQ LMT 487.25 DAY`).")
          .field("referencePrice", &OrderPreview::reference_price,
                 "Reference price at preview time (last or mid).")
          .field("estPrice", &OrderPreview::est_price, "Estimated fill price.")
          .field("estValue", &OrderPreview::est_value, "Estimated notional value.")
          .field("estFees", &OrderPreview::est_fees, "Estimated fees.")
          .field("riskToStop", &OrderPreview::risk_to_stop, "Loss if the bracket stop is hit.")
          .field("buyingPowerAfter", &OrderPreview::buying_power_after,
                 "Buying power after a fill.")
          .field("positionAfter", &OrderPreview::position_after, "Signed position after a fill.")
          .field("checks", &OrderPreview::checks,
                 "Pre-trade checks: the broker's, then the trader's own limits (Settings \u203a "
                 "Trading and risk), each\nlimit's only while it is on.")
          .field("createdAt", &OrderPreview::created_at, "When the preview was computed.");
  return r;
}

}  // namespace corvane::core
