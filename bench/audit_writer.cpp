// The audit writer against raw SQLite: 100000 call rows queued at once and written by
// the writer (batches of 256, one transaction each), beside the same rows inserted with
// one prepared statement in one transaction on a connection with the store's PRAGMAs.
// Rows per second of both; the writer should keep at least half the raw rate.
#include <benchmark/benchmark.h>

#include <sqlite3.h>

#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <spdlog/spdlog.h>

#include "async/clock.hpp"
#include "runtime/observer/audit_writer.hpp"
#include "store/store.hpp"
#include "store/tool_calls_repo.hpp"
#include "audit_rows.hpp"

namespace {

using corvane::bench::audit_row;
using corvane::bench::open_store;

using namespace corvane;
namespace asio = boost::asio;

constexpr int kRows = 100'000;

void BM_AuditWriter(benchmark::State& state) {
  asio::io_context io;
  // Keeps io.run() from returning while nothing is queued. Without it the runner could end before
  // the first flush is spawned, and the get() on its future would wait for ever.
  auto work = asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  async::BlockingPool blocking(2);
  auto clock = async::system_clock();
  for (auto _ : state) {
    state.PauseTiming();
    auto db = open_store();
    std::vector<store::ToolCallRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) rows.push_back(audit_row(i));
    auto writer = runtime::observer::AuditWriter::start(io.get_executor(), blocking,
                                                        runtime::observer::sqlite_audit_store(db), clock);
    auto queue = writer.queue();
    state.ResumeTiming();
    // The rows are moved out, so each iteration has to build its own set.
    for (auto& r : rows) queue.send(std::move(r));
    // The timed part lasts until flush completes; stopping after the sends would measure little
    // more than the hand-over to the queue.
    asio::co_spawn(io, queue.flush(), asio::use_future).get();
    state.PauseTiming();
    // Waited for while db and the io thread are still there, but left out of the time.
    asio::co_spawn(io, writer.shutdown(), asio::use_future).get();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  // The guard must go before the join, or run() would not return and join would block.
  work.reset();
  runner.join();
}
// Wall time, because the benchmark thread mostly waits here and its own CPU time would miss work
// done on other threads.
BENCHMARK(BM_AuditWriter)->Unit(benchmark::kMillisecond)->UseRealTime();

// sqlite3_step reports success as SQLITE_ROW or SQLITE_DONE, the other calls as SQLITE_OK, so one
// check serves them all.
void check(int rc, sqlite3* db) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) throw std::runtime_error(sqlite3_errmsg(db));
}

void BM_RawPreparedInserts(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto db_store = open_store();
    std::vector<store::ToolCallRow> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) rows.push_back(audit_row(i));
    sqlite3* db = nullptr;
    check(sqlite3_open(db_store.path().c_str(), &db), db);
    // foreign_keys, synchronous, temp_store and busy_timeout belong to a connection, not to the
    // file, so this second connection has to set them itself.
    check(sqlite3_exec(db,
                       "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; "
                       "PRAGMA temp_store = MEMORY; PRAGMA busy_timeout = 5000;",
                       nullptr, nullptr, nullptr),
          db);
    sqlite3_stmt* stmt = nullptr;
    check(sqlite3_prepare_v2(
              db,
              "INSERT OR REPLACE INTO tool_calls (call_id, tool, risk, origin_kind, origin, session_id, input_hash, "
              "input, status, started_at, finished_at, duration_ms, error, approval_id, approved_by, deduped, "
              "idempotency_key, summary) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
              "?16, ?17, ?18)",
              -1, &stmt, nullptr),
          db);
    state.ResumeTiming();
    // Without an open transaction SQLite would commit after each insert, 100,000 times in all.
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), db);
    for (const auto& r : rows) {
      // SQLITE_STATIC makes SQLite keep the pointer instead of copying the text; that holds
      // because rows is not changed until the loop is over.
      auto text = [&](int i, const std::string& s) { sqlite3_bind_text(stmt, i, s.data(), int(s.size()), SQLITE_STATIC); };
      text(1, r.call_id);
      text(2, r.tool);
      text(3, r.risk);
      text(4, r.origin_kind);
      text(5, r.origin);
      // The optionals read without a test here and below are ones audit_row fills; the columns it
      // leaves alone are bound as null, and deduped as 0.
      text(6, *r.session_id);
      text(7, r.input_hash);
      text(8, r.input);
      text(9, r.status);
      sqlite3_bind_int64(stmt, 10, r.started_at);
      sqlite3_bind_int64(stmt, 11, *r.finished_at);
      sqlite3_bind_double(stmt, 12, *r.duration_ms);
      sqlite3_bind_null(stmt, 13);
      sqlite3_bind_null(stmt, 14);
      sqlite3_bind_null(stmt, 15);
      sqlite3_bind_int(stmt, 16, 0);
      sqlite3_bind_null(stmt, 17);
      text(18, *r.summary);
      check(sqlite3_step(stmt), db);
      // A statement that has been stepped must be reset before its parameters can be bound for the
      // next row.
      sqlite3_reset(stmt);
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    state.PauseTiming();
    // Comes before the close, since sqlite3_close refuses a connection that still has a statement.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawPreparedInserts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
