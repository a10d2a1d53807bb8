/*
 * Carries one study by value through a coroutine that completes it, checks it and gives it to the
 * ledger. Reading a script's inputs and saving both run on the state's blocking pool, so the
 * awaiting task's thread is not held. The state is taken by reference and must outlive the await.
 */
#include "research/tools/save_study.hpp"

#include <algorithm>
#include <exception>

#include "core/generated_id.hpp"
#include "core/unicode_space.hpp"
#include "market/module/instrument_lookup.hpp"
#include "research/tools/tool_error.hpp"
#include "script/engine.hpp"

namespace corvane::research {

namespace {

using Counted = std::expected<std::uint32_t, std::string>;

// The inputs a script declares, or the text of why they could not be read.
Counted declared_inputs(const std::string& code) {
  auto inputs = script::ScriptEngine::describe_strategy(code);
  if (!inputs) return std::unexpected("the strategy's code: " + script::one_line(inputs.error()));
  return static_cast<std::uint32_t>(inputs->size());
}

}  // namespace

host::ToolFuture<Study> save_study_to_ledger(const ResearchState& state, Study study) {
  const ResearchLedger& ledger = state.ledger();
  auto found = co_await market::lookup_instrument(*ledger.router(), study.data.instrument.str());
  if (!found) co_return std::unexpected(research_tool_error(found.error().to_string()));
  study.data.instrument = found->instrument.id;
  if (study.id.empty()) study.id = "study-" + core::new_call_id();
  // Trimming serves only the blank test: a family with text keeps its outer spaces as it goes on
  // to the check.
  if (core::trim_unicode_space(study.family).empty()) study.family = Study::default_family(study);
  // Checked before the script is described, so a refused study never costs a run of the script
  // engine.
  if (auto refused = study.validate()) co_return std::unexpected(research_tool_error(std::move(*refused)));
  if (auto* script = std::get_if<ScriptStrategy>(&study.strategy)) {
    Counted declared;
    try {
      // The code is copied into the job, which runs on another thread.
      auto describe = [code = script->code] { return declared_inputs(code); };
      declared = co_await async::spawn_blocking(state.blocking(), std::move(describe));
    } catch (const std::exception& e) {
      declared = std::unexpected(std::string("the strategy's code could not be described: ") + e.what());
    }
    if (!declared) co_return std::unexpected(research_tool_error(std::move(declared.error())));
    // The declared count is a floor: with 3 declared inputs, a given 1 becomes 3 and a given 5
    // stays 5.
    script->free_parameters = std::max(script->free_parameters, *declared);
  }
  // The study moves away here, so the script pointer into it must not be used below.
  auto save = [&ledger, study = std::move(study)]() mutable { return ledger.save_study(std::move(study)); };
  auto saved = co_await async::spawn_blocking(state.blocking(), std::move(save));
  if (!saved) co_return std::unexpected(research_tool_error(std::move(saved.error())));
  co_return std::move(*saved);
}

}  // namespace corvane::research
