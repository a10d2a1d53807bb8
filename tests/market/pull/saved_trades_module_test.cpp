// The saved_trades module of a runtime that keeps its market data in memory: the same
// nine tools, each answering unavailable, retryable, "this runtime saves no trades: it
// keeps its data in memory" — except that market.export_trades refuses a relative
// folder first.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "host/invoker.hpp"
#include "host/tool_registry.hpp"
#include "market/pull/saved_trades_module.hpp"
#include "support/io_loop.hpp"

namespace corvane::market {
namespace {

// The state gets a router, a clock and a pool but no tick store, and that absence alone must
// decide the answers.
TEST(SavedTradesModule, WithoutATickStoreEveryToolIsUnavailable) {
  boost::asio::io_context io;
  async::BlockingPool pool(1);
  auto state = std::make_shared<SavedTradesState>();
  state->router = std::make_shared<MarketRouter>();
  state->clock = std::make_shared<async::FakeClock>();
  // The state holds a plain pointer, so the pool is declared first and outlives the state, the
  // module and the registry.
  state->pool = &pool;
  SavedTradesModule module(state);
  host::ToolRegistry registry;
  ASSERT_TRUE(module.register_tools(registry));
  // The fields come without braces so that a call can add more of its own, as the export does with
  // "dir".
  const std::string range = R"("instrument":"NQ","from":"2026-12-14","to":"2026-12-15","scope":"rth")";
  const std::pair<const char*, std::string> calls[] = {
      {"market.saved_trades", "{}"},
      {"market.pull_trades", "{" + range + "}"},
      {"market.list_pulls", "{}"},
      {"market.cancel_pull", R"({"id":"x"})"},
      {"market.resume_pull", R"({"id":"x"})"},
      {"market.release_pull", R"({"id":"x"})"},
      {"market.export_trades", "{" + range + R"(,"dir":"/tmp/out"})"},
      {"market.data_coverage", R"({"instrument":"NQ"})"},
      {"market.estimate_pull", R"({"instrument":"NQ"})"},
  };
  host::ToolContext ctx;
  // Each input is valid for its tool. A malformed one would be refused as invalid_input before the
  // missing store is noticed, and the test would prove nothing about it.
  for (const auto& [name, input] : calls) {
    auto tool = registry.get(name);
    ASSERT_TRUE(tool) << name;
    auto answer = testing::run_task(io, tool->run(*core::json::parse(input), ctx));
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error().code, host::ToolErrorCode::unavailable) << name;
    EXPECT_TRUE(answer.error().retryable) << name;
    EXPECT_EQ(answer.error().message, "this runtime saves no trades: it keeps its data in memory") << name;
  }
  // The same export call with a relative folder: the path is checked ahead of the store, so the
  // caller gets an error to correct and not one to retry.
  auto relative = testing::run_task(
      io, registry.get("market.export_trades")->run(*core::json::parse("{" + range + R"(,"dir":"exports"})"), ctx));
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().code, host::ToolErrorCode::invalid_input);
  EXPECT_EQ(relative.error().message, "dir must be an absolute path: exports");
  // An unknown field is refused rather than ignored, and this too happens before the store is
  // looked at.
  auto odd = testing::run_task(io, registry.get("market.saved_trades")->run(*core::json::parse(R"({"x":1})"), ctx));
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().code, host::ToolErrorCode::invalid_input);
}

// Registering needs no working state: an empty one is enough, because the specs are read and no
// tool is run.
TEST(SavedTradesModule, ToolsInOrderWithTheirTitlesRisksAndFlags) {
  SavedTradesModule module(std::make_shared<SavedTradesState>());
  host::ToolRegistry registry;
  ASSERT_TRUE(module.register_tools(registry));
  // One expected spec, compared field by field with the registered one.
  struct Row {
    const char* name;
    const char* title;
    host::ToolRisk risk;
    bool idempotent;
    bool quiet;
    std::uint64_t timeout_ms;
    const char* label;
  };
  using host::ToolRisk;
  // The rows stand in registration order, so moving a tool in the module means moving its row.
  // Three values break the pattern: release_pull is not idempotent, since a second release finds
  // no pull; export_trades gets ten minutes (600,000 ms) where the others get 30 seconds; and
  // data_coverage is a read that is not quiet.
  const Row rows[] = {
      {"market.saved_trades", "List saved trades", ToolRisk::read, true, true, 30'000, "Listed saved trades"},
      {"market.pull_trades", "Pull trades for a date range", ToolRisk::modify, true, false, 30'000,
       "Started a trade pull"},
      {"market.list_pulls", "List trade pulls", ToolRisk::read, true, true, 30'000, "Listed trade pulls"},
      {"market.cancel_pull", "Cancel a trade pull", ToolRisk::modify, true, false, 30'000, "Cancelled a trade pull"},
      {"market.resume_pull", "Resume a trade pull", ToolRisk::modify, true, false, 30'000, "Resumed a trade pull"},
      {"market.release_pull", "Release a trade pull", ToolRisk::modify, false, false, 30'000,
       "Released a trade pull"},
      {"market.export_trades", "Export saved trades to CSV", ToolRisk::modify, true, false, 600'000,
       "Exported saved trades"},
      {"market.data_coverage", "Check saved data", ToolRisk::read, true, false, 30'000, "Checked saved data"},
      {"market.estimate_pull", "Estimate a trade pull", ToolRisk::read, true, true, 30'000, "Estimated a trade pull"},
  };
  // The sizes must agree before the loop indexes the registration order with the rows' positions.
  ASSERT_EQ(registry.registration_order().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const auto& r = rows[i];
    EXPECT_EQ(registry.registration_order()[i], r.name);
    const auto& spec = registry.get(r.name)->spec();
    EXPECT_EQ(spec.title, r.title) << r.name;
    EXPECT_EQ(spec.risk, r.risk) << r.name;
    EXPECT_EQ(spec.idempotent, r.idempotent) << r.name;
    EXPECT_EQ(spec.quiet, r.quiet) << r.name;
    EXPECT_EQ(spec.timeout_ms, r.timeout_ms) << r.name;
    EXPECT_EQ(spec.activity_label, r.label) << r.name;
    EXPECT_EQ(spec.category, "market") << r.name;
  }
  // The cancel tool's description has to end by naming the tool that undoes it, so a caller learns
  // that cancelling is not final.
  EXPECT_TRUE(registry.get("market.cancel_pull")->spec().description.ends_with(
      "market.resume_pull carries on where it stopped."));
}

// The summaries are plain functions of an output, so no store or registry is needed. Lists are
// filled with empty entries, as just their lengths are read.
TEST(SavedTradesModule, SummariesOfTheAnswers) {
  SavedTradesOutput saved;
  saved.contracts.resize(2);
  saved.disk_bytes = 123'456;
  EXPECT_EQ(saved_trades_summary(saved), "2 contracts · 123456 bytes");
  core::PullSummary pull;
  pull.id = "NQ-2026-07-21-2026-07-28-session";
  // The number of trading days comes from the progress, not from the dates in the id: July 21 to
  // 28 spans eight calendar dates, yet 6 is shown.
  pull.progress.days = 6;
  EXPECT_EQ(pull_trades_summary(pull), "NQ-2026-07-21-2026-07-28-session · 6 trading days");
  ListPullsOutput listed;
  listed.pulls.resize(3);
  listed.omitted = 9;  // not counted
  EXPECT_EQ(list_pulls_summary(listed), "3 pulls");
  ExportTradesOutput exported;
  exported.dir = "/data/export";
  exported.files.resize(3);
  EXPECT_EQ(export_summary(exported), "3 files · /data/export");
  DataCoverageOutput coverage;
  // Prints are given as days saved out of days asked, while missing bars are a bare count of the
  // entries in bars_missing.
  coverage.prints_saved = 18;
  coverage.days = 20;
  coverage.bars_missing.resize(1);
  EXPECT_EQ(coverage_summary(coverage), "prints 18 of 20 days · bars missing 1");
  PullEstimate estimate;
  estimate.id = "NQ-2026-07-21-2026-07-28-session";
  // `days` is the whole range and `saved` is the part already on disk, so the two overlap: 6 days
  // with 2 saved leaves 4.
  estimate.days = 6;
  estimate.saved = 2;
  EXPECT_EQ(estimate_summary(estimate), "NQ-2026-07-21-2026-07-28-session · 6 days · 2 saved");
}

}  // namespace
}  // namespace corvane::market
