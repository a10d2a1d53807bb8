#pragma once
// The research ledger: every study, every run of a study and every family's research
// budget, as JSON documents of the main database's documents collection:
//   research.study   one per study, keyed by its id, no parent; the `Study`
//   research.run     one per run, keyed by its id, parent the study's id; the `StudyRun`
//   research.budget  one per family, keyed by the family text; the `ResearchBudget`
// Bodies are the compact texts of the records' value trees (keys in byte order).
// Listings answer the most recently written documents first.
//
// The ledger holds no copy of any document: every call sees what the database holds.
// Each read-modify-write (saving a study, freezing it, recording a verdict, counting a
// trial, archiving a run) is one "BEGIN IMMEDIATE" transaction on one pooled connection,
// which serialises it with every other writer of the database (waiting up to the
// store's busy timeout), and writes only when the record's JSON value really changed, so
// an operation that changes nothing keeps the document's updated_at and its place in the
// listings. A failure rolls the transaction back: the document is as it was.
//
// Failures are the research texts: "the research ledger could not be read or written: "
// and the store's text for a failing database (a stored body that does not read as its
// record included), "no study {id}" / "no run {id}" for a missing one, a check's refusal
// as it stands. A listed study or run that does not read as its record is left out with
// the warning "a research ledger entry could not be read and is left out"; a body that
// is not JSON at all fails the listing.
//
// Threading: a fixed value after start, shared by reference; safe from any thread.
// Every operation blocks on the database: call it on the blocking pool.
#include <cstdint>
#include <expected>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/clock.hpp"
#include "research/study/budget.hpp"
#include "research/study/run.hpp"
#include "research/study/run_brief.hpp"
#include "research/study/study.hpp"
#include "store/error.hpp"
#include "store/store.hpp"

namespace corvane::market {
class MarketRouter;
}

namespace corvane::research {

inline constexpr std::string_view kStudyCollection = "research.study";
inline constexpr std::string_view kRunCollection = "research.run";
inline constexpr std::string_view kBudgetCollection = "research.budget";

// How many documents a listing reads: studies and budgets, runs of one study, all runs.
inline constexpr std::int64_t kListedStudies = 500;
inline constexpr std::int64_t kListedRunsOfStudy = 200;
inline constexpr std::int64_t kListedRuns = 1000;

// "the research ledger could not be read or written: " and the store error's text.
std::string ledger_error(const store::StoreError& error);

template <class T>
using LedgerResult = std::expected<T, std::string>;

class ResearchLedger {
 public:
  // The runtime's store, the market router (held for the run and signal tools; the
  // ledger's own operations never use it) and clock. No tick store.
  ResearchLedger(store::Store store, std::shared_ptr<market::MarketRouter> router,
                 std::shared_ptr<async::Clock> clock);

  // The same ledger holding the runtime's tick store, whose saved prints runs read.
  ResearchLedger with_tick_store(std::shared_ptr<const store::TickStore> ticks) &&;

  const store::Store& store() const { return store_; }
  const std::shared_ptr<market::MarketRouter>& router() const { return router_; }
  const std::shared_ptr<async::Clock>& clock() const { return clock_; }
  const std::shared_ptr<const store::TickStore>& tick_store() const { return ticks_; }

  // The same ledger reading the initial balance's length in minutes (30 or 60) from the
  // runtime's settings; without it runs measure 30 minutes. The reader blocks (call it on
  // the blocking pool) and is called from any thread.
  ResearchLedger with_initial_balance_minutes(std::function<std::uint32_t()> read) &&;
  std::uint32_t initial_balance_minutes() const { return ib_minutes_ ? ib_minutes_() : 30; }

  // ---- Studies ----
  LedgerResult<Study> get_study(std::string_view id) const;
  // Up to 500 studies, most recently changed first.
  LedgerResult<std::vector<Study>> list_studies() const;
  // Writes the whole study under its id (its updated_at becomes now).
  LedgerResult<void> put_study(const Study& study) const;
  // Saves a study as the save tool has filled it, in one transaction: a study with that
  // id is revised (`Study::revise`), written only when that changed it; an id that no
  // study has registers the study as a draft of generation 1. Answers the study as it
  // now stands in the ledger.
  LedgerResult<Study> save_study(Study study) const;
  // Freezes the draft with that id at the clock's now (`Study::freeze`); a study that is
  // not a draft is answered as it is, without a write. "no study {id}", the check's
  // refusal, or the ledger text.
  LedgerResult<Study> freeze_study(std::string_view id) const;
  // Records a finished run's verdict on its study (`Study::record_verdict`); answers
  // whether the study is still there.
  LedgerResult<bool> record_verdict(std::string_view id, const Study& ran, Verdict verdict) const;
  // Removes the study's runs, then the study (two steps: when the second fails the runs
  // are gone); answers whether the study's document existed. Budgets are not touched.
  LedgerResult<bool> delete_study(std::string_view id) const;

  // ---- Budgets ----
  // Up to 500 budgets, most recently counted first; the first that does not read fails
  // the listing with the reader's text alone.
  LedgerResult<std::vector<ResearchBudget>> list_budgets() const;
  // Counts one trial of the study's family and answers the budget after it, in one
  // transaction, so concurrent runs of a family are all counted: a new family starts at
  // 1 trial, 1 segment and the study's free parameters; an existing one gains a trial
  // (4294967295 stays) and the larger of the free parameters. A budget whose body does
  // not read fails with the ledger text and is left as it was. Nothing lowers a budget.
  LedgerResult<ResearchBudget> count_trial(const Study& ran) const;

  // ---- Runs ----
  // The runs of one study (the 200 most recently written) or of every study (1000),
  // each in brief, sorted by `at` newest first; runs with the same `at` keep the store's
  // order (newest written first). Archived runs are included.
  LedgerResult<std::vector<RunBrief>> list_runs(std::optional<std::string_view> study_id) const;
  // One run whole: "no run {id}"; a body that does not read as a run gives the reader's
  // message alone.
  LedgerResult<StudyRun> load_run(std::string_view id) const;
  // Archives a run (its first archivedAt kept when it is archived already) or brings it
  // back; answers the run as it now stands.
  LedgerResult<StudyRun> set_run_archived(std::string_view id, bool archived) const;
  // Stores a finished run under its id, its study as parent, written at its `at`.
  LedgerResult<void> put_run(const StudyRun& run) const;
  // Removes a run; answers whether it existed. Its trial stays counted.
  LedgerResult<bool> delete_run(std::string_view id) const;

 private:
  std::int64_t now() const;

  store::Store store_;
  std::shared_ptr<market::MarketRouter> router_;
  std::shared_ptr<async::Clock> clock_;
  std::shared_ptr<const store::TickStore> ticks_;
  std::function<std::uint32_t()> ib_minutes_;
};

// The ledger as the runtime builds it at start: studies written for the earlier Python
// strategy engine (among the 500 most recently changed) become script studies whose code
// keeps the Python in a block comment and throws until it is rewritten; a frozen or
// recorded one comes back as the next generation's draft. The first failure stops the
// move and is logged once ("studies written for an earlier engine were left as they
// were"); the studies moved before it stay moved. Never fails.
ResearchLedger load_research_ledger(store::Store store, std::shared_ptr<market::MarketRouter> router,
                                    std::shared_ptr<async::Clock> clock);

}  // namespace corvane::research
