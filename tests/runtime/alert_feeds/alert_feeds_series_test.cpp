// The indicator series the alert engine reads, as the runtime answers them: the indicators
// service's compute on the alert's instrument and interval over the newest 1,500 bars,
// reduced to the bar times, the plots' keys and values and the drawn objects; a failure
// worded with the indicator first.
#include <gtest/gtest.h>

#include "indicators/service/indicator_service.hpp"
#include "market/market_router.hpp"
#include "runtime/alert_feeds/alert_feeds.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::runtime::alert_feeds {
namespace {

// Timestamps count nanoseconds, so one minute is 60 s times 1,000,000,000.
constexpr std::int64_t kMin = 60'000'000'000;
constexpr std::int64_t kT0 = 1'765'900'800'000'000'000;  // 2025-12-16 16:00 UTC
constexpr int kHistory = 2000;

// Open, high, low and close share one price that climbs from 20,000 to 20,049 and drops back every
// 50 bars, so bar 1999 stands at 20,049. A flat price would give averages of different lengths the
// same value and hide whether an input was applied.
core::Bar minute_bar(int i) {
  const core::Price p{core::ExactDecimal(20'000 + i % 50)};
  return core::Bar{core::Timestamp{kT0 + i * kMin}, p, p, p, p, core::Qty(core::ExactDecimal(3)), std::nullopt};
}

struct AlertSeries : ::testing::Test {
  boost::asio::io_context io;
  async::BlockingPool pool{2};
  store::Store db = *store::Store::open_temp();
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();
  std::shared_ptr<corvane::testing::ScriptedMarketProvider> conn =
      std::make_shared<corvane::testing::ScriptedMarketProvider>("conn-a");
  std::shared_ptr<market::MarketRouter> router = std::make_shared<market::MarketRouter>();
  std::shared_ptr<indicators::IndicatorService> service;
  std::shared_ptr<RuntimeAlertFeeds> feeds;

  AlertSeries() {
    // The provider's answers are scripted before the router gets it and the service starts, so a
    // compute finds both the instrument and its bars.
    conn->instrument_answer = [](core::InstrumentId id) -> market::MarketResult<core::Instrument> {
      // Any id but the one series() asks for is refused, so a lost or altered instrument id would
      // show up as a failed series.
      if (id.str() != "NQZ6.CME") return std::unexpected(market::MarketError::unknown_instrument(id.str()));
      core::Instrument i;
      i.id = id;
      i.symbol = "NQZ6";
      i.exchange = "CME";
      i.asset_class = core::AssetClass::future;
      return i;
    };
    std::vector<core::Bar> history;
    for (int i = 0; i < kHistory; ++i) history.push_back(minute_bar(i));
    conn->history = market::BarHistory{std::move(history), false};
    router->add_provider(conn);
    // The clock stands at minute 2000, one minute past the time of the last bar, i = 1999.
    auto clock = std::make_shared<async::FakeClock>(core::Timestamp{kT0 + kHistory * kMin});
    indicators::SeriesSources sources{nullptr, std::move(clock)};
    service = *indicators::IndicatorService::start(db, bus, pool, router, sources);
    // The topic map and the layout service are left empty: an indicator's series has to work with
    // the indicators service alone.
    feeds = std::make_shared<RuntimeAlertFeeds>(std::weak_ptr<const host::TopicMap>{},
                                                std::weak_ptr<layout::LayoutService>{}, service);
  }

  // Instrument and interval are fixed here, so tests vary just the indicator and its inputs.
  corvane::alerts::SeriesResult series(std::string indicator, corvane::alerts::io::OperandInputs inputs = {}) {
    const core::Timeframe m1{1, core::TimeUnit::minutes};
    return corvane::testing::run_task(io, feeds->series(std::move(indicator), std::move(inputs), "NQZ6.CME", m1));
  }
};

TEST_F(AlertSeries, APlotComesWithItsBarTimesOverTheNewest1500Bars) {
  auto ema = series("ema", {{"length", core::json::Value(std::int64_t{21})}});
  ASSERT_TRUE(ema) << ema.error();
  ASSERT_EQ(ema->time.size(), RuntimeAlertFeeds::kSeriesBars) << "of 2,000 bars, the newest 1,500";
  // The last time is minute 1999, which shows that the cut to 1,500 dropped bars from the old end;
  // the window starts at bar 500.
  EXPECT_EQ(ema->time.back(), core::Timestamp{kT0 + (kHistory - 1) * kMin});
  ASSERT_EQ(ema->plots.size(), 1u);
  EXPECT_EQ(ema->plots[0].key, "ma");
  EXPECT_EQ(ema->plots[0].values.size(), ema->time.size()) << "one value per bar";

  // Without inputs the indicator's default length (9) holds, not the 21 asked above.
  auto defaults = series("ema");
  ASSERT_TRUE(defaults) << defaults.error();
  ASSERT_EQ(defaults->plots.size(), 1u);
  EXPECT_EQ(defaults->plots[0].values.size(), RuntimeAlertFeeds::kSeriesBars);
  // The price has been rising for 49 bars at the end, and an EMA trails such a ramp by about
  // (length - 1) / 2: some 4 for length 9 and 10 for length 21.
  EXPECT_NE(defaults->plots[0].values.back(), ema->plots[0].values.back());
}

TEST_F(AlertSeries, FailuresBeginWithTheIndicator) {
  auto unknown = series("ci_nope");
  ASSERT_FALSE(unknown);
  // rfind with position 0 can match just at the start, so this is a prefix test.
  EXPECT_EQ(unknown.error().rfind("ci_nope: ", 0), 0u) << unknown.error();

  // The feeds are rebuilt without the service argument; the fixture's own service still runs but
  // is not reachable from them.
  feeds = std::make_shared<RuntimeAlertFeeds>(std::weak_ptr<const host::TopicMap>{},
                                              std::weak_ptr<layout::LayoutService>{});
  auto stopped = series("ema");
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "ema: the indicators service is not running");
}

}  // namespace
}  // namespace corvane::runtime::alert_feeds
