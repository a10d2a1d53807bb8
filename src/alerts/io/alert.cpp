/*
 * Binds the alert types to their JSON form: each enumerator to a word, each struct member to a
 * key, with a description beside it. The JSON code finds a declaration by overload on the
 * `json::Tag` of the type, and nested types such as the steps and the delivery bring their own.
 * Each declaration is a function-local static, built on the first call and returned by reference
 * afterwards, so concurrent first calls are settled by the language. The order of the `field`
 * calls is part of the format, because the text form and the array form both follow it.
 */
#include "alerts/io/alert.hpp"

#include "alerts/io/alert_fire.hpp"
#include "core/json/declare.hpp"

namespace corvane::alerts::io {

// Each enumerator is paired with its word by name, so reordering the C++ enum leaves the JSON
// alone, while changing a word here orphans the steps already stored with it. A new operator needs
// its own `word` line.
const json::Enum& json_decl(json::Tag<AlertOp>) {
  static const json::Enum e =
      json::enumeration<AlertOp>("AlertOp", "How a step compares its subject with its target.")
          .word(AlertOp::crosses_above, "crosses_above", "Reaches the target from below (a touch counts).")
          .word(AlertOp::crosses_below, "crosses_below", "Reaches the target from above (a touch counts).")
          .word(AlertOp::crosses, "crosses", "Reaches the target from either side.")
          .word(AlertOp::above, "above", "Is above the target.")
          .word(AlertOp::below, "below", "Is below the target.")
          .word(AlertOp::at_least, "at_least", "Is at least the target: an order-flow subject's size against a value.");
  return e;
}

// These words sit inside each stored step. `trade` is also the value `AlertStep` falls back to
// when `on` is missing, so the two declarations have to agree on what it means.
const json::Enum& json_decl(json::Tag<EvaluateOn>) {
  static const json::Enum e = json::enumeration<EvaluateOn>("EvaluateOn", "What a step is evaluated on.")
                                  .word(EvaluateOn::trade, "trade", "Every trade (the last price).")
                                  .word(EvaluateOn::bar_close, "bar_close", "Each close of a bar of the alert's interval.");
  return e;
}

// `once` goes with the status `triggered` and is ended by a re-arm; `every` goes with the
// `cooldownSecs` of the alert, which has no meaning for a `once` alert.
const json::Enum& json_decl(json::Tag<AlertRepeat>) {
  static const json::Enum e =
      json::enumeration<AlertRepeat>("AlertRepeat", "Whether an alert fires once or every time.")
          .word(AlertRepeat::once, "once", "Once, then it is spent (re-arm it to watch again).")
          .word(AlertRepeat::every, "every", "Every time, at most once per cool-down.");
  return e;
}

// `triggered` describes `once` alerts, so the firings of an `every` alert are to be read from
// `firedAt` and `fireCount`, not from its status.
const json::Enum& json_decl(json::Tag<AlertStatus>) {
  static const json::Enum e = json::enumeration<AlertStatus>("AlertStatus", "Where an alert stands.")
                                  .word(AlertStatus::active, "active", "Watching.")
                                  .word(AlertStatus::paused, "paused", "Paused by the user or the analyst.")
                                  .word(AlertStatus::triggered, "triggered", "A once alert that fired.")
                                  .word(AlertStatus::expired, "expired", "Past its expiry.");
  return e;
}

// Used by both `Alert` and `AlertFire`, so a change to these keys alters the stored alerts and the
// stored firings together. In the array form the three flags are told apart by position alone:
// true, true, false means sound and desktop without Discord.
const json::Record& json_decl(json::Tag<AlertDelivery>) {
  static const json::Record r =
      json::record<AlertDelivery>("AlertDelivery", "Where a firing is delivered.")
          .field("sound", &AlertDelivery::sound, "A sound in the app.")
          .field("desktop", &AlertDelivery::desktop, "A desktop notification.")
          .field("discord", &AlertDelivery::discord,
                 "A post to the user's Discord webhook (Discord's app turns it into a phone push).");
  return r;
}

// A modifier applies to the field just before it: `subject` and `on` have fallbacks, `op` and
// `target` have none. A step giving only `crosses_above` and a target therefore reads as the price
// crossing that target on trades. Refusing unknown keys matters because of those fallbacks: a
// misspelt `subject` would otherwise be dropped and the step would quietly watch the price.
const json::Record& json_decl(json::Tag<AlertStep>) {
  static const json::Record r =
      json::record<AlertStep>("AlertStep", "One condition of an alert; an alert's steps must happen in order.")
          .field("subject", &AlertStep::subject, "What is compared: the price (default) or an indicator's plot.")
          .defaulted(Operand::Price{})
          .field("op", &AlertStep::op, "How.")
          .field("target", &AlertStep::target, "With what.")
          .field("on", &AlertStep::on, "On every trade (default) or at each bar close of the alert's interval.")
          .defaulted(EvaluateOn::trade)
          .refuse_unknown();
  return r;
}

// `price` and `problem` are optional and are written null when empty, while `step` and `bars` are
// plain counts that read 0. A `step` of 0 thus means the first step is awaited, not that nothing
// is known.
const json::Record& json_decl(json::Tag<AlertLive>) {
  static const json::Record r =
      json::record<AlertLive>("AlertLive", "What the evaluator knows of an alert now (not stored).")
          .field("price", &AlertLive::price,
                 "The price the alert watches now: its current step's target (a level's or a line's current\n"
                 "value), for its marker on the chart.")
          .field("step", &AlertLive::step, "The step a sequence waits for (0: the first).")
          .field("bars", &AlertLive::bars, "Bars counted since a sequence's first step.")
          .field("problem", &AlertLive::problem,
                 "Why it cannot be evaluated now (`no level acme.classic.zero_gamma on NQZ6.CME`).");
  return r;
}

// Members are named by pointer, so moving one within the struct changes nothing in JSON, whereas
// moving a `field` line changes the text order and the positions of the array form. New fields are
// best added with that in mind: one placed before `steps` shifts `steps` and each later field by
// one position. The closing `defaulted` belongs to `live` alone, which lets a body without a live
// view be read.
const json::Record& json_decl(json::Tag<Alert>) {
  static const json::Record r =
      json::record<Alert>("Alert")
          .field("id", &Alert::id, "Id (`al_…`).")
          .field("symbol", &Alert::symbol,
                 "The symbol as given (`NQ` follows the front month; `NQZ6.CME` is that contract).")
          .field("instrument", &Alert::instrument, "The contract it watches now.")
          .field("interval", &Alert::interval,
                 "Bars of this interval close `bar_close` steps and count a sequence's window.")
          .field("steps", &Alert::steps, "Its steps, in order (one for a plain alert).")
          .field("withinBars", &Alert::within_bars,
                 "A sequence's window: every later step within this many bars of the first.")
          .field("repeat", &Alert::repeat, "Once or every time.")
          .field("cooldownSecs", &Alert::cooldown_secs, "Every-time alerts: seconds before it may fire again.")
          .field("expiresAt", &Alert::expires_at, "When it stops watching.")
          .field("message", &Alert::message, "The words it carries when it fires.")
          .field("deliver", &Alert::deliver, "Where a firing goes.")
          .field("askAnalyst", &Alert::ask_analyst,
                 "When it fires, ask the analyst session that created it to look (a turn with the alert's\n"
                 "context). The user's switch.")
          .field("status", &Alert::status, "Where it stands.")
          .field("title", &Alert::title,
                 "The condition in words (`NQ crosses above London high, then a 5m bar closes below it within\n"
                 "3 bars`).")
          .field("createdBy", &Alert::created_by, "Who created it: `user`, `agent` or `external`.")
          .field("sessionId", &Alert::session_id, "The analyst session that created it.")
          .field("createdAt", &Alert::created_at, "Created.")
          .field("updatedAt", &Alert::updated_at, "Last changed.")
          .field("firedAt", &Alert::fired_at, "Last fired.")
          .field("fireCount", &Alert::fire_count, "Times fired.")
          .field("live", &Alert::live, "What the evaluator knows now.")
          .defaulted();
  return r;
}

// Optionals such as `target` or `discord` are written null when empty, but `size` and `side` carry
// `skip_if_none` and vanish. A firing on a plain price so ends at `analyst`, while one on a
// buyer's print of 50 contracts goes on with `size` 50 and `side` `ask`. The two stand last, so
// leaving them out moves no other field's position.
const json::Record& json_decl(json::Tag<AlertFire>) {
  static const json::Record r =
      json::record<AlertFire>("AlertFire", "One firing of an alert.")
          .field("id", &AlertFire::id, "Id (`af_…`).")
          .field("alertId", &AlertFire::alert_id, "The alert.")
          .field("symbol", &AlertFire::symbol, "Its symbol.")
          .field("instrument", &AlertFire::instrument, "The contract it fired on.")
          .field("title", &AlertFire::title, "The condition in words.")
          .field("message", &AlertFire::message, "The alert's message.")
          .field("price", &AlertFire::price, "The instrument's price that fired it (the trade, or the bar's close).")
          .field("target", &AlertFire::target, "The value it was compared with (the level's, the line's).")
          .field("at", &AlertFire::at, "When (the print's or the bar's time).")
          .field("barTime", &AlertFire::bar_time, "The bar time the chart marks it at.")
          .field("source", &AlertFire::source, "The connection the data came from (`Apex · Rithmic`).")
          .field("deliver", &AlertFire::deliver, "Where it goes.")
          .field("discord", &AlertFire::discord, "Discord's outcome: `sent`, or why not.")
          .field("analyst", &AlertFire::analyst, "The analyst's outcome: `asked`, or why not.")
          .field("size", &AlertFire::size, "An order-flow alert's size that fired it, in contracts.")
          .skip_if_none()
          .field("side", &AlertFire::side, "An order-flow alert's side: `ask` (a buyer) or `bid` (a seller).")
          .skip_if_none();
  return r;
}

}  // namespace corvane::alerts::io
