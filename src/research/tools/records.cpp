/*
 * Shortens runs to the digests the tools return, and declares how the tools' input and output
 * records map to JSON. The from_run functions keep the verdict, gates, counts and intervals of a
 * run and leave its trades and curves to research.get_run. Each json_decl overload is chosen by
 * its Tag type and returns a description of one record: its keys, the members they fill and the
 * text a caller reads. Input records end in refuse_unknown and output records do not. Nested
 * records rest on each other's declarations: a RunDigest holds CaseDigests, and each of those two
 * SplitDigests.
 */
#include "research/tools/records.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::research {

namespace json = core::json;

// The values are matched to SplitDigest's fields by position, so their order here has to follow
// the struct. Swapping two neighbours of the same type, such as net_pnl and max_drawdown, could
// compile and report wrong figures. The interval of the mean trade comes from the split itself,
// not from its metrics, and is the one with five-session blocks.
SplitDigest SplitDigest::from_split(const SplitResult& split) {
  const Metrics& m = split.metrics;
  return {split.sessions, m.trades,     m.win_rate,       m.win_rate_ci, m.avg_trade, split.mean_ci_block5,
          m.net_pnl,      m.max_drawdown, m.approximate_exits};
}

// Copies field by field, so a field added to RunDigest stays at its default until a line is added
// here and a key in its json_decl. The brief is left unchanged.
RunDigest RunDigest::from_run(const RunBrief& run) {
  RunDigest d;
  d.run_id = run.id;
  d.study_id = run.study_id;
  d.generation = run.generation;
  d.at = run.at;
  d.origin = run.origin;
  d.archived_at = run.archived_at;
  d.exploratory = run.exploratory;
  d.manifest_hash = run.manifest_hash;
  d.verdict = run.evaluation.verdict;
  d.reason = run.evaluation.reason;
  d.sessions = run.evaluation.sessions;
  d.later_from_session = run.evaluation.later_from_session;
  // Cases keep the order of the evaluation. Each gets both of its splits shortened by from_split,
  // while its gates are carried over whole.
  d.cases.reserve(run.evaluation.cases.size());
  for (const CaseBrief& c : run.evaluation.cases)
    d.cases.push_back({c.fill_case, SplitDigest::from_split(c.development), SplitDigest::from_split(c.later), c.gates});
  d.placebo = run.evaluation.placebo;
  d.budget = run.budget;
  d.levels = run.levels;
  return d;
}

// Goes through brief_of and then the overload above, so a run just finished and the same run read
// back from a list are shortened by the same code and cannot drift apart.
RunDigest RunDigest::from_run(const StudyRun& run) { return from_run(brief_of(run)); }

// The pattern of all the declarations below: a function-local static is built on the first call,
// which the language makes safe when several threads arrive together, and the returned reference
// stays valid afterwards. Even this record without fields refuses unknown keys, so a stray
// argument to a tool that takes none is reported to the caller and not silently dropped.
const json::Record& json_decl(json::Tag<NoInput>) {
  static const json::Record r = json::record<NoInput>("NoInput").refuse_unknown();
  return r;
}

// Shared by the handlers that get, freeze, run, signal and delete a study, so a key added here
// appears in all five tools. The id is not marked defaulted and so has to be sent.
const json::Record& json_decl(json::Tag<StudyIdInput>) {
  static const json::Record r =
      json::record<StudyIdInput>("StudyIdInput").field("id", &StudyIdInput::id, "The study.").refuse_unknown();
  return r;
}

// Used by both GetRunHandler and DeleteRunHandler, so a change to it reaches the two tools.
const json::Record& json_decl(json::Tag<RunIdInput>) {
  static const json::Record r = json::record<RunIdInput>("RunIdInput", "`research.get_run` input.")
                                    .field("runId", &RunIdInput::run_id, "The run.")
                                    .refuse_unknown();
  return r;
}

// Both keys are required: with archived left out there would be no telling whether to archive the
// run or bring it back, so no default is assumed.
const json::Record& json_decl(json::Tag<ArchiveRunInput>) {
  using A = ArchiveRunInput;
  static const json::Record r = json::record<A>("ArchiveRunInput", "`research.archive_run` input.")
                                    .field("runId", &A::run_id, "The run.")
                                    .field("archived", &A::archived, "True archives it; false brings it back to the list.")
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<SaveStudyInput>) {
  using S = SaveStudyInput;
  // The optional fields read absent from null, a left-out key or the array's end alike.
  static const json::Record r =
      json::record<S>("SaveStudyInput", "`research.save_study` input: a new study (no id) or a change to one.")
          .field("id", &S::id, "The study changed; none registers a new one.")
          .defaulted()
          .field("name", &S::name, "Its name.")
          .field("family", &S::family,
                 "The family its research budget counts in; defaults to the rule and the instrument.")
          .defaulted()
          .field("hypothesis", &S::hypothesis, "What is expected and why, before any outcome.")
          .field("notes", &S::notes, "What is known already, what would limit the result.")
          .defaulted()
          .field("data", &S::data, "The history.")
          .field("strategy", &S::strategy, "The rules: a built-in rule, or JavaScript.")
          .field("execution", &S::execution, "How it trades (contracts, costs, bracket, fill cases).")
          .defaulted()
          .field("gates", &S::gates, "What it must pass.")
          .defaulted()
          .field("placeboRuns", &S::placebo_runs, "Placebo runs (default 100; 0 for none).")
          .defaulted()
          .refuse_unknown();
  // Each defaulted() applies to the field just before it. Name, hypothesis, data and strategy
  // therefore have to be sent, while id, family, notes, execution, gates and placeboRuns may be
  // missing. The values for missing ones are not set here but in SaveStudyHandler::run, so the 100
  // quoted for placeboRuns has to agree with the number there.
  return r;
}

// The two lists are read one after the other by ListStudiesHandler and are independent: a budget
// is not nested in the studies that count toward it.
const json::Record& json_decl(json::Tag<StudyList>) {
  static const json::Record r =
      json::record<StudyList>("StudyList", "`research.list_studies` output.")
          .field("studies", &StudyList::studies, "Every study, most recently changed first.")
          .field("budgets", &StudyList::budgets, "Every family's research budget.");
  return r;
}

const json::Record& json_decl(json::Tag<SplitDigest>) {
  using S = SplitDigest;
  // The keys are camel case and the members snake case, so the pairing is written out for each.
  // avgTradeCi and approximateExits are also what tool texts and callers go by; renaming a member
  // is harmless, renaming a key is not.
  static const json::Record r =
      json::record<S>("SplitDigest", "A split in brief.")
          .field("sessions", &S::sessions, "Sessions.")
          .field("trades", &S::trades, "Trades.")
          .field("winRate", &S::win_rate, "Win rate.")
          .field("winRateCi", &S::win_rate_ci, "Its Wilson 95% interval.")
          .field("avgTrade", &S::avg_trade, "Mean trade.")
          .field("avgTradeCi", &S::avg_trade_ci, "Its 5-session block 95% interval.")
          .field("netPnl", &S::net_pnl, "Net P&L.")
          .field("maxDrawdown", &S::max_drawdown, "Deepest drawdown.")
          .field("approximateExits", &S::approximate_exits,
                 "Stop and target exits found on bars, not prints: approximate fills.");
  return r;
}

const json::Record& json_decl(json::Tag<CaseDigest>) {
  using C = CaseDigest;
  // The key is case, which is a reserved word in C++, so the member has to be called fill_case.
  static const json::Record r = json::record<C>("CaseDigest", "One fill case of a run, in brief.")
                                    .field("case", &C::fill_case, "The fill case.")
                                    .field("development", &C::development,
                                           "Development: trades, win rate, mean trade, net.")
                                    .field("later", &C::later, "Later sessions, the same.")
                                    .field("gates", &C::gates, "Each gate.");
  return r;
}

const json::Record& json_decl(json::Tag<RunDigest>) {
  using R = RunDigest;
  // Returned by running and archiving a run and repeated in the lists of get_study and list_runs,
  // although the text names only the first. A longer digest therefore makes a list of many runs
  // longer by as much for each run.
  static const json::Record r =
      json::record<R>("RunDigest",
                      "`research.run_study` output: what the run measured, in brief (`research.get_run` has the\n"
                      "trades and curves).")
          .field("runId", &R::run_id, "The run's id.")
          .field("studyId", &R::study_id, "The study it ran.")
          .field("generation", &R::generation, "The study's generation it ran.")
          .field("at", &R::at, "When it ran.")
          .field("origin", &R::origin, "Who ran it: the user, or the analyst chat (its session).")
          .field("archivedAt", &R::archived_at, "When it was archived (none: in the list).")
          .field("exploratory", &R::exploratory, "Run on a draft: exploratory, not evidence.")
          .field("manifestHash", &R::manifest_hash,
                 "The study's manifest hash it ran (none: exploratory, on a draft).")
          .field("verdict", &R::verdict, "The verdict on this history.")
          .field("reason", &R::reason, "Why, in one sentence.")
          .field("sessions", &R::sessions, "Sessions read.")
          .field("laterFromSession", &R::later_from_session, "The first later session.")
          .field("cases", &R::cases, "Each fill case.")
          .field("placebo", &R::placebo, "The base case against its placebo.")
          .field("budget", &R::budget, "The family's research budget after this run: every trial counts.")
          .field("levels", &R::levels,
                 "What the level inputs covered: each input's dates, the sessions used and those left out.");
  return r;
}

const json::Record& json_decl(json::Tag<StudyDetail>) {
  // Here the study is given whole, with its strategy's code, while its runs are only digests; a
  // run's id from this list is what research.get_run takes.
  static const json::Record r = json::record<StudyDetail>("StudyDetail", "`research.get_study` output.")
                                    .field("study", &StudyDetail::study, "The study.")
                                    .field("runs", &StudyDetail::runs, "Its runs, newest first, in brief.");
  return r;
}

const json::Record& json_decl(json::Tag<RunList>) {
  // Wraps the list in an object with one key, so the answer can gain further keys later without
  // changing the shape of runs.
  static const json::Record r =
      json::record<RunList>("RunList", "`research.list_runs` output.")
          .field("runs", &RunList::runs, "Every run of every study, newest first, archived ones included and marked.");
  return r;
}

const json::Record& json_decl(json::Tag<Deleted>) {
  // Shared by the handlers that delete a run and a study. False is a successful answer, so a
  // caller has to read the value and not only check that the call went through.
  static const json::Record r = json::record<Deleted>("Deleted", "`research.delete_study` output.")
                                    .field("deleted", &Deleted::deleted, "Whether it existed.");
  return r;
}

}  // namespace corvane::research
