#pragma once
// The records that exist only for the research tools: their inputs (`NoInput`,
// `StudyIdInput`, `RunIdInput`, `ArchiveRunInput`, `SaveStudyInput`) and outputs
// (`StudyList`, `StudyDetail`, `RunList`, `RunDigest` with its `CaseDigest`s and
// `SplitDigest`s, `Deleted`). The tools carry `Study`, `StudyRun`, `StudySignal` and
// `StudyTradesInput` whole.
//
// JSON: the inputs are read from an object by key (any other key is refused, naming the
// record's keys; `NoInput` has none) or from an array by position (too few or too many
// elements are refused; `SaveStudyInput`'s optional fields may be left off); an absent
// optional input stays absent (the save fills the defaults). The outputs are written as
// objects holding every key (none as null) and read back, as the session runner reads
// them, from objects (unknown keys skipped) or arrays of every field. Plain values, safe
// from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/origin.hpp"
#include "core/time.hpp"
#include "research/evaluate/records.hpp"
#include "research/levels/coverage.hpp"
#include "research/study/budget.hpp"
#include "research/study/run.hpp"
#include "research/study/run_brief.hpp"
#include "research/study/study.hpp"

namespace corvane::research {

struct NoInput {
  friend bool operator==(const NoInput&, const NoInput&) = default;
};

struct StudyIdInput {
  std::string id;
  friend bool operator==(const StudyIdInput&, const StudyIdInput&) = default;
};

struct RunIdInput {
  std::string run_id;
  friend bool operator==(const RunIdInput&, const RunIdInput&) = default;
};

struct ArchiveRunInput {
  std::string run_id;
  bool archived = false;
  friend bool operator==(const ArchiveRunInput&, const ArchiveRunInput&) = default;
};

// A new study (no id) or a change to one, as the caller sends it.
struct SaveStudyInput {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> family;
  std::string hypothesis;
  std::optional<std::string> notes;
  StudyData data;
  Strategy strategy;
  std::optional<Execution> execution;
  std::optional<Gates> gates;
  std::optional<std::uint32_t> placebo_runs;
  friend bool operator==(const SaveStudyInput&, const SaveStudyInput&) = default;
};

struct StudyList {
  std::vector<Study> studies;           // most recently changed first
  std::vector<ResearchBudget> budgets;  // every family's
  friend bool operator==(const StudyList&, const StudyList&) = default;
};

// One split of a run in brief.
struct SplitDigest {
  std::uint32_t sessions = 0;
  std::uint32_t trades = 0;
  std::optional<double> win_rate;
  std::optional<Interval> win_rate_ci;
  std::optional<double> avg_trade;
  std::optional<Interval> avg_trade_ci;  // the 5-session block interval of the mean trade
  double net_pnl = 0;
  double max_drawdown = 0;
  std::uint32_t approximate_exits = 0;

  static SplitDigest from_split(const SplitResult& split);
  friend bool operator==(const SplitDigest&, const SplitDigest&) = default;
};

// One fill case of a run in brief: no curve, no trades.
struct CaseDigest {
  FillCase fill_case;  // JSON `case`
  SplitDigest development;
  SplitDigest later;
  std::vector<GateResult> gates;
  friend bool operator==(const CaseDigest&, const CaseDigest&) = default;
};

// What one run measured, in brief.
struct RunDigest {
  std::string run_id;
  std::string study_id;
  std::uint32_t generation = 0;
  core::Timestamp at;
  std::optional<core::Origin> origin;
  std::optional<core::Timestamp> archived_at;
  bool exploratory = false;
  std::optional<std::string> manifest_hash;
  Verdict verdict = Verdict::rejected;
  std::string reason;
  std::uint32_t sessions = 0;
  std::uint32_t later_from_session = 0;
  std::vector<CaseDigest> cases;
  std::optional<PlaceboResult> placebo;
  ResearchBudget budget;
  std::optional<LevelCoverage> levels;

  // Copies what the digest shows of a stored run; never fails.
  static RunDigest from_run(const RunBrief& run);
  static RunDigest from_run(const StudyRun& run);
  friend bool operator==(const RunDigest&, const RunDigest&) = default;
};

struct StudyDetail {
  Study study;
  std::vector<RunDigest> runs;  // newest first
  friend bool operator==(const StudyDetail&, const StudyDetail&) = default;
};

struct RunList {
  std::vector<RunDigest> runs;  // newest first, archived ones included
  friend bool operator==(const RunList&, const RunList&) = default;
};

struct Deleted {
  bool deleted = false;  // whether it existed
  friend bool operator==(const Deleted&, const Deleted&) = default;
};

const core::json::Record& json_decl(core::json::Tag<NoInput>);
const core::json::Record& json_decl(core::json::Tag<StudyIdInput>);
const core::json::Record& json_decl(core::json::Tag<RunIdInput>);
const core::json::Record& json_decl(core::json::Tag<ArchiveRunInput>);
const core::json::Record& json_decl(core::json::Tag<SaveStudyInput>);
const core::json::Record& json_decl(core::json::Tag<StudyList>);
const core::json::Record& json_decl(core::json::Tag<SplitDigest>);
const core::json::Record& json_decl(core::json::Tag<CaseDigest>);
const core::json::Record& json_decl(core::json::Tag<RunDigest>);
const core::json::Record& json_decl(core::json::Tag<StudyDetail>);
const core::json::Record& json_decl(core::json::Tag<RunList>);
const core::json::Record& json_decl(core::json::Tag<Deleted>);

}  // namespace corvane::research
