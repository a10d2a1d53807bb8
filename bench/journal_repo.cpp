// JournalRepo's batch write and whole-table read beside the least work they could do:
// insert_fills of 10,000 fills against a raw loop of the same INSERT (bodies written
// beforehand) in one transaction, and list_fills of 100,000 rows against a raw SELECT
// body loop with the record-layer read of each body.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "journal/repo/journal_repo.hpp"
#include "store/store.hpp"
#include "store/transaction.hpp"

namespace bench {

namespace journal = corvane::journal;
namespace core = corvane::core;
namespace store = corvane::store;
namespace json = corvane::core::json;

// Makes n fills whose ids carry the round, such as "r3-17", so batches of different rounds share
// no id. Timestamps and seq depend on i alone and therefore repeat from round to round.
std::vector<journal::JournalFill> fills(int n, int round) {
  std::vector<journal::JournalFill> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    journal::JournalFill f;
    f.fill.id = core::FillId("r" + std::to_string(round) + "-" + std::to_string(i));
    f.fill.account_id = core::AccountId("paper-1");
    f.fill.instrument = core::InstrumentId::parse("NQZ6", "CME").value();
    f.fill.side = i % 2 ? core::Side::sell : core::Side::buy;
    f.fill.qty = core::Qty(core::ExactDecimal::from_u64(1 + i % 3));
    f.fill.price = core::Price(core::ExactDecimal::from_scaled(2100025 + i, 2));
    f.fill.ts = core::Timestamp{1'760'000'000'000'000'000 + i * 1'000'000LL};
    f.fill.fee = core::Money{core::ExactDecimal::from_scaled(212, 2), core::Currency::kUsd};
    f.fill.source = "paper";
    f.seq = i;
    f.role = core::OrderRole::entry;
    f.stop = core::Price(core::ExactDecimal::from_scaled(2099025, 2));
    out.push_back(std::move(f));
  }
  return out;
}

store::Store temp_store() { return store::Store::open_temp().value(); }

// The store lives for one call of this function while the loop adds a new round to it per
// iteration, so later iterations insert into a table that already holds the earlier batches.
void BM_InsertFillsRepo(benchmark::State& state) {
  const store::Store s = temp_store();
  const journal::JournalRepo repo(s);
  int round = 0;
  for (auto _ : state) {
    // Building the batch is kept off the clock. Raising round here matters: with repeated ids the
    // inserts would meet rows already stored, which is different work from adding new ones.
    state.PauseTiming();
    const auto batch = fills(10'000, round++);
    state.ResumeTiming();
    auto added = repo.insert_fills(batch);
    benchmark::DoNotOptimize(added);
  }
  state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_InsertFillsRepo)->Unit(benchmark::kMillisecond);

// The floor for the repo's batch write. Serialising the bodies happens while the clock is paused;
// taking the connection, beginning the transaction, looking up the statement, the inserts and the
// commit are timed.
void BM_InsertFillsRawSqlite(benchmark::State& state) {
  const store::Store s = temp_store();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto batch = fills(10'000, round++);
    std::vector<std::string> bodies;
    bodies.reserve(batch.size());
    for (const auto& f : batch) bodies.push_back(json::to_text_exact(f));
    state.ResumeTiming();
    // Declared before the transaction and the statement, which both work on this connection, so it
    // is destroyed after them.
    auto conn = s.conn().value();
    auto tx = store::Transaction::begin(*conn).value();
    auto stmt = conn->prepare_cached(
                        "INSERT OR IGNORE INTO journal_fills\n"
                        "                 (fill_id, account_id, instrument, ts, seq, origin, import_id, body)\n"
                        "                 VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)")
                    .value();
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const auto& f = batch[i];
      // The body is bound as a view into bodies, which outlives the loop. Origin and import id are
      // constants because fills() sets neither.
      auto n = stmt->execute({f.fill.id.text(), f.fill.account_id.text(), f.fill.instrument.str(), f.fill.ts.ns, f.seq,
                              "broker", nullptr, std::string_view(bodies[i])});
      benchmark::DoNotOptimize(n);
    }
    (void)tx.commit();
  }
  state.SetItemsProcessed(state.iterations() * 10'000);
}
BENCHMARK(BM_InsertFillsRawSqlite)->Unit(benchmark::kMillisecond);

// Filled once, on the first call, then shared by the two list benchmarks. Both call it ahead of
// their timed loop, so loading is not measured. Ten rounds of 10,000 distinct ids give the 100,000
// rows that their item counts assume; change these together.
const store::Store& loaded_store() {
  static const store::Store s = [] {
    store::Store st = temp_store();
    const journal::JournalRepo repo(st);
    for (int r = 0; r < 10; ++r) (void)repo.insert_fills(fills(10'000, r));
    return st;
  }();
  return s;
}

void BM_ListFillsRepo(benchmark::State& state) {
  const journal::JournalRepo repo(loaded_store());
  for (auto _ : state) {
    auto all = repo.list_fills();
    benchmark::DoNotOptimize(all);
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_ListFillsRepo)->Unit(benchmark::kMillisecond);

void BM_ListFillsRawSqlite(benchmark::State& state) {
  const store::Store& s = loaded_store();
  for (auto _ : state) {
    auto conn = s.conn().value();
    // The ten rounds repeat the same ts and seq, so fill_id settles the order among them: "r0-5"
    // comes before "r1-5".
    auto stmt = conn->prepare("SELECT body FROM journal_fills WHERE trashed_at IS NULL ORDER BY ts, seq, fill_id").value();
    std::vector<journal::JournalFill> out;
    while (stmt.step().value()) {
      // The view points into the statement's current row, so the body has to be read into a fill
      // before the next step.
      auto text = stmt.row().text_view(0).value();
      out.push_back(json::from_text<journal::JournalFill>(text).value());
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 100'000);
}
BENCHMARK(BM_ListFillsRawSqlite)->Unit(benchmark::kMillisecond);

}  // namespace bench

BENCHMARK_MAIN();
