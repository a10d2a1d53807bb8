// The journal module's pieces that need no database: the bounded market access and the
// catalogue's registration loop.
#include <gtest/gtest.h>

#include "journal/module/journal_tools.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "journal/model/common.hpp"
#include "journal/module/journal_catalog.hpp"
#include "journal/module/journal_market.hpp"
#include "journal/slow_market.hpp"
#include "support/io_loop.hpp"

namespace corvane::journal {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Tests the market wrapper's time limits and the tool catalogue. The fixture runs an awaitable on
// its own io_context while it moves a fake clock shared by the slow market and `JournalMarket`, so
// delays of many seconds cost no real waiting. The catalogue tests need no fixture: one registers
// small rows through makers into a registry, and the others check the real table's order, specs
// and handlers by position.
class JournalMarketTest : public ::testing::Test {
 protected:
  // Runs `op` while moving the clock a second at a time.
  template <class T>
  T run(asio::awaitable<T> op) {
    auto done = asio::co_spawn(io_, std::move(op), asio::use_future);
    // Up to 30 steps of one second cover the longest delay used here, 11 s; a test with a delay
    // beyond 30 s would need more steps.
    for (int i = 0; i < 30 && done.wait_for(0s) != std::future_status::ready; ++i) {
      // Ready handlers run before the clock moves, so the operation has begun to wait, and again
      // afterwards, so that a wait which has just come due can resume.
      corvane::testing::run_ready(io_);
      clock_->advance(1s);
      corvane::testing::run_ready(io_);
    }
    // Besides the result, `get` rethrows an exception that left the coroutine, which fails the
    // test.
    return done.get();
  }
  asio::io_context io_;
  // Must stay declared before `slow_` and `market_`: members are initialised in declaration order,
  // and both initialisers read it.
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<testing::SlowMarket> slow_ = std::make_shared<testing::SlowMarket>(clock_);
  JournalMarket market_{slow_, clock_};
};

TEST_F(JournalMarketTest, ASpecLaterThanFiveSecondsIsNone) {
  // 4 s and 6 s lie on either side of the five-second limit; the late answer comes back as an
  // empty result, not as an exception.
  slow_->delay = 4s;
  EXPECT_TRUE(run(market_.contract_spec(*core::InstrumentId::parse("NQZ6.CME"))));
  slow_->delay = 6s;
  EXPECT_FALSE(run(market_.contract_spec(*core::InstrumentId::parse("NQZ6.CME"))));
}

TEST_F(JournalMarketTest, BarsLaterThanTenSecondsFailAndBarsAfterTheSpanAreLeftOut) {
  // Nanosecond stamps of minutes 1, 2 and 3. The span asked for below runs from minute 1 to minute
  // 2 and includes both ends, so two bars remain.
  slow_->bar_times = {60'000'000'000, 120'000'000'000, 180'000'000'000};
  slow_->delay = 9s;
  auto bars = run(market_.minute_bars("NQZ6.CME", 60'000'000'000, 120'000'000'000));
  ASSERT_TRUE(bars) << bars.error();
  ASSERT_EQ(bars->size(), 2u);
  EXPECT_EQ((*bars)[1], (MinuteBar{120'000'000'000, 101.0, 99.0}));
  // The count requested does not follow the span: 5000 bars are asked for although only two fit in
  // it.
  EXPECT_EQ(slow_->last_request.count, 5000u);
  EXPECT_EQ(slow_->last_request.tf.to_string(), "1m");
  slow_->delay = 11s;
  EXPECT_FALSE(run(market_.minute_bars("NQZ6.CME", 0, 1)));
}

// Smallest handler that `make_tool` can wrap: it ignores input and context and returns a default
// `Changed`, so registration can be tested without a journal service.
struct NothingHandler {
  using Input = Empty;
  using Output = Changed;
  host::ToolFuture<Changed> run(Empty, host::ToolContext&) const { co_return Changed{}; }
};

TEST(JournalCatalog, RegistersRowsInOrderUntilTheFirstRefusal) {
  // The second row repeats a name and is refused. The third would be acceptable alone, so its
  // absence afterwards proves that the loop stops at a refusal instead of skipping the row.
  const JournalToolRow rows[] = {{"journal.first", "First", host::ToolRisk::read, "One."},
                                 {"journal.first", "Again", host::ToolRisk::modify, "Two."},
                                 {"journal.third", "Third", host::ToolRisk::read, "Three."}};
  JournalToolMakers makers;
  for (const auto& row : rows)
    makers.emplace(std::string(row.name), [](host::ToolSpec spec) {
      return host::make_tool(std::move(spec), std::make_shared<const NothingHandler>());
    });
  host::ToolRegistry registry;
  auto r = register_journal_tools(registry, rows, makers);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, host::RegisterError::Kind::already_registered);
  // Nothing is rolled back: the row registered before the refusal stays.
  EXPECT_TRUE(registry.get("journal.first"));
  EXPECT_FALSE(registry.get("journal.third"));
}

TEST(JournalCatalog, TheTableAndItsSpecs) {
  const auto rows = journal_tool_rows();
  ASSERT_EQ(rows.size(), 35u);
  EXPECT_EQ(rows[0].name, "journal.list_trades");
  EXPECT_EQ(rows[34].name, "journal.set_settings");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // The table is split by position: indices 0 to 13 read, 14 to 34 modify, and `idempotent`
    // follows the same split. Adding a read tool moves this boundary and the positions listed in
    // the tests below.
    EXPECT_EQ(rows[i].risk, i < 14 ? host::ToolRisk::read : host::ToolRisk::modify) << rows[i].name;
    EXPECT_FALSE(rows[i].description.empty()) << rows[i].name;
    const auto spec = journal_tool_spec(rows[i]);
    EXPECT_EQ(spec.category, "journal");
    EXPECT_EQ(spec.idempotent, i < 14);
    EXPECT_EQ(spec.timeout_ms, 30'000u);
    EXPECT_FALSE(spec.activity_label);
  }
}

TEST(JournalCatalog, TheReviewToolsSitAtTheirRowsWithHandlers) {
  const auto rows = journal_tool_rows();
  // Positions count from 1, hence `row - 1` below: 35 stands for `rows[34]`.
  const std::pair<std::size_t, std::string_view> placed[] = {
      {7, "journal.get_catalog"},  {8, "journal.get_compliance"}, {15, "journal.update_trade"},
      {16, "journal.bulk_update"}, {17, "journal.save_tag"},      {18, "journal.delete_tag"},
      {19, "journal.save_setup"},  {20, "journal.delete_setup"},  {30, "journal.save_trade_drawings"},
      {33, "journal.save_filter"}, {34, "journal.delete_filter"}, {35, "journal.set_settings"}};
  // A null service is enough because the makers are only looked up by name, not called.
  const JournalToolMakers makers = journal_tool_makers(nullptr);
  for (const auto& [row, name] : placed) {
    EXPECT_EQ(rows[row - 1].name, name);
    EXPECT_TRUE(makers.contains(name)) << name;
  }
}

TEST(JournalCatalog, TheDayFileAndSearchToolsSitAtTheirRowsWithHandlers) {
  const auto rows = journal_tool_rows();
  // Also counted from 1: positions 6 to 14 belong to the reading part of the table, 21 to 32 to
  // the modifying part.
  const std::pair<std::size_t, std::string_view> placed[] = {
      {6, "journal.get_day"},         {9, "journal.recent_days"},       {11, "journal.search"},
      {14, "journal.get_attachment"}, {21, "journal.save_day"},         {22, "journal.save_checklist"},
      {31, "journal.add_attachment"}, {32, "journal.delete_attachment"}};
  const JournalToolMakers makers = journal_tool_makers(nullptr);
  for (const auto& [row, name] : placed) {
    EXPECT_EQ(rows[row - 1].name, name);
    EXPECT_TRUE(makers.contains(name)) << name;
  }
  EXPECT_EQ(rows[10].description,
            "Finds words in trade notes and day entries, newest first, with the words around each match.");
}

TEST(JournalCatalog, TheImportToolsSitAtTheirRowsWithHandlers) {
  const auto rows = journal_tool_rows();
  // The preview sits among the reading rows, while the import and its deletion, at 23 and 24, are
  // modifying ones.
  const std::pair<std::size_t, std::string_view> placed[] = {
      {13, "journal.preview_import"}, {23, "journal.import_csv"}, {24, "journal.delete_import"}};
  const JournalToolMakers makers = journal_tool_makers(nullptr);
  for (const auto& [row, name] : placed) {
    EXPECT_EQ(rows[row - 1].name, name);
    EXPECT_TRUE(makers.contains(name)) << name;
  }
}

}  // namespace
}  // namespace corvane::journal
