/*
 * Runs a router-backed bar reader against one scripted connection and checks what comes back. The
 * connection answers for a single instrument and holds two bars; the reader first names the
 * connection that serves the key, then reads its bars with prices and volumes turned from decimals
 * into doubles. The same request is repeated after the scripted history is replaced by a market
 * error, so the two outcomes differ only by what the connection answered.
 */
#include "indicators/cache/bar_reader.hpp"

#include <gtest/gtest.h>

#include "indicators/frame_fixture.hpp"
#include "market/market_router.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::indicators {
namespace {

using testing::t0;

// The text must parse, because the result is dereferenced without a check. The same price fills
// the four price fields, and the last quantity, 2, is what the test later reads as buy volume.
core::Bar market_bar(std::int64_t t, const char* close) {
  const core::Price p(*core::parse_decimal_text(close));
  return core::Bar{core::Timestamp{t}, p, p, p, p, core::Qty(core::ExactDecimal(3)), core::Qty(core::ExactDecimal(2))};
}

TEST(RouterBarReader, ResolvesTheServingConnectionAndReadsItsBarsAsDoubles) {
  boost::asio::io_context io;
  auto conn = std::make_shared<corvane::testing::ScriptedMarketProvider>("conn-a");
  conn->instrument_answer = [](core::InstrumentId id) -> market::MarketResult<core::Instrument> {
    if (id.str() != "NQZ6.CME") return std::unexpected(market::MarketError::unknown_instrument(id.str()));
    core::Instrument i;
    i.id = id;
    i.symbol = "NQZ6";
    i.exchange = "CME";
    i.asset_class = core::AssetClass::future;
    return i;
  };
  conn->history = market::BarHistory{{market_bar(t0, "21050.25"), market_bar(t0 + testing::kMin, "21051.5")}, false};
  auto router = std::make_shared<market::MarketRouter>();
  router->add_provider(conn);
  RouterBarReader reader(router, std::make_shared<async::FakeClock>(core::Timestamp{t0 + 10 * testing::kMin}));
  const FrameKey key{"NQZ6.CME", core::Timeframe{1, core::TimeUnit::minutes}, 0};

  auto source = corvane::testing::run_task(io, reader.resolve_source(key));
  ASSERT_TRUE(source);
  EXPECT_EQ(*source, "conn-a");
  auto read = corvane::testing::run_task(io, reader.read_time_bars(TimeBarRequest{std::nullopt, std::nullopt, 10, key}));
  ASSERT_TRUE(read) << read.error().message;
  EXPECT_EQ(read->source, "conn-a");
  ASSERT_EQ(read->bars.size(), 2u);
  // Exact comparison works here because .25 and .5 have exact binary forms; a close such as
  // 21050.1 would need a tolerance.
  EXPECT_EQ(read->bars[0].close, 21050.25);
  EXPECT_EQ(read->bars[1].time, t0 + testing::kMin);
  EXPECT_EQ(read->bars[1].buy_volume, 2.0);

  // Market errors come back as tool errors.
  conn->history = std::unexpected(market::MarketError::unavailable("the history service is down"));
  auto failed = corvane::testing::run_task(io, reader.read_time_bars(TimeBarRequest{std::nullopt, std::nullopt, 10, key}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, host::ToolErrorCode::unavailable);
  EXPECT_TRUE(failed.error().retryable);
}

}  // namespace
}  // namespace corvane::indicators
