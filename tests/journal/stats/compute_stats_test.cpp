// compute_stats and its panels: the headline figures (Wilson, Sharpe/Sortino, Kelly), the
// equity curve and drawdowns, runs and sequences, the breakdowns' keys, labels and
// orders, per symbol and month, and the stop-behaviour groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <random>
#include <vector>

#include "core/json/json.hpp"
#include "journal/stats/compute_stats.hpp"

namespace corvane::journal {
namespace {

// Takes only texts that parse: the result is dereferenced without a check.
core::Timestamp at(const char* text) { return *core::Timestamp::parse(text); }

// Trades kept alive for the references handed to compute_stats.
struct Book {
  // A deque, since emplace_back leaves references to its elements valid: tests hold on to what
  // add() returned while they add more trades.
  std::deque<JournalTrade> trades;
  // Each further trade opens one hour later and closes ten minutes after its entry, so exits
  // follow the order of adding, while trade_date moves on a whole day and wraps after 28. The
  // third trade is t103, dated 3 October, but runs 17:00 to 17:10 on 1 October. Outcome::open as
  // the argument means "take the outcome from the sign of net".
  JournalTrade& add(double net, Outcome outcome = Outcome::open) {
    JournalTrade& t = trades.emplace_back();
    const int k = static_cast<int>(trades.size());
    t.id = "t" + std::to_string(100 + k);
    t.status = TradeStatus::closed;
    t.net_pnl = net;
    t.outcome = outcome != Outcome::open ? outcome : net > 0 ? Outcome::win : net < 0 ? Outcome::loss : Outcome::breakeven;
    t.symbol = "NQ";
    t.max_qty = 1;
    t.trade_date = {2026, 10, static_cast<unsigned>(1 + (k - 1) % 28)};
    t.opened_at = core::Timestamp(at("2026-10-01T14:00:00Z").ns + k * 3'600'000'000'000LL);
    t.closed_at = core::Timestamp(t.opened_at.ns + 600'000'000'000LL);
    return t;
  }
  // The pointers lead into trades, so the book must outlive whatever uses them.
  TradeRefs refs() const {
    TradeRefs out;
    for (const auto& t : trades) out.push_back(&t);
    return out;
  }
  JournalStats stats(bool compact = false) const {
    return compute_stats(refs(), core::ExchangeTz::utc(), {}, 3.0, compact);
  }
};

TEST(ComputeStats, WorkedCurveAndItsDrawdowns) {
  Book book;
  for (double net : {100.0, -30.0, -40.0, 80.0, -10.0}) book.add(net);
  // Handed in any order: the stats walk exit order.
  TradeRefs refs = book.refs();
  std::reverse(refs.begin(), refs.end());
  const JournalStats s = compute_stats(refs, core::ExchangeTz::utc(), {}, 3.0, false);
  const Overview& o = s.overview;
  std::vector<double> equity, drawdown;
  for (const auto& p : s.equity) equity.push_back(p.equity), drawdown.push_back(p.drawdown);
  // Running sums of the nets: the peak is 100 until the fourth trade lifts it to 110, and each
  // drawdown is the peak so far less the equity.
  EXPECT_EQ(equity, (std::vector<double>{100, 70, 30, 110, 100}));
  EXPECT_EQ(drawdown, (std::vector<double>{0, 30, 70, 0, 10}));
  EXPECT_EQ(o.max_drawdown, 70);
  EXPECT_EQ(o.max_drawdown_pct, 70);
  EXPECT_EQ(o.current_drawdown, 10);
  EXPECT_EQ(o.recovery_factor, 1.43);  // net 100 over 70
  // Root mean square of the percentages below the peak: 0, 30, 70, 0 and 9.09 give sqrt(5882.6 /
  // 5) = 34.3.
  EXPECT_EQ(o.ulcer_index, 34.3);
  // Three of the five points lie below their peak: 70, 30 and the last 100.
  EXPECT_EQ(o.time_in_drawdown_pct, 60);
  ASSERT_EQ(o.drawdowns, 2u);
  ASSERT_EQ(s.drawdowns.size(), 2u);
  // A period starts at the exit that made the peak, not at the first loss, and ends at the exit
  // that passes that peak again. The list puts the deepest first.
  const auto& deep = s.drawdowns[0];
  EXPECT_EQ(deep.start, *book.trades[0].closed_at);
  EXPECT_EQ(deep.trough, *book.trades[2].closed_at);
  EXPECT_EQ(deep.recovered, book.trades[3].closed_at);
  // The two losses on the way down; the trade that recovers is not counted.
  EXPECT_EQ(deep.trades, 2u);
  // 10 lost from the peak of 110. The curve ends at 100, so this period has no recovery time.
  EXPECT_EQ(s.drawdowns[1].depth_pct, 9.09);
  EXPECT_EQ(s.drawdowns[1].recovered, std::nullopt);

  // Compact leaves out the equity curve and the daily breakdown, yet the figures drawn from the
  // curve must come out the same.
  const JournalStats c = book.stats(true);
  EXPECT_TRUE(c.equity.empty());
  EXPECT_TRUE(c.by.day.empty());
  EXPECT_EQ(c.overview, o);
  EXPECT_EQ(c.drawdowns, s.drawdowns);
}

TEST(ComputeStats, DrawdownEdges) {
  {  // A first loss: no peak above 0, so no percent and nothing added to the ulcer index.
    Book book;
    book.add(-50);
    const auto s = book.stats();
    ASSERT_EQ(s.drawdowns.size(), 1u);
    EXPECT_EQ(s.drawdowns[0].depth_pct, std::nullopt);
    EXPECT_EQ(s.overview.ulcer_index, 0);
    // The peak starts at 0, so the single point at -50 is below it: 1 of 1.
    EXPECT_EQ(s.overview.time_in_drawdown_pct, 100);
  }
  {  // A 0.6 dip counts as time in drawdown but is no drawdown.
    Book book;
    for (double net : {10.0, -0.6, 5.0}) book.add(net);
    const auto s = book.stats();
    EXPECT_EQ(s.overview.drawdowns, 0u);
    // The curve runs 10, 9.4, 14.4. With the dip not counted the maximum depth stays 0, and the
    // ratios that divide by it have no value.
    EXPECT_EQ(s.overview.max_drawdown, 0);
    EXPECT_EQ(s.overview.max_drawdown_pct, std::nullopt);
    EXPECT_EQ(s.overview.recovery_factor, std::nullopt);
    EXPECT_EQ(s.overview.calmar, std::nullopt);
    EXPECT_EQ(s.overview.time_in_drawdown_pct, 33.3);
  }
  {  // Twelve periods: ten listed, twelve counted, deepest first.
    Book book;
    // Each win of 100 outweighs the loss before it, so every loss opens a period of its own, with
    // depths 2, 4, up to 24. The ten deepest end at 6; the periods of 4 and 2 drop off the list
    // but stay in the count.
    for (int k = 1; k <= 12; ++k) book.add(100), book.add(-k * 2.0);
    const auto s = book.stats();
    EXPECT_EQ(s.overview.drawdowns, 12u);
    ASSERT_EQ(s.drawdowns.size(), 10u);
    EXPECT_EQ(s.drawdowns.front().depth, 24);
    EXPECT_EQ(s.drawdowns.back().depth, 6);
  }
  {  // Entry and exit in the same hour: the span counts as one day.
    Book book;
    book.add(100);
    book.add(-50);
    book.trades[1].opened_at = book.trades[0].opened_at;
    // The loss exits 30 minutes after the shared entry and the win after 10, so the win still
    // comes first and the curve falls from 100 to 50.
    book.trades[1].closed_at = core::Timestamp(book.trades[0].opened_at.ns + 1'800'000'000'000LL);
    book.trades[0].closed_at = core::Timestamp(book.trades[0].opened_at.ns + 600'000'000'000LL);
    const auto s = book.stats();
    EXPECT_EQ(s.overview.calmar, 365.0);  // net 50 * 365 / 1 / 50
  }
}

TEST(ComputeStats, HeadlineFigures) {
  struct Case {
    const char* name;
    std::vector<double> nets;
    std::function<void(const Overview&)> check;
  };
  // Each net becomes a trade on its own day, so these figures rest on the nets alone.
  const std::vector<Case> cases = {
      {"five and five", {10, -10, 10, -10, 10, -10, 10, -10, 10, -10},
       [](const Overview& o) {
         // The 95% Wilson interval for 5 wins in 10, which lies evenly around 50.
         EXPECT_EQ(o.win_rate_low, 23.7);
         EXPECT_EQ(o.win_rate_high, 76.3);
       }},
      {"one winner", {10},
       [](const Overview& o) {
         // For 1 win in 1 the Wilson lower bound is 1 / (1 + 1.96²) = 20.7%, so a single win does
         // not pass for certainty.
         EXPECT_EQ(o.win_rate_low, 20.7);
         EXPECT_EQ(o.win_rate_high, 100);
         // One value has no sample deviation to divide by.
         EXPECT_EQ(o.sharpe, std::nullopt);
         EXPECT_EQ(o.current_streak, 1);
       }},
      {"100 and 300", {100, 300},
       [](const Overview& o) {
         EXPECT_EQ(o.largest_win, 300);
         EXPECT_EQ(o.largest_loss, 0);
         // The mean of 200 over the sample deviation (n - 1) of 141.42, not annualised.
         EXPECT_EQ(o.sharpe, 1.41);
         // Without a loss there is no downside deviation and no average loss, so the ratios built
         // on them are empty rather than infinite.
         EXPECT_EQ(o.sortino, std::nullopt);
         EXPECT_EQ(o.payoff_ratio, std::nullopt);
         EXPECT_EQ(o.kelly_pct, std::nullopt);
       }},
      {"kelly 25", {200, -100},
       [](const Overview& o) {
         // Win rate less loss rate over payoff: 0.5 - 0.5 / 2 = 0.25. In the next case 0.2 - 0.8 /
         // 1 is -0.6, which is floored at 0.
         EXPECT_EQ(o.kelly_pct, 25);
         EXPECT_EQ(o.payoff_ratio, 2);
       }},
      {"losing edge", {100, -100, -100, -100, -100}, [](const Overview& o) { EXPECT_EQ(o.kelly_pct, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Book book;
    for (double n : c.nets) book.add(n);
    c.check(book.stats().overview);
  }
}

TEST(ComputeStats, NothingKeptOrOnlyOpen) {
  Book book;
  // The trade keeps its net of 40 and its winning outcome, so it is the status that keeps it out
  // of the figures.
  book.add(40).status = TradeStatus::open;
  const auto empty = compute_stats({}, core::ExchangeTz::utc(), {}, 3.0, false);
  const auto open_only = book.stats();
  for (const auto* s : {&empty, &open_only}) {
    const Overview& o = s->overview;
    EXPECT_EQ(o.all.n, 0u);
    EXPECT_EQ(o.largest_win, 0);
    EXPECT_EQ(o.win_rate_low, std::nullopt);
    EXPECT_EQ(o.avg_day, std::nullopt);
    EXPECT_EQ(o.best_day, std::nullopt);
    EXPECT_EQ(o.first, std::nullopt);
    EXPECT_TRUE(s->equity.empty());
    // Breakdowns with fixed buckets list them even when empty, while those keyed by the trades'
    // own values, such as symbol, have no rows.
    EXPECT_EQ(s->by.hold.size(), 6u);
    EXPECT_EQ(s->by.r.size(), 7u);
    EXPECT_EQ(s->by.planned_rr.size(), 4u);
    EXPECT_EQ(s->by.weekday.size(), 5u);
    EXPECT_TRUE(s->by.symbol.empty());
    EXPECT_EQ(s->behaviour.widened.size(), 2u);
    EXPECT_EQ(s->behaviour.avg_moves, std::nullopt);
  }
  EXPECT_EQ(open_only.overview.open, 1u);
}


TEST(ComputeStats, RunsAndSequences) {
  Book book;
  // W W L B W L L, nets chosen so that each bucket's net names its trades.
  const double nets[] = {1, 2, -4, 0, 16, -32, -64};
  for (double n : nets) book.add(n);
  const auto s = book.stats();
  EXPECT_EQ(s.overview.max_win_streak, 2u);
  EXPECT_EQ(s.overview.max_loss_streak, 2u);
  // A losing streak is written as a negative count.
  EXPECT_EQ(s.overview.current_streak, -2);
  // The first entry counts runs of length one, the second runs of length two: here 16 alone, and 1
  // with 2.
  EXPECT_EQ(s.streaks.win_runs, (std::vector<std::uint32_t>{1, 1}));
  EXPECT_EQ(s.streaks.loss_runs, (std::vector<std::uint32_t>{1, 1}));
  // Only runs of two or more belong here: 1 + 2, without the lone win of 16.
  EXPECT_EQ(s.streaks.in_win_runs.net, 3);
  EXPECT_EQ(s.streaks.in_loss_runs.net, -96);
  EXPECT_EQ(s.sequences.after_win.net, 2 - 4 - 32);
  // Breakeven trades count as followers too: the 0 comes after -4, and -64 after -32.
  EXPECT_EQ(s.sequences.after_loss.net, 0 - 64);
  EXPECT_EQ(s.sequences.after1_loss.net, 0 - 64);
  // The run of two losses ends the book, so no trade follows it.
  EXPECT_EQ(s.sequences.after2_losses.n, 0u);
  EXPECT_EQ(s.sequences.after3_losses.n, 0u);

  Book five;
  for (double n : {-1.0, -2.0, -4.0, -8.0, -16.0, 32.0}) five.add(n);
  const auto f = five.stats();
  // One and two mean exactly that many losses just before the trade; three means three or more, so
  // it also takes the trades after the fourth and fifth loss.
  EXPECT_EQ(f.sequences.after1_loss.net, -2);
  EXPECT_EQ(f.sequences.after2_losses.net, -4);
  EXPECT_EQ(f.sequences.after3_losses.net, -8 - 16 + 32);

  Book ended;
  for (double n : {5.0, -5.0, 0.0}) ended.add(n);
  // A breakeven trade at the end breaks the streak instead of being skipped.
  EXPECT_EQ(ended.stats().overview.current_streak, 0);
}

TEST(ComputeStats, TradesPerDayCorrelation) {
  Book four, flat, busy;
  for (int k = 0; k < 4; ++k) four.add(10 * k);
  for (int k = 0; k < 5; ++k) flat.add(10 * k - 15);  // one trade a day: no spread in x
  // add() gives each trade its own date, so these books cover four and five days with a single
  // trade on each.
  EXPECT_EQ(four.stats().sequences.trades_per_day_correlation, std::nullopt);
  EXPECT_EQ(flat.stats().sequences.trades_per_day_correlation, std::nullopt);
  // Days with 1..5 trades of 10 each: the busier, the more.
  for (int day = 1; day <= 5; ++day)
    for (int k = 0; k < day; ++k) busy.add(10).trade_date = {2026, 11, static_cast<unsigned>(day)};
  // The day's total net is what is compared: 10, 20, 30, 40, 50 against 1 to 5 trades is a
  // straight line. The average per trade is 10 on each day and would show no relation.
  EXPECT_EQ(busy.stats().sequences.trades_per_day_correlation, 1);
}

TEST(ComputeStats, BreakdownKeysAndLabels) {
  Book book;
  JournalTrade& sat = book.add(10);
  sat.trade_date = {2026, 10, 3};
  sat.opened_at = at("2026-10-03T14:05:00Z");
  sat.closed_at = at("2026-10-03T14:10:00Z");
  // Both values sit exactly on a bucket's edge, to pin which side the edge belongs to.
  sat.hold_secs = 300;
  sat.r_multiple = -2;
  // A zone other than UTC shows that the hour is converted: 14:05 UTC is 10:05 in New York.
  const auto s = compute_stats(book.refs(), *core::ExchangeTz::find("America/New_York"), {}, 3.0, false);
  ASSERT_EQ(s.by.day.size(), 1u);
  EXPECT_EQ(s.by.day[0].key, "2026-10-03");
  EXPECT_EQ(s.by.day[0].label, "Sat 3 Oct");
  // A week is keyed by its Monday, here in the month before the trade.
  EXPECT_EQ(s.by.week[0].key, "2026-09-28");
  EXPECT_EQ(s.by.week[0].label, "Week of 28 Sep");
  EXPECT_EQ(s.by.month[0].key, "2026-10");
  EXPECT_EQ(s.by.month[0].label, "Oct 2026");
  // Monday to Friday are listed even when empty; Saturday gets a row because it was traded. Keys
  // count from Monday as 1.
  ASSERT_EQ(s.by.weekday.size(), 6u);
  EXPECT_EQ(s.by.weekday[5].key, "6");
  EXPECT_EQ(s.by.weekday[5].label, "Sat");
  ASSERT_EQ(s.by.hour.size(), 1u);
  EXPECT_EQ(s.by.hour[0].key, "10");
  EXPECT_EQ(s.by.hour[0].label, "10:00");
  EXPECT_EQ(s.by.hold[1].n, 1u);  // 300 s is "5–15 min"
  EXPECT_EQ(s.by.hold[1].label, "5–15 min");
  EXPECT_EQ(s.by.r[1].n, 1u);  // exactly −2R
  ASSERT_EQ(s.by.emotion.size(), 1u);
  EXPECT_EQ(s.by.emotion[0].key, "none");
  EXPECT_EQ(s.by.emotion[0].label, "No mood noted");
  EXPECT_EQ(s.by.trades_per_day[0].label, "1 trade a day");
  EXPECT_EQ(s.by.setup[0].key, "none");
  EXPECT_EQ(s.by.setup[0].label, "No setup");
}

TEST(ComputeStats, Sessions) {
  // Each session is read in its own zone, whatever zone the statistics use. The second one runs
  // past midnight, so its end is earlier in the day than its start.
  const std::vector<SessionDef> sessions = {SessionDef::make("London", "08:00", "14:30", "Europe/London"),
                                            SessionDef::make("Overnight", "22:00", "02:00", "America/New_York")};
  Book book;
  book.add(10).opened_at = at("2026-10-06T03:30:00Z");  // 23:30 in New York
  book.add(20).opened_at = at("2026-10-06T13:30:00Z");  // 14:30 in London: the end is excluded
  book.add(40).opened_at = at("2026-10-06T12:00:00Z");  // 13:00 in London
  const auto s = compute_stats(book.refs(), core::ExchangeTz::utc(), sessions, 3.0, false);
  // The trade of 20 falls in neither session and gets no row of its own.
  ASSERT_EQ(s.by.session.size(), 2u);
  EXPECT_EQ(s.by.session[0].net, 40);
  EXPECT_EQ(s.by.session[1].net, 10);
}

TEST(ComputeStats, Sizes) {
  struct Case {
    double qty;
    const char* key;
  };
  // Sizes are keyed to three decimals with trailing zeros dropped, so 1.0004 joins 1. NaN becomes
  // 0, and 1e300 is held at the largest 64-bit integer over 1000.
  for (const auto& c : {Case{1, "1"}, Case{0.5, "0.5"}, Case{1.0004, "1"}, Case{1.0006, "1.001"},
                        Case{std::nan(""), "0"}, Case{1e300, "9223372036854776"}})
    EXPECT_EQ(size_key(c.qty), c.key) << c.qty;

  Book book;
  // Eleven sizes in the end, counting 0.5: size 10 has ten trades, the others one each.
  for (int size = 1; size <= 10; ++size)
    for (int k = 0; k < (size == 10 ? 10 : 1); ++k) book.add(1).max_qty = size;
  book.add(1).max_qty = 0.5;
  const auto s = book.stats();
  std::vector<std::string> keys;
  for (const auto& b : s.by.size) keys.push_back(b.key);
  // Eight sizes are kept, the most traded first and the smaller one on a tie, so 10 stays and 7, 8
  // and 9 drop out. They are then listed by size as a number, not as text, which would put 10
  // before 2.
  EXPECT_EQ(keys, (std::vector<std::string>{"0.5", "1", "2", "3", "4", "5", "6", "10"}));
  EXPECT_EQ(s.by.size[1].label, "1 lot");
  EXPECT_EQ(s.by.size[0].label, "0.5 lots");
}

TEST(ComputeStats, SymbolMonthRows) {
  Book book;
  auto& a = book.add(10.125);
  a.trade_date = {2026, 3, 2};
  auto& b = book.add(0);
  b.trade_date = {2026, 3, 9};
  auto& c = book.add(-1.125);
  c.trade_date = {2026, 3, 3};
  c.symbol = "ES";
  auto& d = book.add(5);
  d.trade_date = {2026, 2, 27};
  // The month comes from trade_date; the entries all lie in October.
  const auto rows = book.stats().by_symbol_month;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], (SymbolMonth{"NQ", "2026-02", 5, 1}));
  // Both eighths are exact in binary, so these are true ties: they round away from zero, -1.125 to
  // -1.13 and 10.125 to 10.13.
  EXPECT_EQ(rows[1], (SymbolMonth{"ES", "2026-03", -1.13, 1}));
  // The breakeven trade adds nothing to the net but still counts as a trade.
  EXPECT_EQ(rows[2], (SymbolMonth{"NQ", "2026-03", 10.13, 2}));
}

TEST(ComputeStats, StopBehaviourGroups) {
  Book book;
  // The summary is copied into the trade, so the same one can be changed step by step between
  // calls. What is not reset carries over, such as initial_stop. The nets are powers of two again,
  // so a group's net tells which trades are in it.
  auto with = [&](double net, ActivitySummary a) -> JournalTrade& {
    JournalTrade& t = book.add(net);
    t.activity = a;
    return t;
  };
  ActivitySummary a;
  a.initial_stop = 100;
  a.unprotected_secs = 0.4;
  with(1, a);
  a.unprotected_secs = 1;
  a.stop_moves = 2;  // cancel-and-replace: moved, neither tightened nor widened
  with(2, a);
  a.stop_moves = 0;
  a.unprotected_secs = 300;
  a.breakeven_at = at("2026-10-01T15:00:00Z");  // reached the entry, closing order not known
  with(4, a);
  ActivitySummary never;
  never.never_protected = true;
  never.unprotected_secs = 0.2;
  with(8, never);
  book.add(16);  // no activity
  const StopBehaviour s = book.stats().behaviour;
  EXPECT_EQ(s.n_activity, 4u);
  // The trades with an initial stop; the unprotected one has none.
  EXPECT_EQ(s.n_stop, 3u);
  auto nets = [](const std::vector<Bucket>& v) {
    std::vector<double> out;
    for (const auto& b : v) out.push_back(b.net);
    return out;
  };
  // The last group takes the trade that was never protected, although its 0.2 s would fit the
  // first.
  EXPECT_EQ(nets(s.unprotected), (std::vector<double>{1, 2, 0, 0, 4, 8}));
  // Covers trades with a stop: 1 and 4 did not move theirs. The trade of 2 moved its stop in
  // neither direction and so lands in no group.
  EXPECT_EQ(nets(s.management), (std::vector<double>{1 + 4, 0, 0, 0}));
  // Groups may overlap: the trade of 4 is in the first for reaching the entry and again in the
  // fourth, while 1 and 2 share the last.
  EXPECT_EQ(nets(s.breakeven), (std::vector<double>{4, 0, 0, 4, 1 + 2}));
  // With no closing order known, the four trades with activity end up in the last group: 1 + 2 + 4
  // + 8.
  EXPECT_EQ(nets(s.ended_by), (std::vector<double>{0, 0, 0, 0, 15}));
  EXPECT_EQ(s.unprotected_pct, 50);  // 1 s and 300 s count, 0.4 s and 0.2 s do not
  // Two moves over the three trades with a stop, not over the four with activity.
  EXPECT_EQ(s.avg_moves, 0.67);
  EXPECT_EQ(s.recorded_since, std::nullopt);
}

// The list's rows number its trades' groups: the statistics of positions in a list group
// by those ids as the same trades handed in alone group by their texts. A missing setup id
// apart from an empty one, an account renamed under its id, a tag twice on a trade, and
// groups only trades left out (or open) hold are not listed.
TEST(ComputeStats, ListGroupsMatchTheTradesOwnTexts) {
  Book book;
  auto& a = book.add(10);
  a.setup_id = "s1", a.setup_name = "Break";
  a.tags = {TagRef{"a", "A", "", ""}, TagRef{"b", "B", "", ""}};
  a.account_id = "acc-1", a.account_name = "Main";
  a.emotion = Emotion::anxious;
  auto& b = book.add(-5);
  b.symbol = "ES";
  b.tags = {TagRef{"a", "A", "", ""}, TagRef{"a", "A", "", ""}};
  b.account_id = "acc-1", b.account_name = "Main";
  auto& c = book.add(3);
  c.setup_id = "", c.setup_name = "Loose";
  c.account_id = "acc-1", c.account_name = "Renamed";
  c.side = core::Side::sell;
  auto& d = book.add(7);
  d.symbol = "CL";  // left out below
  d.tags = {TagRef{"z", "Z", "", ""}};
  auto& e = book.add(1);
  e.symbol = "GC";
  e.status = TradeStatus::open;
  auto& f = book.add(-2);
  f.setup_id = "s1", f.setup_name = "Break";
  f.tags = {TagRef{"b", "B", "", ""}};

  const MeasuredTrades list(std::vector<JournalTrade>(book.trades.begin(), book.trades.end()));
  // Positions in the list, in no sorted order. Position 3 is missing, so its symbol CL and tag z
  // must not show up below.
  const std::vector<std::size_t> kept = {5, 4, 2, 1, 0};
  TradeRefs refs;
  for (const std::size_t i : kept) refs.push_back(&book.trades[i]);
  const auto& zone = core::ExchangeTz::utc();
  const JournalStats s = compute_stats(list, kept, zone, {}, 3.0, false);
  // Comparing the JSON texts covers each figure that is written out, not just the ones picked
  // below.
  EXPECT_EQ(json::to_text(s), json::to_text(compute_stats(refs, zone, {}, 3.0, false)));

  auto keys = [](const std::vector<Bucket>& v) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& x : v) out.emplace_back(x.key, x.label);
    return out;
  };
  using Keys = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(keys(s.by.symbol), (Keys{{"NQ", "NQ"}, {"ES", "ES"}}));
  // The key alone does not tell groups apart: an empty id and a missing one both give "none", and
  // the label separates them.
  EXPECT_EQ(keys(s.by.setup), (Keys{{"s1", "Break"}, {"none", "Loose"}, {"none", "No setup"}}));
  // Groups are ordered by net, not by number of trades: b has 10 - 2 = 8 from two, a has 0 from
  // three.
  EXPECT_EQ(keys(s.by.tag), (Keys{{"b", "B"}, {"a", "A"}}));
  EXPECT_EQ(s.by.tag[1].n, 3u);  // twice on b, once on a
  EXPECT_EQ(s.by.tag[1].net, 10 - 5 - 5);
  // Id and name together make the group, so a renamed account gets a second row. The last row is
  // the trade without an account.
  EXPECT_EQ(keys(s.by.account), (Keys{{"acc-1", "Main"}, {"acc-1", "Renamed"}, {"", ""}}));
  EXPECT_EQ(s.overview.open, 1u);
}

// Exit order does not depend on the order the trades come in: in entry order, newest
// first, reversed or shuffled (too far from sorted to be sorted by insertion), the same
// trades give the same statistics. Some trades share their exit, some their entry too,
// and one has no exit.
TEST(ComputeStats, AnyOrderOfTheSameTradesGivesTheSameStatistics) {
  Book book;
  std::mt19937 rng(7);
  for (int i = 0; i < 600; ++i) {
    // Whole-number nets add up exactly in a double, so summing in another order cannot change a
    // total.
    auto& t = book.add(static_cast<double>(static_cast<int>(rng() % 400) - 180));
    // Entries are an hour apart and holds last 0 to 9 hours, so exit order often differs from
    // entry order.
    t.closed_at = core::Timestamp(t.opened_at.ns + static_cast<std::int64_t>(rng() % 10) * 3'600'000'000'000LL);
    // The new trade is already in the book, so size() - 2 is the one before it.
    if (i % 50 == 7) t.closed_at = book.trades[book.trades.size() - 2].closed_at;
    // With both times equal, neither exit nor entry can order this pair, and the result still must
    // not depend on the input order.
    if (i % 100 == 9) t.opened_at = book.trades[book.trades.size() - 2].opened_at, t.closed_at = book.trades[book.trades.size() - 2].closed_at;
  }
  // The status stays closed, so this is a closed trade without an exit time.
  book.trades[300].closed_at.reset();
  const auto zone = core::ExchangeTz::utc();
  TradeRefs refs = book.refs();
  const std::string want = json::to_text(compute_stats(refs, zone, {}, 3.0, false));
  std::reverse(refs.begin(), refs.end());
  EXPECT_EQ(json::to_text(compute_stats(refs, zone, {}, 3.0, false)), want) << "newest first";
  std::shuffle(refs.begin(), refs.end(), rng);
  EXPECT_EQ(json::to_text(compute_stats(refs, zone, {}, 3.0, false)), want) << "shuffled";
}

}  // namespace
}  // namespace corvane::journal
