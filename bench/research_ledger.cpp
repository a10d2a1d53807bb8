// `research.list_runs` over stored runs of a year of RTH 1-minute bars (2 fill cases,
// 98,280 equity points and 3,000 trades each: about 10 MB of body per run), beside the
// floor of a raw "SELECT body" of the same rows with each body parsed by Boost.JSON, in
// the same run. The listing reads each body from its text as it is stepped to, its curves
// and trades stepped over unread: one body in memory at a time, which the peak resident
// memory of the first listing shows.
//
// Both sides scale with the number of rows alike, so a few rows measure the ratio: the
// store holds 10 runs (about 100 MB) in a temporary directory that is removed when the
// program ends, also when a step fails.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <boost/json.hpp>

#include <cstdio>
#include <memory>
#include <string>

#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "core/json/value_text.hpp"
#include "median_ratios.hpp"
#include "research/study/ledger.hpp"
#include "research/tools/records.hpp"
#include "research_run.hpp"
#include "store/documents_repo.hpp"
#include "store/store.hpp"
#include "store/transaction.hpp"

namespace bench {

namespace json = corvane::core::json;
namespace research = corvane::research;
namespace store = corvane::store;
namespace bj = boost::json;

constexpr int kRuns = 10;

struct Ledger {
  store::Store db;
  research::ResearchLedger ledger;
  std::size_t body_bytes = 0;
};

// The database of the runs, written once before the benchmarks: the run's text with each
// run's own id. Released in main, which removes its temporary directory.
std::unique_ptr<Ledger>& ledger_slot() {
  static std::unique_ptr<Ledger> slot;
  return slot;
}

Ledger& ledger() { return *ledger_slot(); }

void write_ledger() {
  auto opened = store::Store::open_temp();
  if (!opened) throw std::runtime_error(opened.error().to_string());
  ledger_slot().reset(
      new Ledger{*opened, research::ResearchLedger(*opened, nullptr, corvane::async::system_clock()), 0});
  Ledger& l = ledger();
  const std::string text = json::ValueText::write(research_run::run())->text();
  const std::string id = research_run::run().id;
  l.body_bytes = text.size();
  auto conn = l.db.conn();
  if (!conn) throw std::runtime_error(conn.error().to_string());
  auto tx = store::Transaction::begin(**conn, store::TransactionBehavior::Immediate);
  if (!tx) throw std::runtime_error(tx.error().to_string());
  for (int i = 0; i < kRuns; ++i) {
    char own[64];
    std::snprintf(own, sizeof own, "run-call_%032d", i);
    std::string body = text;
    body.replace(body.find(id), id.size(), own);
    if (!store::DocumentsRepo::put_text(**conn, research::kRunCollection, own, research_run::run().study_id, body,
                                        1'000 + i))
      throw std::runtime_error("writing a run");
  }
  if (!tx->commit()) throw std::runtime_error("committing the runs");
}

long peak_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// How far the first listing, made before anything else ran, raised the peak resident
// memory: a listing that held every body would raise it by every body's size.
long& listing_growth_kb() {
  static long kb = 0;
  return kb;
}

void write_and_measure_first_listing() {
  write_ledger();
  Ledger& l = ledger();
  const long before = peak_rss_kb();
  auto runs = l.ledger.list_runs(std::nullopt);
  if (!runs || runs->size() != kRuns) throw std::runtime_error("the first listing failed");
  listing_growth_kb() = peak_rss_kb() - before;
}

// What the tool answers: every run in brief, newest first, written as its output.
void BM_ListRunsTool(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    auto runs = l.ledger.list_runs(std::nullopt);
    if (!runs || runs->size() != kRuns) {
      state.SkipWithError("the listing failed");
      return;
    }
    research::RunList list;
    for (const auto& run : *runs) list.runs.push_back(research::RunDigest::from_run(run));
    auto written = json::ValueText::write(list);
    benchmark::DoNotOptimize(written);
  }
  state.counters["first_listing_peak_rss_growth_mb"] = static_cast<double>(listing_growth_kb()) / 1024.0;
  state.counters["body_mb"] = static_cast<double>(l.body_bytes) / (1024.0 * 1024.0);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRuns * l.body_bytes));
}
BENCHMARK(BM_ListRunsTool)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

// The floor: the same rows selected, each body parsed whole by Boost.JSON and dropped.
void BM_SelectBodiesBoostJson(benchmark::State& state) {
  Ledger& l = ledger();
  for (auto _ : state) {
    auto conn = l.db.conn();
    auto stmt = (*conn)->prepare_cached(
        "SELECT body FROM documents WHERE collection = ?1 ORDER BY updated_at DESC LIMIT ?2");
    std::size_t parsed = 0;
    auto rows = store::collect_rows(**stmt, {research::kRunCollection, std::int64_t{1000}},
                                    [&](const store::Row& row) -> store::StoreResult<bool> {
                                      auto body = row.text_view(0);
                                      if (!body) return std::unexpected(body.error());
                                      bj::value v = bj::parse(bj::string_view(body->data(), body->size()));
                                      benchmark::DoNotOptimize(v);
                                      ++parsed;
                                      return true;
                                    });
    if (!rows || parsed != kRuns) {
      state.SkipWithError("the select failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRuns * l.body_bytes));
}
BENCHMARK(BM_SelectBodiesBoostJson)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(1);

}  // namespace bench

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  reporter.pair("research.list_runs over 10 stored runs", "beside SELECT body + Boost.JSON parse", "BM_ListRunsTool",
                "BM_SelectBodiesBoostJson");
  int rc = 1;
  try {
    rc = corvane::bench::run_shuffled(argc, argv, reporter, bench::write_and_measure_first_listing);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_research_ledger: %s\n", e.what());
  }
  bench::ledger_slot().reset();
  return rc;
}
