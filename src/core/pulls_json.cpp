#include "core/json/declare.hpp"
#include "core/pulls.hpp"
#include "core/value_codecs.hpp"

namespace corvane::core {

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

const json::Enum& json_decl(json::Tag<PullState>) {
  static const json::Enum e = json::enumeration<PullState>("PullState", "Where a pull stands.")
                                  .word(PullState::running, "running", "Fetching, or queued behind another pull.")
                                  .word(PullState::cancelled, "cancelled", "Stopped by the trader; resume carries on where it stopped.")
                                  .word(PullState::done, "done", "Every day has an answer (some may have failed; resume retries those once).");
  return e;
}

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
