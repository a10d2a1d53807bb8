// The history-use meter: increases per connection and day, restarts, the
// report's sums, and the minute flusher.
#include "market/history_meter.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "async/task.hpp"
#include "store/test_dir.hpp"
#include "support/io_loop.hpp"

namespace corvane::market {
namespace {

using core::CalendarDate;

// A connection whose counters the test sets.
class CountingProvider final : public MarketDataProvider {
 public:
  explicit CountingProvider(std::string id) : id_(std::move(id)) {}
  std::string_view id() const override { return id_; }
  std::string_view name() const override { return id_; }
  boost::asio::awaitable<MarketResult<core::Instrument>> instrument(core::InstrumentId) override {
    co_return std::unexpected(MarketError::unavailable("none"));
  }
  boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>> contract_instrument(
      core::ExchangeContract) override {
    co_return std::nullopt;
  }
  HistoryUse history_use() const override { return use; }
  HistoryUse use;

 private:
  std::string id_;
};

class HistoryMeterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = store::TickStore::open(dir_.path());
    ASSERT_TRUE(t) << t.error().to_string();
    ticks_ = std::make_shared<store::TickStore>(std::move(*t));
    // 2026-07-21 15:00 UTC
    clock_ = std::make_shared<async::FakeClock>(core::Timestamp{1'784'646'000'000'000'000});
    meter_ = std::make_shared<HistoryMeter>(ticks_, clock_, [this] {
      return std::vector<std::shared_ptr<const MarketDataProvider>>(connections_.begin(), connections_.end());
    });
  }
  std::vector<store::HistoryUseRow> rows() const { return *ticks_->history_use(); }

  store::testing::TestDir dir_;
  std::shared_ptr<store::TickStore> ticks_;
  std::shared_ptr<async::FakeClock> clock_;
  std::vector<std::shared_ptr<CountingProvider>> connections_;
  std::shared_ptr<HistoryMeter> meter_;
};

const CalendarDate kToday(2026, 7, 21);

TEST_F(HistoryMeterTest, FlushAddsIncreasesAndCountsARestartInFull) {
  ASSERT_TRUE(meter_->flush());  // no connection
  auto a = std::make_shared<CountingProvider>("rithmic-a");
  connections_.push_back(a);
  ASSERT_TRUE(meter_->flush());  // nothing drawn yet
  EXPECT_TRUE(rows().empty());

  a->use = {3, 1000};
  ASSERT_TRUE(meter_->flush());
  a->use = {5, 1500};
  ASSERT_TRUE(meter_->flush());
  EXPECT_EQ(rows(), (std::vector<store::HistoryUseRow>{{"rithmic-a", kToday, 5, 1500}}));

  a->use = {1, 2000};  // requests went back: the connection restarted
  ASSERT_TRUE(meter_->flush());
  EXPECT_EQ(rows(), (std::vector<store::HistoryUseRow>{{"rithmic-a", kToday, 6, 3500}}));

  // A new connection object under the same id starts from nothing.
  auto again = std::make_shared<CountingProvider>("rithmic-a");
  again->use = {2, 10};
  connections_ = {again};
  ASSERT_TRUE(meter_->flush());
  EXPECT_EQ(rows(), (std::vector<store::HistoryUseRow>{{"rithmic-a", kToday, 8, 3510}}));
}

TEST_F(HistoryMeterTest, ReportSumsTodayTheWeekAndAllDays) {
  ASSERT_TRUE(ticks_->add_history_use("b", kToday, 1, 10));
  ASSERT_TRUE(ticks_->add_history_use("b", CalendarDate(2026, 7, 15), 2, 20));  // six days before
  ASSERT_TRUE(ticks_->add_history_use("b", CalendarDate(2026, 7, 14), 4, 40));  // seven days before
  ASSERT_TRUE(ticks_->add_history_use("a", CalendarDate(2026, 1, 1), 8, 80));
  auto c = std::make_shared<CountingProvider>("a");
  c->use = {16, 160};
  connections_.push_back(c);
  auto report = meter_->report();  // flushes first
  ASSERT_TRUE(report) << report.error().to_string();
  EXPECT_EQ(*report, (std::vector<HistoryUseTotals>{{"a", {16, 160}, {16, 160}, {24, 240}},
                                                    {"b", {1, 10}, {3, 30}, {7, 70}}}));
}

TEST_F(HistoryMeterTest, TheFlusherRunsEveryMinuteUntilTheMeterIsGone) {
  boost::asio::io_context io;
  async::BlockingPool pool(1);
  auto a = std::make_shared<CountingProvider>("rithmic-a");
  connections_.push_back(a);
  a->use = {1, 100};
  auto task = async::spawn(io.get_executor(), history_use_flusher(meter_, clock_, pool), "flusher");
  // The flusher sleeps again: its next wake-up is a minute from now.
  auto asleep = [&] { return clock_->next_deadline() == clock_->now() + std::chrono::seconds(60); };
  ASSERT_TRUE(testing::run_until(io, asleep));
  clock_->advance(std::chrono::seconds(59));
  testing::run_ready(io);
  EXPECT_TRUE(rows().empty());  // the first flush comes a minute after start
  clock_->advance(std::chrono::seconds(1));
  ASSERT_TRUE(testing::run_until(io, asleep));
  EXPECT_EQ(rows().front().requests, 1u);

  // A failing store is logged and the loop goes on.
  ASSERT_TRUE(ticks_->db.lock()->execute_batch("DROP TABLE history_use"));
  a->use = {2, 200};
  clock_->advance(std::chrono::seconds(60));
  ASSERT_TRUE(testing::run_until(io, asleep));

  // Dropped while the task sleeps: it ends at its next wake-up, without a flush.
  meter_.reset();
  clock_->advance(std::chrono::seconds(60));
  ASSERT_TRUE(testing::run_until(io, [&] { return task.is_finished(); }));
}

}  // namespace
}  // namespace corvane::market
