/*
 * Checks the written forms of bar intervals: Timeframe for bars of time, PrintBars for bars of
 * ticks, range, volume, delta or renko, and validate_interval_text, which takes either.
 * Timeframe::parse is lenient and brings its input to a normal form. The canonical readers accept
 * that form alone, and for other readable texts their error gives the right spelling.
 */
#include "core/timeframe.hpp"

#include <gtest/gtest.h>

namespace corvane::core {
namespace {

TEST(Timeframe, ParsesLenientlyIntoNormalForm) {
  struct Case {
    std::string_view in;
    std::string_view want;
  };
  // A count moves up to minutes or hours when it divides evenly: 3600s becomes 1h, but 90s stays.
  // Days are a unit of their own, so 1440m gives 24h and not 1D. A missing unit means minutes, a
  // missing count means 1, and a capital M is still minutes.
  for (const Case& c : {Case{"15s", "15s"}, Case{" 15 S ", "15s"}, Case{"60s", "1m"},
                        Case{"90s", "90s"}, Case{"3600s", "1h"}, Case{"7200 seconds", "2h"},
                        Case{"90m", "90m"}, Case{"120m", "2h"}, Case{"1440m", "24h"},
                        Case{"24h", "24h"}, Case{"86400s", "24h"}, Case{"15", "15m"},
                        Case{"m", "1m"}, Case{"Day", "1D"}, Case{"365D", "365D"},
                        Case{"1M", "1m"}, Case{"05m", "5m"}, Case{"2 hrs", "2h"}}) {
    auto tf = Timeframe::parse(c.in);
    ASSERT_TRUE(tf) << c.in;
    EXPECT_EQ(tf->to_string(), c.want) << c.in;
  }
}

TEST(Timeframe, RefusesOutOfRangeAndUnknownUnits) {
  // The last text is 2 to the power 32 and would wrap to 0 in a 32-bit count. Signs are refused
  // even when positive.
  for (std::string_view bad : {"25h", "86401s", "366d", "0m", "1.5h", "-5m", "+5m", "1w", "1mo",
                               "1 session", "", "   ", "4294967296s"}) {
    auto tf = Timeframe::parse(bad);
    ASSERT_FALSE(tf) << bad;
    EXPECT_EQ(tf.error().text, bad);
  }
  EXPECT_EQ(Timeframe::parse("1w").error().message(),
            "unknown timeframe \"1w\"; write a count and a unit, like 15s 5m 2h 1D, from 1s to 24h "
            "or 1D to 365D");
}

TEST(Timeframe, CanonicalFormOnly) {
  EXPECT_EQ(Timeframe::parse_canonical("1D")->to_string(), "1D");
  struct Case {
    std::string_view in;
    std::string_view error;
  };
  // Readable text gets its normal spelling in the error, be the difference just a leading blank;
  // unreadable text gets the general hint.
  for (const Case& c : {Case{"1d", "1d is written 1D"}, Case{"60s", "60s is written 1m"},
                        Case{"5M", "5M is written 5m"}, Case{" 5m", " 5m is written 5m"},
                        Case{"05m", "05m is written 5m"},
                        Case{"377T", "377T is not a timeframe (a count and s, m, h or D: 15s 5m 2h "
                                     "1D)"}}) {
    auto tf = parse_timeframe_text(c.in);
    ASSERT_FALSE(tf) << c.in;
    EXPECT_EQ(tf.error(), c.error);
  }
}

TEST(PrintBars, CompactText) {
  EXPECT_EQ(PrintBars::parse_compact("377T"), (PrintBars{PrintBarsKind::tick, 377}));
  EXPECT_EQ(PrintBars::parse_compact("100000V"), (PrintBars{PrintBarsKind::volume, 100000}));
  EXPECT_EQ(PrintBars::parse_compact("4Rk"), (PrintBars{PrintBarsKind::renko, 4}));
  // The delta sign takes two bytes in UTF-8, so the suffix cannot be read as a single char.
  EXPECT_EQ(PrintBars::parse_compact("300\u0394"), (PrintBars{PrintBarsKind::delta, 300}));
  // Leading zeros are accepted here, though validate_interval_text refuses the same text.
  EXPECT_EQ(PrintBars::parse_compact("0377T"), (PrintBars{PrintBarsKind::tick, 377}));
  // Counts run from 1 to 100000, and the case of the suffix matters: 4Rk is renko, 4RK is nothing.
  for (std::string_view bad : {"100001V", "0T", "377t", "377 T", "4RK", "T", "99999999999T",
                               "377T ", ""}) {
    EXPECT_FALSE(PrintBars::parse_compact(bad)) << bad;
  }
  EXPECT_EQ(PrintBars::label(PrintBarsKind::renko, 4), "4 renko");
  EXPECT_EQ(PrintBars::label(PrintBarsKind::delta, 50), "50 delta");
  EXPECT_EQ((PrintBars{PrintBarsKind::delta, 300}).compact(), "300\u0394");
}

TEST(IntervalText, AcceptsOnlyWrittenForms) {
  for (std::string_view ok : {"377T", "10R", "1000V", "50\u0394", "4Rk", "15s", "2D", "1D"}) {
    EXPECT_TRUE(validate_interval_text(ok)) << ok;
  }
  // Begins with a blank because the refused text is put in front of it.
  const std::string_view not_interval =
      " is not an interval (a count and s, m, h or D, or T, R, V, \u0394 or Rk for ticks, range, "
      "volume, delta or renko: 15s 2D 377T)";
  struct Case {
    std::string_view in;
    std::string error;
  };
  // For print bars a wrong spelling such as 0377T gets the general message, while time intervals
  // are told how they are written.
  for (const Case& c : {Case{"0377T", "0377T" + std::string(not_interval)},
                        Case{"0T", "0T" + std::string(not_interval)},
                        Case{"100001T", "100001T" + std::string(not_interval)},
                        Case{"1x", "1x" + std::string(not_interval)},
                        Case{"60s", "60s is written 1m"}, Case{"1d", "1d is written 1D"},
                        Case{"90 s", "90 s is written 90s"}, Case{"5min", "5min is written 5m"}}) {
    auto r = validate_interval_text(c.in);
    ASSERT_FALSE(r) << c.in;
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace corvane::core
