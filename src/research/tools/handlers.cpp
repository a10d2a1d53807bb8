/*
 * Answers the research tool calls: a handler takes the decoded input, has the ledger do the work
 * and returns the output record, or an error made by research_tool_error. Plain ledger calls are
 * packed into a lambda and awaited through on_pool, which converts the failure in one place.
 * Running a study and working out a signal go through other awaited stages and convert it
 * themselves. Saving a study and replaying trades both build a Study and end in
 * save_study_to_ledger.
 */
#include "research/tools/handlers.hpp"

#include "async/blocking.hpp"
#include "host/invoker.hpp"
#include "research/replay/study_from_trades.hpp"
#include "research/study/run_pipeline.hpp"
#include "script/messages.hpp"
#include "script/script_error.hpp"
#include "research/tools/save_study.hpp"
#include "research/tools/summaries.hpp"
#include "research/tools/tool_error.hpp"

namespace corvane::research {

namespace {

// The ledger work on the blocking pool, its failure as a research tool error.
template <class Work>
auto on_pool(const ResearchState& state, Work work)
    -> host::ToolFuture<typename std::invoke_result_t<Work&>::value_type> {
  // The result type comes from the work itself: a lambda returning LedgerResult<StudyList> makes
  // this a ToolFuture<StudyList>. The work is taken by value, so the coroutine frame owns it until
  // it is moved to the pool. The state is only a reference, which the caller keeps alive by
  // awaiting at once.
  auto done = co_await async::spawn_blocking(state.blocking(), std::move(work));
  if (!done) co_return std::unexpected(research_tool_error(std::move(done.error())));
  co_return std::move(*done);
}

// Keeps the ledger's order, which the newest-first promise of the outputs rests on.
std::vector<RunDigest> digests(const std::vector<RunBrief>& runs) {
  std::vector<RunDigest> out;
  out.reserve(runs.size());
  for (const RunBrief& run : runs) out.push_back(RunDigest::from_run(run));
  return out;
}

}  // namespace

host::ToolFuture<StudyList> ListStudiesHandler::run(Input, host::ToolContext&) const {
  // The lambda captures a copy of service_, so the job does not reach through the handler. Its
  // return type is spelled out because the returns differ in type, an unexpected error or a
  // StudyList. If either read fails, the whole call fails; no half-filled list is returned.
  auto work = [state = service_]() -> LedgerResult<StudyList> {
    auto studies = state->ledger().list_studies();
    if (!studies) return std::unexpected(std::move(studies.error()));
    auto budgets = state->ledger().list_budgets();
    if (!budgets) return std::unexpected(std::move(budgets.error()));
    return StudyList{std::move(*studies), std::move(*budgets)};
  };
  co_return co_await on_pool(*service_, std::move(work));
}

host::ToolFuture<StudyDetail> GetStudyHandler::run(Input input, host::ToolContext&) const {
  auto work = [state = service_, id = std::move(input.id)]() -> LedgerResult<StudyDetail> {
    auto study = state->ledger().get_study(id);
    if (!study) return std::unexpected(std::move(study.error()));
    // Passing the id narrows the list to this study, where ListRunsHandler passes nullopt to ask
    // for all of them.
    auto runs = state->ledger().list_runs(id);
    if (!runs) return std::unexpected(std::move(runs.error()));
    return StudyDetail{std::move(*study), digests(*runs)};
  };
  co_return co_await on_pool(*service_, std::move(work));
}

// An absent id or family becomes an empty string, so the save path cannot tell it from one sent
// empty.
host::ToolFuture<Study> SaveStudyHandler::run(Input input, host::ToolContext& ctx) const {
  Study study;
  study.id = input.id.value_or("");
  study.name = std::move(input.name);
  study.family = input.family.value_or("");
  study.hypothesis = std::move(input.hypothesis);
  study.notes = std::move(input.notes);
  study.data = std::move(input.data);
  study.strategy = std::move(input.strategy);
  study.execution = input.execution.value_or(Execution{});
  study.gates = input.gates.value_or(Gates{});
  // value_or replaces only an absent value: a caller who sends 0 gets no placebo runs, and one who
  // leaves the field out gets 100.
  study.placebo_runs = input.placebo_runs.value_or(100);
  // Taken from the call's context and not from the input, so a caller cannot name its own origin.
  study.origin = ctx.origin;
  auto state = service_;
  co_return co_await save_study_to_ledger(*state, std::move(study));
}

std::optional<std::string> SaveStudyHandler::summary(const Output& out) const { return save_summary(out); }

host::ToolFuture<Study> FreezeStudyHandler::run(Input input, host::ToolContext&) const {
  // A single ledger call needs no declared return type: its result is passed on as it is.
  auto work = [state = service_, id = std::move(input.id)] { return state->ledger().freeze_study(id); };
  co_return co_await on_pool(*service_, std::move(work));
}

host::ToolFuture<RunDigest> RunStudyHandler::run(Input input, host::ToolContext& ctx) const {
  auto state = service_;
  // The pipeline is itself awaited and is handed the pool, so it does not go through on_pool and
  // its error is converted here.
  auto run = co_await run_study_pipeline(state->ledger(), state->blocking(), std::move(input.id), ctx.origin);
  if (!run) co_return std::unexpected(research_tool_error(std::move(run.error())));
  co_return RunDigest::from_run(*run);
}

std::optional<std::string> RunStudyHandler::summary(const Output& out) const { return run_summary(out); }

host::ToolFuture<StudySignal> StudySignalHandler::run(Input input, host::ToolContext&) const {
  auto state = service_;
  auto load = [state, id = std::move(input.id)] { return state->ledger().get_study(id); };
  auto study = co_await async::spawn_blocking(state->blocking(), std::move(load));
  if (!study) co_return std::unexpected(research_tool_error(std::move(study.error())));
  // Checked before any bars are loaded, so a study that is refused costs no data read. Here a
  // filled optional means refusal.
  if (auto refused = study->validate()) co_return std::unexpected(research_tool_error(std::move(*refused)));
  auto data = co_await load_study_run_data(state->ledger(), state->blocking(), *study, LoadMode::latest);
  if (!data) co_return std::unexpected(research_tool_error(std::move(data.error())));
  // The latest sessions left out for lack of level values: nothing is held until they come.
  if (data->last_closed && (data->bars.size() == 0 || data->bars.times.back() != *data->last_closed))
    co_return StudySignal::at_bar(*study, *data->last_closed, true);
  // Reached when the bars end exactly on last_closed, or when last_closed is unset. If the last
  // closed bar is today's 10:00 and the loaded bars stop yesterday, the branch above has answered
  // already, so yesterday's position is not given as the current one.
  auto signal = StudySignal::decide(*study, data->bars, data->signals, run_settings(*study, data->contract));
  if (!signal) co_return std::unexpected(research_tool_error(std::move(signal.error())));
  co_return std::move(*signal);
}

std::optional<std::string> StudySignalHandler::summary(const Output& out) const { return signal_summary(out); }

host::ToolFuture<Study> StudyTradesHandler::run(Input input, host::ToolContext& ctx) const {
  auto study = study_from_trades(input);
  if (!study) co_return std::unexpected(research_tool_error(std::move(study.error())));
  // Relies on study_from_trades producing a script strategy; std::get throws for another
  // alternative. The limit is in bytes, and a script of exactly kMaxCodeBytes passes.
  if (std::get<ScriptStrategy>(study->strategy).code.size() > script::kMaxCodeBytes)
    co_return std::unexpected(research_tool_error(std::string(script::msg::kCodeTooLong)));
  study->origin = ctx.origin;
  auto state = service_;
  co_return co_await save_study_to_ledger(*state, std::move(*study));
}

host::ToolFuture<StudyRun> GetRunHandler::run(Input input, host::ToolContext&) const {
  auto work = [state = service_, id = std::move(input.run_id)] { return state->ledger().load_run(id); };
  co_return co_await on_pool(*service_, std::move(work));
}

host::ToolFuture<RunList> ListRunsHandler::run(Input, host::ToolContext&) const {
  auto work = [state = service_]() -> LedgerResult<RunList> {
    auto runs = state->ledger().list_runs(std::nullopt);
    if (!runs) return std::unexpected(std::move(runs.error()));
    return RunList{digests(*runs)};
  };
  co_return co_await on_pool(*service_, std::move(work));
}

host::ToolFuture<RunDigest> ArchiveRunHandler::run(Input input, host::ToolContext&) const {
  auto work = [state = service_, id = std::move(input.run_id), archived = input.archived]() -> LedgerResult<RunDigest> {
    auto run = state->ledger().set_run_archived(id, archived);
    if (!run) return std::unexpected(std::move(run.error()));
    return RunDigest::from_run(*run);
  };
  co_return co_await on_pool(*service_, std::move(work));
}

host::ToolFuture<Deleted> DeleteRunHandler::run(Input input, host::ToolContext&) const {
  // Two answers are kept apart: !removed means the ledger call failed and becomes a tool error,
  // while a false inside it is a normal answer with deleted set to false.
  auto work = [state = service_, id = std::move(input.run_id)]() -> LedgerResult<Deleted> {
    auto removed = state->ledger().delete_run(id);
    if (!removed) return std::unexpected(std::move(removed.error()));
    return Deleted{*removed};
  };
  co_return co_await on_pool(*service_, std::move(work));
}

host::ToolFuture<Deleted> DeleteStudyHandler::run(Input input, host::ToolContext&) const {
  auto work = [state = service_, id = std::move(input.id)]() -> LedgerResult<Deleted> {
    auto removed = state->ledger().delete_study(id);
    if (!removed) return std::unexpected(std::move(removed.error()));
    return Deleted{*removed};
  };
  co_return co_await on_pool(*service_, std::move(work));
}

}  // namespace corvane::research
