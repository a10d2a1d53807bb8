// The rows a depth delta carries for one side: changed levels in the new order, then
// removed prices at size 0 in the old order, prices matched by value.
#include "market/hub/depth_delta.hpp"

#include <gtest/gtest.h>

namespace corvane::market {
namespace {

// Parses both texts into decimals, so a case can spell one value two ways, such as "2.50" and
// "2.5". The parse results are dereferenced unchecked, so pass only valid decimal text. Leaving
// out `orders` gives a level with no order count, which is distinct from a count of 0.
BookLevel level(const char* price, const char* size, std::optional<std::uint32_t> orders = std::nullopt) {
  return BookLevel{*core::parse_decimal_text(price), *core::parse_decimal_text(size), orders};
}

TEST(DepthSideDelta, GivesChangedRowsThenRemovedPrices) {
  struct Case {
    const char* name;
    // `rows` is the expected delta from `previous` to `now`, listed in the exact order it must
    // come out.
    std::vector<BookLevel> previous, now, rows;
  };
  const std::vector<Case> cases{
      {"identical sides", {level("4500.25", "10", 3), level("4500", "5")},
       {level("4500.25", "10", 3), level("4500", "5")}, {}},
      {"a size change keeps the new order count", {level("4500.25", "10", 3)}, {level("4500.25", "12", 4)},
       {level("4500.25", "12", 4)}},
      {"only the order count moves", {level("4500.25", "10", 3)}, {level("4500.25", "10", 4)},
       {level("4500.25", "10", 4)}},
      {"the order count goes away", {level("4500.25", "10", 3)}, {level("4500.25", "10")}, {level("4500.25", "10")}},
      {"an order count appears", {level("4500.25", "10")}, {level("4500.25", "10", 1)},
       {level("4500.25", "10", 1)}},
      {"a removed level follows every changed row",
       {level("4501", "1"), level("4500.75", "2"), level("4500.5", "3")},
       {level("4500.75", "4"), level("4500.25", "9")},
       {level("4500.75", "4"), level("4500.25", "9"), level("4501", "0"), level("4500.5", "0")}},
      {"only added levels, in the new order", {level("4500", "1")},
       {level("4500.5", "2"), level("4500", "1"), level("4499.5", "3")},
       {level("4500.5", "2"), level("4499.5", "3")}},
      {"prices and sizes match by value", {level("4500.25", "2.50")}, {level("4500.250", "2.5")}, {}},
      {"from an empty side", {}, {level("1", "1")}, {level("1", "1")}},
      {"to an empty side", {level("1", "1", 2)}, {}, {level("1", "0")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto rows = depth_side_delta(c.previous, c.now);
    // The loop indexes `c.rows` by the size of the result, so a longer result would read past its
    // end. A mismatch here ends the whole test, and later cases do not run.
    ASSERT_EQ(rows.size(), c.rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].price, c.rows[i].price) << i;
      EXPECT_EQ(rows[i].size, c.rows[i].size) << i;
      // An absent count equals only an absent count: level 1 with 2 orders, once removed, must
      // come back at size 0 without the 2.
      EXPECT_EQ(rows[i].orders, c.rows[i].orders) << i;
    }
  }
}

}  // namespace
}  // namespace corvane::market
