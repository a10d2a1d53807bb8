// Bar store forgetting and coverage; tick store writes and small reads.
#include <gtest/gtest.h>

#include <random>

#include "store/block.hpp"
#include "store/depth_archive.hpp"
#include "store/market_stores.hpp"
#include "test_dir.hpp"

namespace corvane::store {
namespace {

using core::CalendarDate;
using core::ExactDecimal;
using Spans = std::vector<TimeSpan>;

// One minute in nanoseconds, the unit of the `ns` field that bar times are read back from.
constexpr std::int64_t kMin = 60'000'000'000;

// Bars built here differ only in open time, so a test that must tell two bars of the same time
// apart uses `bar_with` instead.
Bar bar_at(std::int64_t t) {
  return Bar{core::Timestamp(t), ExactDecimal(100), ExactDecimal(101), ExactDecimal(99), ExactDecimal(100), ExactDecimal(5), {}};
}

class BarStoreTest : public ::testing::Test {
 protected:
  // A fatal assertion in `SetUp` keeps the test body from running, so the tests can dereference
  // `bars_` without checking it.
  void SetUp() override {
    auto b = BarStore::open(dir_.path());
    ASSERT_TRUE(b) << b.error().to_string();
    bars_.emplace(std::move(*b));
  }
  // A block of `n` one-minute bars starting at `first`.
  void put_block(std::int64_t block, std::int64_t first, int n) {
    // Writes the row straight into the table instead of through `save_bars`, so a test picks the
    // block number freely and adds no coverage. `n` must be at least 1, because `front()` and
    // `back()` of an empty vector are undefined.
    std::vector<Bar> bs;
    for (int i = 0; i < n; ++i) bs.push_back(bar_at(first + i * kMin));
    auto packed = pack_bar_block(bs);
    auto conn = bars_->db.lock();
    ASSERT_TRUE(conn->execute("INSERT INTO bar_blocks VALUES ('c', 'ES', '1m', ?1, ?2, ?3, ?4, ?5)",
                              {block, bs.front().t.ns, bs.back().t.ns, n, Blob{*packed}}));
  }
  // Adds coverage for [s, e) without any bars, which lets a test set up bars and coverage
  // independently of each other.
  void cover(std::int64_t s, std::int64_t e) {
    auto conn = bars_->db.lock();
    const KeyColumn keys[] = {{"source", "c"}, {"instrument", "ES"}, {"series", "1m"}};
    ASSERT_TRUE(add_coverage_span(*conn, "bar_coverage", keys, s, e));
  }
  // Gives "first_t last_t bars" for a stored block, or "none" when there is no such row. The query
  // filters on the block number alone, so it suits tests that store that number under one key.
  std::string block_row(std::int64_t block) {
    auto conn = bars_->db.lock();
    auto stmt = conn->prepare("SELECT first_t, last_t, bars FROM bar_blocks WHERE block = ?1");
    auto row = stmt->query_row({block}, [](const Row& r) -> StoreResult<std::string> {
      return fmt::format("{} {} {}", *r.integer(0), *r.integer(1), *r.integer(2));
    });
    return *row ? **row : "none";
  }
  // The same three values are written out as literals in `put_block` and `cover`; change them
  // together or the store will look under a different key.
  static constexpr BarKey kKey{"c", "ES", "1m"};
  // Declared before the store on purpose: members are destroyed in reverse order, so the store
  // goes away before its directory does.
  testing::TestDir dir_;
  std::optional<BarStore> bars_;
};

// Blocks 0 to 2 end before the cutoff and lose all 30 bars. Block 3 holds minutes 1000 to 1009, so
// 1000 to 1005 go and four bars stay: 30 + 6 = 36 removed. The row's first time and bar count must
// be rewritten along with its data.
TEST_F(BarStoreTest, ForgetBeforeDropsWholeBlocksAndRewritesTheStraddlingOne) {
  for (int b = 0; b < 3; ++b) put_block(b, b * 100 * kMin, 10);
  put_block(3, 1000 * kMin, 10);
  const std::int64_t t = 1006 * kMin;
  cover(0, 500 * kMin);                // ends before t: gone
  cover(1000 * kMin, 1010 * kMin);     // crosses t: starts at t
  cover(2000 * kMin, 2100 * kMin);     // after t: untouched
  auto removed = bars_->forget_before(kKey, t);
  ASSERT_TRUE(removed) << removed.error().to_string();
  EXPECT_EQ(*removed, 36u);
  EXPECT_EQ(block_row(0), "none");
  EXPECT_EQ(block_row(3), fmt::format("{} {} 4", t, 1009 * kMin));
  EXPECT_EQ(*bars_->coverage(kKey), (Spans{{t, 1010 * kMin}, {2000 * kMin, 2100 * kMin}}));
  // Repeating the call with the same cutoff finds nothing earlier than it, so forgetting twice is
  // harmless.
  EXPECT_EQ(*bars_->forget_before(kKey, t), 0u);
}

// The cutoff itself is kept: of the bars at 0, 1 and 2 minutes, the first two go and the third
// stays. Coverage is half-open, so [0, 2 min) holds no time at or after the cutoff and disappears
// entirely.
TEST_F(BarStoreTest, BlockEndingAtCutoffKeepsItsBarAndCoverageEndingAtCutoffGoes) {
  put_block(1, 0, 3);  // bars at 0, 1, 2 minutes
  cover(0, 2 * kMin);
  EXPECT_EQ(*bars_->forget_before(kKey, 2 * kMin), 2u);
  EXPECT_EQ(block_row(1), fmt::format("{} {} 1", 2 * kMin, 2 * kMin));
  EXPECT_TRUE(bars_->coverage(kKey)->empty());
}

TEST_F(BarStoreTest, CorruptBlockFailsAndChangesNothing) {
  put_block(1, 0, 3);
  put_block(2, 10 * kMin, 3);
  {
    auto conn = bars_->db.lock();
    ASSERT_TRUE(conn->execute("UPDATE bar_blocks SET data = x'00112233' WHERE block = 2"));
  }
  // With the cutoff at minute 11, block 1 (minutes 0 to 2) could be dropped whole, but block 2
  // (minutes 10 to 12) straddles it and has to be unpacked, which fails. Block 1 still having its
  // 3 bars shows that the call is all or nothing.
  auto r = bars_->forget_before(kKey, 11 * kMin);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().to_string().starts_with("invalid argument: a bar block does not decompress: "));
  EXPECT_EQ(block_row(1), fmt::format("0 {} 3", 2 * kMin));
}

// The close marks which of two bars with one open time survived. High and low stay at 101 and 99,
// so a close such as 105 lies outside them; these tests rely on the store accepting that.
Bar bar_with(std::int64_t t, int close) {
  Bar b = bar_at(t);
  b.c = ExactDecimal(close);
  return b;
}

TEST_F(BarStoreTest, SaveBarsMergesBlocksReplacesEqualTimesAndReads) {
  // Integer division numbers the days: minutes 1438 and 1439 give 0, and minutes 1440 to 1442 give
  // 1. One call therefore writes two blocks, of 2 and 3 bars.
  const auto day_of = [](std::int64_t t) { return t / (1440 * kMin); };
  std::vector<Bar> first;
  for (int i = 0; i < 5; ++i) first.push_back(bar_with(1438 * kMin + i * kMin, 100));  // spans two days
  ASSERT_TRUE(bars_->save_bars(kKey, first, day_of, TimeSpan{1438 * kMin, 1443 * kMin}));
  EXPECT_EQ(block_row(0), fmt::format("{} {} 2", 1438 * kMin, 1439 * kMin));
  EXPECT_EQ(block_row(1), fmt::format("{} {} 3", 1440 * kMin, 1442 * kMin));

  // A later bar of the same open time replaces the stored one; an empty span
  // adds no coverage.
  const std::vector<Bar> again = {bar_with(1440 * kMin, 105), bar_with(1443 * kMin, 106)};
  ASSERT_TRUE(bars_->save_bars(kKey, again, day_of, TimeSpan{1443 * kMin, 1443 * kMin}));
  // Three stored bars and two new ones make four, not five, because minute 1440 is in both lists
  // and counts once.
  EXPECT_EQ(block_row(1), fmt::format("{} {} 4", 1440 * kMin, 1443 * kMin));
  EXPECT_EQ(*bars_->coverage(kKey), (Spans{{1438 * kMin, 1443 * kMin}}));
  // Saving no bars with a real span still records that the time was covered. It starts at 1443,
  // where the stored span ends, so the two join into one.
  ASSERT_TRUE(bars_->save_bars(kKey, {}, day_of, TimeSpan{1443 * kMin, 1450 * kMin}));
  EXPECT_EQ(*bars_->coverage(kKey), (Spans{{1438 * kMin, 1450 * kMin}}));

  // The range takes in its start and leaves out its end: minute 1439 comes from block 0, minutes
  // 1440 to 1442 from block 1, and the stored bar at 1443 is not returned. Element 1 is minute
  // 1440 with its replaced close.
  auto read = bars_->read_blocks(kKey, 1439 * kMin, 1443 * kMin);
  ASSERT_TRUE(read) << read.error().to_string();
  ASSERT_EQ(read->size(), 4u);
  EXPECT_EQ((*read)[0].t.ns, 1439 * kMin);
  EXPECT_EQ((*read)[1].c, ExactDecimal(105));
  EXPECT_EQ((*read)[3].t.ns, 1442 * kMin);
  // An empty range and an unknown series both give an empty list rather than an error.
  EXPECT_TRUE(bars_->read_blocks(kKey, 5, 5)->empty());
  EXPECT_TRUE(bars_->read_blocks(BarKey{"c", "ES", "1D"}, 0, INT64_MAX)->empty());
}

// Blocks whose times interleave (numbered by the minute's parity here) still read back
// in time order; equal times from two blocks are both kept, the block that starts
// first giving the first.
TEST_F(BarStoreTest, InterleavedBlocksReadBackInTimeOrder) {
  // Minutes 0, 2 and 4 go to block 0 and minutes 1, 3 and 5 to block 1, so reading one block after
  // the other would give the wrong order.
  const auto parity = [](std::int64_t t) { return (t / kMin) % 2; };
  std::vector<Bar> bs;
  for (int i = 0; i < 6; ++i) bs.push_back(bar_with(i * kMin, 100 + i));
  ASSERT_TRUE(bars_->save_bars(kKey, bs, parity, std::nullopt));
  // Sends the second bar for minute 3 to block 0, while the first one sits in block 1. Equal times
  // replace each other only within a block, so both remain.
  const auto even = [](std::int64_t) -> std::int64_t { return 0; };
  const std::vector<Bar> again = {bar_with(3 * kMin, 200)};
  ASSERT_TRUE(bars_->save_bars(kKey, again, even, std::nullopt));
  auto read = bars_->read_blocks(kKey, kMin, INT64_MAX);
  ASSERT_TRUE(read) << read.error().to_string();
  std::vector<std::string> got;
  for (const auto& b : *read) got.push_back(fmt::format("{}:{}", b.t.ns / kMin, b.c.to_string()));
  // Block 0 starts at minute 0 and block 1 at minute 1, so 3:200 from block 0 comes before 3:103.
  // Minute 0 is missing because the read starts at minute 1.
  EXPECT_EQ(got, (std::vector<std::string>{"1:101", "2:102", "3:200", "3:103", "4:104", "5:105"}));
}

TEST_F(BarStoreTest, ACorruptBlockFailsReadsAndWritesAndTheWriteLeavesNothing) {
  const auto one_block = [](std::int64_t) -> std::int64_t { return 7; };
  const std::vector<Bar> bs = {bar_at(kMin)};
  ASSERT_TRUE(bars_->save_bars(kKey, bs, one_block, TimeSpan{kMin, 2 * kMin}));
  {
    auto conn = bars_->db.lock();
    ASSERT_TRUE(conn->execute("UPDATE bar_blocks SET data = x'28b52ffd'"));
  }
  auto read = bars_->read_blocks(kKey, 0, INT64_MAX);
  ASSERT_FALSE(read);
  EXPECT_TRUE(read.error().to_string().starts_with("invalid argument: a bar block does not decompress: "));
  // Saving into an existing block has to unpack it first to merge, so the damaged data stops the
  // write too. The coverage check below shows that the wider span, 0 to 10 minutes, was not
  // recorded for bars that were never stored.
  auto write = bars_->save_bars(kKey, bs, one_block, TimeSpan{0, 10 * kMin});
  ASSERT_FALSE(write);
  EXPECT_EQ(*bars_->coverage(kKey), (Spans{{kMin, 2 * kMin}}));
}

// However spans arrive, the coverage of one key stays sorted, disjoint and
// never touching, and covers exactly what was written.
TEST_F(BarStoreTest, CoverageStaysDisjointAndExactUnderAnyWrites) {
  // No bars are saved in this test, so the block numbers returned here have no effect.
  const auto nowhere = [](std::int64_t) -> std::int64_t { return 0; };
  for (unsigned seed = 1; seed <= 20; ++seed) {
    // A series of its own gives each seed an empty coverage to start from within the same store.
    const std::string series = fmt::format("s{}", seed);
    const BarKey key{"c", "ES", series};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> start(0, 60), len(0, 8);
    // One flag per time unit, set when some write covered it. Starts reach 60 and lengths 8, so no
    // span ends past 68 and 80 flags are enough. A length of 0 gives an empty span, which must
    // change nothing.
    std::vector<bool> model(80, false);
    for (int step = 0; step < 25; ++step) {
      const int a = start(rng), b = a + len(rng);
      ASSERT_TRUE(bars_->save_bars(key, {}, nowhere, TimeSpan{a, b}));
      for (int i = a; i < b; ++i) model[i] = true;
      auto spans = bars_->coverage(key);
      ASSERT_TRUE(spans);
      std::vector<bool> covered(80, false);
      for (std::size_t i = 0; i < spans->size(); ++i) {
        const auto [s, e] = (*spans)[i];
        ASSERT_LT(s, e) << "seed " << seed;
        // The comparison is strict, so spans that merely touch fail as well: [0, 5) and [5, 8)
        // must have been joined into [0, 8).
        if (i > 0) { ASSERT_GT(s, (*spans)[i - 1].second) << "spans touch or overlap, seed " << seed; }
        for (auto t = s; t < e; ++t) covered[t] = true;
      }
      // Sorted and disjoint spans could still miss time or claim too much; comparing every flag
      // with the model catches both.
      ASSERT_EQ(covered, model) << "seed " << seed << " step " << step;
    }
  }
}

class TickStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto t = TickStore::open(dir_.path());
    ASSERT_TRUE(t) << t.error().to_string();
    ticks_.emplace(std::move(*t));
  }
  // The price serves as a label, so tests can tell apart prints that share a time.
  static StoredPrint print_at(std::int64_t t, int price = 100) {
    return StoredPrint{t, ExactDecimal(price), ExactDecimal(1), Aggressor::buy, AggressorSource::exchange, {}};
  }
  // Unpacks one stored block, or gives an empty list when the row is absent. It looks the block up
  // by number alone, whatever key or trade date it belongs to.
  std::vector<StoredPrint> read_block(std::int64_t block) {
    auto conn = ticks_->db.lock();
    auto stmt = conn->prepare("SELECT data FROM tick_blocks WHERE block = ?1");
    auto data = stmt->query_row({block}, [](const Row& r) { return r.bytes(0); });
    if (!*data) return {};
    return *unpack_tick_block(**data);
  }
  static constexpr TickKey kKey{"c", "NQZ6.CME"};
  // The trade date is supplied by the caller and not worked out from print times, which is why
  // prints a few hours after time zero can be filed under it.
  const CalendarDate day_{2026, 12, 1};
  testing::TestDir dir_;
  std::optional<TickStore> ticks_;
};

TEST_F(TickStoreTest, SavesOnlyIntoUncoveredTime) {
  const std::int64_t m10 = 600 * kMin;  // "10:00"
  std::vector<StoredPrint> ps;
  // The same 30 prints are offered to several calls below; the requested range and the existing
  // coverage decide how many are stored.
  for (int i = 0; i < 30; ++i) ps.push_back(print_at(m10 + i * kMin));
  EXPECT_EQ(*ticks_->save_prints(kKey, day_, ps, m10, m10 + 10 * kMin), 10u);
  // [10:05, 10:20): only [10:10, 10:20) is new.
  EXPECT_EQ(*ticks_->save_prints(kKey, day_, ps, m10 + 5 * kMin, m10 + 20 * kMin), 10u);
  EXPECT_EQ(*ticks_->covered_spans(kKey, 0, INT64_MAX), (Spans{{m10, m10 + 20 * kMin}}));
  // Asking again for covered time stores nothing, so a repeated download cannot duplicate prints.
  EXPECT_EQ(*ticks_->save_prints(kKey, day_, ps, m10, m10 + 20 * kMin), 0u);
  EXPECT_EQ(*ticks_->save_prints(kKey, day_, ps, m10, m10), 0u);
  // A print exactly at `to` is not stored; at `from` it is.
  const std::vector<StoredPrint> edge = {print_at(m10 + 20 * kMin), print_at(m10 + 25 * kMin)};
  EXPECT_EQ(*ticks_->save_prints(kKey, day_, edge, m10 + 20 * kMin, m10 + 25 * kMin), 1u);
  // The covered time is now [m10, m10 + 25 min), and the answer is what remains of the requested
  // range on either side of it.
  EXPECT_EQ(*ticks_->missing_spans(kKey, 0, m10 + 30 * kMin), (Spans{{0, m10}, {m10 + 25 * kMin, m10 + 30 * kMin}}));
  EXPECT_EQ(*ticks_->earliest_start(kKey), m10);
}

TEST_F(TickStoreTest, MergesIntoStoredBlocksKeepingEqualTimes) {
  // Five minutes in nanoseconds, the length of a tick block. A block is named by its start, so
  // `five - 1` falls in block 0 and `five` opens the next one.
  const std::int64_t five = 300'000'000'000;
  const std::vector<StoredPrint> first = {print_at(five - 1, 1), print_at(five, 2)};
  EXPECT_EQ(*ticks_->save_prints(kKey, day_, first, 0, five + 10), 2u);
  EXPECT_EQ(read_block(0).size(), 1u);
  // Given out of time order on purpose. The print at `five` lies before the requested start, `five
  // + 10`, so only the one at `five + 20` is stored.
  const std::vector<StoredPrint> later = {print_at(five + 20, 4), print_at(five, 3)};
  EXPECT_EQ(*ticks_->save_prints(kKey, day_, later, five + 10, five + 30), 1u);
  const std::vector<StoredPrint> more = {print_at(five, 3)};
  // Equal times are normal for prints: the stored ones stay first.
  {
    auto conn = ticks_->db.lock();
    // Merges directly into the block, since `save_prints` would skip time `five` as already
    // covered. The result is price 2, then the new price 3, then the print at `five + 20`.
    ASSERT_TRUE(merge_tick_block(*conn, kKey, "2026-12-01", five, more));
  }
  auto block = read_block(five);
  ASSERT_EQ(block.size(), 3u);
  EXPECT_EQ(block[0].price, ExactDecimal(2));
  EXPECT_EQ(block[1].price, ExactDecimal(3));
  EXPECT_EQ(block[2].t, five + 20);
  // Negative times round down, not towards zero: plain division would put -1 in block 0, which
  // starts after it.
  EXPECT_EQ(tick_block_of(-1), -five);
}

TEST_F(TickStoreTest, SpansOfTwoTradeDatesStayApart) {
  ASSERT_TRUE(ticks_->save_prints(kKey, day_, {}, 0, 10));
  ASSERT_TRUE(ticks_->save_prints(kKey, CalendarDate(2026, 12, 2), {}, 10, 20));
  // The spans touch at 10, and under one trade date they would be joined; joining them here would
  // lose which date each belongs to.
  EXPECT_EQ(*ticks_->covered_spans(kKey, 0, 20), (Spans{{0, 10}, {10, 20}}));
}

TEST_F(TickStoreTest, PruneKeepsNewestAndProtectedDates) {
  for (int d = 0; d < 70; ++d) {
    const CalendarDate date(core::CalendarDate(2026, 1, 1).days() + date::days(d));
    const std::vector<StoredPrint> one = {print_at(d * 1000)};
    ASSERT_TRUE(ticks_->save_prints(kKey, date, one, d * 1000, d * 1000 + 1));
  }
  const CalendarDate p1(2026, 1, 3), p2(2026, 1, 8);
  // Keeping the newest 60 of 70 dates leaves January 1 to 10 as candidates. Two of those are
  // protected, so 8 are deleted and 62 remain; protected dates do not use up places among the 60.
  auto deleted = ticks_->prune_days(kKey, 60, {p1, p2});
  ASSERT_TRUE(deleted) << deleted.error().to_string();
  ASSERT_EQ(deleted->size(), 8u);
  EXPECT_EQ(deleted->front(), CalendarDate(2026, 1, 1));
  EXPECT_EQ(deleted->back(), CalendarDate(2026, 1, 10));
  EXPECT_EQ(ticks_->prune_days(kKey, 0, {})->size(), 62u);
  EXPECT_FALSE(ticks_->earliest_start(kKey)->has_value());
}

TEST_F(TickStoreTest, PruneRefusesMalformedStoredDate) {
  {
    auto conn = ticks_->db.lock();
    // Inserted by hand because `save_prints` takes a `CalendarDate` and not text. The month and
    // day lack their leading zeros, and pruning stops with an error instead of interpreting the
    // date.
    ASSERT_TRUE(conn->execute("INSERT INTO tick_coverage VALUES ('c', 'NQZ6.CME', 0, 1, '2026-1-5')"));
  }
  auto r = ticks_->prune_days(kKey, 0, {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "invalid argument: a saved trade date is malformed: 2026-1-5");
}

TEST_F(TickStoreTest, SideTables) {
  EXPECT_FALSE(*ticks_->delete_pull("none"));
  ASSERT_TRUE(ticks_->put_pull("b", "{\"x\":1}", 20));
  ASSERT_TRUE(ticks_->put_pull("a", "{}", 30));
  ASSERT_TRUE(ticks_->put_pull("b", "{\"x\":2}", 10));
  auto pulls = ticks_->pulls();
  // The second put of "b" replaced the first, leaving two rows. They are not in key order: "b",
  // now with 10, comes before "a" with 30.
  ASSERT_EQ(pulls->size(), 2u);
  EXPECT_EQ((*pulls)[0], (std::pair<std::string, std::string>{"b", "{\"x\":2}"}));
  EXPECT_TRUE(*ticks_->delete_pull("b"));

  ASSERT_TRUE(ticks_->put_refusal(kKey, 0, 10, 100));
  ASSERT_TRUE(ticks_->put_refusal(kKey, 20, 30, 50));
  EXPECT_EQ(*ticks_->refusals(kKey, 5, 60), (Spans{{0, 10}}));

  EXPECT_FALSE(ticks_->contract(kKey)->has_value());
  ASSERT_TRUE(ticks_->put_contract(kKey, "{\"a\":1}"));
  ASSERT_TRUE(ticks_->put_contract(kKey, "{\"a\":2}"));
  EXPECT_EQ(**ticks_->contract(kKey), "{\"a\":2}");

  ASSERT_TRUE(ticks_->add_history_use("c", CalendarDate(2026, 7, 5), 1, 100));
  // Use adds up per source and day, so requests become 1 + 2 = 3. The byte sum would not fit
  // SQLite's signed 64-bit integer, so it stops at the largest value, 9223372036854775807, instead
  // of wrapping to a negative one.
  ASSERT_TRUE(ticks_->add_history_use("c", CalendarDate(2026, 7, 5), 2, UINT64_MAX));
  auto conn = ticks_->db.lock();
  auto stmt = conn->prepare("SELECT day, requests, bytes FROM history_use");
  auto row = stmt->query_row({}, [](const Row& r) -> StoreResult<std::string> {
    return fmt::format("{} {} {}", *r.text(0), *r.integer(1), *r.integer(2));
  });
  EXPECT_EQ(**row, "2026-07-05 3 9223372036854775807");
}

TEST_F(TickStoreTest, ReadsPrintsCoverageSummaryAndHistoryUse) {
  const std::int64_t five = 300'000'000'000;
  // Two prints at one time and price are both kept; 09:34:59.999999999 and
  // 09:35:00 fall in different blocks.
  const std::int64_t t935 = (9 * 60 + 35) * kMin;
  const std::vector<StoredPrint> ps = {print_at(t935 - 1), print_at(t935), print_at(t935), print_at(t935 + five)};
  ASSERT_EQ(*ticks_->save_prints(kKey, day_, ps, t935 - kMin, t935 + 2 * five), 4u);
  const std::vector<StoredPrint> other = {print_at(3 * kMin)};
  ASSERT_TRUE(ticks_->save_prints(TickKey{"a", "ESZ6.CME"}, day_, other, 0, 5 * kMin));
  ASSERT_TRUE(ticks_->save_prints(kKey, CalendarDate(2026, 12, 2), {}, t935 + 3 * five, t935 + 4 * five));

  auto all = ticks_->read_blocks(kKey, 0, INT64_MAX);
  ASSERT_TRUE(all) << all.error().to_string();
  // The four prints lie in three blocks, and the read joins them back in time order with both
  // equal prints kept.
  EXPECT_EQ(*all, ps);
  EXPECT_EQ(read_block(tick_block_of(t935 - 1)).size(), 1u);
  EXPECT_EQ(*ticks_->read_blocks(kKey, t935, t935 + 1), (std::vector<StoredPrint>{ps[1], ps[2]}));
  EXPECT_TRUE(ticks_->read_blocks(kKey, t935, t935)->empty());

  auto days = ticks_->coverage(kKey);
  ASSERT_TRUE(days) << days.error().to_string();
  ASSERT_EQ(days->size(), 2u);
  EXPECT_EQ((*days)[0].date, day_);
  EXPECT_EQ((*days)[0].spans, (Spans{{t935 - kMin, t935 + 2 * five}}));
  EXPECT_EQ((*days)[0].prints, 4u);
  EXPECT_GT((*days)[0].bytes, 0u);
  // The second date was saved with coverage but no prints, and it must still be listed.
  EXPECT_EQ((*days)[1].prints, 0u);

  auto series = ticks_->summary();
  ASSERT_TRUE(series);
  ASSERT_EQ(series->size(), 2u);
  // Series come back ordered by source, so "a" is first although it was saved after "c".
  EXPECT_EQ((*series)[0].source, "a");
  EXPECT_EQ((*series)[1].days, 2u);
  EXPECT_EQ((*series)[1].prints, 4u);

  ASSERT_TRUE(ticks_->add_history_use("z", CalendarDate(2026, 7, 5), 1, 10));
  ASSERT_TRUE(ticks_->add_history_use("b", CalendarDate(2026, 7, 6), 2, 20));
  ASSERT_TRUE(ticks_->add_history_use("b", CalendarDate(2026, 7, 5), 3, 30));
  {
    auto conn = ticks_->db.lock();
    // A negative byte count can only be forced in through SQL here; it is read back as 0 rather
    // than turned into a huge unsigned number.
    ASSERT_TRUE(conn->execute("UPDATE history_use SET bytes = -5 WHERE source = 'z'"));
  }
  EXPECT_EQ(*ticks_->history_use(), (std::vector<HistoryUseRow>{{"b", CalendarDate(2026, 7, 5), 3, 30},
                                                                 {"b", CalendarDate(2026, 7, 6), 2, 20},
                                                                 {"z", CalendarDate(2026, 7, 5), 1, 0}}));
  {
    auto conn = ticks_->db.lock();
    // Only one of the two dates is damaged, yet the whole coverage call fails instead of returning
    // the readable one alone.
    ASSERT_TRUE(conn->execute("UPDATE tick_coverage SET trade_date = '2026-12-1x' WHERE start = ?1", {t935 - kMin}));
  }
  EXPECT_EQ(ticks_->coverage(kKey).error().to_string(),
            "invalid argument: a saved trade date is malformed: 2026-12-1x");
}

TEST_F(TickStoreTest, ReleasingDaysShrinksTheFile) {
  std::mt19937 rng(3);
  // Widely spread prices keep the prints from compressing to almost nothing, so the file size
  // really depends on how many days are stored.
  std::uniform_int_distribution<int> price(1000, 900000);
  for (int d = 0; d < 6; ++d) {
    const CalendarDate date(core::CalendarDate(2026, 3, 2).days() + date::days(d));
    const std::int64_t base = (d + 1) * 1440 * kMin;
    std::vector<StoredPrint> ps;
    for (int i = 0; i < 20000; ++i) ps.push_back(print_at(base + i * 1'000'000'000LL, price(rng)));
    ASSERT_TRUE(ticks_->save_prints(kKey, date, ps, base, base + 1440 * kMin));
  }
  {
    auto conn = ticks_->db.lock();
    // Moves the write-ahead log into the database file and empties it, so the size taken next
    // reflects stored data and not leftover log pages.
    ASSERT_TRUE(wal_checkpoint_truncate(*conn));
  }
  const auto before = *ticks_->size_on_disk();
  auto released = ticks_->prune_days(kKey, 1, {});
  ASSERT_TRUE(released) << released.error().to_string();
  EXPECT_EQ(released->size(), 5u);
  const auto after = *ticks_->size_on_disk();
  // SQLite keeps freed pages in the file unless it is vacuumed, so deleting rows alone would not
  // pass. Five of six equally large days are gone; asking for less than half leaves room for the
  // fixed overhead.
  EXPECT_LT(after * 2, before) << before << " -> " << after;
}

TEST(DepthArchiveTest, AppendsReadsAndPrunesMinutes) {
  testing::TestDir dir;
  auto depth = DepthStore::open(dir.path());
  ASSERT_TRUE(depth) << depth.error().to_string();
  StoreDepthArchive archive(std::move(*depth));
  const auto nq = *core::InstrumentId::parse("NQZ6.CME");
  const std::vector<std::uint8_t> a{1, 2}, b{3};
  ASSERT_TRUE(archive.archive_minute("p", nq, 60, a));
  // A second write to the same minute appends, so minute 60 ends up as 1, 2, 3. The read below
  // stops before 120, and pruning before 120 keeps minute 120 itself.
  ASSERT_TRUE(archive.archive_minute("p", nq, 60, b));
  ASSERT_TRUE(archive.archive_minute("p", nq, 120, b));
  auto minutes = archive.read_minutes("p", nq, 0, 120);
  ASSERT_TRUE(minutes);
  ASSERT_EQ(minutes->size(), 1u);
  EXPECT_EQ(minutes->front().second, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(**archive.earliest_minute("p", nq), 60);
  ASSERT_TRUE(archive.prune_before("p", nq, 120));
  EXPECT_EQ(**archive.earliest_minute("p", nq), 120);
  {
    // The first store was moved into the archive, so the test opens the same directory again to
    // damage the data behind its back.
    auto again = DepthStore::open(dir.path());
    auto conn = again->db.lock();
    ASSERT_TRUE(conn->execute("UPDATE depth_minutes SET data = x'0102'"));
  }
  auto bad = archive.read_minutes("p", nq, 0, 1000);
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("invalid argument: a depth minute does not decompress: ")) << bad.error();
}

}  // namespace
}  // namespace corvane::store
