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

// The state gets a router, a clock and a pool but no tick store. Registration must still succeed,
// so callers find the tools and get a clear answer from them.
TEST(SavedTradesModule, WithoutATickStoreEveryToolIsUnavailable) {
  boost::asio::io_context io;
  // The state keeps a plain pointer to the pool, so the pool is declared first and destroyed after
  // it.
  async::BlockingPool pool(1);
  auto state = std::make_shared<SavedTradesState>();
  state->router = std::make_shared<MarketRouter>();
  state->clock = std::make_shared<async::FakeClock>();
  state->pool = &pool;
  SavedTradesModule module(state);
  host::ToolRegistry registry;
  ASSERT_TRUE(module.register_tools(registry));
  // Left without braces so that each call can wrap it, and the export can add its dir.
  const std::string range = R"("instrument":"NQ","from":"2026-12-14","to":"2026-12-15","scope":"rth")";
  // Each input is well formed for its tool; otherwise the answer would be invalid_input and not
  // unavailable. The id x belongs to no pull, so the missing store must be reported before any
  // lookup.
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
  for (const auto& [name, input] : calls) {
    auto tool = registry.get(name);
    ASSERT_TRUE(tool) << name;
    auto answer = testing::run_task(io, tool->run(*core::json::parse(input), ctx));
    // Stops the test here on a success, since error() may be read only from a failed answer.
    ASSERT_FALSE(answer) << name;
    EXPECT_EQ(answer.error().code, host::ToolErrorCode::unavailable) << name;
    EXPECT_TRUE(answer.error().retryable) << name;
    EXPECT_EQ(answer.error().message, "this runtime saves no trades: it keeps its data in memory") << name;
  }
  // The range is the one that got unavailable above, so the relative dir alone accounts for the
  // different error.
  auto relative = testing::run_task(
      io, registry.get("market.export_trades")->run(*core::json::parse("{" + range + R"(,"dir":"exports"})"), ctx));
  ASSERT_FALSE(relative);
  EXPECT_EQ(relative.error().code, host::ToolErrorCode::invalid_input);
  EXPECT_EQ(relative.error().message, "dir must be an absolute path: exports");
  // An unknown field is refused before the store is considered: the same tool answered unavailable
  // to an empty object in the loop.
  auto odd = testing::run_task(io, registry.get("market.saved_trades")->run(*core::json::parse(R"({"x":1})"), ctx));
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().code, host::ToolErrorCode::invalid_input);
}

}  // namespace
}  // namespace corvane::market
