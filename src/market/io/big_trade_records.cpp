/*
 * Declares how the big-trade answer and its parts map to JSON: each function ties key names to
 * struct members, or words to enum values, with a description for each. Overloads are picked by
 * the Tag type; each builds its declaration in a function-local static on the first call and
 * returns a reference to it from then on. BigTradesOutput is the outermost record and holds the
 * rule, the trades and the tier counts; the rule and the trades in turn hold the mode, cuts and
 * outcomes declared before them. The order of the field calls sets the order of the keys.
 */
#include "market/io/big_trade_records.hpp"

#include "core/value_codecs.hpp"

namespace corvane::market {

namespace json = core::json;

// The words are the JSON form and the enumerators the C++ form: `automatic` is written "auto",
// which C++ reserves as a keyword. Renaming an enumerator leaves the JSON as it was, while
// changing a word breaks callers that use it.
const json::Enum& json_decl(json::Tag<BigTradeMode>) {
  // The $500k in this text stands again in the tier text of BigTrade and is the default of
  // `BigTradeRule::min_notional`. The texts do not follow that member, so a new amount has to be
  // entered in all three places.
  static const json::Enum e = json::enumeration<BigTradeMode>("BigTradeMode", "Which big trades show.")
                                  .word(BigTradeMode::automatic, "auto",
                                        "Events in the chosen tiers of the model's cuts, over the contract's floor "
                                        "and $500k notional.")
                                  .word(BigTradeMode::manual, "manual",
                                        "Events between minSize and maxSize lots; the floors do not apply.");
  return e;
}

// Pushed is measured from the far price and absorbed from the average, so the two lie at different
// distances from the event. A buy averaging 100.00 with a far price of 100.25 and a reach of 4
// ticks of 0.25 is pushed at 101.25 and absorbed at 99.00.
const json::Enum& json_decl(json::Tag<BigTradeOutcomeKind>) {
  static const json::Enum e =
      json::enumeration<BigTradeOutcomeKind>("BigTradeOutcomeKind", "What the market did after a big trade.")
          .word(BigTradeOutcomeKind::absorbed, "absorbed",
                "A print came back past its average price by the reach: the other side held.")
          .word(BigTradeOutcomeKind::pushed, "pushed", "A print reached the reach past its far price, its way.")
          .word(BigTradeOutcomeKind::neither, "neither", "Neither within 60 s of its last print.");
  return e;
}

// With `neither` there is no deciding print, so `decided` is a computed time: an event with
// durationNs 3,000,000 ended 3 ms after its `t`, and its `decided` is 60.003 s after `t`. The same
// 60 seconds stand in the text of the `neither` word above.
const json::Record& json_decl(json::Tag<BigTradeOutcome>) {
  static const json::Record r =
      json::record<BigTradeOutcome>("BigTradeOutcome", "What the market did after a big trade.")
          .field("kind", &BigTradeOutcome::kind, "Pushed, absorbed or neither.")
          .field("decided", &BigTradeOutcome::decided,
                 "The print that decided it, or 60 seconds after the event's last print for neither.")
          .field("reachTicks", &BigTradeOutcome::reach_ticks, "The ticks a print had to reach.");
  return r;
}

// Levels and range differ when a sweep skips prices: prints at 100.00, 100.25 and 101.00 with a
// tick of 0.25 give levels 3 but rangeTicks 4. The average weighs by size and can fall where
// nothing traded: 2 lots at 100 and 6 at 101 give 100.75.
const json::Record& json_decl(json::Tag<BigTrade>) {
  // `tier`, `outcome` and `seq` are optional members because null carries a meaning here. A
  // default such as `neither` for a missing outcome would state a result that is not known yet.
  static const json::Record r =
      json::record<BigTrade>("BigTrade",
                             "One big aggressor event: the prints of one aggressor order, or of orders that "
                             "continued it within the continuation window (a sweep or a burst split across "
                             "messages).")
          .field("t", &BigTrade::t, "Time of its first print.")
          .field("durationNs", &BigTrade::duration_ns, "Nanoseconds from its first print to its last.")
          .field("side", &BigTrade::side, "The side that crossed the spread.")
          .field("size", &BigTrade::size, "Total size.")
          .field("price", &BigTrade::price, "Size-weighted average price.")
          .field("firstPrice", &BigTrade::first_price, "First print's price.")
          .field("lastPrice", &BigTrade::last_price, "Last print's price.")
          .field("levels", &BigTrade::levels, "Prices it printed at.")
          .field("rangeTicks", &BigTrade::range_ticks, "Ticks from its lowest price to its highest.")
          .field("prints", &BigTrade::prints, "Prints it was reported as (its fills).")
          .field("orders", &BigTrade::orders,
                 "Aggressor orders joined (more than one: orders continued it within the window).")
          .field("tier", &BigTrade::tier,
                 "Its tier by Auto's cuts for its trade date, in either mode; null below the Low cut, under the "
                 "floors (the contract's floor lots, $500k notional), or while the model is still sizing.")
          .field("outcome", &BigTrade::outcome,
                 "What the market did next (`market.get_big_trades`); null while the prints that decide it are not "
                 "in yet, and always null in the live stream (`market.trades`).")
          .field("seq", &BigTrade::seq,
                 "The hub's number of its first print (`market.trades` numbering), when found live.");
  return r;
}

// The cuts are lower bounds, so a size equal to one belongs to its tier: with low 20, medium 60
// and high 150, an event of 60 lots is Medium and one of 59 is Low, provided it clears the floors.
// The ranks aim at about 15 High, 30 Medium (45 − 15) and 75 Low (120 − 45) events per session.
const json::Record& json_decl(json::Tag<BigTradeCuts>) {
  static const json::Record r =
      json::record<BigTradeCuts>("BigTradeCuts",
                                 "Auto's cuts for a trade date, measured from the events of the trailing sessions "
                                 "that clear the floors: the sizes of about the 120th, 45th and 15th largest event "
                                 "per session.")
          .field("low", &BigTradeCuts::low, "Smallest Low event, in lots.")
          .field("medium", &BigTradeCuts::medium, "Smallest Medium event.")
          .field("high", &BigTradeCuts::high, "Smallest High event.");
  return r;
}

// The three need not add up to the answer's `count`: high 3, medium 5 and low 9 beside a count of
// 20 mean that three events have no tier. A total must therefore come from `count`, not from this
// record.
const json::Record& json_decl(json::Tag<BigTradeTierCounts>) {
  static const json::Record r =
      json::record<BigTradeTierCounts>("BigTradeTierCounts",
                                       "Big trades by tier (the rest have none: Manual's events below the Low cut or "
                                       "under the floors, or any while the model is still sizing).")
          .field("high", &BigTradeTierCounts::high, "High.")
          .field("medium", &BigTradeTierCounts::medium, "Medium.")
          .field("low", &BigTradeTierCounts::low, "Low.");
  return r;
}

// Reports what was applied, which can differ from what was asked: a manual minimum of 0 comes back
// as the contract's default. `tiers`, `minSize` and `maxSize` are optional since each belongs to
// one mode, whereas `cuts` tiers events in both and is null only for want of a model.
const json::Record& json_decl(json::Tag<BigTradeRule>) {
  // At a price of 5000 and a multiplier of 50 one lot is worth 250,000, so 2 lots reach the
  // default minimum of 500,000. A time 95 minutes after `reachFrom` uses entry 3 of `reachTicks`,
  // counting from 0; a list of three entries ends before it, so 2 ticks apply. A median range of
  // 10 ticks gives a reach of 5, and one of 3 gives 1.5, raised to 2.
  static const json::Record r =
      json::record<BigTradeRule>("BigTradeRule", "The rule a big-trade answer used.")
          .field("mode", &BigTradeRule::mode, "The mode applied.")
          .field("tiers", &BigTradeRule::tiers, "Auto: the tiers shown, highest first.")
          .field("minSize", &BigTradeRule::min_size,
                 "Manual: the smallest size shown, in lots (the contract's default when asked for 0).")
          .field("maxSize", &BigTradeRule::max_size, "Manual: the largest size shown, in lots; none: no limit.")
          .field("cuts", &BigTradeRule::cuts,
                 "Auto's cuts, from the model of the trade date of `to` (they tier the events in both modes); null "
                 "while the model is still sizing (under 60 minutes of events in its sessions).")
          .field("floor", &BigTradeRule::floor, "Auto: the smallest big event on the contract, whatever the cuts.")
          .field("minNotional", &BigTradeRule::min_notional,
                 "Auto: the smallest notional (size × price × multiplier) of a big event.")
          .field("multiplier", &BigTradeRule::multiplier,
                 "The contract's multiplier: one lot's notional per point of price.")
          .field("joinOrders", &BigTradeRule::join_orders,
                 "Whether an aggressor order's fills joined into one event whatever the gap or price.")
          .field("reachLimit", &BigTradeRule::reach_limit, "Whether an event stopped 2 ticks past its extreme.")
          .field("continuationMs", &BigTradeRule::continuation_ms,
                 "Prints of other orders on the same side within this many milliseconds, not retreating, continue "
                 "an event.")
          .field("sizeNow", &BigTradeRule::size_now, "The smallest size shown on the trade date of `to`.")
          .field("modelOrders", &BigTradeRule::model_orders, "Aggressor events with a side the model read.")
          .field("modelSessions", &BigTradeRule::model_sessions, "Sessions the model read.")
          .field("modelMinutes", &BigTradeRule::model_minutes,
                 "Minutes of those sessions that held an event: the cuts' counts scale by them over the minutes of "
                 "one of those sessions on the instrument's calendar.")
          .field("reachTicks", &BigTradeRule::reach_ticks,
                 "The ticks an outcome needs, by half hour from the open of the trade date's session on the "
                 "instrument's calendar (`reachFrom`): half the median one-minute high-to-low range of the model's "
                 "sessions in that half hour (the whole session's when it has none), at least 2. Empty while there "
                 "is no model; a half hour past the end of the list needs 2.")
          .field("reachFrom", &BigTradeRule::reach_from,
                 "The open of the trade date's session that `reachTicks` counts half hours from; null when that "
                 "date has no session.");
  return r;
}

// `count` covers the whole span while `trades` stops at the limit: 800 big trades with a limit of
// 500 give 500 in `trades` and a count of 800. As `to` is exclusive, two spans that meet at one
// time do not both claim an event there.
const json::Record& json_decl(json::Tag<BigTradesOutput>) {
  static const json::Record r =
      json::record<BigTradesOutput>("BigTradesOutput", "`market.get_big_trades` output.")
          .field("instrument", &BigTradesOutput::instrument, "Resolved instrument.")
          .field("priceDecimals", &BigTradesOutput::price_decimals, "Decimals to render prices with.")
          .field("from", &BigTradesOutput::from, "Start of the span.")
          .field("to", &BigTradesOutput::to, "End of the span (exclusive).")
          .field("rule", &BigTradesOutput::rule, "The rule applied.")
          .field("trades", &BigTradesOutput::trades, "Big trades, oldest first (the newest `limit`).")
          .field("count", &BigTradesOutput::count, "Big trades in the span (more than `trades` when cut to `limit`).")
          .field("tiers", &BigTradesOutput::tiers, "Of them, by tier.")
          .field("buyVolume", &BigTradesOutput::buy_volume, "Their buy volume.")
          .field("sellVolume", &BigTradesOutput::sell_volume, "Their sell volume.")
          .field("orders", &BigTradesOutput::orders, "Aggressor events in the span, big or not.")
          .field("gaps", &BigTradesOutput::gaps,
                 "Spans of session time from `from` to `to` with no saved or recorded prints (closed hours and "
                 "weekends are never gaps): nothing there is known, so it is missing history, not a quiet market.")
          .field("filling", &BigTradesOutput::filling,
                 "The runtime is asking the connection's tick replay for some of `gaps`, or for the model's "
                 "sessions: ask again shortly. False with gaps left: nothing more is coming for now; a span that the "
                 "connection refused is not asked for again before the next session.")
          .field("loaded", &BigTradesOutput::loaded, "How much of the days to load the answer holds.")
          .field("aggressorSource", &BigTradesOutput::aggressor_source, "Where the sides came from.")
          .field("provider", &BigTradesOutput::provider, "Provider id.");
  return r;
}

}  // namespace corvane::market
