/*
 * Declares the JSON form of a trade's order activity: who changed an order, what the order was to
 * the trade, how the stop moved and what the whole comes to. The enums supply the words and the
 * records bind each key to a C++ member by pointer, so renaming a member leaves its key as it is.
 * Each overload builds its declaration once, on first use, and returns a reference that stays
 * valid until the program ends. Nothing is computed here; the descriptions state what the figures
 * mean.
 */
#include "journal/model/activity.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

// The kinds name the cause of a change, not the order's owner: a stop moved by the broker's
// trailing rule is `broker`, one grown after an add is `corvane`, and a fill is `market`, even
// when the trader placed the order. `outside` takes what matches no call.
const json::Enum& json_decl(json::Tag<ActorKind>) {
  using K = ActorKind;
  static const json::Enum e =
      json::enumeration<K>("ActorKind", "Who changed an order.")
          .word(K::trader, "trader", "The trader, through Corvane.")
          .word(K::analyst, "analyst",
                "The analyst (an agent session), released by the trader's approval or by the Full access the\n"
                "trader gave the session.")
          .word(K::client, "client", "An external MCP client, released by the trader's approval.")
          .word(K::corvane, "corvane",
                "Corvane itself: the position's stop and target kept to the position as the trader's setting\n"
                "says (decision 0015): grown by an add, shrunk by an exit, cancelled when flat or reversed,\n"
                "an add's own legs folded into the bracket, or attached when the bracket was gone.")
          .word(K::broker, "broker",
                "The broker by itself: a bracket leg activated, the other side of a bracket cancelled, a\n"
                "stop moved by its own breakeven or trailing rule, an order expired or refused, a liquidation.")
          .word(K::market, "market", "The market: a fill.")
          .word(K::outside, "outside",
                "No Corvane call matches it: another platform, or the broker's side of a connection that\n"
                "does not say.");
  return e;
}

// Describes each order linked to a trade, while EndedBy describes only the one that closed it.
// `stop` and `target` are words in both, but an ordinary closing order is `exit` here and `manual`
// there.
const json::Enum& json_decl(json::Tag<Leg>) {
  static const json::Enum e = json::enumeration<Leg>("Leg", "What an order was to a trade.")
                                  .word(Leg::entry, "entry", "It opened or added to the position.")
                                  .word(Leg::stop, "stop", "A stop that covered it.")
                                  .word(Leg::target, "target", "A target (an opposite-side limit) that covered it.")
                                  .word(Leg::exit, "exit", "Another order that took part of it off or closed it.");
  return e;
}

// A liquidation has a word of its own here, whereas ActorKind counts it under `broker`; code that
// compares the two must map one to the other.
const json::Enum& json_decl(json::Tag<EndedBy>) {
  static const json::Enum e =
      json::enumeration<EndedBy>("EndedBy", "How a trade ended, from the order whose fill closed it.")
          .word(EndedBy::stop, "stop", "A stop that covered it filled.")
          .word(EndedBy::target, "target", "A target that covered it filled.")
          .word(EndedBy::manual, "manual", "Another order closed it: a market or limit close, a flatten.")
          .word(EndedBy::liquidation, "liquidation", "The broker's liquidation.");
  return e;
}

// The sense depends on the position's side, not on the sign of the price change: a stop going from
// 100 to 102 is tightened for a long and widened for a short.
const json::Enum& json_decl(json::Tag<MoveDirection>) {
  static const json::Enum e =
      json::enumeration<MoveDirection>("MoveDirection", "Which way a stop moved, against the position.")
          .word(MoveDirection::tightened, "tightened",
                "Toward the market: less at risk (a long's stop up, a short's down).")
          .word(MoveDirection::widened, "widened", "Away from it: more at risk.");
  return e;
}

// One value covers the whole trade, so a single reconstructed change is enough for `partial`.
const json::Enum& json_decl(json::Tag<Coverage>) {
  static const json::Enum e =
      json::enumeration<Coverage>("Coverage", "How complete a trade's activity is.")
          .word(Coverage::complete, "complete", "Every change was seen as it happened.")
          .word(Coverage::partial, "partial",
                "Some of it was reconstructed (stored orders, the audit) or found on a resync, or the trade\n"
                "began before its account was recorded.");
  return e;
}

// `kind` and `via` are read together: a broker's trailing step has the kind `broker` and
// `trailing` in `via`, while a change made through Corvane names the call there.
const json::Record& json_decl(json::Tag<Actor>) {
  static const json::Record r =
      json::record<Actor>("Actor", "Who changed an order, and through what.")
          .field("kind", &Actor::kind, "Who.")
          .field("via", &Actor::via,
                 "The Corvane call (`orders.modify`), or the broker's own doing (`trailing`, `breakeven`,\n"
                 "`bracket`, `liquidation`).")
          .field("callId", &Actor::call_id, "The audited call.")
          .field("sessionId", &Actor::session_id, "The analyst's session.")
          .field("summary", &Actor::summary,
                 "What Corvane's own change came to (`NQZ6: Grew the stop and the target to 31`).")
          .defaulted()
          .skip_if_none();
  return r;
}

// A step holds until the next one begins. Steps of 100 at 10:00, null at 10:05 and 101 at 10:07
// mean that no order worked for the two minutes from 10:05.
const json::Record& json_decl(json::Tag<PathStep>) {
  static const json::Record r =
      json::record<PathStep>("PathStep",
                             "One step of a stop or target path: from `t`, this price (none: no working order).")
          .field("t", &PathStep::t, "From.")
          .field("price", &PathStep::price, "Price (the tightest working one); null while none works.");
  return r;
}

// `from` and `to` do not tell whether risk fell or rose without the position's side, so
// `direction` is carried with them. With a tick of 0.25, a move from 100.00 to 101.00 is 4 ticks.
const json::Record& json_decl(json::Tag<StopMove>) {
  static const json::Record r =
      json::record<StopMove>("StopMove", "One stop move while the position was open.")
          .field("t", &StopMove::t, "When.")
          .field("orderId", &StopMove::order_id, "The order moved (the new one, for a cancel and replace).")
          .field("from", &StopMove::from, "From.")
          .field("to", &StopMove::to, "To.")
          .field("ticks", &StopMove::ticks, "Ticks moved.")
          .field("direction", &StopMove::direction, "Tightened or widened.")
          .field("replaced", &StopMove::replaced, "A stop cancelled and another placed within 10 s, read as one move.");
  return r;
}

// The initial risk is summed over the entry fills, each against its own protecting stop. With a
// point value of 50, 2 contracts bought at 100 with a stop at 98 risk 2 × 2 × 50 = 200, and 1 more
// at 103 with a stop at 101 adds 1 × 2 × 50 = 100, so the initial risk is 300. A net P&L of 450
// then gives `rInitial` 1.5. Without an initial risk there is nothing to divide by.
const json::Record& json_decl(json::Tag<ActivitySummary>) {
  using S = ActivitySummary;
  // The times in seconds count from the entry: an entry at 10:00:00 and a breakeven at 10:02:30
  // give `breakevenSecs` 150. The sign of `worstStopTicks` follows the position: for a long from
  // 100 with a tick of 0.25, a worst stop at 98 is 8 and one at 101 is -4. When `neverProtected`
  // is true, `unprotectedSecs` spans the whole time the position was open.
  static const json::Record r =
      json::record<S>("ActivitySummary",
                      "What the recorded activity measures of one trade. Every figure is a measurement of what the\n"
                      "orders did; none is a judgement.")
          .field("coverage", &S::coverage, "Complete, or partly reconstructed.")
          .field("orders", &S::orders, "Orders linked to it (entries, stops, targets, exits).")
          .field("initialStop", &S::initial_stop,
                 "The first stop that covered it: the tightest working stop at the first moment, from the\n"
                 "entry, that one worked.")
          .field("initialStopAt", &S::initial_stop_at, "When it first worked.")
          .field("initialTarget", &S::initial_target, "The first target that covered it.")
          .field("initialRisk", &S::initial_risk,
                 "Money the trade put at risk as it was built: for every entry fill, its quantity × the\n"
                 "distance from its price to the stop protecting it (its own bracket's stop, else the\n"
                 "position's tightest working stop then or the first one after) × point value. None when an\n"
                 "entry was never covered by a stop or nothing was at risk.")
          .field("initialRiskTicks", &S::initial_risk_ticks, "That distance in ticks.")
          .field("rInitial", &S::r_initial, "Net P&L over the initial risk (closed trades).")
          .field("stopMoves", &S::stop_moves,
                 "Stop moves while the position was open (each price change of a covering stop, and each\n"
                 "stop cancelled and replaced within 10 s).")
          .field("tightened", &S::tightened, "Moves toward the market.")
          .field("widened", &S::widened, "Moves away from it.")
          .field("trailSteps", &S::trail_steps, "Tightening moves after the first one.")
          .field("firstMoveSecs", &S::first_move_secs, "Seconds from the entry to the first stop move.")
          .field("breakevenAt", &S::breakeven_at,
                 "When the stop first stood at the average entry or past it (in the position's favour).")
          .field("breakevenSecs", &S::breakeven_secs, "Seconds from the entry to then.")
          .field("unprotectedSecs", &S::unprotected_secs, "Seconds the position was open with no working stop.")
          .field("neverProtected", &S::never_protected, "No stop worked at any time while it was open.")
          .field("worstStop", &S::worst_stop, "The stop farthest from the entry against the position, at any time.")
          .field("worstStopTicks", &S::worst_stop_ticks,
                 "Its distance from the average entry then, in ticks (negative: past the entry).")
          .field("endedBy", &S::ended_by, "The order whose fill closed it.");
  return r;
}

}  // namespace corvane::journal
