// The byte-weighted LRU cache of order-flow results.
#include "market/orderflow/weighted_lru.hpp"

#include <gtest/gtest.h>

namespace corvane::market {
namespace {

using Cache = WeightedLru<std::string, int>;

// Keeps the order in which entries were displaced, so comparing with a literal list checks the
// eviction order as well as the set of keys.
std::vector<std::string> keys(const Cache::Displaced& d) {
  std::vector<std::string> out;
  for (const auto& [k, v] : d) out.push_back(k);
  return out;
}

TEST(WeightedLru, ReplacingAKeyHandsBackTheOldValueAndCountsOnlyTheNewWeight) {
  Cache c(1000);
  EXPECT_TRUE(c.insert("a", std::make_shared<int>(1), 300).empty());
  auto d = c.insert("a", std::make_shared<int>(2), 200);
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(*d[0].second, 1);
  // The old 300 is taken off as the new 200 goes on; a total of 500 would mean the replaced weight
  // was still counted.
  EXPECT_EQ(c.total(), 200u);
  EXPECT_EQ(*c.get("a"), 2);
  EXPECT_EQ(*c.remove("a"), 2);
  EXPECT_EQ(c.total(), 0u);
  EXPECT_EQ(c.remove("a"), nullptr);
  EXPECT_EQ(c.get("a"), nullptr);
}

TEST(WeightedLru, EvictsTheLeastRecentlyUsedFirst) {
  Cache c(300);
  c.insert("a", std::make_shared<int>(1), 100);
  c.insert("b", std::make_shared<int>(2), 100);
  c.insert("c", std::make_shared<int>(3), 100);
  // The result is dropped on purpose, since only the change of recency matters. The order becomes
  // b, c, a, and adding d makes 400 against a budget of 300, so b alone goes.
  c.get("a");  // now b is the oldest
  EXPECT_EQ(keys(c.insert("d", std::make_shared<int>(4), 100)), std::vector<std::string>{"b"});
  // From c, a, d this makes the order a, d, c. Adding 150 gives 450; dropping a leaves 350, still
  // over 300, and dropping d leaves 250.
  c.touch("c");
  EXPECT_EQ(keys(c.insert("e", std::make_shared<int>(5), 150)), (std::vector<std::string>{"a", "d"}));
  EXPECT_EQ(c.total(), 250u);
  // A shared value outlives its eviction.
  auto held = c.get("e");
  c.set_budget(0);
  c.evict();
  EXPECT_EQ(*held, 5);
}

TEST(WeightedLru, AZeroBudgetEvictsEverythingIncludingTheNewEntry) {
  Cache c(0);
  // Weight 1 exceeds the budget of 0, so the entry just inserted comes straight back to the caller
  // in the displaced list.
  auto d = c.insert("a", std::make_shared<int>(1), 1);
  EXPECT_EQ(keys(d), std::vector<std::string>{"a"});
  EXPECT_EQ(c.size(), 0u);
  // A zero weight is within any budget.
  EXPECT_TRUE(c.insert("free", std::make_shared<int>(0), 0).empty());
}

TEST(WeightedLru, PinnedEntriesAreNeitherCountedNorEvicted) {
  Cache all_pinned(10, [](const int&) { return true; });
  all_pinned.insert("a", std::make_shared<int>(1), 100);
  all_pinned.insert("b", std::make_shared<int>(2), 100);
  EXPECT_EQ(all_pinned.size(), 2u);
  EXPECT_EQ(all_pinned.counted_size(), 0u);

  // Pinning is decided from the value, here odd numbers. "one" is pinned, so "two" and "four"
  // count 200 against 150 and "two" goes although "one" is older. The total still includes the
  // pinned weight: 100 + 100 = 200.
  Cache odd_pinned(150, [](const int& v) { return v % 2 == 1; });
  odd_pinned.insert("one", std::make_shared<int>(1), 100);
  odd_pinned.insert("two", std::make_shared<int>(2), 100);
  EXPECT_EQ(keys(odd_pinned.insert("four", std::make_shared<int>(4), 100)), std::vector<std::string>{"two"});
  EXPECT_EQ(odd_pinned.counted_size(), 100u);
  EXPECT_EQ(odd_pinned.total(), 200u);
}

TEST(WeightedLru, CacheKeysHashByEveryPart) {
  WeightedLru<FlowBarCacheKey, int, FlowBarCacheKeyHash> bars(1 << 20);
  const FlowBarCacheKey k{"NQZ6.CME", "rithmic", 5, 1, 1000};
  auto other = k;
  other.tf_unit = 2;
  bars.insert(k, std::make_shared<int>(1), footprint_bar_weight(10));
  bars.insert(other, std::make_shared<int>(2), footprint_bar_weight(10));
  EXPECT_EQ(bars.size(), 2u);
  // Each bar weighs 52 * 10 + 112 = 632, so the two make 1264, far below the budget of 1 << 20,
  // and neither displaces the other.
  EXPECT_EQ(bars.total(), 2 * (52u * 10 + 112));
  EXPECT_EQ(profile_weight(3, 2), 56u * 3 + 24 * 2 + 104);
}

}  // namespace
}  // namespace corvane::market
