// The filter the order-flow reads run over their bars: a bar whose period touches a gap in
// the prints goes, the rest stay in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/calendar_test_util.hpp"
#include "market/orderflow/gap_filter.hpp"

namespace corvane::market {
namespace {

using core::testing::NY;

// A bar that owns row data, as footprint bars do.
struct Bar {
  core::Timestamp t;
  // The unique_ptr makes a bar movable but not copyable, so the filter has to move the bars it
  // keeps; a copying version would not compile here.
  std::unique_ptr<std::vector<int>> rows;
};

std::vector<Bar> bars_at(const std::vector<core::Timestamp>& times) {
  std::vector<Bar> bars;
  for (const auto t : times) bars.push_back(Bar{t, std::make_unique<std::vector<int>>(3, 1)});
  return bars;
}

std::vector<core::Timestamp> times_of(const std::vector<Bar>& bars) {
  std::vector<core::Timestamp> out;
  for (const auto& b : bars) {
    // A bar that had been moved from would hold a null pointer, so this catches a filter that
    // leaves such a bar in the result.
    EXPECT_TRUE(b.rows && b.rows->size() == 3) << "a kept bar lost its rows";
    out.push_back(b.t);
  }
  return out;
}

constexpr std::int64_t kNs = 1;
// A bar carries only its open time. The spec supplies the timeframe and calendar from which the
// filter works out where the bar's period ends.
const FlowBarSpec kFiveMinutes{core::Timeframe{5, core::TimeUnit::minutes}, core::SessionCalendar::cme_equity_index};
const FlowBarSpec kDaily{core::Timeframe{1, core::TimeUnit::sessions}, core::SessionCalendar::cme_equity_index};

// Times are New York local on 16 December 2026 unless another day is given; the daily cases pass
// 15 for the evening before.
std::int64_t at(unsigned h, unsigned m, unsigned d = 16) { return NY(2026, 12, d, h, m).ns; }

TEST(GapFilter, DropsTheBarsAGapTouches) {
  const auto t1000 = NY(2026, 12, 16, 10, 0), t1005 = NY(2026, 12, 16, 10, 5), t1010 = NY(2026, 12, 16, 10, 10);
  struct Case {
    std::string name;
    FlowBarSpec spec;
    std::vector<core::Timestamp> bars;
    std::vector<NanoSpan> gaps;
    std::vector<core::Timestamp> kept;
  };
  // Periods and gaps are half-open, so merely meeting at an edge does not count. The 10:05 bar
  // survives a gap ending at 10:05 and another starting at 10:10, but 1 ns of overlap at either
  // end drops it. The gaps of each case are listed in time order and do not overlap.
  const std::vector<Case> cases = {
      {"no bars", kFiveMinutes, {}, {{at(10, 0), at(11, 0)}}, {}},
      {"no gaps", kFiveMinutes, {t1000, t1005, t1010}, {}, {t1000, t1005, t1010}},
      {"a gap inside one bar", kFiveMinutes, {t1000, t1005, t1010}, {{at(10, 5), at(10, 7)}}, {t1000, t1010}},
      {"gaps at a period's ends", kFiveMinutes, {t1005},
       {{at(10, 4), at(10, 5)}, {at(10, 10), at(10, 11)}}, {t1005}},
      {"1 ns inside the start", kFiveMinutes, {t1005}, {{at(10, 4), at(10, 5) + kNs}}, {}},
      {"1 ns inside the end", kFiveMinutes, {t1005}, {{at(10, 10) - kNs, at(10, 11)}}, {}},
      {"a long gap", kFiveMinutes, {t1000, t1005, t1010, NY(2026, 12, 16, 10, 15)},
       {{at(10, 2), at(10, 12)}}, {NY(2026, 12, 16, 10, 15)}},
      {"gaps between bars", kFiveMinutes, {t1000, t1010}, {{at(9, 0), at(10, 0)}, {at(10, 5), at(10, 10)}},
       {t1000, t1010}},
      {"the gap after the first is the one tested", kFiveMinutes, {t1000, t1005, t1010},
       {{at(9, 0), at(9, 30)}, {at(10, 9), at(10, 9) + kNs}, {at(11, 0), at(12, 0)}}, {t1000, t1010}},
      // A D bar opens at 00:00 of its date; its period runs from the session's open
      // (18:00 the evening before) to its close (17:00).
      {"D: gaps at the session's open and close", kDaily, {NY(2026, 12, 16, 0, 0)},
       {{at(17, 0, 15), at(18, 0, 15)}, {at(17, 0), at(18, 0)}}, {NY(2026, 12, 16, 0, 0)}},
      {"D: a gap in the evening before the bar's time", kDaily, {NY(2026, 12, 16, 0, 0)},
       {{at(23, 0, 15), at(23, 30, 15)}}, {}},
      {"D: 1 ns past the open", kDaily, {NY(2026, 12, 16, 0, 0)}, {{at(17, 0, 15), at(18, 0, 15) + kNs}}, {}},
  };
  for (const auto& c : cases) {
    // The filter edits the vector in place, so each case gets fresh bars.
    auto bars = bars_at(c.bars);
    retain_outside_spans(bars, c.spec, c.gaps);
    EXPECT_EQ(times_of(bars), c.kept) << c.name;
  }
}

// The filter also accepts bars whose t is a plain integer instead of a Timestamp. The gap from
// 10:01 to 10:02 lies inside the 10:00 bar alone, so the 10:05 bar remains.
TEST(GapFilter, ReadsOpenTimesGivenAsNanoseconds) {
  struct RawBar {
    std::int64_t t = 0;
  };
  std::vector<RawBar> bars = {{at(10, 0)}, {at(10, 5)}};
  const std::vector<NanoSpan> gaps = {{at(10, 1), at(10, 2)}};
  retain_outside_spans(bars, kFiveMinutes, gaps);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].t, at(10, 5));
}

}  // namespace
}  // namespace corvane::market
