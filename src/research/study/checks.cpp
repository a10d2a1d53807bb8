// The study check, the manifest and its hash, the revision rule, freezing and the
// recording of a verdict.
#include "core/json/canonical.hpp"
#include "core/json/json.hpp"
#include "core/unicode_space.hpp"
#include "research/levels/input_names.hpp"
#include "research/messages.hpp"
#include "research/study/study.hpp"

namespace corvane::research {

namespace json = core::json;

namespace {

bool blank(std::string_view text) { return core::trim_unicode_space(text).empty(); }

}  // namespace

// Returns the first refusal in a fixed order, so a study with several problems reports them one at
// a time.
std::optional<std::string> Study::validate() const {
  if (blank(name)) return "a study needs a name";
  if (blank(hypothesis)) return "a study registers its hypothesis before it runs";
  if (const auto* rules = std::get_if<RulesStrategy>(&strategy)) {
    if (auto refused = rules->rule.check()) return refused;
  } else if (blank(std::get<ScriptStrategy>(strategy).code)) {
    return "the strategy's code is empty";
  }
  if (execution.fill_cases.empty()) return std::string(msg::kNoFillCase);
  if (!(execution.qty > 0)) return "a trade needs at least one contract";
  return check_level_inputs(data.levels, data.window, data.tf);
}

// Name, notes, origin, state and verdict are left out, so changing those keeps the hash. The
// generation is included, so equal settings in two generations give different manifests.
json::Value Study::manifest() const {
  json::Object m;
  m.insert_or_assign("hypothesis", json::Value(hypothesis));
  m.insert_or_assign("data", json::to_value(data));
  m.insert_or_assign("strategy", json::to_value(strategy));
  m.insert_or_assign("execution", json::to_value(execution));
  m.insert_or_assign("gates", json::to_value(gates));
  m.insert_or_assign("placeboRuns", json::Value(placebo_runs));
  m.insert_or_assign("generation", json::Value(generation));
  return json::Value(std::move(m));
}

std::string Study::hash_manifest() const { return json::canonical_json_sha256(manifest()); }

Study Study::revise(const Study& stored, Study edit) {
  // Set first, so that the manifests compared below cannot differ just because the caller sent
  // another generation.
  edit.generation = stored.generation;
  if (stored.origin) edit.origin = stored.origin;
  const bool settled = stored.state != ExperimentState::draft;
  if (settled) {
    if (stored.manifest() == edit.manifest() && stored.name == edit.name && stored.notes == edit.notes) return stored;
    // A changed study that was frozen at generation 2 becomes a draft of generation 3; an edited
    // draft keeps its generation.
    edit.generation = stored.generation + 1;
  }
  edit.last_verdict = settled ? std::nullopt : stored.last_verdict;
  edit.state = ExperimentState::draft;
  edit.manifest_hash.reset();
  edit.frozen_at.reset();
  return edit;
}

std::expected<Study, std::string> Study::freeze(core::Timestamp now) const {
  // Freezing a second time changes neither the hash nor the time of the first.
  if (state != ExperimentState::draft) return *this;
  if (auto refused = validate()) return std::unexpected(std::move(*refused));
  Study frozen = *this;
  frozen.manifest_hash = hash_manifest();
  frozen.frozen_at = now;
  frozen.state = ExperimentState::frozen;
  frozen.last_verdict.reset();
  return frozen;
}

void Study::record_verdict(const Study& ran, Verdict verdict) {
  // A verdict counts only for the definition that produced it. The generation is also part of the
  // manifest; comparing it first can spare building both manifests.
  if (generation != ran.generation || manifest() != ran.manifest()) return;
  last_verdict = verdict;
  // A draft takes the verdict but stays a draft; a frozen study moves on to recorded.
  if (state != ExperimentState::draft) state = ExperimentState::recorded;
}

void Study::new_registration() {
  state = ExperimentState::draft;
  generation = 1;
  manifest_hash.reset();
  frozen_at.reset();
  last_verdict.reset();
}

std::uint32_t Study::free_parameters() const {
  if (const auto* script = std::get_if<ScriptStrategy>(&strategy)) return script->free_parameters;
  const auto& rule = std::get<RulesStrategy>(strategy).rule;
  // Four for the RSI rule (length, lower, upper, hold_bars), two for the others (fast and slow, or
  // lookback and hold_bars); the sides are not counted.
  return std::holds_alternative<RsiReversion>(rule.value) ? 4 : 2;
}

}  // namespace corvane::research
