/*
 * Checks how a requested span of time and row count maps onto a frame, and whether the frame holds
 * enough to answer it. A span is first turned into row positions; coverage then also asks for the
 * rows back to the start of the period, since a value inside a session can depend on that
 * session's earlier bars. What the frame lacks can be made up by the stated reach of the history
 * behind it. The last tests cover the period starts this relies on and the conversion of a row to
 * a bar.
 */
#include "indicators/frame/spans.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "core/calendar.hpp"
#include "indicators/frame/openings.hpp"

namespace corvane::indicators {
namespace {

using core::SessionCalendar;
constexpr std::int64_t kMin = 60'000'000'000;
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

std::int64_t ny(int y, unsigned m, unsigned d, unsigned hh, unsigned mm) {
  return core::local_time_ns(core::new_york_zone(), core::CalendarDate(y, m, d), hh, mm).ns;
}

// Regular hours are the default here, so a session starts at 09:30 in these tests unless a spec
// says otherwise.
BarSpec minutes(std::uint32_t n, bool rth = true) {
  return BarSpec{core::Timeframe{n, core::TimeUnit::minutes}, rth, SessionCalendar::us_equities};
}

// n bars of `step` from `first`.
FrameRows frame(BarSpec spec, std::int64_t first, std::size_t n, std::int64_t step) {
  FrameRows f(spec);
  std::vector<FrameBar> bars;
  for (std::size_t i = 0; i < n; ++i)
    bars.push_back(FrameBar{first + static_cast<std::int64_t>(i) * step, 1, 1, 1, 1, 1, std::nullopt});
  // The delta is dereferenced without a check, so n must be at least 1 for the new frame to change
  // at all.
  f.splice(*f.diff(std::numeric_limits<std::int64_t>::min(), kMax, bars, nullptr, std::nullopt));
  return f;
}

const std::int64_t kTen = ny(2026, 1, 6, 10, 0);

TEST(SpanBounds, RowRangesOfSpans) {
  const FrameRows f = frame(minutes(1), kTen, 100, kMin);
  struct Case {
    const char* name;
    ComputeSpan span;
    std::size_t begin, end;
  };
  // Results are half-open row ranges. In the limit case the times select rows 10 to 49, and a
  // limit of 5 keeps the newest, [45, 50). A range that selects nothing collapses to an empty one
  // at the row where from lands: 100 when from lies past the end, 50 when to comes before it.
  const Case cases[] = {
      {"limit past the rows", {std::nullopt, std::nullopt, 500}, 0, 100},
      {"to on a row includes it", {std::nullopt, kTen + 9 * kMin, 500}, 0, 10},
      {"to between rows", {std::nullopt, kTen + 9 * kMin - 1, 500}, 0, 9},
      {"to at the largest time", {std::nullopt, kMax, 500}, 0, 100},
      {"limit takes the newest", {kTen + 10 * kMin, kTen + 49 * kMin, 5}, 45, 50},
      {"from after every row", {kTen + 200 * kMin, std::nullopt, 5}, 100, 100},
      {"to before from", {kTen + 50 * kMin, kTen + 10 * kMin, 5}, 50, 50},
  };
  for (const auto& c : cases) EXPECT_EQ(span_bounds(c.span, f), std::pair(c.begin, c.end)) << c.name;
}

TEST(SpanCovered, WithoutFromTheReachDecidesAShortFrame) {
  const FrameRows f = frame(minutes(1), ny(2026, 1, 6, 9, 30), 100, kMin);  // starts at the session's open
  // The span asks for up to 500 rows and gives no start, but the frame has 100. Only a complete
  // history proves that no older rows exist; a known start, even one as early as time 0, does not.
  const ComputeSpan span{std::nullopt, std::nullopt, 500};
  EXPECT_FALSE(span_covered(span, f, HistoryStart::Unknown(), Period::session));
  EXPECT_FALSE(span_covered(span, f, HistoryStart::From(0), Period::session));
  EXPECT_TRUE(span_covered(span, f, HistoryStart::Complete(), Period::session));
  // With a limit of 100 the held rows are enough. Row 0 is the session's first bar, so no earlier
  // rows are needed either.
  EXPECT_TRUE(span_covered(ComputeSpan{std::nullopt, std::nullopt, 100}, f, HistoryStart::Unknown(), Period::session));
  // An empty frame covers nothing, even when the history is complete.
  EXPECT_FALSE(span_covered(span, FrameRows(minutes(1)), HistoryStart::Complete(), Period::session));
}

TEST(SpanCovered, MidSessionWarmUpNeedsTheOpeningBar) {
  const std::int64_t open = ny(2026, 1, 6, 9, 30);
  const FrameRows f = frame(minutes(5), kTen, 20, 5 * kMin);
  // The span starts at 10:00, mid-session, so a value there may need the bars from 09:30. The
  // frame begins at 10:00 and lacks them, which leaves the decision to the reach: history from
  // 09:30 will do, history from 09:35 misses one bar.
  const ComputeSpan span{kTen, std::nullopt, 20};
  EXPECT_EQ(warm_up_start(span, f, Period::session), open);
  struct Case {
    const char* name;
    HistoryStart reach;
    bool want;
  };
  const Case cases[] = {
      {"unknown", HistoryStart::Unknown(), false},
      {"complete", HistoryStart::Complete(), true},
      {"held from the opening bar", HistoryStart::From(open), true},
      {"held from one bar later", HistoryStart::From(open + 5 * kMin), false},
  };
  for (const auto& c : cases) EXPECT_EQ(span_covered(span, f, c.reach, Period::session), c.want) << c.name;
  // A frame that holds the opening bar needs no reach.
  const FrameRows whole = frame(minutes(5), open, 26, 5 * kMin);
  EXPECT_TRUE(span_covered(span, whole, HistoryStart::Unknown(), Period::session));
  // A span that starts on the opening bar has no warm-up.
  EXPECT_FALSE(warm_up_start(ComputeSpan{open, std::nullopt, 50}, whole, Period::session));
  // Print bars have none.
  const FrameRows ticks =
      frame(BarSpec{core::PrintBars{core::PrintBarsKind::tick, 10}, false, SessionCalendar::us_equities}, kTen, 3, kMin);
  EXPECT_FALSE(warm_up_start(span, ticks, Period::session));
}

TEST(StartsPeriod, TradeDateChangesAndTheFirstRow) {
  FrameRows f = frame(minutes(1), kTen, 3, kMin);
  struct Case {
    double prev, cur;
    Period kind;
    bool want;
  };
  // 30 November and 4 December lie in different months but in the same ISO week, so the week case
  // is false. The last case uses the same two dates with an unknown kind and is true, since the
  // dates differ; period_first_trade_date treats such a value as a week instead.
  const Case cases[] = {
      {20261128, 20261202, Period::month, true},   {20261202, 20261203, Period::month, false},
      {20261202, 20261203, Period::session, true}, {20261202, 20261202, Period::session, false},
      {20261127, 20261130, Period::week, true},    {20261130, 20261204, Period::week, false},
      {20261130, 20261204, static_cast<Period>(9), true},  // any other value: by session
  };
  for (const auto& c : cases) {
    // Only the dates are overwritten and the times stay, so the answer for row 2 must come from
    // comparing its date with that of row 1.
    f.mutable_rows()[1].trade_date = c.prev;
    f.mutable_rows()[2].trade_date = c.cur;
    EXPECT_EQ(f.starts_period(2, c.kind), c.want) << c.prev << " " << c.cur << " " << static_cast<int>(c.kind);
  }
  // Row 0 mid-session starts nothing; the session's first bar starts its session, and a month only
  // on the month's first trade date.
  for (auto k : {Period::session, Period::week, Period::month}) EXPECT_FALSE(f.starts_period(0, k));
  const FrameRows tue = frame(minutes(1), ny(2026, 1, 6, 9, 30), 2, kMin);
  EXPECT_TRUE(tue.starts_period(0, Period::session));
  EXPECT_FALSE(tue.starts_period(0, Period::month));
  const FrameRows first = frame(minutes(1), ny(2026, 1, 2, 9, 30), 2, kMin);  // 1 January is a holiday
  EXPECT_TRUE(first.starts_period(0, Period::month));
  EXPECT_FALSE(first.starts_period(0, Period::week));  // ISO week 2026-01 began on Monday 29 December
}

TEST(FrameRowToBar, ShortestDecimalsAndNoBarForANonFinitePrice) {
  FrameRow r;
  r.time = kTen;
  r.open = 0.1;
  r.high = 0.3;
  r.low = 0.1;
  r.close = 0.2;
  r.volume = 7;
  const auto b = r.to_bar();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->t.ns, kTen);
  // The price must become the short decimal 0.3 and not the long expansion of the nearest double.
  EXPECT_EQ(b->h, *core::parse_decimal_text("0.3"));
  // The row's volume of 7 is not carried over: the bar's quantity stays at its default.
  EXPECT_EQ(b->v, core::Qty{});
  r.close = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(r.to_bar());
  // The close is made finite again, so that the infinite high alone causes the refusal.
  r.close = 1;
  r.high = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(r.to_bar());
}

}  // namespace
}  // namespace corvane::indicators
