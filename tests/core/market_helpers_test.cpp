/*
 * Checks the calculations behind pulls, chart steps, imbalance zones and trade days. The pull
 * tests pass requests, a sample five-day pull and hand-made runner timing to PullSummary::build
 * and compare counts and time left. The zone and trade-day tests send New York times through a
 * session calendar, so their expected values turn on where a trade date ends. Clock values are
 * arguments, so no result depends on when the tests run.
 */
#include <map>

#include <gtest/gtest.h>

#include "calendar_test_util.hpp"
#include "core/imbalance_zones.hpp"
#include "core/nice_step.hpp"
#include "core/pulls.hpp"
#include "core/trade_days.hpp"

namespace corvane::core {
namespace {

using testing::D;
using testing::NY;
using SC = SessionCalendar;

TEST(Pulls, CheckSpan) {
  const auto check = [](CalendarDate from, CalendarDate to) {
    return PullRequest{"NQ", from, to, Scope::rth}.check_span();
  };
  // The limit applies to the difference between the dates, not to a count that includes both ends:
  // 365 + 365 + 70 = 800 passes and one day more is refused.
  EXPECT_TRUE(check(D(2026, 1, 1), D(2028, 3, 11)).has_value());  // exactly 800 days
  EXPECT_TRUE(check(D(2026, 1, 1), D(2026, 1, 1)).has_value());
  EXPECT_EQ(check(D(2026, 1, 1), D(2028, 3, 12)), std::unexpected(std::string{"a pull spans at most 800 days"}));
  EXPECT_EQ(check(D(2026, 2, 1), D(2026, 1, 31)),
            std::unexpected(std::string{"from 2026-02-01 is after to 2026-01-31"}));
}

TEST(Pulls, Id) {
  EXPECT_EQ((PullRequest{"  nq \t", D(2026, 7, 21), D(2026, 10, 20), Scope::rth}.id()),
            "NQ-2026-07-21-2026-10-20-rth");
  EXPECT_EQ((PullRequest{"esz6.cme", D(2026, 7, 21), D(2026, 7, 21), Scope::session}.id()),
            "ESZ6.CME-2026-07-21-2026-07-21-session");
}

RangePull sample_pull(PullState state) {
  RangePull p;
  p.request = PullRequest{"NQ", D(2026, 3, 16), D(2026, 3, 20), Scope::rth};
  p.id = p.request.id();
  p.state = state;
  p.days = {
      {D(2026, 3, 16), "NQH6", "mock", DaySaved{1000}},
      {D(2026, 3, 17), "NQH6", "mock", DaySaved{500}},
      {D(2026, 3, 18), "NQH6", "mock", DayRetry{2}},
      {D(2026, 3, 19), "NQH6", "mock", DayWaiting{}},
      {D(2026, 3, 20), "NQH6", "mock", DayFailed{"boom", 3, Timestamp{}}},
  };
  return p;
}

TEST(Pulls, SummaryCountsAndEta) {
  const std::int64_t start = 5'000'000'000;           // monotonic
  const std::int64_t now = start + 100'000'000'000;  // 100 s later
  const RunnerTiming timing{start, 10};              // 10 s a piece
  // One of the four pieces of 18 March is done. The id has to match the pull's, or the summary
  // leaves the current day out.
  const RunningPull running{sample_pull(PullState::running).id, {D(2026, 3, 18), 1, 4, std::nullopt, std::nullopt}};

  const auto summary = PullSummary::build(sample_pull(PullState::running), running, timing, now);
  // The saved days add up to 1000 + 500 = 1500. The retry of 18 March counts as waiting together
  // with 19 March, which makes 2, while the failed day stands apart.
  const PullProgress expected{5, 2, 0, 0, 0, 1, 0, 2, 1500};
  EXPECT_EQ(summary.progress, expected);
  ASSERT_TRUE(summary.current.has_value());
  EXPECT_EQ(summary.current->date, D(2026, 3, 18));
  // (4 - 1) pieces left today + 4 pieces for 19 March = 7 pieces of 10 s.
  EXPECT_EQ(summary.eta_seconds, 70u);

  // Without a current day: the waiting days count one piece each.
  const auto other = PullSummary::build(sample_pull(PullState::running),
                                        RunningPull{"another-pull", running.current}, timing, now);
  EXPECT_FALSE(other.current.has_value());
  EXPECT_EQ(other.eta_seconds, 20u);

  // A pull that is not running has neither, whatever the runner reports.
  const auto done = PullSummary::build(sample_pull(PullState::done), running, timing, now);
  EXPECT_FALSE(done.current.has_value());
  EXPECT_FALSE(done.eta_seconds.has_value());
  // No finished piece yet: no estimate.
  EXPECT_FALSE(PullSummary::build(sample_pull(PullState::running), running, RunnerTiming{start, 0}, now)
                   .eta_seconds.has_value());
}

TEST(NiceStep, Series) {
  // Rows are span, parts and expected step. The quotient goes up to a round number: 7 / 2 = 3.5
  // gives 4. Zero parts count as one, a zero span still gives 1, and a result too large for 32
  // bits stops at the largest value.
  const std::tuple<std::uint64_t, std::uint64_t, std::uint32_t> cases[] = {
      {0, 4000, 1},   {3, 1, 4},     {6, 1, 10},    {11, 1, 20},  {21, 1, 25},  {51, 1, 100},
      {5, 0, 5},      {41, 1, 50},   {251, 1, 400}, {7, 2, 4},    {1000, 1, 1000},
      {4'000'000'001ull, 1, 4'294'967'295u}, {UINT64_MAX, 1, 4'294'967'295u},
  };
  for (const auto& [span, parts, step] : cases) EXPECT_EQ(nice_step(span, parts), step) << span << "/" << parts;
}

enum class Side { buy, sell };

TEST(ImbalanceZones, LiveThroughTwoTradeDates) {
  // Monday's bar stays live through Tuesday and Wednesday, until the futures trade date turns at
  // 18:00. Thursday's equity bar lives through Friday and Monday, since the weekend holds no trade
  // date.
  EXPECT_EQ(imbalance_zone_window_end(SC::cme_equity_index, NY(2026, 3, 16, 10, 0)), NY(2026, 3, 18, 18, 0));
  EXPECT_EQ(imbalance_zone_window_end(SC::us_equities, NY(2026, 3, 19, 10, 0)), NY(2026, 3, 24, 0, 0));

  using Runs = FootprintRuns<double, Side>;
  // A run names its lowest and highest row, so the zone's top lies one row step above the highest:
  // 101.0 + 0.25 = 101.25.
  const std::vector<Runs> bars = {
      {NY(2026, 3, 16, 10, 0), 0.25, {{100.0, 101.0, 5, Side::buy}, {110.0, 110.75, 4, Side::sell}}},
  };
  const Timestamp monday_bar = bars[0].time;
  // Later bars trade above the first zone [100, 101.25) and into the second [110, 111).
  const std::vector<LaterBar<double>> later = {
      {NY(2026, 3, 16, 9, 0), 100.5, 100.0},  // before the bar: ignored
      {NY(2026, 3, 17, 10, 0), 108.0, 101.25},
      {NY(2026, 3, 17, 11, 0), 110.0, 105.0},  // high at the bottom: trades into the second
  };
  const auto zones = open_imbalance_zones<double, Side>(SC::cme_equity_index, bars, later, NY(2026, 3, 18, 17, 0));
  ASSERT_EQ(zones.size(), 1u);
  EXPECT_EQ(zones[0].bar_time, monday_bar);
  EXPECT_EQ(zones[0].bottom, 100.0);
  EXPECT_EQ(zones[0].top, 101.25);
  EXPECT_EQ(zones[0].window_end, NY(2026, 3, 18, 18, 0));
  EXPECT_EQ(zones[0].rows, 5u);
  EXPECT_EQ(zones[0].side, Side::buy);

  // Past the window: nothing stays open, by `now` or by a later bar.
  EXPECT_TRUE((open_imbalance_zones<double, Side>(SC::cme_equity_index, bars, later, NY(2026, 3, 18, 18, 0)).empty()));
  // The bar's low of 199 is above both zones, so price touches neither. Its time, exactly at the
  // window's end, closes them.
  const std::vector<LaterBar<double>> late_bar = {{NY(2026, 3, 18, 18, 0), 200.0, 199.0}};
  EXPECT_TRUE((open_imbalance_zones<double, Side>(SC::cme_equity_index, bars, late_bar, NY(2026, 3, 17, 0, 0)).empty()));
}

TEST(TradeDays, NotesEachDateOnce) {
  std::map<TradeDayKey, int> days;
  int made = 0;
  const auto make = [&](const TradeDayKey&) { return ++made; };
  note_trade_days_of_span(nullptr, days, NY(2026, 3, 20, 16, 0), NY(2026, 3, 23, 10, 0), make);
  EXPECT_TRUE(days.empty());

  const SeriesDays series{"rithmic", "NQM6.CME", SC::cme_equity_index};
  days[{"rithmic", "NQM6.CME", D(2026, 3, 20)}] = 42;
  // Friday 16:00 to Monday 10:00 covers the trade dates 20 and 23 March. Only the missing one
  // calls make, so made ends at 1.
  note_trade_days_of_span(&series, days, NY(2026, 3, 20, 16, 0), NY(2026, 3, 23, 10, 0), make);
  ASSERT_EQ(days.size(), 2u);
  EXPECT_EQ((days[{"rithmic", "NQM6.CME", D(2026, 3, 20)}]), 42);  // kept as it was
  EXPECT_EQ((days[{"rithmic", "NQM6.CME", D(2026, 3, 23)}]), 1);
  EXPECT_EQ(made, 1);
}

}  // namespace
}  // namespace corvane::core
