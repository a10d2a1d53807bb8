// The tool errors of the pull, estimate and saved-trades tools, and the saved-prints
// store a tool takes from the hub.
#include <gtest/gtest.h>

#include "market/hub/market_hub.hpp"
#include "market/hub/saved_prints_store.hpp"
#include "market/pull/pull_error.hpp"
#include "store/tick_store_fixture.hpp"
#include "support/io_loop.hpp"

namespace corvane::market {
namespace {

using host::ToolErrorCode;

// Fixes what a tool's caller sees for each kind of pull error: the code, whether trying again
// makes sense, and the exact wording.
TEST(PullError, ToolErrorTable) {
  struct Case {
    PullError error;
    ToolErrorCode code;
    bool retryable;
    const char* message;
  };
  // Only the unavailable row is retryable. Bad spans and bad requests share one code and keep
  // their text as given, quotes included, while the two unknown kinds add the tool that lists
  // valid choices.
  const Case cases[] = {
      {PullError::unknown_instrument("nqq9"), ToolErrorCode::not_found, false,
       "unknown instrument nqq9; try market.search_instruments"},
      {PullError::unsupported("ES.CME offers no prints"), ToolErrorCode::unsupported, false,
       "ES.CME offers no prints"},
      {PullError::unavailable("connecting"), ToolErrorCode::unavailable, true, "connecting"},
      {PullError::invalid_request("bad \"x\""), ToolErrorCode::invalid_input, false, "bad \"x\""},
      {PullError::invalid_pull_span("from 2026-12-15 is after to 2026-12-14"), ToolErrorCode::invalid_input, false,
       "from 2026-12-15 is after to 2026-12-14"},
      {PullError::invalid_pull_span("a pull spans at most 800 days"), ToolErrorCode::invalid_input, false,
       "a pull spans at most 800 days"},
      {PullError::unknown_pull("nope"), ToolErrorCode::not_found, false, "no pull nope; market.list_pulls lists them"},
  };
  for (const auto& c : cases) {
    const auto info = c.error.to_tool_error();
    EXPECT_EQ(info.code, c.code) << c.message;
    EXPECT_EQ(info.retryable, c.retryable) << c.message;
    EXPECT_EQ(info.message, c.message);
    EXPECT_FALSE(info.details);
  }
}

// Whole tool errors are compared, so the code, the retry flag and the message must all survive the
// conversion. If the wording changes on one side only, this fails.
TEST(PullError, MarketKindsKeepTheirTranslation) {
  const MarketError errors[] = {MarketError::unknown_instrument("X"), MarketError::unsupported("u"),
                                MarketError::unavailable("a"), MarketError::invalid_request("from is after to")};
  for (const auto& e : errors) {
    EXPECT_EQ(PullError::from_market(e).to_tool_error(), e.into_tool_error()) << e.to_string();
  }
}

class SavedPrintsStoreTest : public ::testing::Test {
 protected:
  // Declared before the hub, which takes its executor. Members are destroyed in reverse order, so
  // the loop outlives the fixture's pointer to the hub.
  boost::asio::io_context io_;
  async::BlockingPool pool_{1};
  std::shared_ptr<MarketHub> hub_ = MarketHub::create(std::make_shared<MarketRouter>(), std::make_shared<host::Bus>(),
                                                      io_.get_executor(), std::make_shared<async::FakeClock>());
  // No thread runs the loop in the background, so handlers still queued after the shutdown get
  // their turn only through run_ready.
  void TearDown() override {
    hub_->shutdown();
    testing::run_ready(io_);
  }
};

// The fixture sets no print store, so the hub has none to give. The error is retryable, like the
// other unavailable answers.
TEST_F(SavedPrintsStoreTest, NoStoreIsUnavailableAndRetryable) {
  const auto store = saved_prints_store(*hub_);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error().code, ToolErrorCode::unavailable);
  EXPECT_TRUE(store.error().retryable);
  EXPECT_EQ(store.error().message, "this runtime keeps no saved trades");
}

TEST_F(SavedPrintsStoreTest, AnswersTheHubsStore) {
  store::testing::TestDir dir;
  auto registry = SavedTrades::start(store::testing::open_test_ticks(dir), pool_);
  hub_->set_print_store(registry);
  const auto store = saved_prints_store(*hub_);
  ASSERT_TRUE(store);
  // Compares addresses: the tool must get the very store the hub was given, not a second one
  // opened over the same ticks.
  EXPECT_EQ(store->get(), registry.get());
  // Drained inside the test body, while the registry and the directory under its ticks are both
  // still in scope.
  registry->drain();
}

}  // namespace
}  // namespace corvane::market
