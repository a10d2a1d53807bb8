// The runs in the ledger: listed in brief, read whole, archived and removed.
#include <spdlog/spdlog.h>

#include <algorithm>

#include "core/json/json.hpp"
#include "research/messages.hpp"
#include "research/study/ledger.hpp"
#include "research/study/ledger_documents.hpp"
#include "store/body.hpp"
#include "store/documents_repo.hpp"
#include "store/transaction.hpp"

namespace corvane::research {

namespace json = core::json;

// Each row is decoded straight into a RunBrief, so the listing never builds a StudyRun with its
// curves. An error returned from the callback fails the listing; success moves on to the next row.
LedgerResult<std::vector<RunBrief>> ResearchLedger::list_runs(std::optional<std::string_view> study_id) const {
  const store::DocumentsRepo runs(store_, std::string(kRunCollection));
  std::vector<RunBrief> out;
  // Each body is read from its text as it is stepped to: one in memory at a time.
  auto listed = runs.each_text(study_id, study_id ? kListedRunsOfStudy : kListedRuns,
                               [&](const store::DocumentText& row) -> store::StoreResult<void> {
                                 // Read directly from the text: decoding to a json::Value first
                                 // would build the equity and trades that the brief steps over.
                                 auto brief = json::from_text<RunBrief>(row.body);
                                 if (brief) {
                                   out.push_back(std::move(*brief));
                                   return {};
                                 }
                                 // Not JSON at all fails the listing; JSON that is no run is left out.
                                 if (auto whole = store::decode_body<json::Value>(row.body); !whole)
                                   return std::unexpected(std::move(whole.error()));
                                 // The warning is the only trace of a row left out; the caller
                                 // gets a shorter list and no error.
                                 spdlog::warn("corvane_research::study: {}; id={} error={}", msg::kEntryLeftOut,
                                              row.id, brief.error().message);
                                 return {};
                               });
  if (!listed) return std::unexpected(ledger_error(listed.error()));
  // Newest run first by its own `at`; runs with the same nanosecond keep the order in which the
  // rows were read.
  std::stable_sort(out.begin(), out.end(), [](const RunBrief& a, const RunBrief& b) { return a.at.ns > b.at.ns; });
  return out;
}

LedgerResult<StudyRun> ResearchLedger::load_run(std::string_view id) const {
  auto conn = store_.conn();
  if (!conn) return std::unexpected(ledger_error(conn.error()));
  auto text = store::DocumentsRepo::get(**conn, kRunCollection, id);
  if (!text) return std::unexpected(ledger_error(text.error()));
  if (!*text) return std::unexpected(msg::no_run(id));
  auto run = json::from_text<StudyRun>(**text);
  if (run) return std::move(*run);
  // The text is parsed again only after a failure, to choose the error: text that is not JSON
  // gives the store's error, while JSON that is no StudyRun gives the decoder's message.
  if (auto whole = store::decode_body<json::Value>(**text); !whole) return std::unexpected(ledger_error(whole.error()));
  return std::unexpected(std::move(run.error().message));
}

// Holds the read, the change and the write in one transaction, so the body compared in
// write_if_changed is still the stored one when it is overwritten.
LedgerResult<StudyRun> ResearchLedger::set_run_archived(std::string_view id, bool archived) const {
  const std::int64_t at = now();
  auto conn = store_.conn();
  if (!conn) return std::unexpected(ledger_error(conn.error()));
  // Immediate takes SQLite's write lock at the start; a deferred transaction could read first and
  // then find that another writer had changed the run.
  auto tx = store::Transaction::begin(**conn, store::TransactionBehavior::Immediate);
  if (!tx) return std::unexpected(ledger_error(tx.error()));
  auto stored = detail::read_stored<StudyRun>(**conn, kRunCollection, id);
  if (!stored) return std::unexpected(ledger_error(stored.error()));
  if (!*stored) return std::unexpected(msg::no_run(id));
  StudyRun& run = (*stored)->record;
  // Archiving twice keeps the first time: a run archived at 100 and archived again at 200 stays at
  // 100, so its JSON is equal and no write follows.
  if (!archived) {
    run.archived_at.reset();
  } else if (!run.archived_at) {
    run.archived_at = core::Timestamp{at};
  }
  auto wrote = detail::write_if_changed(**conn, kRunCollection, id, (*stored)->value, run, at);
  if (!wrote) return std::unexpected(ledger_error(wrote.error()));
  // An unchanged run has nothing to commit, yet it is still returned as a success.
  if (*wrote) {
    if (auto r = tx->commit(); !r) return std::unexpected(ledger_error(r.error()));
  }
  // `run` is a reference into `stored`, so without the move the whole record would be copied.
  return std::move(run);
}

// The row is filed under the run's study, with the run's own `at` passed as its time instead of
// the clock's.
LedgerResult<void> ResearchLedger::put_run(const StudyRun& run) const {
  const store::DocumentsRepo runs(store_, std::string(kRunCollection));
  if (auto put = runs.put(run.id, run.study_id, json::to_value(run), run.at.ns); !put)
    return std::unexpected(ledger_error(put.error()));
  return {};
}

// run_study_pipeline uses this to take back a run whose verdict found no study.
LedgerResult<bool> ResearchLedger::delete_run(std::string_view id) const {
  auto removed = store::DocumentsRepo(store_, std::string(kRunCollection)).remove(id);
  if (!removed) return std::unexpected(ledger_error(removed.error()));
  return *removed;
}

}  // namespace corvane::research
