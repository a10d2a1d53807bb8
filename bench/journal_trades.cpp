// The journal's trade list beside the least work it stands on: the service opened over
// 50,000 and 200,000 stored fills on 200 trade keys with its measured list built (every
// trade rebuilt from its stored fills), handed a blocking pool of the runtime's size as
// the runtime hands it (and once more with none, on the calling thread alone), against
// reading the same rows with raw SQLite (as text, and parsed by Boost.JSON into plain
// fills); and `journal.list_trades` {"limit":50}
// over 20,000 trades through the tool wrapper (filter, sort, summary, page, written out),
// against Boost.JSON writing the same 50 trades. After the table, each size's ratio of
// medians (the raw read's time over the rebuild's) and the rebuild's growth from 50,000
// to 200,000 fills (linear: 4).
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>

#include <map>
#include <memory>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/blocking.hpp"
#include "async/runtime.hpp"
#include "core/json/canonical.hpp"
#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "host/tool.hpp"
#include "journal/module/journal_catalog.hpp"
#include "journal/module/journal_tools.hpp"
#include "journal_fills.hpp"
#include "median_ratios.hpp"
#include "journal/repo/journal_repo.hpp"
#include "journal/service/journal_service.hpp"
#include "store/store.hpp"

namespace bench {

namespace journal = corvane::journal;
namespace core = corvane::core;
namespace store = corvane::store;
namespace json = corvane::core::json;
namespace host = corvane::host;

std::vector<journal::JournalFill> fills(int n, int keys) { return journal_fills(n, keys); }

store::Store stored_fills(int n, int keys) {
  store::Store s = store::Store::open_temp().value();
  const journal::JournalRepo repo(s);
  const auto all = fills(n, keys);
  for (std::size_t at = 0; at < all.size(); at += 10'000) {
    const std::size_t end = std::min(all.size(), at + 10'000);
    (void)repo.insert_fills(std::vector<journal::JournalFill>(all.begin() + at, all.begin() + end));
  }
  return s;
}

constexpr int kKeys = 200;
constexpr int kSizes[] = {50'000, 200'000};

// The stored fills of each size, made once before its first run.
const store::Store& stored(int n) {
  static std::map<int, std::unique_ptr<store::Store>> made;
  auto& s = made[n];
  if (!s) s = std::make_unique<store::Store>(stored_fills(n, kKeys));
  return *s;
}

// The runtime's blocking pool, of its default size.
corvane::async::BlockingPool& blocking_pool() {
  static corvane::async::BlockingPool pool(corvane::async::Runtime::Options{}.blocking);
  return pool;
}

void open_journal_and_build_the_list(benchmark::State& state, int n, bool alone) {
  const store::Store& db = stored(n);  // stored before the clock starts
  const auto parts = [&] {
    journal::JournalService::Parts p{db};
    if (!alone) p.blocking = &blocking_pool();
    return p;
  };
  for (auto _ : state) {
    auto service = journal::JournalService::open(parts()).value();
    auto list = service->journal_trades();
    benchmark::DoNotOptimize(list);
  }
  state.SetItemsProcessed(state.iterations() * n);
  // The digest of the list as written, so builds can be checked to give the same bytes
  // (made after the timed loop).
  const auto list = journal::JournalService::open(parts()).value()->journal_trades();
  state.SetLabel(json::sha256_hex(json::to_text(list->trades())).substr(0, 16));
}

void read_the_fill_rows_raw_sqlite(benchmark::State& state, int n) {
  const store::Store& db = stored(n);
  for (auto _ : state) {
    auto conn = db.conn().value();
    auto stmt = conn->prepare("SELECT fill_id, account_id, instrument, ts, seq, origin, import_id, body FROM "
                              "journal_fills WHERE trashed_at IS NULL ORDER BY ts, seq, fill_id")
                    .value();
    std::vector<std::string> bodies;
    std::int64_t sum = 0;
    while (stmt.step().value()) {
      const auto& row = stmt.row();
      sum += row.integer(3).value() + row.integer(4).value();
      bodies.emplace_back(row.text_view(7).value());
      benchmark::DoNotOptimize(row.text_view(0));
    }
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(bodies);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// A fill as a plain reader would keep it: texts, numbers as doubles.
struct PlainFill {
  std::string id, account_id, instrument, side, currency, source, origin;
  std::optional<std::string> broker_fill_id, order_id, import_id;
  double qty = 0, price = 0, fee = 0;
  std::int64_t ts = 0, seq = 0;
};

std::optional<std::string> opt_text(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  if (!v || v->is_null()) return std::nullopt;
  return std::string(v->as_string());
}

// The same rows read with raw SQLite and every body parsed by Boost.JSON into a PlainFill.
void read_and_decode_the_fill_rows_raw_sqlite(benchmark::State& state, int n) {
  const store::Store& db = stored(n);
  for (auto _ : state) {
    auto conn = db.conn().value();
    auto stmt = conn->prepare("SELECT body FROM journal_fills WHERE trashed_at IS NULL ORDER BY ts, seq, fill_id")
                    .value();
    std::vector<PlainFill> fills;
    fills.reserve(static_cast<std::size_t>(n));
    unsigned char buffer[4096];  // each body parsed in the same room, nothing allocated
    while (stmt.step().value()) {
      boost::json::monotonic_resource room(buffer, sizeof buffer);
      const boost::json::value doc = boost::json::parse(stmt.row().text_view(0).value(), &room);
      const auto& body = doc.as_object();
      const auto& f = body.at("fill").as_object();
      PlainFill& p = fills.emplace_back();
      p.id = f.at("id").as_string();
      p.broker_fill_id = opt_text(f, "brokerFillId");
      p.order_id = opt_text(f, "orderId");
      p.account_id = f.at("accountId").as_string();
      p.instrument = f.at("instrument").as_string();
      p.side = f.at("side").as_string();
      p.qty = f.at("qty").to_number<double>();
      p.price = f.at("price").to_number<double>();
      p.ts = f.at("ts").to_number<std::int64_t>();
      const auto& fee = f.at("fee").as_object();
      p.fee = fee.at("amount").to_number<double>();
      p.currency = fee.at("currency").as_string();
      p.source = f.at("source").as_string();
      p.seq = body.at("seq").to_number<std::int64_t>();
      p.origin = body.at("origin").as_string();
      p.import_id = opt_text(body, "importId");
    }
    benchmark::DoNotOptimize(fills);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// 20,000 closed trades (40,000 fills on 200 keys), the list already built.
struct PageFixture {
  store::Store db = stored_fills(40'000, 200);
  std::shared_ptr<journal::JournalService> service =
      journal::JournalService::open(journal::JournalService::Parts{db}).value();
  std::shared_ptr<host::Tool> tool = journal::journal_tool_makers(service).at("journal.list_trades")(
      journal::journal_tool_spec(journal::journal_tool_rows()[0]));
  json::Value input = json::parse("{\"limit\":50}").value();
};

PageFixture& page_fixture() {
  static PageFixture f;
  f.service->journal_trades();
  return f;
}

void BM_ListTradesPageThroughTheTool(benchmark::State& state) {
  auto& f = page_fixture();
  boost::asio::io_context io;
  host::ToolContext ctx;
  for (auto _ : state) {
    auto done = boost::asio::co_spawn(io, f.tool->run(f.input, ctx), boost::asio::use_future);
    io.restart();
    io.run();
    auto reply = done.get();
    std::string text = reply.value().output.text();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ListTradesPageThroughTheTool)->Unit(benchmark::kMicrosecond);

void BM_ListTradesPageBoostJsonWrite(benchmark::State& state) {
  auto& f = page_fixture();
  journal::ListTradesInput in;
  in.limit = 50;
  const auto page = f.service->list_trades(in);
  const boost::json::value doc = boost::json::parse(json::to_text(page.trades));
  for (auto _ : state) {
    auto text = boost::json::serialize(doc);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_ListTradesPageBoostJsonWrite)->Unit(benchmark::kMicrosecond);

}  // namespace bench

// BM_OpenJournalAndBuildTheList_{n} (and _OneThread), BM_ReadTheFillRowsRawSqlite_{n} and
// BM_ReadAndDecodeTheFillRowsRawSqlite_{n} for each size, with the pages' two rows. The
// paired rows run kRuns times each, so that the lines after the table have their medians.
constexpr int kRuns = 5;

int main(int argc, char** argv) {
  corvane::bench::MedianRatios reporter;
  for (const int n : bench::kSizes) {
    const std::string size = std::to_string(n);
    const std::string build = "BM_OpenJournalAndBuildTheList_" + size;
    const std::string raw = "BM_ReadTheFillRowsRawSqlite_" + size;
    const std::string decoded = "BM_ReadAndDecodeTheFillRowsRawSqlite_" + size;
    benchmark::RegisterBenchmark(build.c_str(),
                                 [n](benchmark::State& s) { bench::open_journal_and_build_the_list(s, n, false); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(kRuns);
    benchmark::RegisterBenchmark((build + "_OneThread").c_str(),
                                 [n](benchmark::State& s) { bench::open_journal_and_build_the_list(s, n, true); })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRuns);
    benchmark::RegisterBenchmark(raw.c_str(), [n](benchmark::State& s) { bench::read_the_fill_rows_raw_sqlite(s, n); })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRuns);
    benchmark::RegisterBenchmark(decoded.c_str(),
                                 [n](benchmark::State& s) { bench::read_and_decode_the_fill_rows_raw_sqlite(s, n); })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(kRuns);
    reporter.pair("journal rebuild share of raw reads, " + size + " fills", "raw / rebuild", raw, build)
        .pair("journal rebuild share of raw reads and Boost.JSON decode, " + size + " fills", "decode / rebuild",
              decoded, build)
        .pair("journal rebuild on one thread, share of raw reads, " + size + " fills", "raw / one thread", raw,
              build + "_OneThread");
  }
  reporter.pair("journal rebuild of 200,000 / of 50,000 fills (linear: 4)", "rebuild",
                "BM_OpenJournalAndBuildTheList_200000", "BM_OpenJournalAndBuildTheList_50000");
  return corvane::bench::run_shuffled(argc, argv, reporter, [] {
    for (const int n : bench::kSizes) bench::stored(n);
  });
}
