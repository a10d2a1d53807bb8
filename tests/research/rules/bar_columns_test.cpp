// Bars become columns: floats from the exact decimals, a NaN buy volume where a bar has
// none, and sessions numbered by the calendar's trade date.
#include "research/rules/bar_columns.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "core/decimal.hpp"

namespace corvane::research {
namespace {

core::Bar bar(std::int64_t t, const char* close, std::optional<const char*> buy = std::nullopt) {
  auto price = [](const char* text) { return core::Price(*core::parse_decimal_text(text)); };
  core::Bar b;
  b.t = core::Timestamp{t};
  b.o = price("21000.25");
  b.h = price("21010.5");
  b.l = price("20990");
  b.c = price(close);
  b.v = core::Qty(*core::parse_decimal_text("1200"));
  if (buy) b.bv = core::Qty(*core::parse_decimal_text(*buy));
  return b;
}

TEST(BarColumns, SessionsFollowTheCmeTradeDate) {
  // Sun 4 Jan 2026 23:00 UTC opens Monday's session; Mon 14:30 UTC is inside it; Mon 23:00
  // UTC (18:00 New York) opens Tuesday's.
  const std::int64_t sun_2300 = 1767567600LL * 1'000'000'000;
  const std::int64_t mon_1430 = 1767623400LL * 1'000'000'000;
  const std::int64_t mon_2300 = 1767654000LL * 1'000'000'000;
  const std::vector<core::Bar> bars = {bar(sun_2300, "21001.75", "700"), bar(mon_1430, "21002"),
                                       bar(mon_2300, "21003.5", "0")};
  const BarColumns c = BarColumns::from_bars(bars, core::SessionCalendar::cme_equity_index);
  EXPECT_EQ(c.size(), 3u);
  EXPECT_EQ(c.session_index, (std::vector<std::uint32_t>{0, 0, 1}));
  EXPECT_EQ(c.session_days, (std::vector<std::string>{"2026-01-05", "2026-01-06"}));
  EXPECT_EQ(c.times[2].ns, mon_2300);
  EXPECT_EQ(c.opens[0], 21000.25);
  EXPECT_EQ(c.highs[1], 21010.5);
  EXPECT_EQ(c.lows[1], 20990.0);
  EXPECT_EQ(c.closes, (std::vector<double>{21001.75, 21002.0, 21003.5}));
  EXPECT_EQ(c.volumes[0], 1200.0);
  EXPECT_EQ(c.buy_volumes[0], 700.0);
  EXPECT_TRUE(std::isnan(c.buy_volumes[1]));
  EXPECT_EQ(c.buy_volumes[2], 0.0);
  EXPECT_TRUE(c.level_inputs.empty());
  EXPECT_EQ(BarColumns::from_bars({}, core::SessionCalendar::cme_equity_index), BarColumns{});
}

}  // namespace
}  // namespace corvane::research
