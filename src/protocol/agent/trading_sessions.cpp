/*
 * Ties the trading-session structs to their JSON form: a json_decl overload pairs wire names and
 * descriptions with struct members or enumerators, and the json::Tag argument picks the overload
 * by type. The tables are function-local statics, built on the first call and handed out by
 * reference afterwards. TradingSessionStatus nests the setting and a TradingDay, which in turn
 * holds a TradingPhase, so a change to an inner table shows in the status answer as well. The
 * rules that need a clock or the session, such as a wake-up falling before the close-out, are not
 * checked here.
 */
#include "protocol/agent/trading_sessions.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

// All eight fields carry defaulted(), which keeps the header's rule that any of them may be
// absent: an empty object stands for off with nothing picked. A field added here needs the same
// mark, or settings stored before it existed would break that rule.
const json::Record& json_decl(json::Tag<SessionRunnerSetting>) {
  using S = SessionRunnerSetting;
  // A local static is initialised once even when several threads make the first call, so no lock
  // is needed around it.
  static const json::Record r =
      json::record<S>("SessionRunnerSetting",
                      "The value of `agent.sessionRunner`: the analyst trades every session on its own, on one account\n"
                      "(Settings \u203a Analyst \u203a Trading sessions). The user's alone.")
          .field("enabled", &S::enabled,
                 "On: a session starts whenever the CME market opens (its trading calendar: the reopen after\n"
                 "the daily break or the weekend), or when Corvane starts while it is open, and runs to the\n"
                 "market's next break. The standing instructions decide when and what it trades.")
          .defaulted()
          .field("accountId", &S::account_id, "The account it trades.")
          .defaulted()
          .field("provider", &S::provider, "The provider it runs on (`codex`, `claude-code`).")
          .defaulted()
          .field("model", &S::model, "Its model; the provider's default when none.")
          .defaulted()
          .field("effort", &S::effort, "Its reasoning effort; the model's default when none.")
          .defaulted()
          .field("instructionsPath", &S::instructions_path,
                 "The file the user's standing instructions are read from at each start, outside Corvane's\n"
                 "data (default `~/.config/corvane/analyst-instructions.md`).")
          .defaulted()
          .field("issuesRepo", &S::issues_repo,
                 "The GitHub repository (`owner/name`) every failure and friction is filed in, through the\n"
                 "user's own `gh` login; none: nothing is filed.")
          .defaulted()
          .field("studyId", &S::study_id,
                 "The frozen Research study it trades (`research.get_study`): Corvane reads its signal at\n"
                 "each close of its bars and wakes the analyst when it changes, and its trades go in the\n"
                 "journal under a setup linked to it. With a study the instructions file is optional.")
          .defaulted();
  // The reference stays valid until static objects are destroyed at exit, so a caller may hold on
  // to it.
  return r;
}

// The quoted words are what travels in JSON; the enumerators can be renamed freely, the words
// cannot without breaking stored or sent values. The list is separate from the enum in the header,
// so a new phase must be added in both places.
const json::Enum& json_decl(json::Tag<TradingPhase>) {
  static const json::Enum e = json::enumeration<TradingPhase>("TradingPhase", "Where a trading session stands.")
                                  .word(TradingPhase::trading, "trading", "The analyst trades.")
                                  .word(TradingPhase::closing, "closing", "It was asked to close out and write its log.")
                                  .word(TradingPhase::done, "done", "Over, and reported.")
                                  .word(TradingPhase::skipped, "skipped", "It could not start (why is in the note).");
  return e;
}

// The trade date is kept beside opensAt because the two can fall on different calendar days: a CME
// index futures session that opens on Sunday evening carries Monday's date. Of the four optional
// members, studyId is the one that also carries defaulted().
const json::Record& json_decl(json::Tag<TradingDay>) {
  using D = TradingDay;
  static const json::Record r =
      json::record<D>("TradingDay",
                      "One trading session: the market's open stretch of a trade date, from its open to its next break.")
          .field("date", &D::date, "The trade date, `YYYY-MM-DD`.")
          .field("opensAt", &D::opens_at, "When the market opened for it.")
          .field("closesAt", &D::closes_at, "The market's next break, when Corvane closes the account out.")
          .field("phase", &D::phase, "Where it stands.")
          .field("sessionId", &D::session_id, "Its conversation.")
          .field("accountId", &D::account_id, "The account.")
          .field("startedAt", &D::started_at, "When it started.")
          .field("note", &D::note, "Why it did not start, or what went wrong at its end.")
          .field("studyId", &D::study_id, "The Research study it trades, as set when it started.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<TradingSessionInput>) {
  // With no field declared, refuse_unknown() turns a stray or misspelt parameter into an error
  // instead of ignoring it.
  static const json::Record r =
      json::record<TradingSessionInput>("TradingSessionInput", "`agent.trading_session` input.").refuse_unknown();
  return r;
}

// The path appears twice on purpose: inside setting it is as the user wrote it and may be absent,
// while the outer instructionsPath is a plain string with the home directory expanded, so
// `~/notes.md` could show there as `/home/me/notes.md`.
const json::Record& json_decl(json::Tag<TradingSessionStatus>) {
  using S = TradingSessionStatus;
  static const json::Record r =
      json::record<S>("TradingSessionStatus", "`agent.trading_session` and `agent.start_trading_session` output.")
          .field("setting", &S::setting, "The setting.")
          .field("instructionsPath", &S::instructions_path, "The instructions file, the home directory spelled out.")
          .field("instructionsChars", &S::instructions_chars, "Its length in characters, when it reads.")
          .field("missing", &S::missing, "What stops a session from starting now, in the user's words; empty: nothing.")
          .field("day", &S::day, "The running session, or the last one.")
          .field("nextStart", &S::next_start, "When the next one starts, when on.");
  return r;
}

const json::Record& json_decl(json::Tag<WakeAtInput>) {
  // The offset is what makes the time one definite instant: 09:25 at -04:00 is 13:25 UTC. Neither
  // field is marked defaulted.
  static const json::Record r =
      json::record<WakeAtInput>("WakeAtInput", "`agent.wake_at` input: wake the running trading session's analyst at a time.")
          .field("at", &WakeAtInput::at,
                 "When, as an RFC 3339 time with its offset (`2026-10-27T09:25:00-04:00`); before the\n"
                 "session's close-out.")
          .field("note", &WakeAtInput::note, "What to do then, in the analyst's words; it gets this back when woken.")
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<WakeAtOutput>) {
  // The wakes list carries times without their notes, and its order comes from whoever fills it;
  // nothing here sorts.
  static const json::Record r = json::record<WakeAtOutput>("WakeAtOutput", "`agent.wake_at` output.")
                                    .field("at", &WakeAtOutput::at, "When it wakes.")
                                    .field("wakes", &WakeAtOutput::wakes, "Every wake still set in the session, in order.");
  return r;
}

}  // namespace corvane::protocol
