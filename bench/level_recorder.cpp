// Level history's two hot paths beside the least work they could do: the live recorder
// writing one 50-level snapshot (its series known) against a raw loop of the same INSERT
// in one transaction, and the history read of 5,000 observations of one series against
// the raw SELECT of the same rows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "async/clock.hpp"
#include "core/decimal.hpp"
#include "intel/history/recorder.hpp"
#include "intel/history/service.hpp"
#include "median_ratios.hpp"
#include "store/levels_repo.hpp"
#include "store/store.hpp"
#include "store/transaction.hpp"

namespace {

namespace core = corvane::core;
namespace store = corvane::store;
namespace history = corvane::intel::history;

// Shared by the snapshot builder, the raw insert loop and both item counts, which keeps the two
// write benchmarks at the same number of rows.
constexpr int kLevels = 50;
constexpr std::int64_t kStart = 1'791'381'600'000'000'000;

// Keys, instrument and source fields depend only on i, so repeated calls describe the same 50
// series and only as_of differs. Prices step by a cent: level 0 is 2100025 at scale 2, or
// 21000.25, and level 3 is 21000.28.
std::vector<core::Level> snapshot_levels(std::int64_t as_of) {
  std::vector<core::Level> out;
  out.reserve(kLevels);
  for (int i = 0; i < kLevels; ++i) {
    core::Level l;
    l.key = "acme-levels.classic.level_" + std::to_string(i);
    l.instrument = *core::InstrumentId::from_str("NQZ6.CME");
    l.label = "Level " + std::to_string(i);
    l.group = "gamma";
    l.price = core::Price(core::ExactDecimal::from_scaled(2100025 + i, 2));
    l.source.vendor = "Acme";
    l.source.package = "Classic";
    l.source.field = "level_" + std::to_string(i);
    l.source.basis = "NDX";
    l.source.as_of = core::Timestamp(as_of);
    out.push_back(std::move(l));
  }
  return out;
}

void BM_RecordSnapshot(benchmark::State& state) {
  const store::Store s = store::Store::open_temp().value();
  auto recorder = history::LevelRecorder::make(s, std::make_shared<corvane::async::FakeClock>(), nullptr);
  std::int64_t t = kStart;
  (void)recorder->record_snapshot("acme-levels", "Acme", snapshot_levels(t), core::Timestamp(t));  // series known
  for (auto _ : state) {
    // Building the 50 levels is kept off the clock. Incrementing t dates each snapshot one
    // nanosecond after the last, so the recorder gets new observations and not repeats of stored
    // ones.
    state.PauseTiming();
    const auto levels = snapshot_levels(++t);
    state.ResumeTiming();
    auto added = recorder->record_snapshot("acme-levels", "Acme", levels, core::Timestamp(t));
    benchmark::DoNotOptimize(added);
  }
  // Counts levels, not snapshots, so the rate is per observation.
  state.SetItemsProcessed(state.iterations() * kLevels);
}
BENCHMARK(BM_RecordSnapshot)->Unit(benchmark::kMicrosecond)->Repetitions(8)->ReportAggregatesOnly(true);

void BM_RecordSnapshotRawSqlite(benchmark::State& state) {
  const store::Store s = store::Store::open_temp().value();
  std::vector<std::int64_t> ids;
  const store::LevelsRepo repo(s);
  // Creates the series up front, outside the timing, and keeps their ids in level order, so ids[i]
  // belongs to level i in the insert loop.
  for (const auto& l : snapshot_levels(kStart)) ids.push_back(repo.ensure_series(history::series_key_of(l), kStart).value());
  std::int64_t t = kStart;
  for (auto _ : state) {
    // A fresh time per iteration keeps rows from colliding with earlier ones, which INSERT OR
    // IGNORE would silently drop instead of writing.
    ++t;
    auto conn = s.conn().value();
    // Immediate takes SQLite's write lock at the start. All 50 rows then share this transaction
    // and its single commit.
    auto tx = store::Transaction::begin(*conn, store::TransactionBehavior::Immediate).value();
    auto stmt = conn->prepare_cached(
                        "INSERT OR IGNORE INTO level_observations (series_id, as_of, known_at, value, native_value, "
                        "reason, conversion, origin, batch) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)")
                    .value();
    for (int i = 0; i < kLevels; ++i) {
      auto n = stmt->execute({ids[static_cast<std::size_t>(i)], t, t, 21000.25 + i, nullptr, nullptr, nullptr, "live",
                              "acme-levels"});
      benchmark::DoNotOptimize(n);
    }
    (void)tx.commit();
  }
  state.SetItemsProcessed(state.iterations() * kLevels);
}
BENCHMARK(BM_RecordSnapshotRawSqlite)->Unit(benchmark::kMicrosecond)->Repetitions(8)->ReportAggregatesOnly(true);

// One series of 5,000 values a minute apart.
const store::Store& read_store() {
  // Built on the first call and shared by both read benchmarks, which call this before their timed
  // loops, so filling the store is never measured.
  static const store::Store s = [] {
    store::Store st = store::Store::open_temp().value();
    const store::LevelsRepo repo(st);
    // This is the store's one series, made from level 0 alone. The raw read below selects it by a
    // literal id.
    const auto id = repo.ensure_series(history::series_key_of(snapshot_levels(kStart)[0]), kStart).value();
    std::vector<std::pair<std::int64_t, store::LevelObservationRow>> rows;
    for (int i = 0; i < 5000; ++i) {
      store::LevelObservationRow o;
      // 60'000'000'000 ns is one minute, so row 2 lies two minutes after kStart and the last row
      // 4,999 minutes after it.
      o.as_of = o.known_at = kStart + i * 60'000'000'000LL;
      o.value = 21000.25 + i;
      o.origin = "live";
      o.batch = "acme-levels";
      rows.emplace_back(id, std::move(o));
    }
    (void)repo.insert_observations(rows);
    return st;
  }();
  return s;
}

void BM_ReadHistory(benchmark::State& state) {
  const history::LevelHistoryService service(read_store(), nullptr, nullptr, nullptr);
  for (auto _ : state) {
    // The final 5000 equals the number of rows read_store inserts and the item count below, so
    // change all three together.
    auto out = service.get_level_history("NQZ6.CME", std::nullopt, std::nullopt, std::nullopt, 5000);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_ReadHistory)->Unit(benchmark::kMillisecond)->Repetitions(8)->ReportAggregatesOnly(true);

void BM_ReadHistoryRawSqlite(benchmark::State& state) {
  const store::Store& s = read_store();
  // Owns its strings, so a row stays valid after the statement steps on. The optional members take
  // columns that may be NULL.
  struct Row {
    std::int64_t as_of, known_at;
    std::optional<double> value, native;
    std::optional<std::string> reason;
    std::string origin;
  };
  for (auto _ : state) {
    auto conn = s.conn().value();
    // The limit is one above the 5,000 stored rows, so it never cuts the result and stepping ends
    // when the rows run out.
    auto stmt = conn->prepare_cached(
                        "SELECT as_of, known_at, value, native_value, reason, origin FROM level_observations "
                        "WHERE series_id = ?1 ORDER BY as_of LIMIT 5001")
                    .value();
    std::vector<Row> out;
    // Relies on the series in read_store having id 1. Adding another series there before it would
    // make this query read the wrong rows.
    const store::SqlParam series[] = {std::int64_t{1}};
    (void)stmt->bind(series);
    while (stmt->step().value()) {
      const auto& r = stmt->row();
      // Copies every selected column out, so the baseline pays for materializing the rows as well
      // as stepping through them.
      out.push_back(Row{r.integer(0).value(), r.integer(1).value(), r.opt_real(2).value(), r.opt_real(3).value(),
                        r.opt_text(4).value(), r.text(5).value()});
    }
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_ReadHistoryRawSqlite)->Unit(benchmark::kMillisecond)->Repetitions(8)->ReportAggregatesOnly(true);

}  // namespace

// The last two arguments of each pair are benchmark names and must match the registered functions
// exactly, so rename both together. The measured code comes first and its raw SQLite baseline
// second, in the order the ratio labels give.
int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter.pair("level recorder, a 50-level snapshot", "recorder over raw insert", "BM_RecordSnapshot",
                "BM_RecordSnapshotRawSqlite");
  reporter.pair("level history, 5,000 observations of a series", "read over raw select", "BM_ReadHistory",
                "BM_ReadHistoryRawSqlite");
  return corvane::bench::run_shuffled(argc, argv, reporter);
}
