// The book recorder's columns and the statistics of market.get_depth_history over them.
#include <gtest/gtest.h>

#include "host/invoker.hpp"
#include "market/module/depth_history.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

constexpr std::int64_t S = kColumnNs;

// In a column level the key is the price in ticks, the count holds the size decreases, and the
// mark is true for a bid and false for an ask.
store::DepthLevel bid(std::int64_t tick, double size, std::uint64_t decreases = 0) {
  return store::DepthLevel{tick, decreases, true, size};
}
store::DepthLevel ask_at(std::int64_t tick, double size) { return store::DepthLevel{tick, 0, false, size}; }
// A column holds from its time until the next one starts. With `gap` set it stands for time in
// which nothing was recorded.
store::DepthColumn column(std::int64_t t, std::vector<store::DepthLevel> levels, bool gap = false) {
  return store::DepthColumn{t, gap, std::move(levels)};
}
core::Price price(const char* text) { return core::Price(*core::parse_decimal_text(text)); }

// A question without price bounds or a limit on levels. With a tick of 0.25, key 400 reads as
// 100.00.
DepthHistoryAsk ask(std::int64_t from, std::int64_t to) {
  DepthHistoryAsk a;
  a.from = from;
  a.to = to;
  a.price_decimals = 2;
  a.tick = price("0.25");
  return a;
}

TEST(DepthHistoryAnswer, MeansMaximaDecreasesAndPresence) {
  BookRecorder::View view;
  view.oldest = 0;
  // 400 (100.00) rests with 4 for the first second and is gone for the second.
  view.columns = {column(0, {bid(400, 4, 1), ask_at(404, 3)}), column(S, {ask_at(404, 3)})};
  auto out = depth_history_answer(view, ask(0, 2 * S));
  // The last column has no successor to end it and counts for one second, which makes two seconds
  // in total.
  EXPECT_EQ(out.recorded_ms, 2000u);
  ASSERT_EQ(out.bids.size(), 1u);
  EXPECT_EQ(out.bids[0].price, 100.0);
  // Time without the level counts as size zero: (4 x 1 s + 0 x 1 s) / 2 s = 2. The maximum ignores
  // time and stays 4.
  EXPECT_EQ(out.bids[0].mean_size, 2.0);
  EXPECT_EQ(out.bids[0].max_size, 4.0);
  EXPECT_EQ(out.bids[0].presence, 0.5);
  EXPECT_EQ(out.bids[0].decreases, 1u);
  ASSERT_EQ(out.asks.size(), 1u);
  EXPECT_EQ(out.asks[0].side, RestingSide::ask);
  EXPECT_EQ(out.asks[0].presence, 1.0);
  EXPECT_EQ(*out.recorded_from, core::Timestamp{0});
}

TEST(DepthHistoryAnswer, EqualMeansComeLowestPriceFirst) {
  BookRecorder::View view;
  view.columns = {column(0, {bid(401, 5), bid(400, 5), bid(402, 7)})};
  auto out = depth_history_answer(view, ask(0, S));
  ASSERT_EQ(out.bids.size(), 3u);
  // The largest mean comes first, 402 with 7. The two levels of 5 follow by price, although 401
  // was listed before 400.
  EXPECT_EQ(out.bids[0].price, 100.5);
  EXPECT_EQ(out.bids[1].price, 100.0);
  EXPECT_EQ(out.bids[2].price, 100.25);
}

TEST(DepthHistoryAnswer, ColumnsAreClippedToTheSpanAndCutByGaps) {
  BookRecorder::View view;
  // Begun 10 s before `from`, lasting 20 s: only its last 10 s count, and none of its
  // decreases; then a gap until 40 s, and a last column of one second.
  view.columns = {column(-10 * S, {bid(400, 2, 5)}), column(10 * S, {}, true), column(40 * S, {bid(400, 6)})};
  auto out = depth_history_answer(view, ask(0, 100 * S));
  // Ten seconds of the first column lie inside the span, and the last column adds one second
  // although the span runs on to 100 s.
  EXPECT_EQ(out.recorded_ms, 11'000u);
  ASSERT_EQ(out.bids.size(), 1u);
  // The five decreases cannot be placed within the column, which began before the span, so none of
  // them count.
  EXPECT_EQ(out.bids[0].decreases, 0u);
  // The mean is weighted by time and rounded to two decimals: 26 / 11 gives 2.36. The gap of 30
  // seconds is not in the divisor.
  EXPECT_EQ(out.bids[0].mean_size, std::round((2.0 * 10 + 6.0) / 11 * 100) / 100);

  // A span before the first column has no recorded time, so the answer has no levels instead of a
  // mean divided by zero.
  auto before = depth_history_answer(view, ask(-100 * S, -50 * S));
  EXPECT_EQ(before.recorded_ms, 0u);
  EXPECT_TRUE(before.bids.empty() && before.asks.empty());
}

TEST(DepthHistoryAnswer, PriceBoundsAndTop) {
  BookRecorder::View view;
  view.columns = {column(0, {bid(401, 1), bid(402, 2), bid(403, 3), bid(404, 4)})};
  auto a = ask(0, S);
  a.price_from = 100.3;  // 100.25 out, 100.5 in
  a.price_to = 100.75;   // exactly on a tick: in
  auto out = depth_history_answer(view, a);
  ASSERT_EQ(out.bids.size(), 2u);
  // The result is ordered by mean size, so 100.75 with 3 comes before 100.5 with 2.
  EXPECT_EQ(out.bids[0].price, 100.75);
  EXPECT_EQ(out.bids[1].price, 100.5);
  // The bounds are cleared so that only `top` can shorten the list of four.
  a.price_from.reset();
  a.price_to.reset();
  a.top = 1;
  EXPECT_EQ(depth_history_answer(view, a).bids.size(), 1u);
}

std::vector<BookLevel> side(std::initializer_list<std::pair<const char*, int>> levels) {
  std::vector<BookLevel> out;
  for (const auto& [p, s] : levels) out.push_back({price(p), core::Qty(core::ExactDecimal(s)), std::nullopt});
  return out;
}

TEST(BookRecorder, RecordsTimeWeightedSecondsAndAGapAtTheStop) {
  BookRecorder r;
  // Levels are stored by tick, so without a tick size there is no key to store them under.
  r.update(0, side({{"100", 4}}), {});  // no tick size yet: nothing recorded
  EXPECT_FALSE(r.read(0, 10 * S).recording);
  r.set_tick_size(price("0.25"));
  r.update(0, side({{"100", 4}}), side({{"100.25", 2}}));
  r.update(S / 2, side({{"100", 2}}), side({{"100.25", 2}}));  // the bid fell once
  // An update in the next second closes the first one, whose average can then be taken.
  r.update(S + S / 4, side({{"100", 2}}), side({{"100.25", 2}}));
  r.stop(2 * S);
  auto view = r.read(0, 10 * S);
  EXPECT_FALSE(view.recording);
  // At least the first second, the second one with its different size, and the gap are there.
  ASSERT_GE(view.columns.size(), 3u);
  const auto& first = view.columns[0];
  EXPECT_EQ(first.time, 0);
  ASSERT_EQ(first.levels.size(), 2u);
  EXPECT_EQ(first.levels[0].key, 400);
  EXPECT_TRUE(first.levels[0].mark);
  EXPECT_EQ(first.levels[0].size, 3.0);  // 4 for half a second, 2 for the other half
  // The fall from 4 to 2 is one decrease, however large it is.
  EXPECT_EQ(first.levels[0].count, 1u);
  EXPECT_EQ(first.levels[1].key, 401);
  EXPECT_FALSE(first.levels[1].mark);
  EXPECT_TRUE(view.columns.back().flag);  // the stop's gap
  EXPECT_EQ(view.columns.back().time, 2 * S);
}

TEST(BookRecorder, AQuietBookIsKeptOnceAcrossALongStretch) {
  BookRecorder r;
  r.set_tick_size(price("0.25"));
  r.update(0, side({{"100", 4}}), {});
  // The same book an hour later, with no updates in between.
  r.update(3600 * S, side({{"100", 4}}), {});
  auto view = r.read(0, 7200 * S);
  // Identical seconds are one column; the book stayed for the whole hour.
  ASSERT_EQ(view.columns.size(), 1u);
  auto out = depth_history_answer(view, ask(0, 3600 * S));
  // The single column is also the last one, yet it counts for the full hour: the recorder's view
  // tells how far the recording went, unlike the views put together by hand above.
  EXPECT_EQ(out.recorded_ms, 3'600'000u);
  ASSERT_EQ(out.bids.size(), 1u);
  EXPECT_EQ(out.bids[0].mean_size, 4.0);
}

class DepthHistoryToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_->instrument_answer = [](core::InstrumentId id) -> MarketResult<core::Instrument> {
      core::Instrument i;
      i.id = id;
      return i;
    };
    provider_->spec_.tick_size = price("0.25");
    router_->add(provider_);
    hub_ = MarketHub::create(router_, bus_, io_.get_executor(), clock_);
    // The call's start time stands in for the present, and the default span ends there.
    ctx_.started_at = core::Timestamp{1'000 * S};
  }
  // Runs what the shutdown leaves ready, then moves the clock so that delayed work falls due while
  // the hub and the loop still exist.
  void TearDown() override {
    hub_->shutdown();
    testing::run_ready(io_);
    clock_->advance(std::chrono::minutes(11));
    testing::run_ready(io_);
  }
  // A new handler for each call, so calls share state only through the hub.
  host::ToolResult<DepthHistoryOutput> call(GetDepthHistoryInput input) {
    GetDepthHistoryHandler handler(hub_);
    return testing::run_task(io_, handler.run(std::move(input), ctx_));
  }

  boost::asio::io_context io_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  std::shared_ptr<MarketRouter> router_ = std::make_shared<MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> provider_ =
      std::make_shared<testing::ScriptedMarketProvider>("scripted");
  std::shared_ptr<MarketHub> hub_;
  host::ToolContext ctx_;
};

TEST_F(DepthHistoryToolTest, RefusalsAndTheDefaultSpan) {
  // The values just outside the allowed range; 50, the upper edge, is accepted further down.
  for (std::uint32_t top : {0u, 51u}) {
    auto out = call(GetDepthHistoryInput{"NQZ6.CME", std::nullopt, std::nullopt, std::nullopt, std::nullopt, top});
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().message, "top must be 1..=50");
    EXPECT_EQ(out.error().code, host::ToolErrorCode::invalid_input);
  }
  // Equal ends are refused as well, since the span would be empty.
  auto same = call(GetDepthHistoryInput{"NQZ6.CME", core::Timestamp{5}, core::Timestamp{5}, std::nullopt,
                                        std::nullopt, std::nullopt});
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().message, "from must be before to");

  auto span = call(GetDepthHistoryInput{"NQZ6.CME", std::nullopt, std::nullopt, std::nullopt, std::nullopt, 50});
  ASSERT_TRUE(span) << span.error().message;
  EXPECT_EQ(span->to.ns, 1'000 * S);
  EXPECT_EQ(span->from.ns, 1'000 * S - kDefaultDepthHistorySpanNs);
  // Nothing recorded is a valid answer with zero time and no start, not an error.
  EXPECT_EQ(span->recorded_ms, 0u);
  EXPECT_FALSE(span->recorded_from);
  EXPECT_EQ(span->provider, "scripted");
  EXPECT_EQ(GetDepthHistoryHandler(hub_).summary(*span), "0 bids, 0 asks · NQZ6.CME");

  // Without depth levels among its capabilities the provider can never fill a book, so the call
  // fails where it returned an empty answer before.
  provider_->caps_.depth_levels.reset();
  auto none = call(GetDepthHistoryInput{"NQZ6.CME", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "scripted offers no depth for NQZ6.CME");
}

}  // namespace
}  // namespace corvane::market
