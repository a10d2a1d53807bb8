// The calculations of a bar history read: trading minutes, how far back bars
// reach, what part of a fetched piece is known, the plan, and bar shaping.
#include "market/history/history_spans.hpp"

#include "market/history/splice.hpp"

#include <gtest/gtest.h>

#include "core/calendar.hpp"

namespace corvane::market {
namespace {

using core::SessionCalendar;

constexpr auto kGlobex = SessionCalendar::cme_globex;

std::int64_t ny(int y, unsigned m, unsigned d, unsigned h, unsigned min, unsigned s = 0) {
  return core::local_time_ns(core::new_york_zone(), core::CalendarDate(y, m, d), h, min).ns +
         std::int64_t{s} * kSecondNs;
}

core::Timeframe tf(const char* text) { return *core::Timeframe::parse(text); }

core::Bar bar(std::int64_t t, int close, int volume = 1) {
  core::Bar b;
  b.t = core::Timestamp(t);
  b.o = b.h = b.l = b.c = core::Price(core::ExactDecimal(close));
  b.v = core::Qty(core::ExactDecimal(volume));
  return b;
}

std::vector<std::int64_t> times(const std::vector<core::Bar>& bars) {
  std::vector<std::int64_t> out;
  for (const auto& b : bars) out.push_back(b.t.ns);
  return out;
}

TEST(HistorySpans, TradingMinutes) {
  struct Case {
    const char* name;
    std::int64_t from, to, want;
  };
  const std::vector<Case> cases = {
      {"a weekend", ny(2026, 12, 19, 0, 0), ny(2026, 12, 20, 17, 0), 0},
      {"59 s of a segment", ny(2026, 12, 18, 16, 59, 1), ny(2026, 12, 18, 17, 0), 0},
      {"90 s in each of two segments", ny(2026, 12, 15, 16, 58, 30), ny(2026, 12, 15, 18, 1, 30), 2},
      {"a whole session", ny(2026, 12, 14, 18, 0), ny(2026, 12, 15, 17, 0), 1380},
      {"from after to", ny(2026, 12, 15, 10, 0), ny(2026, 12, 15, 9, 0), 0},
  };
  for (const auto& c : cases) EXPECT_EQ(trading_minutes_between(kGlobex, c.from, c.to), c.want) << c.name;
}

TEST(HistorySpans, ReachStart) {
  const auto end = ny(2026, 12, 15, 10, 0);
  // The minute base answers a session open, even for one bar.
  EXPECT_EQ(reach_start(kGlobex, BarBase::minute, tf("5m"), end, 1), ny(2026, 12, 14, 18, 0));
  // The second base answers a bar start inside the segment, one bar before the oldest.
  EXPECT_EQ(reach_start(kGlobex, BarBase::second, tf("1s"), end, 10), end - 11 * kSecondNs);
  // 2D bars, 3 of them: seven sessions back (Thursday the 10th, from Friday the 18th).
  EXPECT_EQ(reach_start(kGlobex, BarBase::day, tf("2D"), ny(2026, 12, 18, 12, 0), 3),
            exchange_midnight(kGlobex, core::CalendarDate(2026, 12, 10)));
  // More bars than 20,000 dates hold.
  EXPECT_EQ(reach_start(kGlobex, BarBase::minute, tf("1m"), end, 1'000'000'000'000), kFarPast);
  EXPECT_EQ(reach_start(kGlobex, BarBase::minute, tf("1m"), end, UINT64_MAX), kFarPast);
}

TEST(HistorySpans, OlderSettledSpan) {
  const auto now = ny(2026, 12, 15, 11, 0);
  struct Case {
    const char* name;
    BarBase base;
    std::int64_t from, to;
    std::optional<std::int64_t> newest;
    std::int64_t now;
    std::optional<store::TimeSpan> want;
  };
  const auto old_from = now - 21 * kDayNs;
  const auto old_to = now - 20 * kDayNs;
  const std::vector<Case> cases = {
      {"ended 20 days ago, no bars", BarBase::minute, old_from, old_to, std::nullopt, now,
       store::TimeSpan{old_from, old_to}},
      {"the last hour, no bars", BarBase::minute, now - 3'600 * kSecondNs, now, std::nullopt, now, std::nullopt},
      {"up to the bar after the newest", BarBase::minute, ny(2026, 12, 15, 9, 0), now, ny(2026, 12, 15, 10, 0), now,
       store::TimeSpan{ny(2026, 12, 15, 9, 0), ny(2026, 12, 15, 10, 1)}},
      {"no trading time after the newest bar", BarBase::minute, ny(2026, 12, 18, 16, 0), ny(2026, 12, 18, 17, 30),
       ny(2026, 12, 18, 16, 59), ny(2026, 12, 18, 17, 30),
       store::TimeSpan{ny(2026, 12, 18, 16, 0), ny(2026, 12, 18, 17, 30)}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(older_settled_span(kGlobex, c.base, c.from, c.to, c.newest, c.now), c.want) << c.name;
}

TEST(HistorySpans, ReachDays) {
  core::MarketCapabilities caps;
  EXPECT_EQ(history_reach_days(caps, BarBase::minute), 400u);
  EXPECT_EQ(history_reach_days(caps, BarBase::day), 400u);
  caps.max_intraday_history_days = 0;
  caps.max_daily_history_days = 4000;
  EXPECT_EQ(history_reach_days(caps, BarBase::second), 0u);
  EXPECT_EQ(history_reach_days(caps, BarBase::day), 4000u);
}

TEST(HistorySpans, Plan) {
  const auto now = ny(2026, 12, 15, 12, 0);
  BarHistoryRequest request{"NQZ6.CME", tf("5m"), {}, {}, {}};
  auto plan = plan_history_read(kGlobex, BarBase::minute, request, now, 400, std::nullopt, HistoryMode::Default);
  EXPECT_EQ(plan.end, ny(2026, 12, 15, 12, 5));
  EXPECT_EQ(plan.limit, 500u);
  // 500 five-minute bars reach back into the session of Friday the 11th.
  EXPECT_EQ(plan.start, ny(2026, 12, 10, 18, 0));
  EXPECT_EQ(plan.settled, ny(2026, 12, 15, 11, 58));
  EXPECT_EQ(plan.floor, now - 400 * kDayNs);

  // Never before floor + 1 day, nor before the contract could trade.
  plan = plan_history_read(kGlobex, BarBase::minute, request, now, 2, std::nullopt, HistoryMode::Default);
  EXPECT_EQ(plan.start, now - kDayNs);
  plan = plan_history_read(kGlobex, BarBase::minute, request, now, 400, ny(2026, 12, 14, 0, 0), HistoryMode::Flow);
  EXPECT_EQ(plan.start, ny(2026, 12, 14, 0, 0));
  EXPECT_EQ(plan.mode, HistoryMode::Flow);

  // A given `from` starts at its bar; a `to` after now ends at now's bar; limit 0 plans one bar.
  request.from = core::Timestamp(ny(2026, 12, 15, 9, 7));
  request.to = core::Timestamp(now + kDayNs);
  request.count = 0;
  plan = plan_history_read(kGlobex, BarBase::minute, request, now, 400, std::nullopt, HistoryMode::Default);
  EXPECT_EQ(plan.start, ny(2026, 12, 15, 9, 5));
  EXPECT_EQ(plan.end, ny(2026, 12, 15, 12, 5));
  EXPECT_EQ(plan.limit, 1u);

  // A reach of days beyond what nanoseconds hold saturates instead of wrapping.
  plan = plan_history_read(kGlobex, BarBase::minute, request, now, UINT32_MAX, std::nullopt, HistoryMode::Default);
  EXPECT_EQ(plan.floor, now - INT64_MAX);

  // Day bars settle at midnight of the trade date before today's.
  request = BarHistoryRequest{"NQZ6.CME", tf("1D"), {}, {}, {}};
  plan = plan_history_read(kGlobex, BarBase::day, request, now, 4000, std::nullopt, HistoryMode::Default);
  EXPECT_EQ(plan.settled, ny(2026, 12, 14, 0, 0));
  EXPECT_EQ(plan.end, ny(2026, 12, 15, 0, 0) + 1);
}

TEST(HistorySpans, ShapeBars) {
  const auto t0 = ny(2026, 12, 15, 10, 0);
  const auto m = kMinuteNs;
  BarHistoryRequest minute{"NQZ6.CME", tf("1m"), {}, {}, {}};

  // Equal times: the later bar wins. A bar exactly at `to` stays.
  auto shaped = shape_bars({bar(t0 + m, 5), bar(t0, 1), bar(t0, 2)}, kGlobex, minute);
  ASSERT_EQ(shaped.size(), 2u);
  EXPECT_EQ(shaped[0].c, core::Price(core::ExactDecimal(2)));
  minute.to = core::Timestamp(t0 + m);
  EXPECT_EQ(shape_bars({bar(t0, 1), bar(t0 + m, 2), bar(t0 + 2 * m, 3)}, kGlobex, minute).size(), 2u);

  // Minutes roll up into 5m bars.
  BarHistoryRequest five{"NQZ6.CME", tf("5m"), {}, {}, {}};
  std::vector<core::Bar> minutes;
  for (int i = 0; i < 7; ++i) minutes.push_back(bar(t0 + i * m, 10 + i));
  shaped = shape_bars(minutes, kGlobex, five);
  ASSERT_EQ(times(shaped), (std::vector<std::int64_t>{t0, t0 + 5 * m}));
  EXPECT_EQ(shaped[0].o, core::Price(core::ExactDecimal(10)));
  EXPECT_EQ(shaped[0].c, core::Price(core::ExactDecimal(14)));
  EXPECT_EQ(shaped[0].v, core::Qty(core::ExactDecimal(5)));
  EXPECT_EQ(shaped[1].v, core::Qty(core::ExactDecimal(2)));

  // Limit keeps the newest; 0 keeps none.
  five.count = 1;
  EXPECT_EQ(times(shape_bars(minutes, kGlobex, five)), (std::vector<std::int64_t>{t0 + 5 * m}));
  five.count = 0;
  EXPECT_TRUE(shape_bars(minutes, kGlobex, five).empty());
}

TEST(HistorySpans, RegularHoursOnly) {
  const auto early = ny(2026, 12, 15, 8, 0);
  const auto mid = ny(2026, 12, 15, 10, 0);
  struct Case {
    const char* name;
    SessionCalendar calendar;
    const char* tf;
    std::vector<std::int64_t> want;
  };
  const std::vector<Case> cases = {
      {"equity index: 08:00 is outside", SessionCalendar::cme_equity_index, "5m", {mid}},
      {"globex has no regular hours", kGlobex, "5m", {}},
      {"crypto: the whole day is regular", SessionCalendar::crypto24x7, "5m", {early, mid}},
      {"day bars are never filtered", kGlobex, "1D", {early, mid}},
  };
  for (const auto& c : cases) {
    BarHistoryRequest request{"X", tf(c.tf), {}, {}, {}};
    request.rth_only = true;
    auto shaped = shape_bars({bar(early, 1), bar(mid, 2)}, c.calendar, request);
    EXPECT_EQ(times(shaped), c.want) << c.name;
  }
}

TEST(HistorySpans, SpliceAtCut) {
  const auto at = [](std::int64_t t) { return t; };
  const std::vector<std::int64_t> newer{7, 9, 12};
  EXPECT_EQ(splice_at_cut<std::int64_t>({1, 5, 9}, newer, 6, at), (std::vector<std::int64_t>{5, 9, 12}));
  EXPECT_EQ(splice_at_cut<std::int64_t>({1, 5, 9}, newer, 0, at), (std::vector<std::int64_t>{1, 5, 9, 12}));
  EXPECT_EQ(splice_at_cut<std::int64_t>({}, newer, 6, at), newer);
}

}  // namespace
}  // namespace corvane::market
