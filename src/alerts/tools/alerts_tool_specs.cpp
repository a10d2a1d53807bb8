/*
 * Builds the spec of each alerts tool: its name, title, risk, flags and the description an AI
 * caller reads. Create and update join their own sentences to one shared guide on writing steps,
 * so the two cannot drift apart. The descriptions state defaults and limits that are carried out
 * elsewhere, so a change of behaviour there needs a change of wording here.
 */
#include "alerts/tools/alerts_tool_specs.hpp"

#include <string>

namespace corvane::alerts {

using host::ToolRisk;
using host::ToolSpec;

namespace {

// The pieces are joined by the compiler with nothing between them, and many break in the middle of
// a word, such as "an i" and "ndicator's". When editing, keep the spaces at the edges of each
// piece and the escaped quotes of the JSON examples. The names in the examples are what a caller
// will copy into its input, so they have to match the fields and words the input records accept.
constexpr std::string_view kStepsGuide =
    "Steps: each is {subject, op, target, on}. subject: the price ({\"kind\":\"price\"}, the default) or an i"
    "ndicator's plot. op: crosses_above, crosses_below, crosses (the subject reaches the target from the "
    "other side; a touch counts), above, below (states: fire while true). target: {\"kind\":\"value\",\"value\""
    ":21000}; a level by its identity {\"kind\":\"level\",\"key\":\"acme.classic.zero_gamma\",\"label\":\"Zero Gamma"
    "\"} (keys from intel.get_levels and concepts.get_levels: corvane.concepts.pdh/pdl/pdc, poc/vah/val…; "
    "the alert follows the level's current value); a labelled line a custom indicator draws {\"kind\":\"indi"
    "cator_line\",\"indicator\":\"ci_…\",\"label\":\"London high\"} (the newest line with that label, e.g. a sessi"
    "ons indicator's London or Asia high and low); a drawn line {\"kind\":\"drawing\",\"drawingId\":\"dr_…\"} (ho"
    "rizontal line or ray, trend line, ray; chart.get_state lists them); an indicator's plot {\"kind\":\"plo"
    "t\",\"indicator\":\"ema\",\"inputs\":{\"length\":9},\"plot\":\"ema\"} (built-ins sma, ema, wma, rsi, atr, bolling"
    "er, macd, stochastic, or a custom ci_…; read at bar close). on: trade (every print, the default) or "
    "bar_close (each close of the alert's interval; required for plots). Order flow: subject {\"kind\":\"big"
    "_trade\",\"side\":\"ask\"} (an aggressor order's size as it ends: one order's prints and other orders on "
    "the same side within 5 ms that do not retreat, joined as Corvane's big trades join them) or {\"kind\":"
    "\"print\",\"side\":\"bid\"} (one print's size); side ask (a buyer lifted the offer), bid (a seller hit the"
    " bid) or either; op at_least; target {\"kind\":\"value\",\"value\":50} in contracts: \"a big trade of at le"
    "ast 50 at the ask\". A firing then carries the size and side, and its sound says Big buyer or Big sel"
    "ler. A sequence is several steps that must happen in order within withinBars bars of the interval, o"
    "r it starts over: \"sweeps the London high and reclaims it within 3 bars\" is [{op: crosses_above, tar"
    "get: the London-high line, on: trade}, {op: below, target: the same line, on: bar_close}] with withi"
    "nBars 3 (a low: crosses_below, then above). repeat once (default; spent after firing, alerts.pause w"
    "ith paused false re-arms it) or every (cooldownSecs apart, default 60). expiresAt ends it. deliver {"
    "sound, desktop, discord} defaults to the user's choice in Settings.";

// Ends with a space, as the outro begins with one, because the parts are concatenated without a
// separator.
constexpr std::string_view kCreateIntro =
    "Creates an alert the runtime evaluates on the live feed, window open or not; when it fires the user hears a "
    "sound and sees a toast, a desktop notification and, if chosen, a Discord post (a phone push). ";
constexpr std::string_view kCreateOutro = " Returns the alert with its title in words; check the title says what the user asked.";
// Since an absent field means "unchanged", removal needs a value of its own: 0 for withinBars and
// expiresAt, and an empty text for the message.
constexpr std::string_view kUpdateIntro =
    "Changes an alert; what is absent stays. withinBars 0 and expiresAt 0 remove them; an empty message removes it; "
    "price moves a one-step alert at a fixed price. ";

}  // namespace

// Gives the guide external linkage through the header's `extern` declaration. It is a view of a
// string literal, so it stays valid for the whole run.
const std::string_view alert_steps_guide = kStepsGuide;

// Not marked idempotent, unlike pause and delete: a repeated call asks for another alert.
ToolSpec alerts_create_spec() {
  return ToolSpec::make("alerts.create", "Create an alert", ToolRisk::modify)
      .with_description(std::string(kCreateIntro) + std::string(kStepsGuide) + std::string(kCreateOutro))
      .with_activity_label("Creating an alert");
}

// The description explains the `live` fields because a caller cannot tell from the status alone
// why an active alert does not fire. Both filters named here are applied in AlertsListHandler.
ToolSpec alerts_list_spec() {
  return ToolSpec::make("alerts.list", "List alerts", ToolRisk::read)
      .with_description(
          "The user's alerts, newest first: each with its steps, its title in words, its status (active, paused, "
          "triggered: a once alert that fired, expired), how often it fired and what the evaluator sees now "
          "(live.price: the level or line value it watches; live.step: the step a sequence waits for; live.problem: "
          "why it cannot be evaluated). Filter by instrument or status.")
      .with_activity_label("Reading alerts");
}

// The guide comes last here, with no outro, so the rules for absent and zero values are read
// before the details of steps.
ToolSpec alerts_update_spec() {
  return ToolSpec::make("alerts.update", "Change an alert", ToolRisk::modify)
      .with_description(std::string(kUpdateIntro) + std::string(kStepsGuide))
      .with_activity_label("Changing an alert");
}

// One tool serves both directions, and leaving `paused` out means pause. Resuming matches
// changes::set_paused, which makes the alert active from any status and drops an expiry that has
// passed. Repeating a call with the same `paused` ends in the same status, which fits the
// idempotent flag.
ToolSpec alerts_pause_spec() {
  return ToolSpec::make("alerts.pause", "Pause or resume an alert", ToolRisk::modify)
      .with_description(
          "Pauses an alert (paused true, the default) or resumes it (paused false), which also re-arms a once alert "
          "that fired or one past its expiry (its expiry then goes).")
      .with_idempotent(true)
      .with_activity_label("Pausing an alert");
}

// The history goes too because delete_alert removes the firings before the alert. A repeated call
// finds nothing left to delete and ends in the same state.
ToolSpec alerts_delete_spec() {
  return ToolSpec::make("alerts.delete", "Delete an alert", ToolRisk::modify)
      .with_description("Deletes an alert and its firing history.")
      .with_idempotent(true)
      .with_activity_label("Deleting an alert");
}

// Newest first refers to the time of the print or bar, matching the sort in list_fires. How many
// firings come back is decided by history_limit: 50 by default and at most 500.
ToolSpec alerts_history_spec() {
  return ToolSpec::make("alerts.history", "Alert history", ToolRisk::read)
      .with_description(
          "Firings, newest first: when (the print's or the bar's time), the price that fired it and the value it was "
          "compared with, the connection the data came from, and what Discord and the analyst made of it. One "
          "alert's with alertId.")
      .with_activity_label("Reading alert history");
}

// Only the user sets or tries the webhook, and the URL never reaches the call log.
ToolSpec alerts_set_discord_spec() {
  // The redacted name has to equal the input's field name. AlertsSetDiscordHandler::preview writes
  // the same "url" key, so a rename must be made in both places.
  return ToolSpec::make("alerts.set_discord", "Set the Discord webhook", ToolRisk::modify)
      .with_description("Keeps the Discord webhook alerts post to in the OS keychain (absent or empty removes it).")
      .with_user_only()
      .with_hidden()
      .with_quiet()
      .with_redact({"url"});
}

// Takes no URL, since the test uses the webhook already kept. The timeout of 15000 ms gives the
// post 15 seconds.
ToolSpec alerts_test_discord_spec() {
  return ToolSpec::make("alerts.test_discord", "Test the Discord webhook", ToolRisk::read)
      .with_description("Posts a test message to the Discord webhook.")
      .with_user_only()
      .with_hidden()
      .with_timeout_ms(15000);
}

}  // namespace corvane::alerts
