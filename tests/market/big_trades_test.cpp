// Big-trade floors, tiers, records with their deciding prices, and the scan
// step of the big-trades tool.
#include "market/orderflow/big_trades.hpp"

#include <gtest/gtest.h>

#include "core/calendar.hpp"

namespace corvane::market {
namespace {

using core::ExactDecimal;
// Bare enum value of the calendar that the session model, the scan and the half-hour reach lookups
// below share.
constexpr auto kCal = core::SessionCalendar::cme_equity_index;
// One minute in nanoseconds, the unit of event and print times here.
constexpr std::int64_t kMin = 60'000'000'000;
// Tuesday 2026-07-21 13:00 UTC; the session opened Monday 22:00 UTC.
constexpr std::int64_t kTue13 = 1'784'638'800'000'000'000;
const core::CalendarDate kTue(2026, 7, 21);

// The text must be a valid decimal, since the parse result is dereferenced without a check.
ExactDecimal d(const char* text) { return *core::parse_decimal_text(text); }

// Tick size and multiplier stay the same for each root, so a difference between two cases can come
// only from the root or the quantity step.
core::ContractSpec spec(const char* root, const char* step = "1") {
  core::ContractSpec s;
  s.root = root;
  s.tick_size = d("0.25");
  s.multiplier = d("20");
  s.qty_step = d(step);
  return s;
}

// Builds an event that traded at a single price, so its notional is size times price without the
// contract multiplier: 5 at 21000 gives 105,000. Tests that need a price range or a duration
// overwrite the fields afterwards.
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

// The cuts are the smallest sizes of the low, medium and high tiers. The reach table holds one
// entry per half hour counted from the session open, so the default covers only the first 90
// minutes.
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
    std::optional<std::string_view> root;
    const char* spec_root;
    const char* step;
    const char* floor;
    double qty_step;
  };
  // A root passed in decides the floor, and the contract's own root is used only when none is
  // given: MNQ read as NQ gets 8, while MES on its own gets 1.
  for (const auto& c : std::vector<Case>{{std::nullopt, "ES", "1", "20", 1.0},
                                         {"NQ", "MNQ", "1", "8", 1.0},
                                         {std::nullopt, "MES", "1", "1", 1.0},
                                         {std::nullopt, "NQ", "0", "8", 1e-12}}) {
    const auto f = BigTradeFloors::for_contract(c.root, spec(c.spec_root, c.step));
    EXPECT_EQ(f.floor, d(c.floor)) << c.spec_root;
    // A quantity step of zero turns into 1e-12, so the step stays positive.
    EXPECT_EQ(f.qty_step, c.qty_step);
    EXPECT_EQ(f.multiplier, 20.0);
    EXPECT_EQ(f.min_notional, 500'000.0);
    EXPECT_EQ(f.tick_size, d("0.25"));
  }
  // Events, trade date and cuts belong to the contract they were gathered for, so setting a
  // contract has to drop all three along with replacing the floors.
  BigTradeModelState state;
  state.events.push_back(event(kTue13, "5"));
  state.trade_date = kTue;
  state.cuts = BigTradeCuts{};
  state.set_contract(std::nullopt, spec("ES"));
  EXPECT_TRUE(state.events.empty());
  EXPECT_FALSE(state.trade_date);
  EXPECT_FALSE(state.cuts);
  EXPECT_EQ(state.floors.floor, d("20"));
}

TEST(BigTrades, TiersAndRecords) {
  const auto floors = BigTradeFloors::for_contract("NQ", spec("NQ"));
  const auto m = model();
  // Cuts are inclusive: exactly 40, 20 and 10 reach their tiers. A size of 9 passes the NQ floor
  // of 8 but misses the lowest cut of 10, so it has no tier.
  EXPECT_EQ(tier_of(event(kTue13, "40"), floors, m.get()), BigTradeTier::high);
  EXPECT_EQ(tier_of(event(kTue13, "20"), floors, m.get()), BigTradeTier::medium);
  EXPECT_EQ(tier_of(event(kTue13, "10"), floors, m.get()), BigTradeTier::low);
  EXPECT_EQ(tier_of(event(kTue13, "9"), floors, m.get()), std::nullopt);
  // Size alone is not enough: without a model there are no cuts to compare with, and an event of
  // unknown side gets no tier either.
  EXPECT_EQ(tier_of(event(kTue13, "40"), floors, nullptr), std::nullopt);
  EXPECT_EQ(tier_of(event(kTue13, "40", core::Aggressor::unknown), floors, m.get()), std::nullopt);
  // Under the notional floor: 40 lots at 100 x 20 is 80,000.
  EXPECT_EQ(tier_of(event(kTue13, "40", core::Aggressor::buy, "100"), floors, m.get()), std::nullopt);

  auto e = event(kTue13, "3");
  e.last_time = kTue13 + 7;
  e.low = d("20999.75");
  e.high = d("21000.50");
  e.notional_sum = d("63000.2");  // average 21000.0666...
  const auto b = big_trade_record(e, floors, m.get());
  EXPECT_EQ(b.duration_ns, 7);
  // The price is notional over size, 63000.2 / 3, rounded to eight decimals.
  EXPECT_EQ(b.price.to_string(), "21000.06666667");
  // From 20999.75 to 21000.50 is 0.75, which is three ticks of 0.25.
  EXPECT_EQ(b.range_ticks, 3u);
  EXPECT_FALSE(b.tier);
}

TEST(BigTrades, DecidingPricesFollowTheSide) {
  auto buy = event(kTue13, "5", core::Aggressor::buy, "100.30");
  buy.high = d("100.50");
  auto t = outcome_targets(buy, d("0.25"), 2);
  ASSERT_TRUE(t);
  // A reach of 2 ticks is 0.50. The pushed price is measured from the event's high, 100.50 + 0.50,
  // and the absorbed price from 100.30 downwards. 100.30 is off the tick grid and the result 99.80
  // is not rounded onto it.
  EXPECT_EQ(t->pushed, d("101.00"));
  EXPECT_EQ(t->absorbed, d("99.80"));
  auto sell = event(kTue13, "5", core::Aggressor::sell, "99.70");
  sell.low = d("99.50");
  t = outcome_targets(sell, d("0.25"), 2);
  // A sell mirrors the buy: 99.50 - 0.50 below the low, and 99.70 + 0.50 above.
  EXPECT_EQ(t->pushed, d("99.00"));
  EXPECT_EQ(t->absorbed, d("100.20"));
  EXPECT_FALSE(outcome_targets(event(kTue13, "5", core::Aggressor::unknown), d("0.25"), 2));
  // The reach of the event's half hour; 2 without a model or past the table.
  const auto open = kTue13 - 15 * 60 * kMin;  // Monday 22:00 UTC
  // Minute 45 lies in the second half hour, so the entry at index 1 applies. Fifteen hours after
  // the open would be index 30, far beyond the three entries.
  EXPECT_EQ(reach_for(event(open + 45 * kMin, "1"), model().get()), 6u);
  EXPECT_EQ(reach_for(event(open + 45 * kMin, "1"), nullptr), 2u);
  EXPECT_EQ(reach_for(event(kTue13, "1"), model().get()), 2u);
}

class ScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scan_.from = kTue13;
    scan_.to = kTue13 + 60 * kMin;
    scan_.calendar = kCal;
    scan_.models[kTue] = model();
    scan_.floors = BigTradeFloors::for_contract("NQ", spec("NQ"));
    scan_.limit = 3;
  }
  // Runs one scan into fresh results, while scan_ keeps its settings between calls so that a test
  // can change one at a time. The scan must use up the batch's prints, which is checked on each
  // run.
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
  scan_.selection = BigTradesManual{d("1"), std::nullopt};
  const auto r = run({event(kTue13, "5"), event(scan_.to, "5"), event(kTue13 - 1, "5")},
                     {{kTue13, 0}, {kTue13 + 1, 2}, {kTue13 + 2, 1}, {scan_.to, 0}});
  // The prints of kind 0 and kind 1 inside the span count; the one of kind 2 and the one exactly
  // at the end do not.
  EXPECT_EQ(r.prints, 2u);
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.buy_volume, d("5"));
}

TEST_F(ScanTest, SelectionsKeepWhatTheyAskFor) {
  // The 20-lot buy is of medium tier, so asking for low alone drops it from the count, the tier
  // tallies and the volumes.
  scan_.selection = BigTradesAuto{{BigTradeTier::low}};
  auto r = run({event(kTue13, "20"), event(kTue13 + 1, "10", core::Aggressor::sell)});
  EXPECT_EQ(r.count, 1u);
  EXPECT_EQ(r.tiers.low, 1u);
  EXPECT_EQ(r.tiers.medium, 0u);
  EXPECT_EQ(r.sell_volume, d("10"));
  // An empty tier set selects nothing, not everything.
  scan_.selection = BigTradesAuto{};
  EXPECT_EQ(run({event(kTue13, "40")}).count, 0u);
  scan_.selection = BigTradesManual{d("10"), std::nullopt};
  r = run({event(kTue13, "10"), event(kTue13, "9.99")});
  ASSERT_EQ(r.kept.size(), 1u);
  EXPECT_EQ(r.kept.front().size, d("10"));
  // Both manual bounds are inclusive: 12 stays and 12.5 goes.
  scan_.selection = BigTradesManual{d("10"), d("12")};
  EXPECT_EQ(run({event(kTue13, "12"), event(kTue13, "12.5")}).count, 1u);
  // A date without a model: no tier, and the event is still kept by size.
  scan_.models.clear();
  scan_.selection = BigTradesManual{d("1"), std::nullopt};
  r = run({event(kTue13, "50")});
  ASSERT_EQ(r.count, 1u);
  EXPECT_FALSE(r.kept.front().tier);
  EXPECT_EQ(r.pending.front().targets.reach_ticks, 2u);
}

TEST_F(ScanTest, TheNewestEventsStayWithTheirTrackers) {
  scan_.selection = BigTradesManual{d("1"), std::nullopt};
  std::vector<AggressorEvent> events;
  for (int i = 0; i < 5; ++i) events.push_back(event(kTue13 + i, "2"));
  events[4].side = core::Aggressor::unknown;  // kept, but nothing to track
  const auto r = run(events);
  // The limit of 3 bounds what is kept, not what is counted.
  EXPECT_EQ(r.count, 5u);
  ASSERT_EQ(r.kept.size(), 3u);
  EXPECT_EQ(r.kept.front().t, kTue13 + 2);
  ASSERT_EQ(r.pending.size(), 2u);
  // Trackers carry the event's zero-based number among all counted events, not its place in the
  // kept list. Events 2, 3 and 4 are kept, and 4 has no side to follow, so 2 and 3 remain.
  EXPECT_EQ(r.pending[0].number, 2u);
  EXPECT_EQ(r.pending[1].number, 3u);
  // With a limit of zero the scan still counts but keeps neither events nor trackers.
  scan_.limit = 0;
  const auto none = run(events);
  EXPECT_EQ(none.count, 5u);
  EXPECT_TRUE(none.kept.empty());
  EXPECT_TRUE(none.pending.empty());
}

}  // namespace
}  // namespace corvane::market
