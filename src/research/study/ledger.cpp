/*
 * Stores studies and family budgets as JSON documents and applies the lifecycle rules of Study to
 * what the database holds. Saving, freezing and recording a verdict share rewrite_study, which
 * reads the stored study inside an immediate transaction, lets a callback turn it into the new one
 * and writes it back if it changed. Counting a trial follows a similar path on the budget of the
 * study's family. The remaining reads and writes go straight through a documents repository.
 */
#include "research/study/ledger.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <limits>

#include "core/json/json.hpp"
#include "research/messages.hpp"
#include "research/study/ledger_documents.hpp"
#include "store/body.hpp"
#include "store/documents_repo.hpp"
#include "store/transaction.hpp"

namespace corvane::research {

namespace json = core::json;
using detail::read_stored;
using detail::write_if_changed;

std::string ledger_error(const store::StoreError& error) {
  return std::string(msg::kLedgerFailed) + error.to_string();
}

ResearchLedger::ResearchLedger(store::Store store, std::shared_ptr<market::MarketRouter> router,
                               std::shared_ptr<async::Clock> clock)
    : store_(std::move(store)), router_(std::move(router)), clock_(std::move(clock)) {}

// Consumes the ledger it is called on, so it chains on a freshly built one: the member is set,
// then the whole object is moved into the result.
ResearchLedger ResearchLedger::with_tick_store(std::shared_ptr<const store::TickStore> ticks) && {
  ticks_ = std::move(ticks);
  return std::move(*this);
}

ResearchLedger ResearchLedger::with_initial_balance_minutes(std::function<std::uint32_t()> read) && {
  ib_minutes_ = std::move(read);
  return std::move(*this);
}

std::int64_t ResearchLedger::now() const { return clock_->utc_now().ns; }

namespace {

store::DocumentsRepo repo(const store::Store& store, std::string_view collection) {
  return store::DocumentsRepo(store, std::string(collection));
}

// A listed study, or none after the warning.
std::optional<Study> study_from_row(const store::DocumentRecord& row) {
  // An unreadable study costs the listing one entry and not the whole answer; get_study treats the
  // same case as an error.
  auto study = json::from_value<Study>(row.body);
  if (study) return std::move(*study);
  spdlog::warn("corvane_research::study: {}; id={} error={}", msg::kEntryLeftOut, row.id, study.error().to_string());
  return std::nullopt;
}

// One read-modify-write of a study: `change` turns the stored study into the one to
// store, or refuses with a message; `absent` answers a missing study (committing the
// transaction when it wrote in it).
template <class Change, class Absent>
LedgerResult<Study> rewrite_study(const store::Store& store, std::string_view id, std::int64_t now, Change change,
                                  Absent absent) {
  // Declared before the transaction and so destroyed after it: a rollback on an early return still
  // has its connection.
  auto conn = store.conn();
  if (!conn) return std::unexpected(ledger_error(conn.error()));
  // The write lock is taken before the read, so no other writer can change the study between
  // reading it and writing it back.
  auto tx = store::Transaction::begin(**conn, store::TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(ledger_error(tx.error()));
  auto stored = read_stored<Study>(**conn, kStudyCollection, id);
  if (!stored) return std::unexpected(ledger_error(stored.error()));
  if (!*stored) return absent(*tx);
  LedgerResult<Study> changed = change((*stored)->record);
  // A refusal leaves before any write, and the transaction ends without a commit.
  if (!changed) return changed;
  auto wrote = write_if_changed(**conn, kStudyCollection, id, (*stored)->value, *changed, now);
  if (!wrote) return std::unexpected(ledger_error(wrote.error()));
  // Nothing written: the guard rolls the transaction back.
  if (*wrote) {
    if (auto r = tx->commit(); !r) return std::unexpected(ledger_error(r.error()));
  }
  return changed;
}

}  // namespace

LedgerResult<Study> ResearchLedger::get_study(std::string_view id) const {
  auto row = repo(store_, kStudyCollection).get_record(id);
  if (!row) return std::unexpected(ledger_error(row.error()));
  if (!*row) return std::unexpected(msg::no_study(id));
  auto study = json::from_value<Study>((*row)->body);
  // Wrapped as a store error so that the message carries the same ledger prefix as a database
  // failure.
  if (!study) return std::unexpected(ledger_error(store::json_error(study.error())));
  return std::move(*study);
}

LedgerResult<std::vector<Study>> ResearchLedger::list_studies() const {
  auto rows = repo(store_, kStudyCollection).list(std::nullopt, kListedStudies);
  if (!rows) return std::unexpected(ledger_error(rows.error()));
  std::vector<Study> out;
  out.reserve(rows->size());
  for (const auto& row : *rows)
    if (auto study = study_from_row(row)) out.push_back(std::move(*study));
  return out;
}

// Replaces whatever is stored under the id without reading it first, so the rules of Study::revise
// do not apply here; save_study applies them.
LedgerResult<void> ResearchLedger::put_study(const Study& study) const {
  if (auto r = repo(store_, kStudyCollection).put(study.id, std::nullopt, json::to_value(study), now()); !r)
    return std::unexpected(ledger_error(r.error()));
  return {};
}

LedgerResult<Study> ResearchLedger::save_study(Study study) const {
  const std::int64_t at = now();
  // Copied because both callbacks move the study away, while rewrite_study still needs the id for
  // the write after a revision.
  const std::string id = study.id;
  // The registration shares the transaction: two saves of one new id cannot both insert.
  auto register_new = [&](store::Transaction& tx) -> LedgerResult<Study> {
    // Any state, generation, hash or verdict the caller filled in is reset before the first write.
    study.new_registration();
    auto text = store::encode_body(json::to_value(study));
    if (!text) return std::unexpected(ledger_error(text.error()));
    if (auto r = store::DocumentsRepo::put_text(tx.conn(), kStudyCollection, id, std::nullopt, *text, at); !r)
      return std::unexpected(ledger_error(r.error()));
    // rewrite_study returns this callback's answer directly, so the commit has to happen here.
    if (auto r = tx.commit(); !r) return std::unexpected(ledger_error(r.error()));
    return std::move(study);
  };
  auto revise = [&](const Study& stored) -> LedgerResult<Study> { return Study::revise(stored, std::move(study)); };
  return rewrite_study(store_, id, at, revise, register_new);
}

LedgerResult<Study> ResearchLedger::freeze_study(std::string_view id) const {
  // One clock reading serves as both the study's frozen_at and the time of the document write.
  const core::Timestamp at = clock_->utc_now();
  auto freeze = [&](const Study& stored) { return stored.freeze(at); };
  auto absent = [&](store::Transaction&) -> LedgerResult<Study> { return std::unexpected(msg::no_study(id)); };
  return rewrite_study(store_, id, at.ns, freeze, absent);
}

LedgerResult<bool> ResearchLedger::record_verdict(std::string_view id, const Study& ran, Verdict verdict) const {
  bool found = true;
  // Taken by value because record_verdict changes it in place. If the study's definition was
  // edited since the run, it comes back unchanged, nothing is written and the answer is still
  // true.
  auto record = [&](Study stored) -> LedgerResult<Study> {
    stored.record_verdict(ran, verdict);
    return stored;
  };
  auto absent = [&](store::Transaction&) -> LedgerResult<Study> {
    found = false;
    // Only fills the result; the caller looks at the found flag alone.
    return Study{};
  };
  auto done = rewrite_study(store_, id, now(), record, absent);
  if (!done) return std::unexpected(std::move(done.error()));
  return found;
}

LedgerResult<bool> ResearchLedger::delete_study(std::string_view id) const {
  // Runs go first, so a failure in between leaves a study without runs and not runs whose study is
  // gone.
  if (auto r = repo(store_, kRunCollection).delete_children(id); !r) return std::unexpected(ledger_error(r.error()));
  auto removed = repo(store_, kStudyCollection).remove(id);
  if (!removed) return std::unexpected(ledger_error(removed.error()));
  return *removed;
}

LedgerResult<std::vector<ResearchBudget>> ResearchLedger::list_budgets() const {
  auto rows = repo(store_, kBudgetCollection).list(std::nullopt, kListedStudies);
  if (!rows) return std::unexpected(ledger_error(rows.error()));
  std::vector<ResearchBudget> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) {
    auto budget = json::from_value<ResearchBudget>(row.body);
    if (!budget) return std::unexpected(budget.error().to_string());
    out.push_back(std::move(*budget));
  }
  return out;
}

LedgerResult<ResearchBudget> ResearchLedger::count_trial(const Study& ran) const {
  const std::int64_t at = now();
  auto conn = store_.conn();
  if (!conn) return std::unexpected(ledger_error(conn.error()));
  // Locks before reading: two runs that both read 7 trials would otherwise both store 8.
  auto tx = store::Transaction::begin(**conn, store::TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(ledger_error(tx.error()));
  auto stored = read_stored<ResearchBudget>(**conn, kBudgetCollection, ran.family);
  if (!stored) return std::unexpected(ledger_error(stored.error()));
  ResearchBudget budget;
  if (*stored) {
    budget = std::move((*stored)->record);
    if (budget.trials != std::numeric_limits<std::uint32_t>::max()) ++budget.trials;
    // Studies with 2 and then 4 free parameters leave 4, and a later one with 2 does not lower it.
    budget.free_parameters = std::max(budget.free_parameters, ran.free_parameters());
  } else {
    // Segments are set only here; counting a trial on an existing budget leaves them as they are.
    budget = ResearchBudget{ran.family, 1, ran.free_parameters(), 1};
  }
  auto text = store::encode_body(json::to_value(budget));
  if (!text) return std::unexpected(ledger_error(text.error()));
  if (auto r = store::DocumentsRepo::put_text(**conn, kBudgetCollection, ran.family, std::nullopt, *text, at); !r)
    return std::unexpected(ledger_error(r.error()));
  if (auto r = tx->commit(); !r) return std::unexpected(ledger_error(r.error()));
  return budget;
}

}  // namespace corvane::research
