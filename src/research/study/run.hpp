#pragma once
// One run of a study, as stored: the study and generation that ran, the manifest hash
// when the study was frozen or recorded (none on a draft, whose runs are exploratory and
// not evidence), when it ran, the data it actually read (`from` to its last bar `to`),
// the family's research budget after this run was counted, the evaluation, what its level
// inputs covered, who ran it, and when it was archived (kept, but out of the list).
//
// JSON: an object holding every key, or an array of at least its first ten fields
// (through `evaluation`); `levels`, `origin` and `archivedAt` default to none. Unknown
// keys are skipped. Plain value, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"
#include "core/origin.hpp"
#include "core/time.hpp"
#include "research/evaluate/records.hpp"
#include "research/levels/coverage.hpp"
#include "research/study/budget.hpp"

namespace corvane::research {

struct StudyRun {
  std::string id;
  std::string study_id;
  std::uint32_t generation = 0;
  std::optional<std::string> manifest_hash;  // none: exploratory, on a draft
  bool exploratory = false;
  core::Timestamp at;    // when it ran
  core::Timestamp from;  // the first bar read
  core::Timestamp to;    // the last bar read
  ResearchBudget budget;
  Evaluation evaluation;
  std::optional<LevelCoverage> levels;  // none when the study reads no levels
  std::optional<core::Origin> origin;
  std::optional<core::Timestamp> archived_at;
  friend bool operator==(const StudyRun&, const StudyRun&) = default;
};

const core::json::Record& json_decl(core::json::Tag<StudyRun>);

}  // namespace corvane::research
