// Anchored VWAP from print sums, falling back to typical prices period by period.
#include "market/orderflow/vwap.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace corvane::market {
namespace {

TEST(AnchoredVwap, PrintSumsTypicalPricesAndPeriods) {
  // One bar with prints 10 x 1 and 12 x 1.
  {
    const std::vector<VwapBar> bars{{1, 12, 10, 11, 2, 0}};
    const std::vector<PrintSums> sums{{1, true, 2, 22, 244}};
    const auto p = anchored_vwap(bars, sums);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_DOUBLE_EQ(p[0].vwap, 11);
    EXPECT_DOUBLE_EQ(p[0].deviation, 1);
    EXPECT_FALSE(p[0].typical_price);
  }
  // A traded bar without held prints switches the whole period, also the bars before.
  {
    const std::vector<VwapBar> bars{{1, 12, 10, 11, 2, 0}, {2, 13, 10, 10, 4, 0}};
    const std::vector<PrintSums> sums{{1, true, 2, 22, 244}};
    const auto p = anchored_vwap(bars, sums);
    EXPECT_TRUE(p[0].typical_price);
    EXPECT_TRUE(p[1].typical_price);
    EXPECT_DOUBLE_EQ(p[0].vwap, 11);
    EXPECT_NEAR(p[0].deviation, 0, 1e-9);  // one bar: rounding clamped, never NaN
    EXPECT_DOUBLE_EQ(p[1].vwap, (2 * 11 + 4 * 11) / 6.0);
  }
  // An untraded first bar adds nothing and keeps print sums: its own typical price, NaN.
  {
    const std::vector<VwapBar> bars{{1, 9, 3, 6, 0, 0}, {2, 12, 10, 11, 2, 0}};
    const std::vector<PrintSums> sums{{2, true, 2, 22, 244}};
    const auto p = anchored_vwap(bars, sums);
    EXPECT_FALSE(p[0].typical_price);
    EXPECT_DOUBLE_EQ(p[0].vwap, 6);
    EXPECT_TRUE(std::isnan(p[0].deviation));
    EXPECT_DOUBLE_EQ(p[1].vwap, 11);
  }
  // A new period key starts the sums again.
  {
    const std::vector<VwapBar> bars{{1, 12, 10, 11, 2, 0}, {2, 30, 30, 30, 1, 1}};
    const std::vector<PrintSums> sums{{1, true, 2, 22, 244}, {2, true, 1, 30, 900}};
    const auto p = anchored_vwap(bars, sums);
    EXPECT_DOUBLE_EQ(p[1].vwap, 30);
    EXPECT_DOUBLE_EQ(p[1].deviation, 0);
  }
  EXPECT_TRUE(anchored_vwap({}, {}).empty());
}

}  // namespace
}  // namespace corvane::market
