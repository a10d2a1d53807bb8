/*
 * Checks how a frame of bar rows is changed and queried. In most tests bars go through diff, which
 * compares a batch with the held rows inside a time range and returns a delta, or nothing when no
 * row would change; splice then moves that delta into the frame. Later tests read what is derived
 * from the rows: session flags, trade date groups, extras and price falls. Some write through
 * mutable_rows after the splice, to set up states that plain bars would not give. A delta holds
 * row positions, so it has to be spliced before the frame changes again.
 */
#include "indicators/frame/frame_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/calendar.hpp"

namespace corvane::indicators {
namespace {

using core::SessionCalendar;
constexpr std::int64_t kMin = 60'000'000'000;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Seconds are added after the conversion, because local_time_ns is called with hour and minute
// alone: 10:03:30 is the instant of 10:03 plus 30 × 1,000,000,000 ns.
std::int64_t ny(int y, unsigned m, unsigned d, unsigned hh, unsigned mm, unsigned ss = 0) {
  return core::local_time_ns(core::new_york_zone(), core::CalendarDate(y, m, d), hh, mm).ns +
         static_cast<std::int64_t>(ss) * 1'000'000'000;
}

FrameBar bar(std::int64_t t, double close) { return FrameBar{t, close, close, close, close, 1, std::nullopt}; }

BarSpec minutes(std::uint32_t n, bool rth = false, SessionCalendar c = SessionCalendar::us_equities) {
  return BarSpec{core::Timeframe{n, core::TimeUnit::minutes}, rth, c};
}

// The range spans every possible time, so the batch replaces whatever the frame held instead of
// adding to it. An empty diff means there is nothing to splice, hence the check; tests that
// dereference diff directly must pass a batch that really changes a row.
void apply(FrameRows& f, std::span<const FrameBar> bars, std::optional<std::uint64_t> mark = std::nullopt) {
  if (auto d = f.diff(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), bars,
                      nullptr, mark))
    f.splice(std::move(*d));
}

// Half an hour after the 09:30 open on a Tuesday, so a frame that starts here starts mid-session.
const std::int64_t t0 = ny(2026, 1, 6, 10, 0);

TEST(FrameRowsDiff, FirstOfEqualTimesWinsAndRowsAreSorted) {
  FrameRows f(minutes(1));
  // Two bars share the second minute. Row 1 must hold close 2, which comes earlier in the input,
  // and not 3.
  const FrameBar in[] = {bar(t0 + kMin, 2), bar(t0, 1), bar(t0 + kMin, 3)};
  apply(f, in);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f.rows()[0].time, t0);
  EXPECT_EQ(f.rows()[1].close, 2);
  // Trade dates are numbers of the form yyyymmdd: 2026 × 10000 + 1 × 100 + 6.
  EXPECT_EQ(f.rows()[0].trade_date, 20260106);
}

TEST(FrameRowsDiff, ARangeWithoutBarsRemovesItsRowsAndBarsOutsideAreSkipped) {
  FrameRows f(minutes(1));
  const FrameBar in[] = {bar(t0, 1), bar(t0 + kMin, 2), bar(t0 + 2 * kMin, 3)};
  apply(f, in);
  const FrameBar outside[] = {bar(t0, 9), bar(t0 + 5 * kMin, 9)};
  // Both ends of the range are inclusive, so it covers rows 1 and 2. The two bars lie before and
  // after it and are skipped, which leaves the range without bars: the delta replaces rows [1, 3)
  // with nothing, and row 0 keeps close 1 instead of taking 9.
  auto d = f.diff(t0 + kMin, t0 + 2 * kMin, outside, nullptr, 7);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->lo, 1u);
  EXPECT_EQ(d->hi, 3u);
  EXPECT_EQ(d->first, 1u);
  EXPECT_TRUE(d->rows.empty());
  f.splice(std::move(*d));
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f.rows()[0].close, 1);
}

TEST(FrameRowsDiff, MarksFollowTheHeldRowUnlessABatchChangesIt) {
  FrameRows f(minutes(1));
  const FrameBar in[] = {bar(t0, 1), bar(t0 + kMin, 2)};
  apply(f, in, 1);
  // The same bars again under a new generation: nothing changes, the old marks stay.
  EXPECT_FALSE(f.diff(t0, t0 + kMin, in, nullptr, 2));
  // A history batch that changes a bar gives it the batch's mark.
  const FrameBar changed[] = {bar(t0, 1), bar(t0 + kMin, 5)};
  // The range covers both rows but only the second differs, so first is 1. Row 0 keeps mark 1
  // although it was part of batch 3.
  auto d = f.diff(t0, t0 + kMin, changed, nullptr, 3);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->first, 1u);
  f.splice(std::move(*d));
  EXPECT_EQ(f.rows()[0].mark, 1u);
  EXPECT_EQ(f.rows()[1].mark, 3u);
  // A live update (no mark) that changes it keeps the earlier mark.
  const FrameBar live[] = {bar(t0 + kMin, 6)};
  f.splice(*f.diff(t0 + kMin, t0 + kMin, live, nullptr, std::nullopt));
  EXPECT_EQ(f.rows()[1].close, 6);
  EXPECT_EQ(f.rows()[1].mark, 3u);
}

TEST(FrameRowsDiff, ExtrasListAlignsWithTheBarsAndHeldExtrasSurviveWithoutOne) {
  FrameRows f(minutes(1));
  const FrameBar in[] = {bar(t0 - kMin, 0), bar(t0, 1), bar(t0 + kMin, 2)};
  std::vector<RowExtras> x(2);
  x[1].print_sums = PrintSums{1, 2, 3};  // position 1 even though bar 0 is out of range
  auto d = f.diff(t0, t0 + kMin, in, &x, std::nullopt);
  ASSERT_TRUE(d);
  f.splice(std::move(*d));
  ASSERT_EQ(f.size(), 2u);
  ASSERT_TRUE(f.rows()[0].print_sums);
  // The sums were given as {1, 2, 3}, and price_size is the second of them.
  EXPECT_EQ(f.rows()[0].print_sums->price_size, 2);
  EXPECT_FALSE(f.rows()[1].print_sums);  // shorter list: both parts absent
  const FrameBar again[] = {bar(t0, 4)};
  // Here there is no list at all, so the close goes from 1 to 4 while the sums held by the row
  // stay.
  f.splice(*f.diff(t0, t0, again, nullptr, std::nullopt));
  EXPECT_TRUE(f.rows()[0].print_sums);
}

TEST(FrameRowsDiff, ToAtTheLargestTimeReachesTheEndAndToBeforeFromIsEmpty) {
  FrameRows f(minutes(1));
  const FrameBar in[] = {bar(t0, 1), bar(t0 + kMin, 2)};
  apply(f, in);
  // The upper end is inclusive, so a bound computed as to + 1 would overflow at this value. The
  // empty batch makes the delta cover the last row, [1, 2).
  auto d = f.diff(t0 + kMin, std::numeric_limits<std::int64_t>::max(), {}, nullptr, std::nullopt);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->lo, 1u);
  EXPECT_EQ(d->hi, 2u);
  // A reversed range yields no delta even though the batch holds bars at both of its ends.
  EXPECT_FALSE(f.diff(t0 + kMin, t0, in, nullptr, std::nullopt));
}

TEST(FrameRowsOpenings, SessionFlagsFollowTradeDatesAndTheFirstBar) {
  for (bool rth : {false, true}) {
    SCOPED_TRACE(rth);
    FrameRows f(minutes(1, rth));
    const auto s = core::session(SessionCalendar::us_equities, core::CalendarDate(2026, 1, 6));
    ASSERT_TRUE(s && s->rth);
    const std::int64_t open = rth ? s->rth->start.ns : s->open.ns;
    // Guards the test itself: the RTH pass must start at 09:30 and the full-session pass at some
    // other time, or both passes would check the same thing.
    ASSERT_EQ(rth, open == ny(2026, 1, 6, 9, 30));
    // These bars begin one minute after the open, so the first row of the frame is not the first
    // minute of its session and must not be flagged.
    const FrameBar later[] = {bar(open + kMin, 1), bar(open + 2 * kMin, 2)};
    apply(f, later);
    EXPECT_FALSE(f.rows()[0].opens_session);
    EXPECT_FALSE(f.rows()[1].opens_session);
    // Inserting the session's first minute in front recomputes the old first row.
    const FrameBar first[] = {bar(open, 0)};
    f.splice(*f.diff(open, open, first, nullptr, std::nullopt));
    EXPECT_TRUE(f.rows()[0].opens_session);
    EXPECT_FALSE(f.rows()[1].opens_session);
    // The next trade date's first row opens its session.
    const std::int64_t next = ny(2026, 1, 7, 10, 0);
    const FrameBar tomorrow[] = {bar(next, 3), bar(next + kMin, 4)};
    f.splice(*f.diff(next, next + kMin, tomorrow, nullptr, std::nullopt));
    EXPECT_TRUE(f.rows()[3].opens_session);
    EXPECT_FALSE(f.rows()[4].opens_session);
    // Dropping the first rows: the new first row starts mid-session.
    f.drop_front(1);
    EXPECT_FALSE(f.rows()[0].opens_session);
  }
  // RTH-only needs the 09:30 bar: the evening open of a CME session does not do.
  FrameRows cme(minutes(1, true, SessionCalendar::cme_equity_index));
  const auto s = core::session(SessionCalendar::cme_equity_index, core::CalendarDate(2026, 1, 6));
  ASSERT_TRUE(s && s->rth);
  const FrameBar evening[] = {bar(s->open.ns, 1)};
  apply(cme, evening);
  EXPECT_FALSE(cme.rows()[0].opens_session);
  const FrameBar nine30[] = {bar(s->rth->start.ns, 1)};
  cme.reset();
  apply(cme, nine30);
  EXPECT_TRUE(cme.rows()[0].opens_session);
}

TEST(FrameRowsOpenings, PrintBarsTakeTheFirstRowFlag) {
  FrameRows f(BarSpec{core::PrintBars{core::PrintBarsKind::tick, 100}, false, SessionCalendar::us_equities});
  // Print bars have no clock time at which their first bar is due, so the caller states whether
  // row 0 opens a session. It is set before the bars arrive, and the row takes it when spliced.
  f.set_first_row_opens_session(true);
  const FrameBar in[] = {bar(t0, 1)};
  apply(f, in);
  EXPECT_TRUE(f.rows()[0].opens_session);
  EXPECT_TRUE(f.groups_since(1, 0, std::nullopt).empty());
}

TEST(FrameRowsOpenings, SessionsSkipValuesThatAreNotDates) {
  FrameRows f(minutes(1));
  const FrameBar in[] = {bar(t0, 1), bar(t0 + kMin, 2), bar(ny(2026, 1, 7, 10, 0), 3)};
  apply(f, in);
  f.mutable_rows()[1].trade_date = kNaN;  // a date that is not one, between two real ones
  // Three rows give two sessions, oldest first; the NaN row between them neither adds an entry nor
  // hides the dates around it.
  const auto s = f.sessions();
  ASSERT_EQ(s.size(), 2u);
  EXPECT_EQ(s[0].trade_date, core::CalendarDate(2026, 1, 6));
  EXPECT_EQ(s[1].trade_date, core::CalendarDate(2026, 1, 7));
  // The number splits into 2026, 13 and 40, which is no calendar date, so only 7 January is left.
  f.mutable_rows()[0].trade_date = 20261340;  // month 13, day 40
  EXPECT_EQ(f.sessions().size(), 1u);
}

TEST(LastSettledBarOpen, FollowsTheClockRule) {
  struct Case {
    const char* name;
    BarSpec spec;
    std::int64_t now;
    std::optional<std::int64_t> want;
  };
  // A day bar is identified by midnight of its trade date, in New York for equities and in UTC for
  // the crypto calendar. At 11:00 on the 7th the running day is not settled, so the answer is the
  // 6th.
  const auto d1 = BarSpec{core::Timeframe{1, core::TimeUnit::sessions}, false, SessionCalendar::us_equities};
  const auto c1 = BarSpec{core::Timeframe{1, core::TimeUnit::sessions}, false, SessionCalendar::crypto24x7};
  const auto utc0 = core::local_time_ns(core::utc_zone(), core::CalendarDate(2026, 1, 6), 0, 0).ns;
  // The 5-minute cases show that a bar counts as settled before it closes: at 10:03:30 the answer
  // is the 10:00 bar, at 10:01:59 it is still the 09:55 bar. In the crypto case, 36 hours after
  // midnight UTC is noon on the 7th, which gives the 6th. Print bars have no clock, hence no
  // answer.
  const Case cases[] = {
      {"5m at 10:03:30", minutes(5), ny(2026, 1, 7, 10, 3, 30), ny(2026, 1, 7, 10, 0)},
      {"5m at 10:01:59", minutes(5), ny(2026, 1, 7, 10, 1, 59), ny(2026, 1, 7, 9, 55)},
      {"day bars", d1, ny(2026, 1, 7, 11, 0), ny(2026, 1, 6, 0, 0)},
      {"crypto day bars", c1, utc0 + 36 * 60 * kMin, utc0},
      {"print bars", BarSpec{core::PrintBars{core::PrintBarsKind::tick, 10}, false, SessionCalendar::us_equities},
       t0, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(last_settled_bar_open(c.now, c.spec), c.want) << c.name;
}

TEST(FrameRowsGroups, SkippedNewestGroupStillCountsTowardTheLimit) {
  FrameRows f(minutes(1));
  const std::int64_t d1 = ny(2026, 1, 5, 10, 0), d2 = ny(2026, 1, 6, 10, 0), d3 = ny(2026, 1, 7, 10, 0);
  const FrameBar in[] = {bar(d1, 1), bar(d1 + kMin, 1), bar(d2, 2), bar(d3, 3)};
  apply(f, in, 4);
  f.mutable_rows()[3].mark.reset();  // the newest date has no marked rows
  // Groups come newest first, and the limit of 2 counts trade dates, not returned groups. The 7th
  // uses one place although it has no marked row and is not returned, the 6th takes the second and
  // is recent, and the 5th falls outside. Each group carries the generation passed in, 9, and not
  // the rows' mark 4.
  const auto g = f.groups_since(9, d1 + kMin, 2);
  ASSERT_EQ(g.size(), 2u);
  EXPECT_EQ(g[0].trade_date, 20260106);
  EXPECT_TRUE(g[0].recent);
  EXPECT_EQ(g[0].generation, 9u);
  EXPECT_EQ(g[1].trade_date, 20260105);
  EXPECT_FALSE(g[1].recent);
  EXPECT_EQ(g[1].times, std::vector<std::int64_t>{d1 + kMin});  // only rows at or after start
  // Without a limit even the newest returned group is not called recent.
  EXPECT_FALSE(f.groups_since(9, 0, std::nullopt)[0].recent);
  // Positions are half-open, so 1 to 3 gives rows 1 and 2, and a reversed pair gives an empty
  // list.
  EXPECT_EQ(f.times(1, 3), (std::vector<std::int64_t>{d1 + kMin, d2}));
  EXPECT_TRUE(f.times(3, 1).empty());
}

TEST(FrameRowsExtras, MergeChangesOnlyRowsWhosePairDiffers) {
  FrameRows f(minutes(1));
  const FrameBar in[] = {bar(t0, 1), bar(t0 + kMin, 2), bar(t0 + 2 * kMin, 3)};
  apply(f, in);
  f.mutable_rows()[1].print_sums = PrintSums{1, 2, 3};
  using Item = std::pair<std::int64_t, RowExtras>;
  // Neither item changes anything: the first equals the pair the row already holds, and no row has
  // the time of the second.
  const Item same[] = {{t0 + kMin, RowExtras{std::nullopt, PrintSums{1, 2, 3}}}, {t0 + 9 * kMin, RowExtras{}}};
  EXPECT_FALSE(f.merge_extras(same).changed);
  // The items are not in time order, and first is still the lowest changed row, 1. An empty pair
  // clears the sums that row 1 held, whereas a diff without a list keeps them.
  const Item changed[] = {{t0 + 2 * kMin, RowExtras{BarFootprint{1, 1, kNaN, kNaN}, std::nullopt}},
                          {t0 + kMin, RowExtras{}}};
  const auto r = f.merge_extras(changed);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(r.first, 1u);
  EXPECT_FALSE(f.rows()[1].print_sums);
  ASSERT_TRUE(f.rows()[2].footprint);
  EXPECT_TRUE(std::isnan(f.rows()[2].footprint->delta_high));
}

TEST(FrameRowsDownMove, TableOfFalls) {
  struct Case {
    double prev_close, close;
    protocol::PriceSource source;
    double want;
  };
  // The fall is the previous price minus the current one, never below zero: 101 to 99.5 gives 1.5
  // and the way back gives 0. A NaN on either side also gives 0, while row 0, which has no
  // previous row, gives NaN.
  const Case cases[] = {
      {101, 99.5, protocol::PriceSource::close, 1.5}, {99.5, 101, protocol::PriceSource::close, 0},
      {100, 100, protocol::PriceSource::close, 0},    {kNaN, 100, protocol::PriceSource::close, 0},
      {100, kNaN, protocol::PriceSource::close, 0},
  };
  for (const auto& c : cases) {
    FrameRows f(minutes(1));
    const FrameBar in[] = {bar(t0, c.prev_close), bar(t0 + kMin, c.close)};
    apply(f, in);
    EXPECT_TRUE(std::isnan(f.down_move(c.source, 0)));
    const double got = f.down_move(c.source, 1);
    EXPECT_EQ(got, c.want) << c.prev_close << " -> " << c.close;
    // EXPECT_EQ treats -0.0 and 0.0 as equal, so the sign needs its own check.
    EXPECT_FALSE(std::signbit(got));
  }
  FrameRows f(minutes(1));
  // The averages of high, low and close are (12 + 9 + 9) / 3 = 10 and (10 + 8 + 9) / 3 = 9, a fall
  // of 1. The closes are equal, so reading the close by mistake would give 0.
  const FrameBar in[] = {FrameBar{t0, 9, 12, 9, 9, 1, {}}, FrameBar{t0 + kMin, 9, 10, 8, 9, 1, {}}};
  apply(f, in);
  EXPECT_DOUBLE_EQ(f.down_move(protocol::PriceSource::hlc3, 1), 1);
}

TEST(FrameRowsDrop, DropFrontAndTimedWindows) {
  FrameRows f(minutes(1));
  const std::int64_t day = 1440 * kMin;
  const FrameBar in[] = {bar(t0, 1), bar(t0 + 2 * day, 2), bar(t0 + 2 * day + kMin, 3)};
  apply(f, in);
  // The result tells whether the stored window changed: the second, identical call returns false.
  EXPECT_TRUE(put_timed_window(f.timed(), t0, TimedWindow{{}, t0 + kMin, t0}));
  EXPECT_FALSE(put_timed_window(f.timed(), t0, TimedWindow{{}, t0 + kMin, t0}));
  EXPECT_TRUE(put_timed_window(f.timed(), t0 + 2 * day - kMin, TimedWindow{{}, t0 + 2 * day, t0}));
  f.drop_front(0);
  EXPECT_EQ(f.size(), 3u);
  // The first row is now at t0 plus two days, so windows that start more than a day before that
  // go. The one at t0 is dropped; the one a minute before the row stays.
  f.drop_front(1);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f.timed().size(), 1u);  // the window over a day older than the first row is gone
  EXPECT_EQ(f.timed().begin()->first, t0 + 2 * day - kMin);
  f.drop_front(5);
  EXPECT_EQ(f.size(), 0u);
  EXPECT_EQ(f.timed().size(), 1u);  // past the row count: windows kept
  // No rows are left, but the remaining window still counts toward the size.
  EXPECT_GE(f.heap_size(), sizeof(TimedWindow));
}

}  // namespace
}  // namespace corvane::indicators
