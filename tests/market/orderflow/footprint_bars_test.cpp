// Footprint bars for bar opens over the hub's recording: groups of neighbouring bars
// read together, the print budget leaving the oldest opens out, bars stored in the
// cache only once they settled, and cached bars answered at the wanted rows.
#include <gtest/gtest.h>

#include "market/hub/market_hub.hpp"
#include "market/orderflow/flow_series.hpp"
#include "market/orderflow/footprint_bars.hpp"
#include "market/orderflow/print_bars.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kT = 1'797'433'200 * kSecond;  // Wednesday 2026-12-16 15:00 UTC

class FootprintBarsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_->add_provider(provider_);
    register_market_topics(*bus_);
    hub_ = MarketHub::create(router_, bus_, io_.get_executor(), clock_);
    live_ = hub_->ensure_live_state("NQZ6.CME", false);
    live_->start_keeping();
    live_->begin_recording("scripted");
  }
  void TearDown() override {
    hub_->shutdown();
    testing::run_ready(io_);
  }
  // One buy of 1 at 21000 and one sell of 2 at 21001 each minute of [from, to).
  void record(std::int64_t from, std::int64_t to) {
    std::vector<core::Print> prints;
    for (auto t = from; t < to; t += kMinute) {
      prints.push_back(testing::print_at(t, 21000));
      auto sell = testing::print_at(t + 1, 21001);
      sell.aggressor = core::Aggressor::sell;
      sell.size = core::Qty(core::ExactDecimal(2));
      prints.push_back(sell);
    }
    live_->push(prints);
  }
  FlowBarRequest request(core::Timeframe tf, std::int64_t now) {
    FlowBarRequest r;
    r.hub = hub_.get();
    r.instrument = "NQZ6.CME";
    r.source = "scripted";
    r.tf = tf;
    r.tick_size = core::Price(core::ExactDecimal(1));
    r.wanted_rows = 1;
    r.build_rows = 1;
    r.calendar = core::SessionCalendar::cme_globex;
    r.now = now;
    return r;
  }
  MarketResult<FlowBars> bars(const FlowBarRequest& r, std::vector<std::int64_t> opens) {
    return testing::run_task(io_, footprint_bars_for_opens(r, opens));
  }

  boost::asio::io_context io_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  std::shared_ptr<MarketRouter> router_ = std::make_shared<MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> provider_ =
      std::make_shared<testing::ScriptedMarketProvider>("scripted");
  std::shared_ptr<MarketHub> hub_;
  std::shared_ptr<InstrumentLive> live_;
};

TEST_F(FootprintBarsTest, ABarIsStoredOnlyTenSecondsAfterItsEnd) {
  const core::Timeframe tf{5, core::TimeUnit::minutes};
  record(kT, kT + 10 * kMinute);
  auto first = bars(request(tf, kT + 10 * kMinute + 9 * kSecond), {kT, kT + 5 * kMinute});
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_EQ(first->bars.size(), 2u);
  EXPECT_EQ(first->bars[0].t.ns, kT);
  EXPECT_EQ(first->bars[0].volume, core::Qty(core::ExactDecimal(15)));
  EXPECT_EQ(first->bars[0].delta, core::Qty(core::ExactDecimal(-5)));
  EXPECT_EQ(first->prints_read, 20u);
  EXPECT_EQ(first->aggressor_source, core::AggressorSource::exchange);
  auto& cache = hub_->flow_bars();
  EXPECT_TRUE(cache.get("scripted", "NQZ6.CME", tf, kT, 1));
  EXPECT_FALSE(cache.get("scripted", "NQZ6.CME", tf, kT + 5 * kMinute, 1));  // ended 9 s ago

  auto second = bars(request(tf, kT + 10 * kMinute + 10 * kSecond), {kT, kT + 5 * kMinute});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->prints_read, 10u);  // the first bar came from the cache
  EXPECT_EQ(second->bars, first->bars);
  EXPECT_TRUE(cache.get("scripted", "NQZ6.CME", tf, kT + 5 * kMinute, 1));

  // Taller rows are regrouped from the stored one-tick bars, reading nothing.
  auto req = request(tf, kT + kMinute * 60);
  req.wanted_rows = 2;
  auto tall = bars(req, {kT, kT + 5 * kMinute});
  ASSERT_TRUE(tall);
  EXPECT_EQ(tall->prints_read, 0u);
  ASSERT_EQ(tall->bars.size(), 2u);
  ASSERT_EQ(tall->bars[0].cells.size(), 1u);
  EXPECT_EQ(tall->bars[0].row, core::Price(core::ExactDecimal(2)));
}

TEST_F(FootprintBarsTest, GroupsSpanAnHourAndTheBudgetLeavesTheOldestOut) {
  const core::Timeframe tf{30, core::TimeUnit::minutes};
  record(kT, kT + 120 * kMinute);
  const std::vector<std::int64_t> opens{kT, kT + 30 * kMinute, kT + 60 * kMinute, kT + 90 * kMinute};
  auto req = request(tf, kT + 200 * kMinute);
  req.print_budget = 1;
  // The newest group holds the bars of 16:00 and 16:30 (one read of 16:00 to 17:00);
  // the budget is spent before the group of 15:00 and 15:30.
  auto got = bars(req, opens);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->truncated);
  EXPECT_EQ(got->first_handled, 2u);
  ASSERT_EQ(got->bars.size(), 2u);
  EXPECT_EQ(got->bars[0].t.ns, kT + 60 * kMinute);
  EXPECT_EQ(got->bars[1].t.ns, kT + 90 * kMinute);
  EXPECT_EQ(got->prints_read, 120u);

  // Cached opens are answered whatever the budget; the older group is read next.
  req.print_budget = 121;
  auto all = bars(req, opens);
  ASSERT_TRUE(all);
  EXPECT_FALSE(all->truncated);
  EXPECT_EQ(all->first_handled, 0u);
  EXPECT_EQ(all->bars.size(), 4u);
  EXPECT_EQ(all->prints_read, 120u);
}

TEST_F(FootprintBarsTest, SeriesOrderFlowSummarisesEachOpen) {
  provider_->spec_.tick_size = core::Price(core::ExactDecimal(1));
  const core::Timeframe tf{5, core::TimeUnit::minutes};
  record(kT, kT + 5 * kMinute);
  auto unknown = testing::print_at(kT + 2 * kSecond, 30000);
  unknown.aggressor = core::Aggressor::unknown;
  live_->push({unknown});
  OrderFlowRequest req;
  req.hub = hub_.get();
  req.instrument = "NQZ6.CME";
  req.tf = tf;
  req.opens = {kT, kT + 5 * kMinute};
  req.print_budget = 1'000;
  req.now = kT + 60 * kMinute;
  auto got = testing::run_task(io_, order_flow_for_opens(req));
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->summaries.size(), 2u);
  ASSERT_TRUE(got->summaries[0]);
  const auto& s = *got->summaries[0];
  EXPECT_EQ(s.volume, 15);
  EXPECT_EQ(s.delta, -5);
  EXPECT_EQ(s.delta_high, 1);
  EXPECT_EQ(s.delta_low, -5);
  EXPECT_EQ(s.weight, 15);
  EXPECT_EQ(s.price_volume, 5 * 21000.0 + 10 * 21001.0);  // the unknown print at 30000 counts nowhere
  // A bar in session time with no prints and no gap: zeros, not NaN.
  ASSERT_TRUE(got->summaries[1]);
  EXPECT_EQ(*got->summaries[1], FlowSummary{});
  EXPECT_EQ(got->unserved, 0u);

  // A failed contract look-up ends the call as the frame translates it.
  provider_->contract_answer = [] { return MarketResult<void>(std::unexpected(MarketError::unknown_instrument("NQZ6"))); };
  auto failed = testing::run_task(io_, order_flow_for_opens(req));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, host::ToolErrorCode::not_found);
  EXPECT_EQ(failed.error().message, "unknown instrument NQZ6; try market.search_instruments");
}

// Print bars of the recorded session: the newest 20,000 of 25,000 kept, the forming one
// among them.
TEST_F(FootprintBarsTest, PrintBarsKeepTheNewestTwentyThousand) {
  std::vector<core::Print> prints;
  for (std::int64_t i = 0; i < 25'001; ++i) prints.push_back(testing::print_at(kT + i * 100'000'000, 21000 + i % 3));
  live_->push(prints);
  const core::PrintBars two_ticks{core::PrintBarsKind::tick, 2};
  auto got = testing::run_task(io_, print_bars_for_sessions(*hub_, "NQZ6.CME", core::Price(core::ExactDecimal(1)),
                                                            core::SessionCalendar::cme_globex,
                                                            core::PrintBars{core::PrintBarsKind::tick, 1}, 1,
                                                            kT + 3'000 * kSecond));
  ASSERT_TRUE(got) << got.error().text;
  EXPECT_EQ(got->bars.size(), 20'000u);
  EXPECT_FALSE(got->last_bar_open);  // every print closed its own bar
  EXPECT_EQ(got->bars.back().t, kT + std::int64_t{25'000} * 100'000'000);
  auto pairs = testing::run_task(io_, print_bars_for_sessions(*hub_, "NQZ6.CME", core::Price(core::ExactDecimal(1)),
                                                              core::SessionCalendar::cme_globex, two_ticks, 1,
                                                              kT + 3'000 * kSecond));
  ASSERT_TRUE(pairs);
  EXPECT_EQ(pairs->bars.size(), 12'501u);
  EXPECT_TRUE(pairs->last_bar_open);  // the 25,001st print forms the last bar
  EXPECT_EQ(pairs->bars.back().buy_volume, core::Qty(core::ExactDecimal(1)));
}

}  // namespace
}  // namespace corvane::market
