/*
 * Produces a run without its equity curves and trades in two ways: by copying from a StudyRun
 * already in memory, or by decoding the stored JSON through three nested records. The run's record
 * reaches the evaluation's through its `evaluation` field, and that one reaches the case's through
 * `cases`. Both ways have to carry the same fields, so a field added to StudyRun needs a place in
 * the copy and in the record.
 */
#include "research/study/run_brief.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::research {

namespace json = core::json;

// Copies field by field and leaves `run` untouched. A field forgotten here compiles without
// complaint and keeps its default in the brief.
RunBrief brief_of(const StudyRun& run) {
  RunBrief b;
  b.id = run.id;
  b.study_id = run.study_id;
  b.generation = run.generation;
  b.manifest_hash = run.manifest_hash;
  b.exploratory = run.exploratory;
  b.at = run.at;
  b.from = run.from;
  b.to = run.to;
  b.budget = run.budget;
  const Evaluation& e = run.evaluation;
  b.evaluation.cases.reserve(e.cases.size());
  // The braces fill CaseBrief in its declared order, so reordering its members would break this
  // line; the last two, `equity` and `trades`, stay empty.
  for (const CaseResult& c : e.cases) b.evaluation.cases.push_back({c.fill_case, c.development, c.later, c.gates, {}, {}});
  b.evaluation.placebo = e.placebo;
  b.evaluation.verdict = e.verdict;
  b.evaluation.reason = e.reason;
  b.evaluation.bars = e.bars;
  b.evaluation.sessions = e.sessions;
  b.evaluation.later_from_session = e.later_from_session;
  b.levels = run.levels;
  b.origin = run.origin;
  b.archived_at = run.archived_at;
  return b;
}

// The records carry the names of the ones they read in brief, so that a refusal reads
// as the whole record's would. Never part of a schema.
const json::Record& json_decl(json::Tag<CaseBrief>) {
  using C = CaseBrief;
  // `equity` and `trades` are still declared, although their values are not kept, so that both
  // keys remain known and required and hold their places in the array form.
  static const json::Record r = json::record<C>("CaseResult")
                                    .field("case", &C::fill_case)
                                    .field("development", &C::development)
                                    .field("later", &C::later)
                                    .field("gates", &C::gates)
                                    .field("equity", &C::equity)
                                    .field("trades", &C::trades);
  return r;
}

const json::Record& json_decl(json::Tag<EvaluationBrief>) {
  using E = EvaluationBrief;
  // Key order follows EvaluationBrief and fixes the array form; no field is defaulted, so an
  // evaluation lacking one is refused.
  static const json::Record r = json::record<E>("Evaluation")
                                    .field("cases", &E::cases)
                                    .field("placebo", &E::placebo)
                                    .field("verdict", &E::verdict)
                                    .field("reason", &E::reason)
                                    .field("bars", &E::bars)
                                    .field("sessions", &E::sessions)
                                    .field("laterFromSession", &E::later_from_session);
  return r;
}

const json::Record& json_decl(json::Tag<RunBrief>) {
  using R = RunBrief;
  // Keys, their order and the three defaulted fields match StudyRun's record; a difference would
  // let list_runs leave out a run that load_run can read.
  static const json::Record r = json::record<R>("StudyRun")
                                    .field("id", &R::id)
                                    .field("studyId", &R::study_id)
                                    .field("generation", &R::generation)
                                    .field("manifestHash", &R::manifest_hash)
                                    .field("exploratory", &R::exploratory)
                                    .field("at", &R::at)
                                    .field("from", &R::from)
                                    .field("to", &R::to)
                                    .field("budget", &R::budget)
                                    .field("evaluation", &R::evaluation)
                                    .field("levels", &R::levels)
                                    .defaulted()
                                    .field("origin", &R::origin)
                                    .defaulted()
                                    .field("archivedAt", &R::archived_at)
                                    .defaulted();
  return r;
}

}  // namespace corvane::research
