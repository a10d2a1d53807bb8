// JSON declarations of risk limits, their setting and status, and lock spans.
#include "core/json/json.hpp"
#include "core/limits.hpp"

namespace corvane::core {

// The fallback is all or nothing: when the reader refuses the stored value, none of its parts are
// kept. The default has no limit on in `every`, no account entries and both flags false.
LimitsSetting LimitsSetting::deserialize(const json::Value& stored) {
  // Null and plain scalars are turned away before the reader sees them, so their result does not
  // depend on how it would treat them. An array passes this test and is left for the reader to
  // judge.
  if (!stored.is_object() && !stored.is_array()) return LimitsSetting{};
  auto setting = json::from_value<LimitsSetting>(stored);
  // The move matters: the conditional expression would otherwise copy the whole setting, its map
  // of accounts included. The reader's error is dropped here, so a caller cannot tell a refused
  // setting from a default one.
  return setting ? std::move(*setting) : LimitsSetting{};
}

// Unset and zero differ. `any_on()` asks whether each optional holds a value, so a `maxOrderQty`
// of 0 counts as a limit that is on, and only an absent one is off. The money limits carry no
// currency: 500 in `every` means 500 dollars on a dollar account and 500 euros on a euro account.
const json::Record& json_decl(json::Tag<RiskLimits>) {
  // The modifiers are repeated after each field because each pair covers one field only. A new
  // limit needs its own pair here and a place in `any_on()`, which lists the members by hand.
  static const json::Record r =
      json::record<RiskLimits>("RiskLimits", "One set of limits. A limit left out is off.")
          .field("dailyLossLimit", &RiskLimits::daily_loss_limit,
                 "Daily loss limit, in the account's currency: today's loss (realized and open, "
                 "from the\nsession's start) may not reach it. Reached, Corvane cancels the "
                 "account's working orders,\ncloses its positions and refuses new entries until "
                 "the next session opens (18:00 New York),\neven if the limit is changed "
                 "meanwhile; exits always work.")
          .defaulted()
          .skip_if_none()
          .field("maxRiskPerTrade", &RiskLimits::max_risk_per_trade,
                 "Max risk per trade: the money an entry loses at its stop, in the account's "
                 "currency. An\nentry without a stop is refused while it is on (its risk is not "
                 "bounded).")
          .defaulted()
          .skip_if_none()
          .field("maxOrderQty", &RiskLimits::max_order_qty,
                 "Max contracts in one order that opens or adds.")
          .defaulted()
          .skip_if_none()
          .field("maxPositionQty", &RiskLimits::max_position_qty,
                 "Max contracts held in one contract, long or short.")
          .defaulted()
          .skip_if_none()
          .field("maxTradesPerDay", &RiskLimits::max_trades_per_day,
                 "Max trades a day: a trade starts when a position opens from flat (or flips).")
          .defaulted()
          .skip_if_none();
  return r;
}

// An account's entry replaces `every` as a whole; the two are not merged. With `every` at a daily
// loss of 500 and an order size of 3, an account entry holding only `maxOrderQty` 5 has no daily
// loss limit, since `limits_for` returns the entry as it stands.
const json::Record& json_decl(json::Tag<LimitsSetting>) {
  // `skip_if_empty()` looks at the map, not at the sets inside it, so an account with an empty set
  // still makes the map non-empty and keeps its meaning of no limits. The `false` given to both
  // flags matches their member initialisers; keep the two in step, or a missing key and a default
  // setting would disagree.
  static const json::Record r =
      json::record<LimitsSetting>(
          "LimitsSetting",
          "The value of `risk.limits`: one set for every account, the accounts that have their "
          "own, and\nwhether a firm's own rules hold too.")
          .field("every", &LimitsSetting::every,
                 "The limits every account is held to (each measured on its own).")
          .defaulted()
          .field("accounts", &LimitsSetting::accounts,
                 "Accounts with their own limits, by account id: an account here is held to its "
                 "own set\ninstead of `every` (an empty set: no limits on it).")
          .defaulted()
          .skip_if_empty()
          .field("useFirmLimits", &LimitsSetting::use_firm_limits,
                 "A prop firm's own rules, as its platform reports them (daily loss, the firm's "
                 "drawdown, a\nlock), refuse new positions that would break them. Off: they are "
                 "shown in Accounts only.")
          .defaulted(false)
          .field("allowEarlyUnlock", &LimitsSetting::allow_early_unlock,
                 "A lock the trader set (Lock trading) may be lifted before it ends, by the trader "
                 "typing\nREOPEN. Off (the default): a lock holds until its time, even after a "
                 "restart. A daily loss\nlimit's lock never lifts early, and an agent never lifts "
                 "a lock.")
          .defaulted(false)
          .skip_if_false();
  return r;
}

// Enum words are in snake case while record keys are in camel case, so `daily_loss` is a value and
// `dailyLossLimit` a key.
const json::Enum& json_decl(json::Tag<LockKind>) {
  static const json::Enum e =
      json::enumeration<LockKind>("LockKind", "What holds an account's lock on new entries.")
          .word(LockKind::daily_loss, "daily_loss",
                "The daily loss limit was reached: Corvane closed the positions; entries wait for "
                "the next\nsession.")
          .word(LockKind::manual, "manual",
                "The trader locked the account (Lock trading), or asked an agent to: positions, "
                "stops and\ntargets stay.");
  return e;
}

// Tells who set a manual lock, where `LockKind` tells what holds it. `LimitsStatus` has a field
// for the kind but none for this.
const json::Enum& json_decl(json::Tag<LockedBy>) {
  static const json::Enum e = json::enumeration<LockedBy>("LockedBy", "Who set a manual lock.")
                                  .word(LockedBy::user, "user", "The trader, in the app.")
                                  .word(LockedBy::agent, "agent",
                                        "An agent or MCP client, asked by the trader.");
  return e;
}

// By the description of `dailyLossLeft`, a limit of 500 leaves 180 at a day's result of -320, 600
// at +100, and 0 at -600. These amounts are `Money`, unlike the plain numbers of `RiskLimits`.
// Test `locked` itself, not the presence of `lockedUntil`: they are separate fields, and a block
// by the firm's rules also sets `locked`.
const json::Record& json_decl(json::Tag<LimitsStatus>) {
  // Of the optional fields, just `lockedUntil` and `lockKind` carry `skip_if_none()`.
  static const json::Record r =
      json::record<LimitsStatus>(
          "LimitsStatus",
          "Where an account stands against the limits it is held to. Present only when one is "
          "on.")
          .field("accountId", &LimitsStatus::account_id, "Account.")
          .field("own", &LimitsStatus::own,
                 "The account's own limits (true) or every account's (false).")
          .field("dailyLossLimit", &LimitsStatus::daily_loss_limit, "The daily loss limit, when on.")
          .field("dailyLossLeft", &LimitsStatus::daily_loss_left,
                 "What can still be lost today before it binds: the limit plus today's P&L, never "
                 "negative.")
          .field("maxRiskPerTrade", &LimitsStatus::max_risk_per_trade,
                 "Max risk per trade (at the stop), when on.")
          .field("maxOrderQty", &LimitsStatus::max_order_qty, "Max contracts an order, when on.")
          .field("maxPositionQty", &LimitsStatus::max_position_qty,
                 "Max contracts held in one contract, when on.")
          .field("maxTradesPerDay", &LimitsStatus::max_trades_per_day, "Max trades a day, when on.")
          .field("tradesToday", &LimitsStatus::trades_today,
                 "Trades started today (a position opened from flat, or flipped), when that limit "
                 "is on.")
          .field("firmRoom", &LimitsStatus::firm_room,
                 "What the firm's own rules leave, when the user holds the account to them and its "
                 "platform\nreports them.")
          .field("locked", &LimitsStatus::locked,
                 "New positions are refused (the daily loss limit, or the firm's rules when used, "
                 "is\nreached); exits work.")
          .field("lockedWhy", &LimitsStatus::locked_why, "Why, in the trader's words, when locked.")
          .field("lockedUntil", &LimitsStatus::locked_until,
                 "When new entries work again, while a lock holds: the next session's open once "
                 "the daily\nloss limit was reached, or the end of the trader's own lock (the lock "
                 "holds until then\nwhatever the limits say).")
          .skip_if_none()
          .field("lockKind", &LimitsStatus::lock_kind,
                 "What holds the lock `lockedUntil` names: `daily_loss` (the limit was reached and "
                 "Corvane\nclosed the positions) or `manual` (the trader locked the account; "
                 "positions and their stops\nstay).")
          .skip_if_none()
          .field("asOf", &LimitsStatus::as_of, "As of.");
  return r;
}

const json::Enum& json_decl(json::Tag<MarketSession>) {
  static const json::Enum e =
      json::enumeration<MarketSession>(
          "MarketSession",
          "A market's session, by its own exchange's hours in its own time zone, Monday to Friday "
          "(the\nexchange's holidays are not skipped).")
          .word(MarketSession::new_york, "new_york", "New York: 09:30\u201316:00 America/New_York.")
          .word(MarketSession::london, "london", "London: 08:00\u201316:30 Europe/London.")
          .word(MarketSession::tokyo, "tokyo", "Tokyo: 09:00\u201315:30 Asia/Tokyo.")
          .index_in_body();
  return e;
}

namespace lock_span_json {

// The field is a plain unsigned count. The range of 1 to 1440, up to one full day, stands only in
// the union's description below, not in this declaration.
const json::Record& json_decl(json::Tag<Minutes>) {
  static const json::Record r = json::struct_variant<Minutes>("LockSpan", "Minutes")
                                    .field("minutes", &Minutes::minutes, "Minutes.");
  return r;
}

// Inside this namespace `Session` is the twin from limits.hpp, not `LockSpan::Session`. The market
// goes out as its `MarketSession` word.
const json::Record& json_decl(json::Tag<Session>) {
  static const json::Record r = json::struct_variant<Session>("LockSpan", "Session")
                                    .field("session", &Session::session, "The market.");
  return r;
}

// Twins with a payload are listed with `variant` and have a record above; the empty ones use
// `unit` and need none. Thirty minutes reads `{"kind":"minutes","minutes":30}`, and a market close
// needs only its `kind`.
const json::Union& json_decl(json::Tag<Form>) {
  static const json::Union u =
      json::tagged_union<Form>(
          "LockSpan", "kind",
          "How long a manual lock holds. Times are the exchange's own (CME's: New York), whatever "
          "zone\nthe app shows them in.")
          .variant<Minutes>(
              "minutes",
              "A number of minutes from now, 1 to 1440 (the app offers 5, 15, 30, 60, 120 and "
              "240).")
          .unit<MarketClose>(
              "market_close",
              "Until today's market close (CME: 17:00 New York; earlier on an early-close day).")
          .unit<NextOpen>(
              "next_open",
              "Until the regular session opens on a later day than today (CME equity index: 09:30 "
              "New\nYork; a contract without a regular session: its next session's open).")
          .unit<TradingDay>(
              "trading_day",
              "The rest of the trading day: until the next session opens (CME: 18:00 New York), "
              "as after\na reached daily loss limit.")
          .variant<Session>("session",
                            "A market's session: until it ends while it runs, else until it opens.");
  return u;
}

// The writing half: `Codec<LockSpan>::write` turns the span into its twin here and lets the codec
// of `Form` print it.
Form to_form(const LockSpan& span) {
  // One overload for each alternative, with no catch-all, so a kind added to `LockSpan` stops this
  // from compiling until it has a twin. Each returns `Form` and not its own twin type, because
  // `std::visit` needs one return type for all.
  struct Visit {
    Form operator()(const LockSpan::Minutes& m) const { return Minutes{m.minutes}; }
    Form operator()(const LockSpan::MarketClose&) const { return MarketClose{}; }
    Form operator()(const LockSpan::NextOpen&) const { return NextOpen{}; }
    Form operator()(const LockSpan::TradingDay&) const { return TradingDay{}; }
    Form operator()(const LockSpan::Session& s) const { return Session{s.session}; }
  };
  return std::visit(Visit{}, span.kind);
}

// The reading half, called by `Codec<LockSpan>::read` on the form it has read. It undoes
// `to_form`: the kind and its payload come back unchanged, and the minutes are copied without a
// range check.
LockSpan from_form(const Form& form) {
  struct Visit {
    // The inner braces build the alternative and the outer ones the span around it.
    LockSpan operator()(const Minutes& m) const { return LockSpan{LockSpan::Minutes{m.minutes}}; }
    LockSpan operator()(const MarketClose&) const { return LockSpan{LockSpan::MarketClose{}}; }
    LockSpan operator()(const NextOpen&) const { return LockSpan{LockSpan::NextOpen{}}; }
    LockSpan operator()(const TradingDay&) const { return LockSpan{LockSpan::TradingDay{}}; }
    LockSpan operator()(const Session& s) const { return LockSpan{LockSpan::Session{s.session}}; }
  };
  return std::visit(Visit{}, form);
}

}  // namespace lock_span_json
}  // namespace corvane::core
