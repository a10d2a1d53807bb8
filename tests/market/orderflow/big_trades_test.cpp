// Big-trade floors, tiers, records with their deciding prices, and the scan
// step of the big-trades tool.
#include "market/orderflow/big_trades.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/calendar.hpp"

namespace corvane::market {
namespace {

using core::ExactDecimal;
constexpr auto kCal = core::SessionCalendar::cme_equity_index;
// Every time here is a count of nanoseconds, so offsets such as 45 * kMin add directly to a
// timestamp.
constexpr std::int64_t kMin = 60'000'000'000;
// Tuesday 2026-07-21 13:00 UTC; the session opened Monday 22:00 UTC.
constexpr std::int64_t kTue13 = 1'784'638'800'000'000'000;
// The session that contains kTue13 opened on Monday evening, yet its trade date is Tuesday; models
// are filed under this date, not the date of the open.
const core::CalendarDate kTue(2026, 7, 21);

// Dereferences the parse result unchecked, so the text must be a valid decimal literal.
ExactDecimal d(const char* text) { return *core::parse_decimal_text(text); }

// Tick size 0.25 and multiplier 20 are the same whatever the root, so an expected multiplier of 20
// for ES or MES comes from this helper.
core::ContractSpec spec(const char* root, const char* step = "1") {
  core::ContractSpec s;
  s.root = root;
  s.tick_size = d("0.25");
  s.multiplier = d("20");
  s.qty_step = d(step);
  return s;
}

// Builds an event that sits at one price: first, last, low and high all start equal, and a test
// that needs a range overwrites them afterwards. The notional sum is size times price without the
// contract multiplier, so 40 lots at 100 store 4,000.
AggressorEvent event(std::int64_t t, const char* size, core::Aggressor side = core::Aggressor::buy,
                     const char* price = "21000") {
  AggressorEvent e;
  e.first_time = e.last_time = t;
  e.size = d(size);
  e.first_price = e.last_price = e.low = e.high = d(price);
  e.notional_sum = *e.size.checked_mul(d(price));
  e.side = side;
  return e;
}

// The default reach table has three entries, one per half hour from the session open, so it covers
// only the first 90 minutes. Size cuts are 10 for low, 20 for medium and 40 for high.
std::shared_ptr<const BigTradeModel> model(std::vector<std::uint32_t> reach = {5, 6, 7}) {
  auto m = std::make_shared<BigTradeModel>();
  m->cuts = BigTradeCuts{d("10"), d("20"), d("40")};
  m->trade_date = kTue;
  m->calendar = kCal;
  m->reach_ticks = std::move(reach);
  return m;
}

TEST(BigTradeFloors, ComeFromTheContract) {
  struct Case {
    // A root given here decides the floor ahead of the contract's own: NQ with an MNQ contract
    // gives 8. With nullopt the contract's root is used, as in the ES row, which gives 20.
    std::optional<std::string_view> root;
    const char* spec_root;
    const char* step;
    const char* floor;
    // A step of 0 in the contract comes back as 1e-12, so the floors still hold a positive step.
    double qty_step;
  };
  for (const auto& c : std::vector<Case>{{std::nullopt, "ES", "1", "20", 1.0},
                                         {"NQ", "MNQ", "1", "8", 1.0},
                                         {std::nullopt, "MES", "1", "1", 1.0},
                                         {std::nullopt, "NQ", "0", "8", 1e-12}}) {
    const auto f = BigTradeFloors::for_contract(c.root, spec(c.spec_root, c.step));
    EXPECT_EQ(f.floor, d(c.floor)) << c.spec_root;
    EXPECT_EQ(f.qty_step, c.qty_step);
    EXPECT_EQ(f.multiplier, 20.0);
    EXPECT_EQ(f.min_notional, 500'000.0);
    EXPECT_EQ(f.tick_size, d("0.25"));
  }
}

TEST(BigTrades, TiersAndRecords) {
  const auto floors = BigTradeFloors::for_contract("NQ", spec("NQ"));
  const auto m = model();
  // At 21000 with multiplier 20, even 9 lots are worth 3,780,000, well over the 500,000 notional
  // floor, so size alone decides these cases. The cuts are inclusive: exactly 40, 20 and 10 reach
  // their tiers.
  EXPECT_EQ(tier_of(event(kTue13, "40"), floors, m.get()), BigTradeTier::high);
  EXPECT_EQ(tier_of(event(kTue13, "20"), floors, m.get()), BigTradeTier::medium);
  EXPECT_EQ(tier_of(event(kTue13, "10"), floors, m.get()), BigTradeTier::low);
  // 9 lots pass the contract floor of 8 but miss the lowest cut of 10, so there is no tier.
  EXPECT_EQ(tier_of(event(kTue13, "9"), floors, m.get()), std::nullopt);
  // The cuts live in the model, so without one even 40 lots get no tier.
  EXPECT_EQ(tier_of(event(kTue13, "40"), floors, nullptr), std::nullopt);
  EXPECT_EQ(tier_of(event(kTue13, "40", core::Aggressor::unknown), floors, m.get()), std::nullopt);
  // Under the notional floor: 40 lots at 100 x 20 is 80,000.
  EXPECT_EQ(tier_of(event(kTue13, "40", core::Aggressor::buy, "100"), floors, m.get()), std::nullopt);

  // Three lots are under both the floor and the low cut. The record is still built in full and
  // only its tier stays empty.
  auto e = event(kTue13, "3");
  e.last_time = kTue13 + 7;
  e.low = d("20999.75");
  e.high = d("21000.50");
  e.notional_sum = d("63000.2");  // average 21000.0666...
  const auto b = big_trade_record(e, floors, m.get());
  EXPECT_EQ(b.duration_ns, 7);
  // The average is notional over size, 63000.2 / 3, rounded to eight decimals.
  EXPECT_EQ(b.price.to_string(), "21000.06666667");
  // The range is high minus low in ticks: 0.75 / 0.25 = 3.
  EXPECT_EQ(b.range_ticks, 3u);
  EXPECT_FALSE(b.tier);
}

TEST(BigTrades, DecidingPricesFollowTheSide) {
  // The pushed price lies beyond the event's extreme: high 100.50 plus 2 ticks of 0.25 is 101.00.
  // The absorbed price lies behind it: 100.30 minus 0.50 is 99.80. First, last and low are all
  // 100.30 here, so this case does not tell which of them is the base. Results are not rounded to
  // the tick grid.
  auto buy = event(kTue13, "5", core::Aggressor::buy, "100.30");
  buy.high = d("100.50");
  auto t = outcome_targets(buy, d("0.25"), 2);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->pushed, d("101.00"));
  EXPECT_EQ(t->absorbed, d("99.80"));
  // The mirror image: low 99.50 minus 0.50 is pushed, and 99.70 plus 0.50 is absorbed.
  auto sell = event(kTue13, "5", core::Aggressor::sell, "99.70");
  sell.low = d("99.50");
  t = outcome_targets(sell, d("0.25"), 2);
  EXPECT_EQ(t->pushed, d("99.00"));
  EXPECT_EQ(t->absorbed, d("100.20"));
  // Without a known side there is no direction to push or absorb, so no targets are returned.
  EXPECT_FALSE(outcome_targets(event(kTue13, "5", core::Aggressor::unknown), d("0.25"), 2));
  // The reach of the event's half hour; 2 without a model or past the table.
  const auto open = kTue13 - 15 * 60 * kMin;  // Monday 22:00 UTC
  // 45 minutes after the open falls in the second half hour, index 1, whose entry is 6.
  EXPECT_EQ(reach_for(event(open + 45 * kMin, "1"), model().get()), 6u);
  EXPECT_EQ(reach_for(event(open + 45 * kMin, "1"), nullptr), 2u);
  // kTue13 is 15 hours after the open, index 30, far past the three entries.
  EXPECT_EQ(reach_for(event(kTue13, "1"), model().get()), 2u);
}

// Holds one scan set-up over the hour from kTue13, with a model for its trade date. Each test sets
// the selection before calling run, and changes to scan_ last until the test ends.
class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.from = kTue13;
    scan_.to = kTue13 + 60 * kMin;
    scan_.calendar = kCal;
    scan_.models[kTue] = model();
    scan_.floors = BigTradeFloors::for_contract("NQ", spec("NQ"));
    // Caps the events kept, not the count; a test with more than three matches sees only the
    // newest three in kept.
    scan_.limit = 3;
  }
  // Every call starts from empty results, so counts do not add up across runs. The scan must also
  // drain the batch's prints, which is checked here for all tests.
  BigTradeResults run(std::vector<AggressorEvent> events, std::vector<ScannedPrint> prints = {}) {
    BigTradeBatch batch{std::move(events), std::move(prints)};
    BigTradeResults results;
    scan_big_trades(scan_, batch, results);
    EXPECT_TRUE(batch.prints.empty());
    return results;
  }
  BigTradeScan scan_;
};

TEST_F(ScanTest, TheSpanIsHalfOpenAndPrintsCountUnlessKindTwo) {
  // A manual selection is a minimum size and an optional maximum; nullopt leaves the top open.
  scan_.selection = BigTradesManual{d("1"), std::nullopt};
  const auto r = run({event(kTue13, "5"), event(scan_.to, "5"), event(kTue13 - 1, "5")},
                     {{kTue13, 0}, {kTue13 + 1, 2}, {kTue13 + 2, 1}, {scan_.to, 0}});
  // The prints at offsets 0 and 2 count; the one at offset 1 has kind 2, and the last sits on the
  // excluded end of the span.
  EXPECT_EQ(r.prints, 2u);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.buy_volume, d("5"));
}

TEST_F(ScanTest, SelectionsKeepWhatTheyAskFor) {
  // Only the low tier is asked for, so the 20-lot buy, which is medium, is dropped and does not
  // appear in the tier tally either.
  scan_.selection = BigTradesAuto{{BigTradeTier::low}};
  auto r = run({event(kTue13, "20"), event(kTue13 + 1, "10", core::Aggressor::sell)});
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.tiers.low, 1u);
  EXPECT_EQ(r.tiers.medium, 0u);
  EXPECT_EQ(r.sell_volume, d("10"));
  // An empty tier set selects nothing, not everything: even a high-tier event is left out.
  scan_.selection = BigTradesAuto{};
  EXPECT_EQ(run({event(kTue13, "40")}).count, 0u);
  scan_.selection = BigTradesManual{d("10"), std::nullopt};
  r = run({event(kTue13, "10"), event(kTue13, "9.99")});
  ASSERT_EQ(r.kept.size(), 1u);
  EXPECT_EQ(r.kept.front().size, d("10"));
  // Both bounds are inclusive: 12 is kept and 12.5 is not.
  scan_.selection = BigTradesManual{d("10"), d("12")};
  EXPECT_EQ(run({event(kTue13, "12"), event(kTue13, "12.5")}).count, 1u);
  // A date without a model: no tier, and the event is still kept by size.
  scan_.models.clear();
  scan_.selection = BigTradesManual{d("1"), std::nullopt};
  r = run({event(kTue13, "50")});
  ASSERT_EQ(r.count, 1u);
  EXPECT_FALSE(r.kept.front().tier);
  // The event has a known side, so it is still tracked, with the fallback reach of 2 ticks.
  EXPECT_EQ(r.pending.front().targets.reach_ticks, 2u);
}

TEST_F(ScanTest, TheNewestEventsStayWithTheirTrackers) {
  scan_.selection = BigTradesManual{d("1"), std::nullopt};
  std::vector<AggressorEvent> events;
  // With a limit of 3, events 0 and 1 are pushed out and 2, 3 and 4 remain, while the count still
  // covers all five.
  for (int i = 0; i < 5; ++i) events.push_back(event(kTue13 + i, "2"));
  events[4].side = core::Aggressor::unknown;  // kept, but nothing to track
  const auto r = run(events);
  EXPECT_EQ(r.count, 5u);
  ASSERT_EQ(r.kept.size(), 3u);
  EXPECT_EQ(r.kept.front().t.ns, kTue13 + 2);
  ASSERT_EQ(r.pending.size(), 2u);
  // A tracker's number is the event's position in the whole scan, counted from 0, not its index in
  // kept. Dropping older events therefore leaves the numbers 2 and 3 unchanged.
  EXPECT_EQ(r.pending[0].number, 2u);
  EXPECT_EQ(r.pending[1].number, 3u);
  // A limit of 0 turns the scan into a pure count: nothing is kept or tracked.
  scan_.limit = 0;
  const auto none = run(events);
  EXPECT_EQ(none.count, 5u);
  EXPECT_TRUE(none.kept.empty());
  EXPECT_TRUE(none.pending.empty());
}


// ---- Aggressor events ----

constexpr std::int64_t kMs = 1'000'000;
constexpr auto B = core::Aggressor::buy;
constexpr auto S = core::Aggressor::sell;
constexpr auto U = core::Aggressor::unknown;

// Side comes before size in the parameters, and a print has no order key unless one is passed, so
// a keyed print must spell out both.
core::Print print(std::int64_t t, const char* price, core::Aggressor side = B, const char* size = "1",
                  std::optional<std::uint32_t> key = std::nullopt) {
  core::Print p;
  p.instrument = "NQZ6.CME";
  p.time = t;
  p.price = d(price);
  p.size = d(size);
  p.aggressor = side;
  p.order_key = key;
  return p;
}

// The events of `prints` through one joiner, the open one included.
std::vector<AggressorEvent> join(const std::vector<core::Print>& prints, bool join_orders = true,
                                 bool reach_limit = true) {
  // push hands back an event only when a print fails to continue it, so the last event is still
  // inside the joiner after the loop and take_open must fetch it.
  EventJoiner joiner(d("0.25"), join_orders, reach_limit);
  std::vector<AggressorEvent> out;
  for (const auto& p : prints)
    if (auto e = joiner.push(p)) out.push_back(std::move(*e));
  if (auto e = joiner.take_open()) out.push_back(std::move(*e));
  return out;
}

TEST(EventJoiner, JoinsWhatContinuesTheOpenEvent) {
  struct Case {
    const char* name;
    std::vector<core::Print> prints;
    bool join_orders;
    bool reach_limit;
    std::size_t events;
    // Only the first event's orders are checked, since the first event is the one the second print
    // may or may not join.
    std::uint32_t orders_of_first;
  };
  const std::int64_t t = kTue13;
  // The time limit is inclusive at 5 ms. The reach is 2 ticks of 0.25 in the direction of the
  // side: a sell at 99.75 may go on to 99.25 but not 99.00. A shared order key lifts the time
  // limit only while join_orders is on.
  const std::vector<Case> cases{
      {"5 ms joins", {print(t, "100"), print(t + 5 * kMs, "100")}, true, true, 1, 2},
      {"5 ms and 1 ns does not", {print(t, "100"), print(t + 5 * kMs + 1, "100")}, true, true, 2, 1},
      {"joinOrders off: 5 ms joins", {print(t, "100"), print(t + 5 * kMs, "100")}, false, true, 1, 2},
      {"a keyed fill 6 ms later joins, not as a new order",
       {print(t, "100", B, "1", 7), print(t + 6 * kMs, "99", B, "1", 7)}, true, true, 1, 1},
      {"joinOrders off: the same keyed fill 6 ms later does not",
       {print(t, "100", B, "1", 7), print(t + 6 * kMs, "100", B, "1", 7)}, false, true, 2, 1},
      {"same time, a tick the wrong way, joins orders", {print(t, "100.25"), print(t, "100")}, true, true, 1, 1},
      {"same time, a tick the wrong way, joinOrders off: retreat", {print(t, "100.25"), print(t, "100")}, false,
       true, 2, 1},
      {"sell reach 99.25 joins", {print(t, "99.75", S), print(t + kMs, "99.25", S)}, true, true, 1, 2},
      {"sell reach 99.00 does not", {print(t, "99.75", S), print(t + kMs, "99.00", S)}, true, true, 2, 1},
      {"reachLimit off: 99.00 joins", {print(t, "99.75", S), print(t + kMs, "99.00", S)}, true, false, 1, 2},
      {"opposite sides never join", {print(t, "100", S), print(t + 1000, "100", B)}, true, true, 2, 1},
      {"unknown joins unknown at the same time and price", {print(t, "100", U), print(t, "100", U)}, true, true, 1,
       1},
      {"unknown at another price does not", {print(t, "100", U), print(t, "100.25", U)}, true, true, 2, 1},
      {"unknown 1 ms later does not", {print(t, "100", U), print(t + kMs, "100", U)}, true, true, 2, 1},
      {"unknown never joins a buy", {print(t, "100"), print(t, "100", U)}, true, true, 2, 1},
      {"an earlier print does not join", {print(t, "100"), print(t - 1, "100")}, true, true, 2, 1},
      {"joinOrders off: different keys at one time are two orders",
       {print(t, "100", B, "1", 1), print(t, "100", B, "1", 2)}, false, true, 1, 2},
      {"joinOrders off: a keyed fill past the reach does not",
       {print(t, "100", B, "1", 7), print(t + kMs, "101", B, "1", 7)}, false, true, 2, 1},
  };
  for (const auto& c : cases) {
    const auto events = join(c.prints, c.join_orders, c.reach_limit);
    ASSERT_EQ(events.size(), c.events) << c.name;
    EXPECT_EQ(events.front().orders, c.orders_of_first) << c.name;
    // However the prints are split, each must land in exactly one event, so the print counts must
    // sum to the input.
    std::uint32_t prints = 0;
    for (const auto& e : events) prints += e.prints;
    EXPECT_EQ(prints, c.prints.size()) << c.name;
  }
}

TEST(EventJoiner, ASweepCountsLevelsOrdersAndItsSums) {
  const std::int64_t t = kTue13;
  const auto events = join({print(t, "100.00", B, "2"), print(t + kMs, "100.25", B, "3"), print(t + kMs, "100.25"),
                            print(t + 2 * kMs, "100.50", B, "4", 9)});
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events.front();
  // Four prints touch three prices; the repeat at 100.25 adds no level.
  EXPECT_EQ(e.levels, 3u);
  EXPECT_EQ(e.orders, 3u);  // two continuations from another time; the same-time one is the same order
  EXPECT_EQ(e.prints, 4u);
  EXPECT_EQ(e.size, d("10"));
  // 200 + 300.75 + 100.25 + 402 = 1003, and over 10 lots that averages 100.3.
  EXPECT_EQ(e.notional_sum, d("1003"));
  EXPECT_EQ(e.first_price, d("100.00"));
  EXPECT_EQ(e.last_price, d("100.50"));
  EXPECT_EQ(e.low, d("100.00"));
  EXPECT_EQ(e.high, d("100.50"));
  EXPECT_EQ(e.first_time, t);
  EXPECT_EQ(e.last_time, t + 2 * kMs);
  // Only the last print carries a key, so an event that opened without one takes it from a later
  // print.
  EXPECT_EQ(e.order_key, 9u);
  EXPECT_EQ(e.average_price(), d("100.3"));

  // A keyed fill from before the last time keeps last_time where it was.
  const auto back = join({print(t, "100", B, "1", 4), print(t + kMs, "100", B, "1"), print(t, "100", B, "1", 4)});
  // The third print is 1 ms older than the second and joins only through key 4; an unkeyed older
  // print would start a new event.
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back.front().last_time, t + kMs);

  const auto zero = join({print(t, "100", B, "0"), print(t + kMs, "100.25", B, "0")});
  ASSERT_EQ(zero.size(), 1u);
  // With a total size of zero there is nothing to divide by, so the average falls back to the
  // second print's price.
  EXPECT_EQ(zero.front().average_price(), d("100.25"));

  // Times at the ends of the range neither overflow nor join.
  const auto far = join({print(std::numeric_limits<std::int64_t>::min(), "100"),
                         print(std::numeric_limits<std::int64_t>::max(), "100")});
  // The distance between these two times does not fit in 64 signed bits, so a plain subtraction
  // would overflow.
  EXPECT_EQ(far.size(), 2u);
}

TEST(TradeRows, PlainOrJoinedAndFilteredBySize) {
  const std::int64_t t = kTue13;
  // The first two prints are 1 ms and one tick apart and join. The sells come after gaps of 19 ms
  // and 10 ms, so each stays its own event.
  const std::vector<core::Print> prints{print(t, "100.00", B, "2", 5), print(t + kMs, "100.25", B, "3"),
                                        print(t + 20 * kMs, "100.00", S, "1"),
                                        print(t + 30 * kMs, "99.75", S, "6")};
  const auto plain = trade_rows(prints, d("0.25"), std::nullopt, false);
  ASSERT_EQ(plain.size(), 4u);
  EXPECT_EQ(plain[0].order_key, 5u);
  EXPECT_FALSE(plain[1].order_key);
  EXPECT_EQ(plain[2].side, -1);
  EXPECT_EQ(plain[3].last, 99.75);
  EXPECT_EQ(plain[3].prints, 1u);

  // The minimum is inclusive: of sizes 2, 3, 1 and 6, the 3 and the 6 remain.
  EXPECT_EQ(trade_rows(prints, d("0.25"), d("3"), false).size(), 2u);

  const auto joined = trade_rows(prints, d("0.25"), std::nullopt, true);
  ASSERT_EQ(joined.size(), 3u);
  EXPECT_EQ(joined[0].size, 5.0);
  // The joined price is the size-weighted average, (2 x 100.00 + 3 x 100.25) / 5 = 100.15, while
  // last keeps the final fill price.
  EXPECT_DOUBLE_EQ(joined[0].price, 100.15);
  EXPECT_EQ(joined[0].last, 100.25);
  EXPECT_EQ(joined[0].prints, 2u);
  // The key comes from the first print and is not cleared by the second, which has none.
  EXPECT_EQ(joined[0].order_key, 5u);
  EXPECT_EQ(joined[0].t, t);
  double sum = 0;
  for (const auto& r : joined) sum += r.size;
  EXPECT_EQ(sum, 12.0);  // the joined sizes sum to the plain ones

  // The open event at the end is kept; the minimum applies to the joined size.
  const auto big = trade_rows(prints, d("0.25"), d("5"), true);
  // Joined sizes are 5, 1 and 6, so two rows pass; filtering before joining would have lost the 2
  // and the 3 that make up the 5.
  ASSERT_EQ(big.size(), 2u);
  EXPECT_EQ(big[1].size, 6.0);
  EXPECT_TRUE(trade_rows({}, d("0.25"), std::nullopt, true).empty());
}

// When reading backwards, the oldest prints of a chunk may continue an event that began in the
// chunk before it. The cut gives the index of the first print that can be settled now; those ahead
// of it are handed on.
TEST(BackwardChunk, HandsOnWhatTheNextChunkMustRead) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> times;
    ChunkCut cut;
  };
  const std::int64_t t = kTue13;
  // In the first row the step from 1 ms to 7 ms is a 6 ms pause, so the cut is at index 2; the
  // later 12 ms pause is not used. If all prints share one time there is no place to cut, which
  // whole_time reports. An empty chunk gives index 0 without that flag.
  const std::vector<Case> cases{
      {"prints before the first pause over 5 ms", {t, t + kMs, t + 7 * kMs, t + 8 * kMs, t + 20 * kMs}, {2, false}},
      {"exactly 5 ms is no pause: the oldest time goes on", {t, t, t + 5 * kMs, t + 10 * kMs}, {2, false}},
      {"one time throughout", {t, t, t}, {0, true}},
      {"empty", {}, {0, false}},
  };
  for (const auto& c : cases) {
    std::vector<core::Print> chunk;
    for (const auto time : c.times) chunk.push_back(print(time, "100"));
    const auto cut = backward_chunk_cut(chunk);
    EXPECT_EQ(cut.first_kept, c.cut.first_kept) << c.name;
    EXPECT_EQ(cut.whole_time, c.cut.whole_time) << c.name;
  }
}

}  // namespace
}  // namespace corvane::market
