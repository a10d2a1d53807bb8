// Bucket::from_trades and its pair form: counts of closed trades only, unrounded sums
// behind the averages, rates from the outcome (not the net's sign), rounding once and
// halves away from zero, and the predicate tested before the status.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "journal/model/bucket.hpp"

namespace corvane::journal {
namespace {

// Checks how a group of trades is folded into one Bucket, through from_trades in most tests and
// through from_pairs with a predicate in the last. closed() and open_trade() set status, outcome
// and net separately, so a test can make them disagree and see which one the measure follows.
// Results are compared as exact doubles, so the expected figures are the rounded ones. The trades
// are built afresh in each test, and nothing carries over.
JournalTrade closed(Outcome outcome, double net, core::CalendarDate date = {2026, 12, 16},
                    std::optional<double> r = std::nullopt, double fees = 0) {
  JournalTrade t;
  t.status = TradeStatus::closed;
  t.outcome = outcome;
  t.net_pnl = net;
  t.fees = fees;
  t.trade_date = date;
  t.r_multiple = r;
  return t;
}

// Starts as a closed trade and then has its status overwritten. The net is kept, so a measure that
// counted open trades by mistake would show it in the sums.
JournalTrade open_trade(double net) {
  JournalTrade t = closed(Outcome::open, net);
  t.status = TradeStatus::open;
  return t;
}

// An empty group and a group of open trades must both equal a default Bucket with only key and
// label filled in. The open nets add up to 30, so counting them would break the equality.
TEST(BucketMeasure, NoClosedTrade) {
  for (const std::vector<JournalTrade>& group :
       {std::vector<JournalTrade>{}, std::vector<JournalTrade>{open_trade(40), open_trade(-10)}}) {
    const Bucket b = Bucket::from_trades("k", "Label", group);
    Bucket want;
    want.key = "k";
    want.label = "Label";
    EXPECT_EQ(b, want);
  }
}

// Each case has its own check because the cases look at different fields. The trace adds the case
// name to a failure, which the shared loop would otherwise hide.
TEST(BucketMeasure, Table) {
  struct Case {
    const char* name;
    std::vector<JournalTrade> trades;
    std::function<void(const Bucket&)> check;
  };
  // The date cases count distinct days, not runs: d1, d2, d1 is 2 days, where counting each change
  // of date would give 3. They also show that the input need not be sorted by date.
  const core::CalendarDate d1{2026, 12, 15};
  const core::CalendarDate d2{2026, 12, 16};
  const std::vector<Case> cases = {
      {"three winners of 100, a loser of -50",
       {closed(Outcome::win, 100), closed(Outcome::win, 100), closed(Outcome::win, 100),
        closed(Outcome::loss, -50)},
       [](const Bucket& b) {
         EXPECT_EQ(b.n, 4u);
         EXPECT_EQ(b.win_rate, 75.0);
         EXPECT_EQ(b.avg_win, 100.0);
         EXPECT_EQ(b.avg_loss, 50.0);
         // 300 / 50 = 6. The expectancy below is 0.75 * 100 - 0.25 * 50 = 62.5, which agrees with
         // the plain average 250 / 4.
         EXPECT_EQ(b.profit_factor, 6.0);
         EXPECT_EQ(b.expectancy, 62.5);
         EXPECT_EQ(b.gross_loss, 50.0);
         EXPECT_EQ(b.gross_profit, 300.0);
         EXPECT_EQ(b.net, 250.0);
         EXPECT_EQ(b.avg, 62.5);
       }},
      {"only breakevens",
       {closed(Outcome::breakeven, 0), closed(Outcome::breakeven, 0.5)},
       [](const Bucket& b) {
         EXPECT_EQ(b.n, 2u);
         EXPECT_EQ(b.breakevens, 2u);
         // Breakevens count in n, but with no win or loss there is nothing to base a rate on, so
         // it stays unset. Expectancy falls back to 0 although the nets add up to 0.5.
         EXPECT_FALSE(b.win_rate);
         EXPECT_FALSE(b.profit_factor);
         EXPECT_EQ(b.expectancy, 0.0);
       }},
      {"only winners",
       {closed(Outcome::win, 100), closed(Outcome::win, 50)},
       [](const Bucket& b) {
         // With no loss to divide by, the profit factor is unset instead of infinite, while the
         // average loss is a plain 0.
         EXPECT_FALSE(b.profit_factor);
         EXPECT_EQ(b.avg_loss, 0.0);
         EXPECT_EQ(b.win_rate, 100.0);
         EXPECT_EQ(b.expectancy, b.avg_win);
         EXPECT_EQ(b.avg_win, 75.0);
       }},
      {"two trades on one date, one on another",
       {closed(Outcome::win, 1, d1), closed(Outcome::win, 1, d1), closed(Outcome::win, 1, d2)},
       [](const Bucket& b) { EXPECT_EQ(b.days, 2u); }},
      {"a date coming back after another",
       {closed(Outcome::win, 1, d1), closed(Outcome::win, 1, d2), closed(Outcome::win, 1, d1)},
       [](const Bucket& b) { EXPECT_EQ(b.days, 2u); }},
      {"dates newest first, one repeated",
       {closed(Outcome::win, 1, d2), closed(Outcome::win, 1, d2), closed(Outcome::win, 1, d1)},
       [](const Bucket& b) { EXPECT_EQ(b.days, 2u); }},
      {"R without activity counts in nR only",
       {closed(Outcome::win, 100, d1, 2.0)},
       [](const Bucket& b) {
         // The two R counts have separate sources: r_multiple on the trade feeds this one, and
         // r_initial in the activity feeds the next. This trade has no activity.
         EXPECT_EQ(b.n_r, 1u);
         EXPECT_EQ(b.n_r_initial, 0u);
         EXPECT_EQ(b.total_r, 2.0);
         EXPECT_EQ(b.avg_r, 2.0);
         EXPECT_FALSE(b.avg_r_initial);
       }},
      {"a loser with a positive net follows its outcome",
       {closed(Outcome::loss, 10), closed(Outcome::loss, -30)},
       [](const Bucket& b) {
         EXPECT_EQ(b.losses, 2u);
         EXPECT_EQ(b.wins, 0u);
         // The nets of the losers are summed before the sign is turned: 10 - 30 = -20 gives 20,
         // and 20 / 2 gives the average of 10.
         EXPECT_EQ(b.gross_loss, 20.0);
         EXPECT_EQ(b.avg_loss, 10.0);
         EXPECT_EQ(b.win_rate, 0.0);
         EXPECT_EQ(b.expectancy, -10.0);
       }},
      {"-2.125 rounds away from zero",
       {closed(Outcome::loss, -2.125)},
       [](const Bucket& b) {
         // -2.125 is exact in binary, so this is a true half. Rounding to even would give -2.12.
         EXPECT_EQ(b.avg, -2.13);
         EXPECT_EQ(b.net, -2.13);
         EXPECT_EQ(b.gross_loss, 2.13);
       }},
      {"win rate 40, average winner 200, average loser 100",
       {closed(Outcome::win, 200), closed(Outcome::win, 200), closed(Outcome::loss, -100),
        closed(Outcome::loss, -100), closed(Outcome::loss, -100)},
       [](const Bucket& b) {
         EXPECT_EQ(b.win_rate, 40.0);
         // 0.4 * 200 - 0.6 * 100 = 20.
         EXPECT_EQ(b.expectancy, 20.0);
       }},
      {"the average comes from the unrounded net",
       {closed(Outcome::win, 0.004), closed(Outcome::win, 0.004)},
       [](const Bucket& b) {
         // The raw net 0.008 rounds to 0.01, and its half 0.004 rounds to 0. Halving the rounded
         // net would give 0.005 and show 0.01.
         EXPECT_EQ(b.net, 0.01);
         EXPECT_EQ(b.avg, 0.0);
         EXPECT_EQ(b.avg_win, 0.0);
       }},
      {"fees summed then rounded; R sums rounded once",
       {closed(Outcome::win, 5, d1, 0.333, 1.004), closed(Outcome::loss, -5, d1, 0.333, 1.004),
        closed(Outcome::win, 5, d1, 0.333, 1.004)},
       [](const Bucket& b) {
         // 3 * 1.004 = 3.012 gives 3.01, where rounding each fee first would give 3.00. In the
         // same way 3 * 0.333 = 0.999 gives 1.0 and not 0.99.
         EXPECT_EQ(b.fees, 3.01);
         EXPECT_EQ(b.total_r, 1.0);
         EXPECT_EQ(b.avg_r, 0.33);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(Bucket::from_trades("k", "l", c.trades));
  }
}

// Only a closed trade with an initial R may enter that average. Counting the open one would give
// (1.5 + 9) / 2 = 5.25 and a net of 560.
TEST(BucketMeasure, InitialRAndOpenTradesInTheMix) {
  std::vector<JournalTrade> trades = {closed(Outcome::win, 100), closed(Outcome::loss, -40),
                                      open_trade(500)};
  trades[0].activity = ActivitySummary{};
  trades[0].activity->r_initial = 1.5;
  trades[1].activity = ActivitySummary{};  // activity without an initial R
  trades[2].activity = ActivitySummary{};
  trades[2].activity->r_initial = 9.0;  // open: never counted
  const Bucket b = Bucket::from_trades("k", "l", trades);
  EXPECT_EQ(b.n, 2u);
  EXPECT_EQ(b.n_r_initial, 1u);
  EXPECT_EQ(b.avg_r_initial, 1.5);
  EXPECT_EQ(b.net, 60.0);
}

// The references and pointers borrow from trades, which has to stay alive and unresized while they
// are used. Comparing whole buckets covers all compared fields at once.
TEST(BucketMeasure, GroupsOfReferencesAndPointersGiveTheSameBucket) {
  const std::vector<JournalTrade> trades = {closed(Outcome::win, 100), closed(Outcome::loss, -50)};
  std::vector<std::reference_wrapper<const JournalTrade>> refs(trades.begin(), trades.end());
  std::vector<const JournalTrade*> ptrs = {&trades[0], &trades[1]};
  const Bucket by_value = Bucket::from_trades("k", "l", trades);
  EXPECT_EQ(Bucket::from_trades("k", "l", refs), by_value);
  EXPECT_EQ(Bucket::from_trades("k", "l", ptrs), by_value);
}

// The winner and the open trade pass the predicate and the loser does not. The open one is then
// dropped by its status, leaving n at 1 and the net at 100 instead of 110.
TEST(BucketMeasure, PairFormTestsThePredicateFirst) {
  const std::vector<JournalTrade> trades = {closed(Outcome::win, 100), closed(Outcome::loss, -50),
                                            open_trade(10)};
  std::vector<std::pair<const JournalTrade*, ActivitySummary>> pairs;
  for (const JournalTrade& t : trades) {
    ActivitySummary s;
    // The size is read before the pair is added, so it is the index of the current trade: the
    // values come out as 1, 0, 1.
    s.widened = pairs.size() == 1 ? 0 : 1;
    pairs.emplace_back(&t, s);
  }
  int asked = 0;
  const Bucket b = Bucket::from_pairs("widened", "Widened", pairs, [&](const ActivitySummary& s) {
    ++asked;
    return s.widened > 0;
  });
  EXPECT_EQ(asked, 3);  // the open trade's pair is tested too
  EXPECT_EQ(b.n, 1u);
  EXPECT_EQ(b.net, 100.0);
  EXPECT_EQ(b.key, "widened");
}

}  // namespace
}  // namespace corvane::journal
