/*
 * Holds the JSON declarations of a study and of its history and execution parts, plus the family
 * name given to a study saved without one. The `Study` record nests the other two through its
 * `data` and `execution` fields, so reading a study applies their defaults as well. The
 * declarations settle only shape and defaults; whether a study may be saved or run is decided by
 * `Study::validate`.
 */
#include "research/study/study.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::research {

namespace json = core::json;

// Joins the strategy's word and the instrument's symbol, so a script on NQZ6.CME gets
// "script/NQZ6". Studies that share both land in the same research budget, whatever their
// parameters or timeframe.
std::string Study::default_family(const Study& study) {
  const auto* rules = std::get_if<RulesStrategy>(&study.strategy);
  // `get_if` answers null when the variant holds a script, which is what selects the fixed word.
  std::string family(rules ? rules->rule.family_word() : std::string_view("script"));
  family += '/';
  family += study.data.instrument.symbol();
  return family;
}

const json::Record& json_decl(json::Tag<StudyData>) {
  using D = StudyData;
  // Only `instrument` and `tf` are required. The defaults repeat the struct's initialisers (false
  // and 0.5) and must change together with them, or a study read from JSON would differ from one
  // built in code.
  static const json::Record r =
      json::record<D>("StudyData", "The history a study reads.")
          .field("instrument", &D::instrument, "The instrument.")
          .field("tf", &D::tf, "The bars' timeframe.")
          .field("from", &D::from, "From (inclusive); none: as far back as the connection serves.")
          .defaulted()
          .field("to", &D::to, "To (inclusive); none: now.")
          .defaulted()
          .field("rthOnly", &D::rth_only, "Regular hours only.")
          .defaulted(false)
          .field("developmentShare", &D::development_share,
                 "Share of sessions that are development; the rest are the later sessions.")
          .defaulted(0.5)
          .field("levels", &D::levels,
                 "Market-intelligence levels the strategy reads, from the level history: `vendor.level` or\n"
                 "`vendor.package.level` (`acme.major_long_gamma`, `acme.state.major_long_gamma`), with\n"
                 "`@INSTRUMENT` to read another instrument's (`acme.zero_gamma@NDX`). A JavaScript strategy\n"
                 "gets each as `bars.levels[name]` (the value standing at each bar's open, NaN before the\n"
                 "first and where not applicable) and its vendor time as `bars.levelsAsOf[name]`; only\n"
                 "sessions every input covers are run. `corvane.ib.high`, `.low`, `.mid`, `.high50`,\n"
                 "`.low50`, `.high100` and `.low100` are the session's initial balance, the same values the\n"
                 "chart draws (window: setting chart.initialBalanceMinutes from the RTH open), measured from\n"
                 "the study's own bars and standing from the bar after the window ends.")
          .defaulted()
          .field("window", &D::window,
                 "Trade only inside this daily window (`{start: \"09:30\", end: \"11:30\"}`, New York unless\n"
                 "`timeZone` says otherwise): flat outside it.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<Execution>) {
  using E = Execution;
  // Every field has a default, so `{}` reads as the default execution. A default applies only to
  // an absent key: an explicit empty `fillCases` stays empty, and `Study::validate` then refuses
  // it. Commission is charged per side, so one contract in and out at 1.0 costs 2.0.
  static const json::Record r =
      json::record<E>("Execution", "How a study trades.")
          .field("qty", &E::qty, "Contracts per trade.")
          .defaulted(1.0)
          .field("commissionPerContract", &E::commission_per_contract, "Commission per contract per side.")
          .defaulted(1.0)
          .field("stopTicks", &E::stop_ticks, "A protective stop, in ticks from each fill.")
          .defaulted()
          .field("targetTicks", &E::target_ticks, "A target, in ticks from each fill.")
          .defaulted()
          .field("fillCases", &E::fill_cases, "The fill cases, the base case first.")
          .defaulted(FillCase::defaults());
  return r;
}

const json::Record& json_decl(json::Tag<Study>) {
  using S = Study;
  // The defaults in the middle, such as `notes` or `placeboRuns`, help only the object form. An
  // array is matched by position and `frozenAt`, the 14th field, has no default, so the elements
  // before it must all be there; only `lastVerdict` and `origin` can be left off the end. A draft
  // must still send `manifestHash` and `frozenAt`, as null. A new field without a default would
  // make studies already stored without it unreadable, and one placed anywhere but last would
  // shift the array form.
  static const json::Record r =
      json::record<S>("Study", "A study, as registered.")
          .field("id", &S::id, "Id.")
          .field("name", &S::name, "Its name.")
          .field("family", &S::family, "The family its research budget counts in (`ema-cross/NQ`).")
          .field("hypothesis", &S::hypothesis, "What is expected and why, registered before any outcome.")
          .field("notes", &S::notes, "What is known already and what would limit the result.")
          .defaulted()
          .field("data", &S::data, "The history.")
          .field("strategy", &S::strategy, "The rules.")
          .field("execution", &S::execution, "How it trades.")
          .defaulted()
          .field("gates", &S::gates, "What it must pass.")
          .defaulted()
          .field("placeboRuns", &S::placebo_runs, "Placebo runs (0: none).")
          .defaulted(100)
          .field("state", &S::state, "Its lifecycle state.")
          .field("generation", &S::generation, "Generation (bumped when a frozen study is changed).")
          .field("manifestHash", &S::manifest_hash, "The hash of what was frozen.")
          .field("frozenAt", &S::frozen_at, "When it was frozen.")
          .field("lastVerdict", &S::last_verdict, "The latest run's verdict.")
          .defaulted()
          .field("origin", &S::origin,
                 "Who registered it: the user, or the analyst chat (its session) that asked for it.")
          .defaulted();
  return r;
}

}  // namespace corvane::research
