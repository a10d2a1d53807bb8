/*
 * Ties the members of the activity records to the names they carry in JSON, with the text that
 * describes each one. Every function answers for one type, picked by its tag, and hands out a
 * table built on its first call and shared by later callers. The pairing is by member pointer, so
 * a member can be renamed freely while a changed string alters what callers send or receive. The
 * query input is the one record that refuses unknown fields.
 */
#include "journal/model/activity_records.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

// The trade, leg, direction and ticks are optional in the struct, while the event and the actor
// are there on every row.
const json::Record& json_decl(json::Tag<ActivityRow>) {
  using R = ActivityRow;
  // Static because a reference to it is returned: a plain local would be gone by then. Concurrent
  // first calls are held until one has built it.
  static const json::Record r =
      json::record<R>("ActivityRow", "One change of an order, with who made it and what it was to a trade.")
          .field("event", &R::event, "The change.")
          .field("tradeId", &R::trade_id, "The trade it belongs to.")
          .field("leg", &R::leg, "What the order was to that trade.")
          .field("actor", &R::actor, "Who made it.")
          .field("direction", &R::direction, "A covering stop's move: tightened or widened.")
          .field("ticks", &R::ticks, "Ticks moved.");
  return r;
}

// A path reads as steps up to `end`: stops of 100 at 10:00, 101 at 10:05 and null at 10:20, ending
// 10:30, mean 100 for five minutes, 101 for fifteen and no stop for the last ten.
const json::Record& json_decl(json::Tag<TradeActivity>) {
  using A = TradeActivity;
  static const json::Record r =
      json::record<A>("TradeActivity", "A trade's order activity.")
          .field("summary", &A::summary, "What it measures.")
          .field("stopPath", &A::stop_path,
                 "The tightest working stop from the entry on (a step line: each price holds until the next\n"
                 "step; null while no stop worked).")
          .field("targetPath", &A::target_path, "The nearest working target.")
          .field("moves", &A::moves, "Each stop move while the position was open.")
          .field("rows", &A::rows, "Every change of its orders, in time order, with who made it.")
          .field("end", &A::end, "Where the paths end (the exit, or the latest moment known while open).")
          .field("liveSince", &A::live_since, "Since when its account's orders are recorded as they change.");
  return r;
}

// Both moments are optional, and an absent one says something different from any date.
const json::Record& json_decl(json::Tag<ActivityAccount>) {
  using A = ActivityAccount;
  static const json::Record r =
      json::record<A>("ActivityAccount", "Since when an account's orders are recorded.")
          .field("accountId", &A::account_id, "Account id.")
          .field("liveSince", &A::live_since, "Recorded as they change from here (activity is complete from then).")
          .field("backfilledAt", &A::backfilled_at,
                 "When its earlier orders were reconstructed from the paper broker's stored orders and the\n"
                 "audit of Corvane's order calls.");
  return r;
}

// The limits named in the text are not enforced by this table. Whoever changes them in the handler
// has to change the wording here too.
const json::Record& json_decl(json::Tag<GetActivityInput>) {
  using I = GetActivityInput;
  static const json::Record r =
      json::record<I>("GetActivityInput", "`journal.get_activity` input. Every field narrows.")
          .field("tradeId", &I::trade_id, "One trade's orders.")
          .defaulted()
          .field("accountId", &I::account_id, "One account.")
          .defaulted()
          .field("instrument", &I::instrument, "A symbol (`NQ`) or an exact instrument (`NQZ6.CME`).")
          .defaulted()
          .field("from", &I::from, "First trade date (inclusive, `YYYY-MM-DD`: the CME session date for futures).")
          .defaulted()
          .field("to", &I::to, "Last trade date (inclusive).")
          .defaulted()
          .field("limit", &I::limit, "Most rows (default 500, at most 5000), newest kept.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// With 800 changes matched and the default limit, `rows` holds 500 and `total` says 800; the 300
// left out are the oldest.
const json::Record& json_decl(json::Tag<ActivityOutput>) {
  using O = ActivityOutput;
  static const json::Record r =
      json::record<O>("ActivityOutput", "`journal.get_activity` output.")
          .field("rows", &O::rows, "Changes, in time order.")
          .field("total", &O::total, "Changes the query matched (rows may hold fewer).")
          .field("accounts", &O::accounts, "Since when each account's orders are recorded.");
  return r;
}

}  // namespace corvane::journal
