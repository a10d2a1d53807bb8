// The opening range study (own bars, one-minute opening windows, forming windows, windows
// cut at the close, calendars without regular hours, print bars) and the effort study's
// boxes.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "indicators/studies/effort.hpp"
#include "indicators/studies/opening.hpp"
#include "indicators/study_rows.hpp"

namespace corvane::indicators {
namespace {

using namespace testing;

constexpr auto kCme = core::SessionCalendar::cme_equity_index;

BarSpec minutes(std::uint32_t n, core::SessionCalendar c = kCme) {
  return BarSpec{core::Timeframe{n, core::TimeUnit::minutes}, false, c};
}

// Bars of `step` minutes from `from` to before `to`, each 4500–4501 unless `shape` says
// otherwise.
template <class Shape>
std::vector<FrameRow> bars(std::int64_t from, std::int64_t to, std::uint32_t step, Shape shape) {
  std::vector<FrameRow> rows;
  for (std::int64_t t = from; t < to; t += step * kMinute) {
    FrameRow r = bar_at(t, 4500, 4501, 4500, 4500);
    shape(r);
    rows.push_back(r);
  }
  return rows;
}

// Wednesday 16 December 2026: the session opens Tuesday 18:00, regular hours 09:30–16:00.
std::int64_t wed(unsigned h, unsigned m) { return ny(2026, 12, 16, h, m); }

void opening_shape(FrameRow& r) {
  struct Level {
    std::int64_t t;
    double high, low;
  };
  const Level levels[] = {{wed(9, 30), 4005, 3998}, {wed(9, 35), 4010, 4000}, {wed(9, 40), 4003, 4001},
                          {wed(9, 45), 4020, 4002}, {wed(10, 25), 4004, 3990}};
  if (r.time >= wed(9, 30) && r.time < wed(10, 30)) r.high = r.low = r.open = r.close = 4003;
  for (const auto& l : levels)
    if (r.time == l.t) {
      r.high = l.high;
      r.low = l.low;
    }
}

constexpr int kOrHigh = 0, kUp100 = 6;

// The values of the row at `t`.
std::vector<double> at(const FrameRows& f, const std::vector<std::vector<double>>& cols, std::int64_t t) {
  for (std::size_t i = 0; i < f.size(); ++i)
    if (f.rows()[i].time == t) {
      std::vector<double> v;
      for (const auto& c : cols) v.push_back(c[i]);
      return v;
    }
  ADD_FAILURE() << "no row at " << t;
  return {};
}

TEST(OpeningRange, FiveMinuteBarsServeTheRegularWindows) {
  const OpeningRange study(Opening{15, 60, OpensAt::regular}, RangeBase::balance);
  const auto f = frame_of(bars(ny(2026, 12, 15, 18, 0), wed(16, 0), 5, opening_shape), minutes(5));
  const auto cols = run_study(study, f);
  EXPECT_EQ(values_text(at(f, cols, wed(9, 30))), "4010 3998 4020 3990 4005 4035 4050 3975 3960");
  EXPECT_EQ(values_text(at(f, cols, wed(15, 55))), "4010 3998 4020 3990 4005 4035 4050 3975 3960");
  // The evening and overnight rows end at or before 09:30.
  for (std::int64_t t : {ny(2026, 12, 15, 18, 0), wed(3, 0), wed(9, 25)})
    EXPECT_TRUE(std::isnan(at(f, cols, t)[kOrHigh])) << t;
}

TEST(OpeningRange, AFormingBalanceHasNoExtensionsYet) {
  // At 09:47 the newest bar is the forming 09:45 bar.
  const auto f = frame_of(bars(ny(2026, 12, 15, 18, 0), wed(9, 50), 5, opening_shape), minutes(5));
  const auto balance = run_study(OpeningRange(Opening{15, 60, OpensAt::regular}, RangeBase::balance), f);
  EXPECT_EQ(values_text(at(f, balance, wed(9, 45))), "4010 3998 4020 3998 4009 NaN NaN NaN NaN");
  // The opening range itself is complete, so measured from it the extensions show.
  const auto range = run_study(OpeningRange(Opening{15, 60, OpensAt::regular}, RangeBase::range), f);
  EXPECT_EQ(values_text(at(f, range, wed(9, 45))), "4010 3998 4020 3998 4009 4016 4022 3992 3986");
}

TEST(OpeningRange, SevenMinuteBarsNeedTheOneMinuteWindow) {
  const OpeningRange study(Opening{15, 60, OpensAt::regular}, RangeBase::range);
  auto f = frame_of(bars(ny(2026, 12, 15, 18, 0), wed(16, 0), 7, [](FrameRow&) {}), minutes(7));
  auto cols = run_study(study, f);
  for (std::size_t i = 0; i < f.size(); ++i) ASSERT_TRUE(std::isnan(cols[kOrHigh][i])) << i;

  // A complete 4000–4010 opening range from the one-minute bars.
  TimedWindow w;
  for (int m = 0; m < 60; ++m) {
    core::Bar b;
    b.t = core::Timestamp(wed(9, 30) + m * kMinute);
    b.h = core::Price(m < 15 ? (m == 3 ? 4010 : 4005) : 4030);
    b.l = core::Price(m < 15 ? (m == 9 ? 4000 : 4004) : 3980);
    b.o = b.c = b.l;
    w.bars.push_back(b);
  }
  w.end = wed(10, 30);
  w.as_of = wed(10, 30);
  put_timed_window(f.timed(), wed(9, 30), w);
  cols = run_study(study, f);
  const auto v = at(f, cols, wed(10, 6));
  EXPECT_EQ(values_text(v), "4010 4000 4030 3980 4005 4015 4020 3995 3990");
  // Bars step 7 minutes from 18:00: the 09:24 bar ends after 09:30 and carries the values,
  // the 09:17 bar does not.
  EXPECT_EQ(at(f, cols, wed(9, 24))[kOrHigh], 4010);
  EXPECT_TRUE(std::isnan(at(f, cols, wed(9, 17))[kOrHigh]));
}

TEST(OpeningRange, AWholeDayWindowIsCutAtTheClose) {
  // A 1440-minute range from the session open (Tuesday 18:00) ends at Wednesday's 17:00 close,
  // so once the 16:55 bar is held the range is complete.
  const OpeningRange study(Opening{1440, 1440, OpensAt::session}, RangeBase::range);
  auto rising = [](FrameRow& r) {
    const double k = static_cast<double>((r.time - ny(2026, 12, 15, 18, 0)) / (5 * kMinute));
    r.high = 4000 + k;
    r.low = 3000 - k;
  };
  const auto f = frame_of(bars(ny(2026, 12, 15, 18, 0), wed(17, 0), 5, rising), minutes(5));
  const auto cols = run_study(study, f);
  EXPECT_EQ(values_text(at(f, cols, ny(2026, 12, 15, 18, 0))), "4275 2725 4275 2725 3500 5050 5825 1950 1175");
}

TEST(OpeningRange, RegularOnACalendarWithoutRegularHoursUsesTheSessionOpen) {
  const auto globex = core::SessionCalendar::cme_globex;
  const OpeningRange study(Opening{15, 15, OpensAt::regular}, RangeBase::range);
  auto first = [](FrameRow& r) {
    if (r.time == ny(2026, 12, 15, 18, 5)) r.high = 4600;
  };
  const auto f = frame_of(bars(ny(2026, 12, 15, 18, 0), ny(2026, 12, 15, 19, 0), 5, first), minutes(5, globex));
  const auto cols = run_study(study, f);
  EXPECT_EQ(values_text(at(f, cols, ny(2026, 12, 15, 18, 0))), "4600 4500 4600 4500 4550 4650 4700 4450 4400");
}

TEST(OpeningRange, PrintBarsReadTheOneMinuteWindow) {
  const BarSpec prints{core::PrintBars{}, false, kCme};
  std::vector<FrameRow> rows{bar_at(wed(9, 20), 1, 9000, 1, 1), bar_at(wed(9, 31), 1, 9000, 1, 1),
                             bar_at(wed(9, 50), 1, 9000, 1, 1)};
  auto f = frame_of(rows, prints);
  TimedWindow w;
  core::Bar b;
  b.t = core::Timestamp(wed(9, 30));
  b.h = core::Price(4010);
  b.l = core::Price(4000);
  w.bars.push_back(b);
  w.end = wed(9, 45);
  w.as_of = wed(10, 30);
  put_timed_window(f.timed(), wed(9, 30), w);
  const auto cols = run_study(OpeningRange(Opening{15, 60, OpensAt::regular}, RangeBase::range), f);
  // The 09:20 print bar lasts until 09:31, past the open: it is written.
  EXPECT_EQ(values_text(cols[kOrHigh]), "4010 4010 4010");
  EXPECT_EQ(values_text(cols[kUp100]), "4020 4020 4020");
}

// ---- Effort

// Part of the worked example: bar 0 and 1 buy bars, bar 2's delta and body disagree.
std::vector<FrameRow> worked_example() {
  const std::int64_t t0 = wed(10, 0), s = 10'000'000'000;
  auto flow = [](FrameRow r, double volume, double delta) {
    r.footprint = BarFootprint{volume, delta, kNaN, kNaN};
    r.volume = volume;
    return r;
  };
  return {flow(bar_at(t0, 100, 104.5, 99.5, 104), 1000, 150), flow(bar_at(t0 + s, 104, 106.25, 103.75, 106), 800, 100),
          flow(bar_at(t0 + 2 * s, 106.4, 106.5, 105, 106), 500, 50)};
}

std::vector<protocol::IndicatorBoxObject> boxes_of(const Effort& study, const std::vector<FrameRow>& rows) {
  const auto outcome = study.compute(frame_of(rows), {}, 0);
  EXPECT_TRUE(std::holds_alternative<ObjectsResult>(outcome));
  if (!std::holds_alternative<ObjectsResult>(outcome)) return {};
  const auto& r = std::get<ObjectsResult>(outcome);
  EXPECT_EQ(r.size, 104 + r.text.size());
  return r.objects.boxes;
}

Effort effort(std::string_view json) { return Effort::from_inputs(core::json::parse(json)->as_object()); }

TEST(Effort, TheWorkedExampleMakesOneBoxAtTheMidpoint) {
  const auto rows = worked_example();
  const auto boxes = boxes_of(effort("{}"), rows);
  ASSERT_EQ(boxes.size(), 1u);
  const auto& b = boxes[0];
  EXPECT_EQ(b.time1.ns, rows[0].time);
  EXPECT_EQ(b.time2->ns, rows[2].time);
  EXPECT_EQ(b.price1, 102.875);
  EXPECT_EQ(b.price2, 102.875);
  EXPECT_EQ(b.extend, protocol::ObjectExtend::right);
  EXPECT_EQ(b.color, "#26a69a");
  EXPECT_EQ(b.fill, "#26a69a");
  EXPECT_EQ(b.opacity, 0.18);
  EXPECT_EQ(b.width, 1);
}

TEST(Effort, BandsByTheirTrimAndArming) {
  struct Case {
    const char* inputs;
    std::size_t boxes;
    double top, bottom;
  };
  const Case cases[] = {
      {R"({"keepPercent":0})", 1, 106.25, 99.5},
      {R"({"keepPercent":60})", 0, 0, 0},
      {R"({"keepPercent":60,"fullRangeBars":10})", 1, 106.25, 99.5},
      {R"({"minBars":1})", 1, 102.875, 102.875},  // bar 0 alone: 99.5–104.5 untrimmed, then the run's midpoint
      {R"({"minDeltaPercent":20})", 0, 0, 0},
      {R"({"maxDeltaPerTick":5})", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto boxes = boxes_of(effort(c.inputs), worked_example());
    ASSERT_EQ(boxes.size(), c.boxes) << c.inputs;
    if (c.boxes == 0) continue;
    EXPECT_EQ(boxes[0].price1, c.top) << c.inputs;
    EXPECT_EQ(boxes[0].price2, c.bottom) << c.inputs;
  }
}

TEST(Effort, ZonesEndOnATouchOrPastTheirProjection) {
  const auto rows = worked_example();
  const std::int64_t s = 10'000'000'000;
  // Bars without order flow after the example, `k` steps after its last bar.
  auto quiet = [&](int k, double high, double low) { return bar_at(rows.back().time + k * s, 110, high, low, 110, 0); };
  // A later low equal to the band touches it.
  auto touched = rows;
  touched.push_back(quiet(1, 120, 110));
  touched.push_back(quiet(2, 120, 102.875));
  auto boxes = boxes_of(effort("{}"), touched);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].time2->ns, touched[4].time);
  EXPECT_EQ(boxes[0].extend, protocol::ObjectExtend::none);

  // Never revisited with extendBars 2: it ends at row last + 2 + 1 = 4.
  auto away = rows;
  for (int k = 1; k <= 4; ++k) away.push_back(quiet(k, 130, 120));
  boxes = boxes_of(effort(R"({"extendBars":2})"), away);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].time2->ns, away[4].time);
  EXPECT_EQ(boxes[0].extend, protocol::ObjectExtend::none);
}

TEST(Effort, SlowBarsAndTheLastRow) {
  auto rows = worked_example();
  // A minute between bar 0 and bar 1 refuses bar 0; the last row is never refused.
  rows[1].time = rows[0].time + 60'000'000'000;
  rows[2].time = rows[1].time + 10'000'000'000;
  EXPECT_TRUE(boxes_of(effort("{}"), rows).empty());
  EXPECT_EQ(boxes_of(effort(R"({"maxBarSeconds":0})"), rows).size(), 1u);
  auto two = worked_example();
  two.pop_back();
  two[1].time = two[0].time + 10'000'000'000;
  EXPECT_EQ(boxes_of(effort("{}"), two).size(), 1u);
}

TEST(Effort, KeepsTheNewestFiveHundredZones) {
  std::vector<FrameRow> rows;
  std::int64_t t = wed(10, 0);
  for (int k = 0; k < 600; ++k) {
    const double base = 100 + 20.0 * k;
    for (int j = 0; j < 2; ++j) {
      FrameRow r = bar_at(t, base, base + 2, base - 1, base + 1, 100);
      r.footprint = BarFootprint{100, 20, kNaN, kNaN};
      rows.push_back(r);
      t += 10'000'000'000;
    }
    rows.push_back(bar_at(t, base + 10, base + 11, base + 9, base + 10, 0));  // no flow: breaks the run
    t += 10'000'000'000;
  }
  const auto boxes = boxes_of(effort("{}"), rows);
  ASSERT_EQ(boxes.size(), 500u);
  EXPECT_EQ(boxes.front().time1.ns, rows[300].time);  // run 100 starts at row 300
  EXPECT_EQ(boxes.back().time1.ns, rows[1797].time);
  EXPECT_TRUE(boxes_of(effort("{}"), {}).empty());
}

}  // namespace
}  // namespace corvane::indicators
