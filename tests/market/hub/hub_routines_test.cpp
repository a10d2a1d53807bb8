// The hub's tape routines: older prints put in front of a segment, prints as
// tape entries and back as print rows, saved-day extents and timeframe unions.
#include <gtest/gtest.h>

#include "market/hub/hub_lists.hpp"
#include "market/hub/packed_print.hpp"
#include "market/hub/print_segment.hpp"

namespace corvane::market {
namespace {

// Times run one unit apart from `first`, so a test can check order by counting up; the other
// fields keep their defaults.
std::vector<PackedPrint> prints(std::int64_t first, std::size_t n) {
  std::vector<PackedPrint> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i].time = first + static_cast<std::int64_t>(i);
  return out;
}

// Sizes come in the order the segment holds its chunks, so a short chunk's position shows which
// end the cut left it at.
std::vector<std::size_t> chunk_sizes(const PrintSegment& s) {
  std::vector<std::size_t> out;
  for (const auto& c : s.chunks) out.push_back(c->size());
  return out;
}

TEST(PrintSegment, PrependCutsFromTheNewestEnd) {
  struct Case {
    std::size_t n;
    std::vector<std::size_t> sizes;  // oldest first
  };
  // 10,000 prints are two full chunks of 4,096 plus 1,808 left over, and the remainder lands in
  // the oldest chunk. An exact multiple such as 8,192 leaves no empty chunk, and an empty batch
  // adds none.
  for (const auto& c : {Case{10'000, {1808, 4096, 4096}}, Case{8192, {4096, 4096}}, Case{1, {1}}, Case{0, {}}}) {
    PrintSegment s{{}, 5'000'000, 6'000'000, 0};
    const auto batch = prints(1'000'000, c.n);
    // The start passed in lies before the first print's time, so `from` must take the start of the
    // span, not the time of its oldest print. This holds for the empty batch too.
    s.prepend(900'000, batch);
    EXPECT_EQ(chunk_sizes(s), c.sizes) << c.n;
    EXPECT_EQ(s.count, c.n);
    EXPECT_EQ(s.from, 900'000);
    // The prints come back in time order across the chunks.
    std::int64_t expect = 1'000'000;
    // `expect` runs on from one chunk to the next, so a swapped chunk, a lost print or a repeated
    // one breaks the count.
    for (const auto& chunk : s.chunks) {
      for (const auto& p : *chunk) EXPECT_EQ(p.time, expect++);
    }
  }
}

TEST(PrintSegment, AnOlderBatchGoesInFrontAndFromOnlyMovesDown) {
  PrintSegment s{{}, 2'000, 3'000, 0};
  s.prepend(2'000, prints(2'000, 3));
  s.prepend(1'000, prints(1'000, 2));
  // The two batches stay chunks of their own, though their five prints would fit in one.
  ASSERT_EQ(s.chunks.size(), 2u);
  EXPECT_EQ(s.chunks.front()->front().time, 1'000);
  EXPECT_EQ(s.count, 5u);
  s.prepend(1'500, {});  // a later start leaves `from` alone
  EXPECT_EQ(s.from, 1'000);
}

TEST(PrintRowFromTape, SideSourceAndValues) {
  struct Case {
    std::int8_t side;
    bool mapped;
    std::optional<core::AggressorSource> default_source;
    core::Aggressor aggressor;
    core::AggressorSource source;
  };
  using A = core::Aggressor;
  using S = core::AggressorSource;
  // The replay flag outranks the default source, and without either the source is inferred. An
  // unknown side still keeps the default source.
  const std::vector<Case> cases = {
      {-1, false, std::nullopt, A::sell, S::inferred},
      {1, false, S::exchange, A::buy, S::exchange},
      {1, true, S::exchange, A::buy, S::replay_mapped},
      {0, false, S::exchange, A::unknown, S::exchange},
  };
  for (const auto& c : cases) {
    PackedPrint e{1'000, 21000.25, 3, 77, c.side, 1, c.mapped};
    const auto row = print_row_from_tape(e, "NQZ6.CME", c.default_source, "rithmic");
    EXPECT_EQ(row.aggressor, c.aggressor);
    EXPECT_EQ(row.aggressor_source, c.source);
    EXPECT_EQ(row.instrument, "NQZ6.CME");
    EXPECT_EQ(row.source, "rithmic");
    // A quarter has an exact binary form, so the double turns into this decimal text without
    // rounding noise.
    EXPECT_EQ(row.price.to_string(), "21000.25");
    EXPECT_EQ(row.order_key, 77u);
  }
  // Neither NaN nor infinity has a decimal value, so both fall back to the default decimal. The
  // order key 5 is dropped because its has-key flag is 0.
  PackedPrint odd{1, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 5, 0, 0, 0};
  const auto row = print_row_from_tape(odd, "NQ", std::nullopt, std::nullopt);
  EXPECT_EQ(row.price, core::ExactDecimal());
  EXPECT_EQ(row.size, core::ExactDecimal());
  EXPECT_FALSE(row.order_key);
  EXPECT_FALSE(row.source);
}

TEST(EntriesFromPrints, OneEntryEachWithSideOrderKeyAndReplayFlag) {
  EXPECT_TRUE(entries_from_prints({}).empty());
  using A = core::Aggressor;
  using S = core::AggressorSource;
  struct Case {
    A side;
    S source;
    std::optional<std::uint32_t> order_key;
    PackedPrint entry;
  };
  // time, price, size, order key, side, has order key, replay mapped
  const std::vector<Case> cases = {
      {A::buy, S::exchange, std::nullopt, {7, 21000.25, 3, 0, 1, 0, 0}},
      {A::sell, S::replay_mapped, 0, {7, 21000.25, 3, 0, -1, 1, 1}},  // key 0 is still a key
      {A::unknown, S::inferred, 42, {7, 21000.25, 3, 42, 0, 1, 0}},    // never a guessed side
  };
  std::vector<core::Print> prints;
  for (const auto& c : cases) {
    core::Print p;
    p.time = 7;
    p.price = core::Price(*core::parse_decimal_text("21000.25"));
    p.size = core::Qty(core::ExactDecimal(3));
    p.aggressor = c.side;
    p.aggressor_source = c.source;
    // A missing key and key 0 both pack as 0; only the has-key flag tells them apart.
    p.order_key = c.order_key;
    prints.push_back(p);
  }
  const auto entries = entries_from_prints(prints);
  ASSERT_EQ(entries.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(entries[i], cases[i].entry) << i;
}

TEST(DayExtents, SpanTheCoveredPartOfEachDay) {
  // The first day's spans 10 to 20 and 30 to 40 become one extent, 10 to 40, with the hole inside
  // it no longer visible. A day without spans yields no extent.
  const std::vector<store::DayCoverage> days = {
      {core::CalendarDate(2026, 7, 20), {{10, 20}, {30, 40}}, 7, 100},
      {core::CalendarDate(2026, 7, 21), {}, 0, 0},
      {core::CalendarDate(2026, 7, 22), {{50, 60}}, 2, 10},
  };
  EXPECT_EQ(day_extents(days), (std::vector<DayExtent>{{10, 40, 7, core::CalendarDate(2026, 7, 20)},
                                                       {50, 60, 2, core::CalendarDate(2026, 7, 22)}}));
}

TEST(MergeTimeframes, AddsOnlyNewOnesInFirstAppearanceOrder) {
  auto tf = [](std::string_view t) { return *core::Timeframe::parse(t); };
  std::vector<core::Timeframe> list{tf("1m"), tf("5m")};
  // 5m and 1m are already listed and keep their places; 1D is appended once, since its repeat is
  // checked against the list as it grows.
  merge_timeframes(list, {tf("5m"), tf("1D"), tf("1m"), tf("1D")});
  EXPECT_EQ(list, (std::vector<core::Timeframe>{tf("1m"), tf("5m"), tf("1D")}));
}

}  // namespace
}  // namespace corvane::market
