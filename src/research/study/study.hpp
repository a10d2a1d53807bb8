#pragma once
// A study, registered before any outcome is known: its hypothesis, the history it reads
// (`StudyData`), its strategy, how it trades (`Execution`, with its fill cases), the gates
// it must pass and its placebo runs, and its lifecycle (state, generation, the hash of what
// was frozen and when, the latest run's verdict) with the origin of the call that
// registered it.
//
// Lifecycle: a new study is a draft of generation 1 with no manifest hash, freeze time or
// verdict (runs on it are exploratory); freezing sets the hash and the time; a recorded
// run's verdict lands in `last_verdict` and makes a frozen study recorded; an edit of a
// frozen or recorded study opens a draft of the next generation. So a draft has no hash
// and no freeze time, and the other states have both.
//
// JSON: each record is an object holding every key (none as null, a number that is not
// finite as null) or, read only, an array of its fields in declaration order; the fields
// with defaults take them when absent, also off the end of an array (a `Study` array needs
// its first 14 elements, a `StudyData` array two). Unknown keys are skipped, except in the
// daily window (levels/time_window.hpp). Plain values, safe from any thread.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/fwd.hpp"
#include "core/json/value.hpp"
#include "core/origin.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "research/evaluate/records.hpp"
#include "research/levels/time_window.hpp"
#include "research/study/experiment.hpp"
#include "research/study/strategy.hpp"

namespace corvane::research {

// The history a study reads.
struct StudyData {
  core::InstrumentId instrument;
  core::Timeframe tf;
  std::optional<core::Timestamp> from;  // inclusive; none: as far back as served
  std::optional<core::Timestamp> to;    // inclusive; none: now
  bool rth_only = false;
  double development_share = 0.5;       // share of sessions that are development
  // Level input names as written, in order: `vendor.level`, `vendor.package.level`,
  // optionally `@INSTRUMENT`, or an initial-balance line `corvane.ib.high` and siblings.
  std::vector<std::string> levels;
  std::optional<TimeWindow> window;     // flat outside it
  friend bool operator==(const StudyData&, const StudyData&) = default;
};

// How a study's backtest trades. A value-initialised `Execution` is the default
// execution: 1 contract, commission 1.0 per contract per side, no stop, no target, and
// the default fill cases. Plain numbers, not the exact decimals of orders.
struct Execution {
  double qty = 1.0;
  double commission_per_contract = 1.0;
  std::optional<double> stop_ticks;    // from each fill
  std::optional<double> target_ticks;  // from each fill
  std::vector<FillCase> fill_cases = FillCase::defaults();  // the base case first
  friend bool operator==(const Execution&, const Execution&) = default;
};

struct Study {
  std::string id;
  std::string name;
  std::string family;      // the research budget it counts in ("ema-cross/NQ")
  std::string hypothesis;  // what is expected and why, registered before any outcome
  std::optional<std::string> notes;
  StudyData data;
  Strategy strategy;
  Execution execution;
  Gates gates;                       // default: the default gates
  std::uint32_t placebo_runs = 100;  // 0: none
  ExperimentState state = ExperimentState::draft;
  std::uint32_t generation = 1;
  std::optional<std::string> manifest_hash;  // 64 lower-case hex digits once frozen
  std::optional<core::Timestamp> frozen_at;
  std::optional<Verdict> last_verdict;
  std::optional<core::Origin> origin;  // the call that registered it

  // The family a study saved without one gets: the strategy's word ("ema-cross",
  // "breakout", "rsi-reversion" or "script"), "/" and the instrument's text up to its
  // first "." ("breakout/NQZ6" for NQZ6.CME).
  static std::string default_family(const Study& study);

  // ---- Checks, the manifest and the lifecycle (study/checks.cpp) ----

  // None when the study may be saved, frozen or run, else the first refusal, in this
  // order: "a study needs a name", "a study registers its hypothesis before it runs"
  // (both blank after trimming Unicode white space), the rule's own check or "the
  // strategy's code is empty", "a study needs at least one fill case", "a trade needs at
  // least one contract" (a quantity that is not above 0, NaN included), then the level
  // inputs and the window (levels/input_names.hpp).
  std::optional<std::string> validate() const;

  // Everything that decides the outcome, as a JSON object of seven members: hypothesis
  // (as stored, untrimmed), data, strategy, execution, gates, placeboRuns, generation.
  // Name, family, notes, state, hash, freeze time, verdict and origin are not in it.
  core::json::Value manifest() const;
  // The SHA-256 of the manifest's canonical text: 64 lower-case hex digits.
  std::string hash_manifest() const;

  // The study to store in place of `stored` for an edit of it: the edit with the stored
  // generation and (when the stored study has one) the stored origin; a frozen or
  // recorded study whose manifest, name and notes the edit leaves as they are comes back
  // unchanged, any other change of one opens the next generation without its verdict;
  // a draft keeps its generation and verdict. The result is a draft without hash or
  // freeze time, unless it is the stored study itself. The family is not compared.
  static Study revise(const Study& stored, Study edit);

  // Freezes a draft at `now`: the check must pass (its refusal is answered and nothing
  // changes), then the manifest hash, the freeze time, state frozen and no verdict. A
  // study that is not a draft is answered as it is.
  std::expected<Study, std::string> freeze(core::Timestamp now) const;

  // Records a run's verdict on the stored study (this one) when the study that ran has
  // the same generation and manifest: the verdict becomes its last, and a frozen study
  // becomes recorded (a draft stays a draft). Otherwise nothing changes: the study was
  // revised after the run started.
  void record_verdict(const Study& ran, Verdict verdict);

  // Makes this the study as it is registered: a draft of generation 1 without hash,
  // freeze time or verdict, whatever the caller sent in those fields.
  void new_registration();

  // The free parameters its family's research budget counts: 2 for an EMA cross or a
  // breakout, 4 for an RSI reversion, a script's own count.
  std::uint32_t free_parameters() const;

  friend bool operator==(const Study&, const Study&) = default;
};

const core::json::Record& json_decl(core::json::Tag<StudyData>);
const core::json::Record& json_decl(core::json::Tag<Execution>);
const core::json::Record& json_decl(core::json::Tag<Study>);

}  // namespace corvane::research
