// The draft tick watcher: one print watcher per instrument of the pending approvals,
// each print counted as one tick; watchers follow the list every 250 ms, an instrument
// whose stream cannot be had is tried again, and the watcher ends with the book.
#include "broker/print_watch.hpp"

#include <map>

#include <gtest/gtest.h>

#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::broker {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedMarketProvider;

class DraftTicksTest : public ::testing::Test {
 protected:
  // A book whose pending instruments the test sets; it counts what it is told.
  TickedApprovals book() {
    TickedApprovals b;
    b.pending_instruments = [this]() -> std::optional<std::vector<std::string>> {
      if (!alive) return std::nullopt;
      return pending;
    };
    b.count_ticks = [this](const std::string& instrument, std::uint32_t n) {
      if (!alive) return false;
      ticks[instrument] += n;
      return true;
    };
    return b;
  }
  void start() {
    task = async::spawn(io.get_executor(), watch_draft_ticks(book(), router, clock), "draft ticks");
    testing::run_ready(io);
  }
  void pass() {
    clock->advance(kDraftTickPass);
    testing::run_ready(io);
  }
  void TearDown() override {
    task.abort();
    testing::run_ready(io);
  }

  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  std::shared_ptr<market::MarketRouter> router = std::make_shared<market::MarketRouter>();
  std::shared_ptr<ScriptedMarketProvider> fake = std::make_shared<ScriptedMarketProvider>("rithmic-fake");
  std::vector<std::string> pending;
  std::map<std::string, std::uint32_t> ticks;
  bool alive = true;
  async::TaskHandle<void> task;
};

TEST_F(DraftTicksTest, EachPrintOfAPendingInstrumentCountsOneTickUntilItLeavesTheList) {
  router->add_provider(fake);
  pending = {"NQZ6.CME"};
  start();
  // Watched at the first pass, without waiting for the timer.
  ASSERT_EQ(fake->print_feeds("NQZ6.CME"), 1u);
  for (int i = 0; i < 3; ++i) fake->push_print("NQZ6.CME", testing::print_at(1'000 + i));
  // A feed notice is no print.
  fake->push_print("NQZ6.CME", market::FeedDisconnected{});
  testing::run_ready(io);
  EXPECT_EQ(ticks["NQZ6.CME"], 3u);

  // The next passes keep the one watcher.
  pass();
  pass();
  EXPECT_EQ(fake->print_feeds("NQZ6.CME"), 1u);

  // Resolved: the watcher is stopped at the next pass, and nothing more is counted.
  pending.clear();
  pass();
  EXPECT_FALSE(fake->push_print("NQZ6.CME", testing::print_at(2'000)));
  EXPECT_EQ(ticks["NQZ6.CME"], 3u);
}

TEST_F(DraftTicksTest, AStreamThatCannotBeHadIsTriedAgainAtTheNextPass) {
  pending = {"NQZ6.CME"};
  start();  // no market-data connection yet
  EXPECT_TRUE(ticks.empty());
  router->add_provider(fake);
  EXPECT_EQ(fake->print_feeds("NQZ6.CME"), 0u);
  pass();
  ASSERT_EQ(fake->print_feeds("NQZ6.CME"), 1u);
  fake->push_print("NQZ6.CME", testing::print_at(1'000));
  testing::run_ready(io);
  EXPECT_EQ(ticks["NQZ6.CME"], 1u);
}

TEST_F(DraftTicksTest, AStreamThatEndsIsOpenedAfreshWhileTheApprovalIsPending) {
  router->add_provider(fake);
  pending = {"NQZ6.CME"};
  start();
  fake->push_print("NQZ6.CME", testing::print_at(1'000));
  testing::run_ready(io);
  fake->end_feeds("NQZ6.CME");
  testing::run_ready(io);
  pass();
  ASSERT_EQ(fake->print_feeds("NQZ6.CME"), 1u);
  fake->push_print("NQZ6.CME", testing::print_at(1'001));
  testing::run_ready(io);
  EXPECT_EQ(ticks["NQZ6.CME"], 2u);
}

// An instrument no connection knows is searched for at 0, 250, 750 and 1750 ms, then
// at most every 10 s; once it leaves the list and comes back it is asked at once.
TEST_F(DraftTicksTest, AnInstrumentNoConnectionKnowsIsAskedLessAndLessOften) {
  // With two connections the router searches both; `asked` counts the searches.
  auto other = std::make_shared<ScriptedMarketProvider>("other");
  int asked = 0;
  fake->instrument_answer = [&](core::InstrumentId id) -> market::MarketResult<core::Instrument> {
    ++asked;
    return std::unexpected(market::MarketError::unknown_instrument(id.str()));
  };
  other->instrument_answer = [](core::InstrumentId id) -> market::MarketResult<core::Instrument> {
    return std::unexpected(market::MarketError::unknown_instrument(id.str()));
  };
  router->add_provider(fake);
  router->add_provider(other);
  pending = {"XYZZ9.CME"};
  start();
  EXPECT_EQ(asked, 1);
  for (int i = 0; i < 9; ++i) pass();  // up to 2250 ms
  EXPECT_EQ(asked, 4);
  for (int i = 0; i < 200; ++i) pass();  // 50 s more: 3750, 7750, then every 10 s
  EXPECT_EQ(asked, 4 + 6);

  pending.clear();
  pass();
  pending = {"XYZZ9.CME"};
  const int before = asked;
  pass();
  EXPECT_EQ(asked, before + 1);
}

TEST_F(DraftTicksTest, TheWatcherEndsWithTheBookAndStopsItsStreams) {
  router->add_provider(fake);
  pending = {"NQZ6.CME", "ESZ6.CME"};
  start();
  ASSERT_EQ(fake->print_feeds("ESZ6.CME"), 1u);
  alive = false;
  // A print that finds the book gone ends that instrument's watcher.
  fake->push_print("NQZ6.CME", testing::print_at(1'000));
  pass();
  EXPECT_TRUE(task.is_finished());
  EXPECT_FALSE(fake->push_print("NQZ6.CME", testing::print_at(2'000)));
  EXPECT_FALSE(fake->push_print("ESZ6.CME", testing::print_at(2'000)));
}

}  // namespace
}  // namespace corvane::broker
