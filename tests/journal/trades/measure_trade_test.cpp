// Measuring a round trip: P&L, points and ticks, the plan and its risk and R, the outcome
// against the breakeven band, how the trade ended, and the kept excursion.
#include <gtest/gtest.h>

#include <vector>

#include "journal/specs/contract_specs.hpp"
#include "journal/trades/measure_trade.hpp"
#include "journal/journal_fills_fixture.hpp"

namespace corvane::journal {
namespace {

using testing::buy;
using testing::sell;

class MeasureTrade : public ::testing::Test {
 protected:
  // The fills must form exactly one trade. EXPECT_EQ does not stop the test, so at() is used: with
  // no trip it throws, where indexing would be undefined.
  RoundTrip trip(const std::vector<JournalFill>& fills) {
    auto trips = build_trades(fills, spec_);
    EXPECT_EQ(trips.size(), 1u);
    return trips.at(0);
  }
  // The context holds plain pointers, so meta and activity must outlive the call. Null means that
  // the source is absent.
  JournalTrade measure(const RoundTrip& t, const TradeMeta* meta = nullptr, const TradeActivity* activity = nullptr) {
    TradeContext ctx;
    ctx.spec = &spec_;
    ctx.meta = meta;
    ctx.activity = activity;
    return measure_trade(t, ctx);
  }
  core::ContractSpec spec_ = journal_spec_for({}, core::InstrumentId::from_str("NQZ6.CME").value());
};

TEST_F(MeasureTrade, NqLongWithAStop) {
  TradeMeta meta;
  meta.stop_price = 17990.0;
  const auto t = measure(trip({buy("b", "2", "18000.00", 1, "2.10"), sell("s", "2", "18010.50", 61, "2.10")}), &meta);
  // 10.5 points x 20.00 x 2 contracts = 420.00; the two fees of 2.10 leave 415.80 net.
  EXPECT_DOUBLE_EQ(t.gross_pnl, 420.0);
  EXPECT_DOUBLE_EQ(t.fees, 4.2);
  EXPECT_DOUBLE_EQ(t.net_pnl, 415.8);
  EXPECT_DOUBLE_EQ(*t.points, 10.5);
  EXPECT_DOUBLE_EQ(*t.ticks, 42.0);
  EXPECT_DOUBLE_EQ(*t.risk, 400.0);
  // R is taken from net, not gross: the stop is 10 points away, so the risk is 400.00 and 415.80 /
  // 400.00 = 1.0395, rounded to 1.04. Gross would give 1.05.
  EXPECT_DOUBLE_EQ(*t.r_multiple, 1.04);
  EXPECT_EQ(t.plan_from, "you");
  EXPECT_EQ(t.outcome, Outcome::win);
  EXPECT_EQ(t.symbol, "NQ");
  EXPECT_EQ(t.hold_secs, 60);
  EXPECT_EQ(t.executions, 2u);
}

TEST_F(MeasureTrade, TheBreakevenBandIsInclusive) {
  // One NQ contract: 0.15 points is 3.00.
  struct Case {
    const char* exit;
    Outcome outcome;
  };
  // The outer prices are 0.1505 points from the entry, 3.01 in money, just past the band on either
  // side.
  for (const Case c : {Case{"100.15", Outcome::breakeven}, Case{"100.1505", Outcome::win},
                       Case{"99.85", Outcome::breakeven}, Case{"99.8495", Outcome::loss}}) {
    const auto t = measure(trip({buy("b", "1", "100", 1), sell("s", "1", c.exit, 2)}));
    EXPECT_EQ(t.outcome, c.outcome) << c.exit << " net " << t.net_pnl;
  }
}

TEST_F(MeasureTrade, ThePlanComesFromTheTraderThenTheActivityThenTheBracket) {
  auto bracketed = buy("b", "1", "100", 1);
  bracketed.stop = core::Price(testing::dec("98"));
  bracketed.target = core::Price(testing::dec("104"));
  const RoundTrip t = trip({bracketed, sell("s", "1", "103", 2)});
  TradeActivity activity;
  // The activity stop differs from the bracket's 98 so that the result shows which one was used: 1
  // point risks 20.00, 2 points risk 40.00.
  activity.summary.initial_stop = 99.0;
  activity.summary.initial_risk = 20.0;
  activity.summary.r_initial = 3.0;
  TradeMeta target_only;
  target_only.target_price = 105.0;

  struct Case {
    const char* name;
    const TradeMeta* meta;
    const TradeActivity* activity;
    std::optional<std::string> from;
    std::optional<double> stop, target, risk, r;
  };
  // Stop and target are looked up separately, so a plan can mix sources; plan_from names the
  // highest-ranked source that gave either. The exit at 103 earns 60.00, hence 3.0 R on a risk of
  // 20.00 and 1.5 R on 40.00.
  const Case cases[] = {
      {"target set by the trader, stop recorded", &target_only, &activity, "you", 99.0, 105.0, 20.0, 3.0},
      {"recorded stop, bracket target", nullptr, &activity, "activity", 99.0, 104.0, 20.0, 3.0},
      {"bracket only", nullptr, nullptr, "order", 98.0, 104.0, 40.0, 1.5},
      {"target set by the trader, bracket stop", &target_only, nullptr, "you", 98.0, 105.0, 40.0, 1.5},
  };
  for (const Case& c : cases) {
    const auto m = measure(t, c.meta, c.activity);
    EXPECT_EQ(m.plan_from, c.from) << c.name;
    EXPECT_EQ(m.stop_price, c.stop) << c.name;
    EXPECT_EQ(m.target_price, c.target) << c.name;
    EXPECT_EQ(m.risk, c.risk) << c.name;
    EXPECT_EQ(m.r_multiple, c.r) << c.name;
  }
  const auto none = measure(trip({buy("b", "1", "100", 1), sell("s", "1", "103", 2)}));
  EXPECT_FALSE(none.plan_from);
  EXPECT_FALSE(none.risk);
  EXPECT_FALSE(none.r_multiple);
  EXPECT_FALSE(none.planned_rr);
}

TEST_F(MeasureTrade, HowATradeEnded) {
  // Only the exit fill's price and role vary; the entry stays one contract at 100 with no bracket.
  auto exit_by = [&](const char* price, std::optional<core::OrderRole> role) {
    auto s = sell("s", "1", price, 2);
    s.role = role;
    return trip({buy("b", "1", "100", 1), s});
  };
  TradeMeta reason;
  reason.exit_reason = ExitReason::take_profit;
  struct Case {
    const char* name;
    RoundTrip trip;
    const TradeMeta* meta;
    TradeResult result;
  };
  // The breakeven result is not the money band of the outcome: one tick under the entry loses
  // 5.00, more than 3.00, yet a stop-loss fill there still ends as breakeven.
  const Case cases[] = {
      {"stop-loss fill one tick from the entry", exit_by("99.75", core::OrderRole::stop_loss), nullptr,
       TradeResult::breakeven},
      {"stop-loss fill two ticks under", exit_by("99.50", core::OrderRole::stop_loss), nullptr, TradeResult::stop},
      {"stop-loss fill in profit", exit_by("102", core::OrderRole::stop_loss), nullptr, TradeResult::trailed},
      {"take-profit fill", exit_by("102", core::OrderRole::take_profit), nullptr, TradeResult::target},
      {"the trader's reason wins", exit_by("99.50", core::OrderRole::stop_loss), &reason, TradeResult::target},
      {"no plan", exit_by("102", std::nullopt), nullptr, TradeResult::manual},
  };
  for (const Case& c : cases) EXPECT_EQ(measure(c.trip, c.meta).result, c.result) << c.name;
}

TEST_F(MeasureTrade, AnExcursionMeasuredForAnotherCloseIsIgnored) {
  const RoundTrip t = trip({buy("b", "1", "100", 1), sell("s", "1", "101", 2)});
  TradeMeta meta;
  meta.excursion = Excursion{-10, 30, 99.5, 101.5, 2, t.closed_at->ns};
  EXPECT_EQ(measure(t, &meta).mae, -10.0);
  // The excursion carries the close time it was measured for, and one nanosecond of difference is
  // enough to drop all of it, prices included.
  meta.excursion->closed_at -= 1;
  const auto stale = measure(t, &meta);
  EXPECT_FALSE(stale.mae);
  EXPECT_FALSE(stale.mfe_price);
}

TEST_F(MeasureTrade, AnOpenTradeHasNoPointsOutcomeOrR) {
  TradeMeta meta;
  meta.stop_price = 99.0;
  const auto t = measure(trip({buy("b", "2", "100", 1)}), &meta);
  EXPECT_EQ(t.outcome, Outcome::open);
  EXPECT_EQ(t.result, TradeResult::open);
  EXPECT_FALSE(t.points);
  EXPECT_FALSE(t.hold_secs);
  EXPECT_FALSE(t.r_multiple);
  // Risk needs only the entry, stop and size, so it is known before the close: 1 point x 20.00 x 2
  // contracts.
  EXPECT_EQ(t.risk, 40.0);
}

TEST(TradeTags, ResolvedInStoredOrderWithoutDeletedOnes) {
  const std::vector<Tag> tags = {{"a", "A", "#1", "", 0, 0}, {"b", "B", "#2", "Mistake", 0, 0}};
  // The trade's own order b, a is kept over the catalog's a, b, and the unknown id x is skipped
  // without leaving a gap.
  const auto refs = resolve_tags({"b", "x", "a"}, tags);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0].id, "b");
  EXPECT_EQ(refs[0].group, "Mistake");
  EXPECT_EQ(refs[1].id, "a");
}

}  // namespace
}  // namespace corvane::journal
