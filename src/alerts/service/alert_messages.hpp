/*
 * Keeps the alert limits next to the sentences that quote them, so most refusals format the same
 * constant the check compares with. Fixed sentences are views over literals and stay valid for the
 * whole run; those that insert a name or number are functions returning an owned string. Some are
 * fragments for wrapping, such as a rule inside step() or a reason inside secret_store().
 * alert_rules.cpp picks among the rule texts and alert_delivery.cpp among the Discord and delivery
 * ones.
 */
#pragma once
// Every text the alerts service and its tools answer or log, in one place: callers,
// the window and the analyst read them verbatim.
#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace corvane::alerts::msg {

// validate_steps refuses more than this. Raising it also lengthens titles, which the name limit
// below takes into account.
inline constexpr std::uint32_t kMaxSteps = 4;
// The largest window an update may set; 0 is accepted there too and removes the window.
inline constexpr std::uint32_t kMaxWithinBars = 500;
// Counted in Unicode characters after trimming, not in bytes.
inline constexpr std::uint32_t kMaxMessageChars = 500;
// One day. Unlike the other limits this one is applied silently: an update asking for 100,000
// seconds is stored with 86,400.
inline constexpr std::uint32_t kMaxCooldownSecs = 86'400;
inline constexpr std::uint32_t kMaxAlerts = 500;
// The top of the range for a stacked imbalance's target, which must also be a whole number.
inline constexpr std::uint32_t kMaxStack = 50;
inline constexpr std::uint32_t kMaxRowTicks = 100;
// How long a step's subject or target may read in the alert's title: four steps of two
// such names, the message and the rest of a firing's post stay within Discord's 2,000
// characters, so the post is never cut.
inline constexpr std::uint32_t kMaxNameChars = 120;

// Step rules.
inline std::string steps_count() { return fmt::format("an alert has 1 to {} steps", kMaxSteps); }
// `n` counts from 1, as a reader would: a fault in steps[1] reads "step 2: the value must be a
// number".
inline std::string step(std::size_t n, std::string_view message) { return fmt::format("step {}: {}", n, message); }
// The answer when a fixed value, a level, an indicator's line or a drawing stands as the subject;
// those can only be targets.
inline constexpr std::string_view kSubjectKind =
    "the subject is the price, an indicator's plot, a big trade, a print or a stacked imbalance";
// The answer when an order-flow kind stands on the target side.
inline constexpr std::string_view kFlowTarget =
    "a big trade, a print or a stacked imbalance is a subject, compared at_least with a value";
// Covers the mismatch in both directions: a print compared with `above`, and a price compared with
// `at_least`.
inline constexpr std::string_view kAtLeast =
    "a big trade or a print is compared at_least with a size, a stacked imbalance at_least with a stack in rows, "
    "and at_least compares only those";
// Answers every unusable stack target alike: not a fixed value, 0, 51 or a fraction such as 2.5.
inline std::string min_stack() {
  return fmt::format("a stacked imbalance is compared with its minimum stack, 1 to {} rows", kMaxStack);
}
// Also the answer when the target is not a fixed value, such as a level.
inline constexpr std::string_view kFlowSize = "a big trade or a print is compared with a size in contracts, more than 0";
// A plot may still be compared with the price; only price against price is refused.
inline constexpr std::string_view kPriceItself =
    "the price is compared with a value, a level, a line or a plot, not with itself";
// Applies whichever side the plot is on.
inline constexpr std::string_view kPlotOnClose = "an indicator's plot is read at bar close; set on: bar_close";
// Sent for NaN and for both infinities.
inline constexpr std::string_view kValueNumber = "the value must be a number";
inline constexpr std::string_view kLevelKey = "a level needs its key";
inline constexpr std::string_view kLineFields = "an indicator's line needs the indicator and the line's label";
inline constexpr std::string_view kDrawingId = "a drawing needs its id";
// Both bounds are typed out here and again in stack_fault, so a change to either has to be made in
// both places.
inline constexpr std::string_view kRatio = "a stacked imbalance's ratio is 1.5 to 20";
// This text and the next also answer NaN and infinity.
inline constexpr std::string_view kMinVolume = "a stacked imbalance's minVolume is zero or more";
inline constexpr std::string_view kMinDifference = "a stacked imbalance's minDifference is zero or more";
inline std::string row_ticks() { return fmt::format("a stacked imbalance's rowTicks is 1 to {}", kMaxRowTicks); }
inline constexpr std::string_view kPlotFields = "a plot needs the indicator and the plot's key";
// "the target's name is at most 120 characters (its label, key, name or value as the title reads it)"
inline std::string name_length(std::string_view side) {
  // `side` is "subject" or "target". A new price that reads too long gets this too, wrapped as
  // step 1.
  return fmt::format("the {}'s name is at most {} characters (its label, key, name or value as the title reads it)",
                     side, kMaxNameChars);
}

// Fields of a create or an update.
inline std::string within_bars() { return fmt::format("withinBars is 1 to {}", kMaxWithinBars); }
inline std::string message_length() { return fmt::format("a message is at most {} characters", kMaxMessageChars); }
// A time equal to now is refused as well.
inline constexpr std::string_view kExpiresPast = "expiresAt is already past";
// Goes out as permission denied, while the missing session below is invalid input: the first
// depends on who asks, the second on the alert.
inline constexpr std::string_view kAskAnalystUser = "only the user turns on asking the analyst when an alert fires";
inline constexpr std::string_view kAskAnalystSession =
    "only an alert the analyst created can ask it to look; this one has no analyst session";
inline constexpr std::string_view kPriceNumber = "price must be a number";
// Sent when the alert has several steps, and also when its single target is not a fixed value.
inline constexpr std::string_view kPriceOneStep =
    "only a one-step alert at a fixed price moves to a price; change its steps instead";
inline constexpr std::string_view kInstrumentRequired = "instrument is required";
inline std::string too_many_alerts() {
  return fmt::format("at most {} alerts are kept; delete spent ones first", kMaxAlerts);
}
inline std::string no_alert(std::string_view id) { return fmt::format("no alert {}; alerts.list shows them", id); }

// Store failures outside a stored-alert transaction.
inline std::string alerts_store(std::string_view why) { return fmt::format("alerts store: {}", why); }

// Log lines.
inline constexpr std::string_view kUnreadableAlert = "ignoring an unreadable alert";
// Like the other log texts, this has no place for details, which the logging call has to add
// itself.
inline constexpr std::string_view kSnapshotFailed = "snapshot serialization failed";
// Ends in a space so that the reason can follow directly.
inline constexpr std::string_view kLoadingAlerts = "loading alerts: ";

// What the engine's live view says keeps an alert from being evaluated.
inline std::string no_level(std::string_view key, std::string_view instrument) {
  return fmt::format("no level {} on {} now", key, instrument);
}
// The instrument's prints cannot come in now: the task has no trade stream, or the
// connection that serves it is not logged in.
inline std::string no_trade_feed(std::string_view instrument, std::string_view why) {
  return fmt::format("no trade feed for {} now: {}", instrument, why);
}
inline std::string not_connected(std::string_view connection) { return fmt::format("{} is not connected", connection); }
inline constexpr std::string_view kDrawingGone = "the drawing is gone";
inline constexpr std::string_view kDrawingNotLine = "the drawing is not a line";
inline std::string no_series(std::string_view indicator) {
  return fmt::format("{}: the indicators service is not running", indicator);
}
inline std::string no_line_labelled(std::string_view label) {
  return fmt::format("the indicator draws no line labelled {} now", label);
}
inline constexpr std::string_view kNoZones = "stacked imbalances are not loaded in this Corvane yet";
inline constexpr std::string_view kNoTradesTopic = "alerts: no market.trades topic; nothing is evaluated";
inline constexpr std::string_view kUntypedEvent = "alerts: an event without its typed value is skipped";
inline constexpr std::string_view kNoTradeFeed = "alerts: no trade feed";
inline constexpr std::string_view kTradeFeedBack = "alerts: trade feed asked again and given";
inline constexpr std::string_view kCouldNotMove = "could not move an alert onto the chosen market data";
inline std::string no_alert_to_move(std::string_view id) { return fmt::format("no alert {}", id); }
inline constexpr std::string_view kNoBarFeed = "alerts: no bar feed";
inline constexpr std::string_view kNoTickSize = "alerts: no tick size to join big trades";
inline constexpr std::string_view kNoZonesForBar = "alerts: no stacked imbalances for a closed bar";
inline constexpr std::string_view kZonesHubStopped = "the market hub has stopped";

// The analyst's prompt when its alert fires.
inline constexpr std::string_view kPromptMayAct = " Look now and act on it as your session's instructions say.";
inline constexpr std::string_view kPromptLookOnly = " Look at the chart now and tell me what you see; place nothing.";

// Discord.
inline constexpr std::string_view kDiscordUsername = "Corvane";
inline constexpr std::string_view kDiscordTestContent = "Corvane alerts will post here.";
inline constexpr std::string_view kNotAWebhook = "that is not a Discord webhook URL (https://discord.com/api/webhooks/…)";
// Given when no store or poster has been set and when the store holds no URL.
inline constexpr std::string_view kNoWebhook = "no Discord webhook is set (Settings › Alerts and sounds)";
inline constexpr std::string_view kWebhookUnknown = "Discord does not know this webhook any more; paste a new one";
inline constexpr std::string_view kRateLimited = "Discord is rate limiting the webhook";
inline std::string discord_answered(unsigned status) { return fmt::format("Discord answered {}", status); }
inline std::string discord_unreachable(std::string_view why) {
  return fmt::format("Discord could not be reached: {}", why);
}
// Wraps a reason, including the fixed one: "the secret store: no secret store is open".
inline std::string secret_store(std::string_view why) { return fmt::format("the secret store: {}", why); }
inline constexpr std::string_view kDiscordNotTaken = "Discord did not take the alert";
// Kept apart from the missing webhook, so the reader does not paste a URL again when the store is
// what failed.
inline std::string webhook_unreadable(std::string_view why) {
  return fmt::format("the Discord webhook could not be read: {}", why);
}
inline constexpr std::string_view kNoSecretStore = "no secret store is open";

// Outcomes of a firing's deliveries.
inline constexpr std::string_view kDiscordSent = "sent";
// Stored in the same field that would hold a refusal, so any other text there is the reason the
// analyst was not asked.
inline constexpr std::string_view kAnalystAsked = "asked";
// Recorded as the analyst's outcome when none is attached to the service as the firing is
// delivered.
inline constexpr std::string_view kAnalystNotRunning = "the analyst is not running";
// Logged when the write fails; by then the post and the question may already have gone out.
inline constexpr std::string_view kDeliveriesNotKept = "could not keep a firing's deliveries";

}  // namespace corvane::alerts::msg
