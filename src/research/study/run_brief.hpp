#pragma once
// A stored run read in brief, for the run listings: everything of the `StudyRun` but each
// fill case's equity curve and trades, which are stepped over unread. A run of a year of
// 1-minute bars holds two curves of up to 200,000 points and every trade; a listing of a
// thousand runs reads each body as one pass over its text and keeps only this.
//
// JSON: read by the same rules as `StudyRun` (same keys, presence, array forms and
// refusals, the messages naming the same records), with `equity` and `trades` only
// checked for their syntax. Never written. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/unread.hpp"
#include "core/origin.hpp"
#include "core/time.hpp"
#include "research/evaluate/records.hpp"
#include "research/levels/coverage.hpp"
#include "research/study/budget.hpp"
#include "research/study/run.hpp"

namespace corvane::research {

struct CaseBrief {
  FillCase fill_case;
  SplitResult development;
  SplitResult later;
  std::vector<GateResult> gates;
  core::json::Unread equity;
  core::json::Unread trades;
  friend bool operator==(const CaseBrief&, const CaseBrief&) = default;
};

struct EvaluationBrief {
  std::vector<CaseBrief> cases;
  std::optional<PlaceboResult> placebo;
  Verdict verdict = Verdict::rejected;
  std::string reason;
  std::uint32_t bars = 0;
  std::uint32_t sessions = 0;
  std::uint32_t later_from_session = 0;
  friend bool operator==(const EvaluationBrief&, const EvaluationBrief&) = default;
};

struct RunBrief {
  std::string id;
  std::string study_id;
  std::uint32_t generation = 0;
  std::optional<std::string> manifest_hash;
  bool exploratory = false;
  core::Timestamp at;
  core::Timestamp from;
  core::Timestamp to;
  ResearchBudget budget;
  EvaluationBrief evaluation;
  std::optional<LevelCoverage> levels;
  std::optional<core::Origin> origin;
  std::optional<core::Timestamp> archived_at;
  friend bool operator==(const RunBrief&, const RunBrief&) = default;
};

// The brief of a run held whole.
RunBrief brief_of(const StudyRun& run);

const core::json::Record& json_decl(core::json::Tag<CaseBrief>);
const core::json::Record& json_decl(core::json::Tag<EvaluationBrief>);
const core::json::Record& json_decl(core::json::Tag<RunBrief>);

}  // namespace corvane::research
