/*
 * Declares how the pull types appear in JSON: their keys, words and descriptions. Each json_decl
 * overload keeps its declaration in a function-local static, so it is built once, on the first
 * call, even when threads race for it, and callers can hold the reference. The declarations nest
 * by type: a summary holds days, a day holds a DayStatus, and that union covers the status records
 * declared before it.
 */
#include "core/json/declare.hpp"
#include "core/pulls.hpp"
#include "core/value_codecs.hpp"

namespace corvane::core {

// PullRequest::id writes the same two words from its own code, so a word changed here does not
// change the ids.
const json::Enum& json_decl(json::Tag<Scope>) {
  static const json::Enum e =
      json::enumeration<Scope>("Scope", "Which part of each trading day to keep: the regular session or the whole session.")
          .word(Scope::rth, "rth",
                "Regular trading hours: 09:30 to 16:00 New York for CME equity-index futures (13:00 on\n"
                "early-close days).")
          .word(Scope::session, "session",
                "The whole trading session: for CME Globex, 18:00 New York the evening before to 17:00.");
  return e;
}

// A done pull can hold failed days, which is_open_to_fetch does not count as left to fetch;
// RangePull::retry_open_days makes them open again.
const json::Enum& json_decl(json::Tag<PullState>) {
  static const json::Enum e = json::enumeration<PullState>("PullState", "Where a pull stands.")
                                  .word(PullState::running, "running", "Fetching, or queued behind another pull.")
                                  .word(PullState::cancelled, "cancelled", "Stopped by the trader; resume carries on where it stopped.")
                                  .word(PullState::done, "done", "Every day has an answer (some may have failed; resume retries those once).");
  return e;
}

// The order of the dates and the 800-day limit are not part of this declaration;
// PullRequest::check_span tests them on the finished value. Of the records here only this one
// refuses unknown keys, so a misspelled key in a request is not silently dropped.
const json::Record& json_decl(json::Tag<PullRequest>) {
  static const json::Record r =
      json::record<PullRequest>("PullRequest",
                                "A date-range pull: every trading day from `from` to `to` (trade dates, inclusive).")
          .field("instrument", &PullRequest::instrument,
                 "A dated contract (`NQZ6`, `NQZ6.CME`) or a futures root (`NQ`). A root follows the roll:\n"
                 "each day comes from the contract that was the front month that day.")
          .field("from", &PullRequest::from, "First trade date, `YYYY-MM-DD`.")
          .field("to", &PullRequest::to, "Last trade date, `YYYY-MM-DD` (inclusive). Days after today are left out.")
          .field("scope", &PullRequest::scope, "`rth` for regular trading hours, `session` for the whole session.")
          .refuse_unknown();
  return r;
}

}  // namespace corvane::core

namespace corvane::core {

// The tag word stands here and again in the DayStatus union, so both places must change together;
// the same goes for the other three statuses with data.
const json::Record& json_decl(json::Tag<DayRetry>) {
  static const json::Record r = json::struct_variant<DayRetry>("DayStatus", "retry")
                                    .field("tries", &DayRetry::tries, "Attempts so far.");
  return r;
}

// Only this status carries a print count; PullProgress::prints is its sum over the saved days.
const json::Record& json_decl(json::Tag<DaySaved>) {
  static const json::Record r = json::struct_variant<DaySaved>("DayStatus", "saved")
                                    .field("prints", &DaySaved::prints, "Prints fetched.");
  return r;
}

// RangePull::wake_due_retries measures the back-off from `at`: asked at 12:00:00 with 2 tries, the
// day is due at 12:02:00.
const json::Record& json_decl(json::Tag<DayLater>) {
  static const json::Record r = json::struct_variant<DayLater>("DayStatus", "later")
                                    .field("tries", &DayLater::tries, "Attempts so far.")
                                    .field("at", &DayLater::at, "When it was last asked.");
  return r;
}

// Unlike in DayLater, `at` is optional: without it wake_due_retries skips the day, while
// retry_open_days still reopens it.
const json::Record& json_decl(json::Tag<DayFailed>) {
  static const json::Record r = json::struct_variant<DayFailed>("DayStatus", "failed")
                                    .field("reason", &DayFailed::reason, "Why.")
                                    .field("tries", &DayFailed::tries, "Attempts so far.")
                                    .field("at", &DayFailed::at, "When it was last asked.");
  return r;
}

// Alternatives without data are units with just a word; the others have a record above. A saved
// day thus has the kind "saved" beside its `prints` field. A new alternative in the variant needs
// an entry here as well as a branch in PullSummary::build.
const json::Union& json_decl(json::Tag<DayStatus>) {
  static const json::Union u =
      json::tagged_union<DayStatus>("DayStatus", "kind", "What happened to one trading day of a pull.")
          .unit<DayWaiting>("waiting", "Not fetched yet.")
          .variant<DayRetry>("retry", "Failed before; the resume asks it once more.")
          .variant<DaySaved>("saved", "Fetched and saved.")
          .unit<DayAlreadySaved>("already_saved", "Already on disk whole: nothing was asked.")
          .unit<DayNoTrades>("no_trades", "The connection answered, with no prints at all.")
          .unit<DayOutOfReach>("out_of_reach", "Older than the connection keeps history for: nothing was asked.")
          .variant<DayLater>("later",
                             "Asked, but the connection has not sent all of it yet; asked again later (on its own "
                             "with market.autoDownload on, at once on a resume).")
          .variant<DayFailed>("failed",
                              "The connection did not answer, after its retries; asked again later (on its own with "
                              "market.autoDownload on, less often each time, at once on a resume).");
  return u;
}

// Contract and source are kept per day, since a range that crosses a roll takes its days from
// different contracts.
const json::Record& json_decl(json::Tag<PullDay>) {
  static const json::Record r = json::record<PullDay>("PullDay", "One trading day of a pull.")
                                    .field("date", &PullDay::date, "Its trade date.")
                                    .field("contract", &PullDay::contract, "The dated contract fetched for it.")
                                    .field("source", &PullDay::source, "The connection it is fetched from.")
                                    .field("status", &PullDay::status, "What happened to it.");
  return r;
}

// PullSummary::build puts each day in one of the seven counters between `days` and `prints`, so
// these add up to `days`; `waiting` covers both "waiting" and "retry". One day saved with 1,000
// prints and one already on disk give a `prints` of 1,000.
const json::Record& json_decl(json::Tag<PullProgress>) {
  static const json::Record r =
      json::record<PullProgress>("PullProgress", "Counts of a pull's days by what happened to them.")
          .field("days", &PullProgress::days, "Trading days in the range.")
          .field("saved", &PullProgress::saved, "Fetched and saved.")
          .field("alreadySaved", &PullProgress::already_saved, "Already on disk whole.")
          .field("noTrades", &PullProgress::no_trades, "Answered with no prints.")
          .field("outOfReach", &PullProgress::out_of_reach, "Older than the connection keeps.")
          .field("failed", &PullProgress::failed, "Failed (asked again later).")
          .field("later", &PullProgress::later, "Not all sent by the connection yet (asked again later).")
          .field("waiting", &PullProgress::waiting, "Still to fetch.")
          .field("prints", &PullProgress::prints, "Prints fetched so far.");
  return r;
}

// A full regular session from 09:30 to 16:00 makes 13 half-hour pieces, a 23-hour Globex session
// 46. PullSummary::build also uses `pieces` as its estimate for the other open days.
const json::Record& json_decl(json::Tag<PullCurrent>) {
  static const json::Record r =
      json::record<PullCurrent>("PullCurrent", "The day being fetched right now.")
          .field("date", &PullCurrent::date, "Its trade date.")
          .field("piecesDone", &PullCurrent::pieces_done, "Half-hour pieces answered so far.")
          .field("pieces", &PullCurrent::pieces, "Half-hour pieces the day needs (only the parts not already saved).")
          .field("waitingFor", &PullCurrent::waiting_for,
                 "The connection the day waits for while it does not serve the contract yet (not connected since "
                 "the runtime started, or connecting); waiting is not a try.")
          .field("waitingWhy", &PullCurrent::waiting_why,
                 "Why that connection cannot answer now, in a few plain words; null while it is only not connected "
                 "yet.");
  return r;
}

// Holds no progress: PullSummary::build counts it afresh from `days` at each call, so the counts
// cannot disagree with the statuses. The key `auto` is a C++ keyword and cannot name the member.
const json::Record& json_decl(json::Tag<RangePull>) {
  static const json::Record r =
      json::record<RangePull>("RangePull", "A date-range pull as it is kept on disk.")
          .field("id", &RangePull::id, "The pull's id.")
          .field("request", &RangePull::request, "What was asked.")
          .field("calendar", &RangePull::calendar, "The calendar the days were planned under.")
          .field("state", &RangePull::state, "Where it stands.")
          .field("created", &RangePull::created, "When it was first planned.")
          .field("days", &RangePull::days, "Every trading day of the range, oldest first.")
          .field("auto", &RangePull::automatic,
                 "Started by the runtime itself because something needed the days (setting market.autoDownload), "
                 "not by a request.");
  return r;
}

// Leaves out the calendar and creation time of the RangePull it is built from. `current` and
// `etaSeconds` are set only while the pull is running, and the estimate is rounded to whole
// seconds, so 0 can mean that a little work is left.
const json::Record& json_decl(json::Tag<PullSummary>) {
  static const json::Record r =
      json::record<PullSummary>("PullSummary", "A date-range pull and its progress.")
          .field("id", &PullSummary::id, "The pull's id (`NQ-2026-07-21-2026-10-20-rth`).")
          .field("request", &PullSummary::request, "What was asked.")
          .field("state", &PullSummary::state, "Where it stands.")
          .field("progress", &PullSummary::progress, "Its days counted by what happened to them.")
          .field("current", &PullSummary::current, "The day being fetched now, if any.")
          .field("etaSeconds", &PullSummary::eta_seconds,
                 "Seconds left at the pace of the pieces fetched so far (none until one is in).")
          .field("days", &PullSummary::days, "Every trading day of the range, oldest first.")
          .field("auto", &PullSummary::automatic,
                 "Started by the runtime itself (setting market.autoDownload) because something needed these days, "
                 "not by a request.");
  return r;
}

}  // namespace corvane::core
