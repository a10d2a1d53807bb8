// The series start over the indicators service and a scripted market provider (its bar
// history requests counted): how far back a start reads, when a covered frame is read again
// and what a failed start gives back.
#include <gtest/gtest.h>

#include "async/clock.hpp"
#include "core/json/json.hpp"
#include "frame_fixture.hpp"
#include "indicators/cache/frame_entry.hpp"
#include "indicators/frame/openings.hpp"
#include "indicators/series/series_topic.hpp"
#include "indicators/service/indicator_service.hpp"
#include "market/market_router.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::indicators {
namespace {

using corvane::testing::run_task;
using corvane::testing::run_until;
using testing::kMin;
using testing::ny;

const core::Timeframe kMinute{1, core::TimeUnit::minutes};

// A flat bar: one price fills all four price fields, so a test only has to follow the close, and
// the volume is the same 3 throughout.
core::Bar market_bar(std::int64_t t, int close) {
  const core::Price p{core::ExactDecimal(close)};
  return core::Bar{core::Timestamp{t}, p, p, p, p, core::Qty(core::ExactDecimal(3)), std::nullopt};
}

// Members are destroyed in reverse order of declaration, so the topic goes first, then the
// service, and the io context outlives everything whose tasks run on it.
struct SeriesStartOnTheService : ::testing::Test {
  boost::asio::io_context io;
  async::BlockingPool pool{2};
  store::Store db = *store::Store::open_temp();
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();
  std::shared_ptr<corvane::testing::ScriptedMarketProvider> conn =
      std::make_shared<corvane::testing::ScriptedMarketProvider>("conn-a");
  std::shared_ptr<market::MarketRouter> router = std::make_shared<market::MarketRouter>();
  // From the afternoon before the 6 January session (which opens the evening before) to
  // 10:30 on its day, one bar a minute.
  const std::int64_t first = ny(2026, 1, 5, 15, 0);
  const std::int64_t now = ny(2026, 1, 6, 10, 30);
  std::shared_ptr<IndicatorService> service;
  std::unique_ptr<SeriesTopic> topic;

  SeriesStartOnTheService() {
    conn->instrument_answer = [](core::InstrumentId id) -> market::MarketResult<core::Instrument> {
      core::Instrument i;
      i.id = id;
      i.symbol = "NQZ6";
      i.exchange = "CME";
      i.asset_class = core::AssetClass::future;
      return i;
    };
    std::vector<core::Bar> history;
    // The loop includes now itself: 19.5 hours at a bar a minute is 1171 bars, with closes running
    // from 100 at 15:00 to 1270 at 10:30.
    for (std::int64_t t = first; t <= now; t += kMin) history.push_back(market_bar(t, 100 + static_cast<int>((t - first) / kMin)));
    conn->history = market::BarHistory{std::move(history), false};
    router->add_provider(conn);
    // The service's clock stands at the time of the last scripted bar, so its present and the end
    // of the history agree on every run.
    auto clock = std::make_shared<async::FakeClock>(core::Timestamp{now});
    service = *IndicatorService::start(db, bus, pool, router, SeriesSources{nullptr, std::move(clock)});
    topic = std::make_unique<SeriesTopic>(service, io.get_executor(), std::make_shared<async::FakeClock>());
  }
  // Stopping the live tasks only asks them to end. Running the ready handlers here lets them
  // unwind while the topic, service and io context still exist, because members are destroyed only
  // after this body returns.
  ~SeriesStartOnTheService() override {
    topic->registry()->stop_all();
    corvane::testing::run_ready(io);
  }

  SeriesParams params(std::string indicator, std::optional<std::int64_t> from = std::nullopt) {
    SeriesParams p;
    p.indicator = std::move(indicator);
    p.instrument = "NQZ6.CME";
    p.tf = kMinute;
    if (from) p.from = core::Timestamp{*from};
    return p;
  }
  // The parameters go in as JSON, as the topic takes them, so their encoding is exercised too. The
  // caller must keep the result for as long as it wants the series followed.
  host::SnapshotResult start(const SeriesParams& p) {
    return run_task(io, topic->snapshot(core::json::to_value(p)));
  }
  // Has to name the same instrument and timeframe as params(), or the helpers below would inspect
  // a different frame from the one start() filled.
  FrameKey key() const { return FrameKey{"NQZ6.CME", kMinute, 0}; }
  EntryPtr entry() {
    const BarSpec spec = run_task(io, service->frame_settings("NQZ6.CME", kMinute, false));
    return service->series()->frame_entry(key(), spec);
  }
  // Time of the oldest row held, read under the entry's lock because a live task may be working on
  // the same frame. The entry is a coroutine parameter, not a capture, so the coroutine's own
  // frame keeps it alive while it waits. The frame must have rows, since front() on an empty one
  // is undefined.
  std::int64_t first_row() {
    auto e = entry();
    return run_task(io, [](EntryPtr e) -> boost::asio::awaitable<std::int64_t> {
      auto guard = co_await e->lock.lock();
      co_return e->frame.rows.rows().front().time;
    }(e));
  }
  std::size_t wanted() {
    auto e = entry();
    return run_task(io, [](EntryPtr e) -> boost::asio::awaitable<std::size_t> {
      auto guard = co_await e->lock.lock();
      co_return e->frame.wanted.size();
    }(e));
  }
  // For checks that nothing more happens, where there is no condition to wait for. The short
  // sleeps give pool threads time to post their results back, and the next round runs them.
  void settle() {
    for (int i = 0; i < 50; ++i) {
      corvane::testing::run_ready(io);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
};

TEST_F(SeriesStartOnTheService, AFromInsideASessionReadsBackToItsOpenForASeriesThatRestartsEachSession) {
  const std::int64_t from = ny(2026, 1, 6, 10, 0);
  auto sma = start(params("sma", from));
  ASSERT_TRUE(sma) << sma.error().message;
  EXPECT_EQ(first_row(), from) << "an sma needs no bars before its from";

  auto vwap = start(params("vwap", from));
  ASSERT_TRUE(vwap) << vwap.error().message;
  const BarSpec spec = run_task(io, service->frame_settings("NQZ6.CME", kMinute, false));
  const auto open = period_open(spec, from, Period::session);
  ASSERT_TRUE(open);
  // These two bounds give the equality below its meaning: the open lies strictly between the
  // oldest bar on offer and the requested from, so neither reading everything nor reading nothing
  // extra could pass.
  ASSERT_LT(*open, from);
  ASSERT_GT(*open, first);
  EXPECT_EQ(first_row(), *open) << "read back to the session's open, no further";

  // A later start of the same series finds the frame covered and reads nothing more.
  const std::size_t reads = conn->history_requests.size();
  auto again = start(params("vwap", from));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(conn->history_requests.size(), reads);
}

TEST_F(SeriesStartOnTheService, TheFirstFollowerOfACoveredFrameHasItsTailReadAgainAndALaterOneDoesNot) {
  {
    // The inner block matters: leaving it destroys the result and so ends the subscription. Were
    // it kept, the ema below would be the second follower, not the first.
    auto warm = start(params("sma"));
    ASSERT_TRUE(warm) << warm.error().message;
  }
  // The subscription ended: its live task is stopped and the frame stays cached.
  ASSERT_TRUE(run_until(io, [&] { return entry()->live_tasks.load() == 0; }));
  EXPECT_FALSE(topic->registry()->running(key()));

  const std::size_t before = conn->history_requests.size();
  auto first_follower = start(params("ema"));
  ASSERT_TRUE(first_follower) << first_follower.error().message;
  ASSERT_TRUE(run_until(io, [&] { return conn->history_requests.size() > before; }))
      << "the live task re-reads the tail of a frame nobody kept current";

  // Lets the first follower's reads finish before they are counted, so a late one is not blamed on
  // the second start.
  settle();
  const std::size_t after = conn->history_requests.size();
  auto second = start(params("sma"));
  ASSERT_TRUE(second) << second.error().message;
  settle();
  EXPECT_EQ(conn->history_requests.size(), after) << "the frame is followed: nothing to read again";
  // Both results are still in scope, so both follows count.
  EXPECT_EQ(topic->registry()->followers(key()), 2u);
}

TEST_F(SeriesStartOnTheService, AFailedFillGivesTheFollowBackAndWantsNothing) {
  // The router shares this provider, so the change takes effect at once: bar reads now fail while
  // instrument lookups still succeed.
  conn->history = std::unexpected(market::MarketError::unavailable("market data is down"));
  auto out = start(params("sma"));
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, -32015);
  EXPECT_EQ(out.error().message, "market data is down");
  ASSERT_TRUE(run_until(io, [&] { return entry()->live_tasks.load() == 0; }));
  EXPECT_EQ(topic->registry()->followers(key()), 0u);
  EXPECT_FALSE(topic->registry()->running(key()));
  EXPECT_EQ(wanted(), 0u);
}

}  // namespace
}  // namespace corvane::indicators
