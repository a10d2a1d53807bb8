/*
 * Declares the JSON form of the alerts tools' inputs and outputs. Each `json_decl` builds its
 * record once, on the first call, in a function-local static whose initialisation is thread-safe,
 * and then returns a reference to that same object. In a chain, `field` ties a key to a struct
 * member, and the constraints written after it belong to that field, so they must move together
 * with it. Every input ends in `refuse_unknown`; the outputs do not.
 */
#include "alerts/io/tool_records.hpp"

#include <optional>

#include "alerts/service/alert_messages.hpp"
#include "core/json/declare.hpp"

namespace corvane::alerts::io {

namespace {
// Optional input fields are declared defaulted to none: absent, null and a short array
// read alike, and the schema says "default": null.
constexpr const char* kAlertId = "The alert.";
}  // namespace

// `instrument` and `steps` carry no default, so a call must give both. The other fields arrive as
// none when left out: the defaults named in the texts (`1m`, `once`, 60 seconds) are not filled in
// by this record, and the code that takes the input has to apply them. The 500 characters of
// `message` are likewise stated in the text, not set as a constraint.
const json::Record& json_decl(json::Tag<AlertsCreateInput>) {
  using I = AlertsCreateInput;
  static const json::Record r =
      json::record<I>("AlertsCreateInput")
          .field("instrument", &I::instrument,
                 "Instrument id or symbol (`NQ` follows the front month, `NQZ6.CME` is that contract).")
          .min_length(1)
          .field("steps", &I::steps,
                 "The steps, in order: one for a plain alert; two or more for a sequence (a sweep of a level,\n"
                 "then a close back on the other side).")
          .min_items(1)
          .max_items(msg::kMaxSteps)
          .field("interval", &I::interval,
                 "Bar interval of `bar_close` steps, indicator plots and the window (default `1m`).")
          .defaulted(std::nullopt)
          .field("withinBars", &I::within_bars,
                 "A sequence's window in bars of the interval: every later step within this many bars of the\n"
                 "first, or it starts over.")
          .defaulted(std::nullopt)
          .minimum(1)
          .maximum(msg::kMaxWithinBars)
          .field("repeat", &I::repeat, "`once` (default) or `every`.")
          .defaulted(std::nullopt)
          .field("cooldownSecs", &I::cooldown_secs, "Every-time alerts: seconds before it may fire again (default 60).")
          .defaulted(std::nullopt)
          .field("expiresAt", &I::expires_at, "When it stops watching (RFC 3339, a date, or UTC nanoseconds).")
          .defaulted(std::nullopt)
          .field("message", &I::message, "Words it carries when it fires (at most 500 characters).")
          .defaulted(std::nullopt)
          .field("deliver", &I::deliver, "Where it goes (default: the user's defaults in Settings).")
          .defaulted(std::nullopt)
          .field("askAnalyst", &I::ask_analyst,
                 "Ask the analyst session that created it to look when it fires (the user's switch; default\n"
                 "off). In a trading session Corvane started for the user it is the session's own, on by\n"
                 "default: the alerts it sets wake it.")
          .defaulted(std::nullopt)
          .refuse_unknown();
  return r;
}

// Only `id` is required. None means unchanged, and null reads as none, so a removal needs a value
// of its own: `{"id": "a", "withinBars": 0}` arrives as 0, while leaving the key out arrives as
// none. That is why `withinBars` has no minimum here although creation asks for at least 1; adding
// one would refuse the removal. `steps` has no such form: when given, it must hold at least one
// step.
const json::Record& json_decl(json::Tag<AlertsUpdateInput>) {
  using I = AlertsUpdateInput;
  // `price` saves sending the whole step again when only its fixed price moves. The record sees
  // the input alone, so whether the alert has one step with a fixed price can't be checked at this
  // point.
  static const json::Record r =
      json::record<I>("AlertsUpdateInput", "`alerts.update` input: what is absent stays.")
          .field("id", &I::id, kAlertId)
          .field("instrument", &I::instrument, "Another instrument or symbol.")
          .defaulted(std::nullopt)
          .field("steps", &I::steps, "New steps.")
          .defaulted(std::nullopt)
          .min_items(1)
          .max_items(msg::kMaxSteps)
          .field("interval", &I::interval, "Another interval.")
          .defaulted(std::nullopt)
          .field("withinBars", &I::within_bars, "A sequence's window in bars; 0 removes it.")
          .defaulted(std::nullopt)
          .maximum(msg::kMaxWithinBars)
          .field("repeat", &I::repeat, "`once` or `every`.")
          .defaulted(std::nullopt)
          .field("cooldownSecs", &I::cooldown_secs, "Cool-down in seconds.")
          .defaulted(std::nullopt)
          .field("expiresAt", &I::expires_at, "A new expiry; 0 removes it.")
          .defaulted(std::nullopt)
          .field("message", &I::message, "A new message; empty removes it.")
          .defaulted(std::nullopt)
          .field("deliver", &I::deliver, "Where it goes.")
          .defaulted(std::nullopt)
          .field("askAnalyst", &I::ask_analyst, "Ask the analyst when it fires (the user's switch).")
          .defaulted(std::nullopt)
          .field("price", &I::price, "Move a one-step alert's fixed price (its marker dragged on the chart).")
          .defaulted(std::nullopt)
          .refuse_unknown();
  return r;
}

// `paused` has three readings: none and `true` both pause, and only an explicit `false` resumes.
// Code that takes the input must therefore not treat none as `false`.
const json::Record& json_decl(json::Tag<AlertsPauseInput>) {
  static const json::Record r =
      json::record<AlertsPauseInput>("AlertsPauseInput")
          .field("id", &AlertsPauseInput::id, kAlertId)
          .field("paused", &AlertsPauseInput::paused,
                 "`true` (default) pauses; `false` resumes, and re-arms a fired or expired alert.")
          .defaulted(std::nullopt)
          .refuse_unknown();
  return r;
}

// `id` has no default, so an empty object does not pass and can't be taken as a request to delete
// everything.
const json::Record& json_decl(json::Tag<AlertsDeleteInput>) {
  static const json::Record r =
      json::record<AlertsDeleteInput>("AlertsDeleteInput").field("id", &AlertsDeleteInput::id, kAlertId).refuse_unknown();
  return r;
}

// `deleted` starts as false in the struct, so the handler has to set it once an alert has really
// been removed.
const json::Record& json_decl(json::Tag<AlertsDeleteOutput>) {
  static const json::Record r = json::record<AlertsDeleteOutput>("AlertsDeleteOutput")
                                    .field("deleted", &AlertsDeleteOutput::deleted, "It existed and is gone.");
  return r;
}

// An empty object is valid and leaves both filters none, which asks for the alerts without
// narrowing them.
const json::Record& json_decl(json::Tag<AlertsListInput>) {
  static const json::Record r =
      json::record<AlertsListInput>("AlertsListInput")
          .field("instrument", &AlertsListInput::instrument, "Only alerts on this instrument or symbol.")
          .defaulted(std::nullopt)
          .field("status", &AlertsListInput::status, "Only alerts in this state.")
          .defaulted(std::nullopt)
          .refuse_unknown();
  return r;
}

// Newest first is a promise to the reader of the schema; nothing in the record sorts, so whoever
// fills `alerts` must put them in that order. `discord` tells only whether a webhook is set, and
// its URL is not part of the output.
const json::Record& json_decl(json::Tag<AlertsListOutput>) {
  static const json::Record r = json::record<AlertsListOutput>("AlertsListOutput")
                                    .field("alerts", &AlertsListOutput::alerts, "The alerts, newest first.")
                                    .field("discord", &AlertsListOutput::discord, "A Discord webhook is set.");
  return r;
}

// The default of 50 and the cap of 500 stand in the description only. A `limit` of 900 passes this
// record and none stays none, so the code that serves the history applies both numbers.
const json::Record& json_decl(json::Tag<AlertsHistoryInput>) {
  static const json::Record r =
      json::record<AlertsHistoryInput>("AlertsHistoryInput")
          .field("alertId", &AlertsHistoryInput::alert_id, "Only this alert's firings.")
          .defaulted(std::nullopt)
          .field("limit", &AlertsHistoryInput::limit, "At most this many, newest first (default 50, at most 500).")
          .defaulted(std::nullopt)
          .refuse_unknown();
  return r;
}

// As with the list of alerts, the order of `fires` is the handler's to keep.
const json::Record& json_decl(json::Tag<AlertsHistoryOutput>) {
  static const json::Record r = json::record<AlertsHistoryOutput>("AlertsHistoryOutput")
                                    .field("fires", &AlertsHistoryOutput::fires, "Firings, newest first.");
  return r;
}

// Absent or null arrives as none and an empty text as an empty string: two values with one
// meaning, so the handler must take both as a removal. This differs from `message` in
// `alerts.update`, where none keeps what is there. The URL's form is described but not checked by
// this record.
const json::Record& json_decl(json::Tag<AlertsSetDiscordInput>) {
  static const json::Record r =
      json::record<AlertsSetDiscordInput>("AlertsSetDiscordInput")
          .field("url", &AlertsSetDiscordInput::url,
                 "The channel's webhook URL (`https://discord.com/api/webhooks/…`); absent or empty removes\n"
                 "it. Kept in the OS keychain only.")
          .defaulted(std::nullopt)
          .refuse_unknown();
  return r;
}

// With no fields and unknown keys refused, `{}` is the one object that passes; a test can't be
// pointed at a URL of its own.
const json::Record& json_decl(json::Tag<AlertsTestDiscordInput>) {
  static const json::Record r = json::record<AlertsTestDiscordInput>("AlertsTestDiscordInput").refuse_unknown();
  return r;
}

// Two tools share this output. `sent` concerns the test alone and starts as false, and it is
// separate from `configured`: a webhook can be set without a message having gone out.
const json::Record& json_decl(json::Tag<AlertsDiscordOutput>) {
  static const json::Record r =
      json::record<AlertsDiscordOutput>("AlertsDiscordOutput", "`alerts.set_discord` / `alerts.test_discord` output.")
          .field("configured", &AlertsDiscordOutput::configured, "A webhook is set.")
          .field("sent", &AlertsDiscordOutput::sent, "A test message went out (`alerts.test_discord`).");
  return r;
}

}  // namespace corvane::alerts::io
