#pragma once
// The save path of a study that a tool has filled in whole, in this order, the first
// failure ending it with nothing written: the instrument resolved by the market routing
// (stored resolved; a market error's text refuses it), an empty id made "study-" and a
// new call id, a blank family made the default family, the study's check, a script's
// declared inputs counted into its free parameters (described on the blocking pool;
// "the strategy's code: " and the engine's text on failure), then the ledger's save (a
// revision, or the registration of a new draft of generation 1), whose study answers.
// Failures are research tool errors. Threading: await on any task.
#include "host/tool.hpp"
#include "research/study/study.hpp"
#include "research/tools/research_state.hpp"

namespace corvane::research {

host::ToolFuture<Study> save_study_to_ledger(const ResearchState& state, Study study);

}  // namespace corvane::research
