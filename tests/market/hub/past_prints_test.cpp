// The recorded-prints store of a live state: the live part and its bound,
// sealing recordings into the older segment, the backfill's pending segment,
// and window reads.
#include "market/hub/past_prints.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace corvane::market {
namespace {

// Makes n prints, step apart from first. Price, size and side are fixed, so tests tell prints
// apart by time; a step of 0 puts them all at one moment.
std::vector<PackedPrint> run(std::int64_t first, std::size_t n, std::int64_t step = 1) {
  std::vector<PackedPrint> out(n);
  for (std::size_t i = 0; i < n; ++i) {
    out[i].time = first + static_cast<std::int64_t>(i) * step;
    out[i].price = 100;
    out[i].size = 1;
    out[i].aggressor = 1;
  }
  return out;
}

std::vector<std::int64_t> times(const std::vector<core::Print>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.time);
  return out;
}

// Passes no time bound and no limit, so the result shows exactly which prints window_views chose,
// in stored order.
std::vector<std::int64_t> all_times(const PastPrints& past, const std::optional<RecordingMarks>& marks = {}) {
  const auto views = past.window_views(marks);
  return times(rows_from_views(views, {}, {}, {}, "NQZ6.CME", "rithmic", core::AggressorSource::exchange));
}

// A fresh store is not recording and would keep nothing, so tests that need prints start from this
// one.
PastPrints recording() {
  PastPrints p;
  p.recording = true;
  return p;
}

TEST(PastPrints, NotRecordingKeepsNothing) {
  PastPrints past;
  // 5000 prints are more than one chunk of 4096, so neither a full chunk nor the open one may keep
  // any.
  past.append_live(1, run(100, 5000));
  past.seal(1, run(6000, 3));
  EXPECT_EQ(past.held(), 0u);
  EXPECT_FALSE(past.older);
  EXPECT_TRUE(all_times(past).empty());
}

TEST(PastPrints, LivePartSealsFullChunksAndDropsAnotherEpoch) {
  auto past = recording();
  past.append_live(1, run(0, 4095));
  EXPECT_TRUE(past.live_chunks.empty());
  EXPECT_EQ(past.open_chunk.size(), 4095u);
  // The 4096th print fills the open chunk, which moves to live_chunks whole and leaves an empty
  // one behind.
  past.append_live(1, run(4095, 1));
  ASSERT_EQ(past.live_chunks.size(), 1u);
  EXPECT_EQ(past.live_chunks.front()->size(), 4096u);
  EXPECT_TRUE(past.open_chunk.empty());
  past.append_live(2, run(9000, 2));  // a new epoch starts over
  EXPECT_TRUE(past.live_chunks.empty());
  EXPECT_EQ(past.open_chunk.size(), 2u);
  EXPECT_EQ(past.live_epoch, 2u);
}

TEST(PastPrints, TheBoundDropsTheOldestLiveChunk) {
  auto past = recording();
  // One print over the bound. Times count up from 0, so the oldest time left also tells how many
  // prints were dropped.
  past.append_live(1, run(0, kMaxPastPrints + 1));
  // Pruning drops a whole chunk: one print too many costs 4096, which leaves the store 4095 below
  // its bound.
  EXPECT_EQ(past.held(), kMaxPastPrints + 1 - kPrintChunkSize);
  EXPECT_EQ(past.live_pruned, kPrintChunkSize);
  EXPECT_EQ(past.live_held_from, std::optional<std::int64_t>(4096));
}

TEST(PastPrints, TheBoundTakesOlderPrintsBeforeLiveOnes) {
  auto past = recording();
  past.older = PrintSegment{{}, 0, 0, 0};
  past.older->prepend(0, run(0, 8192));
  // A segment answers for the span [from, to), so the end is one past the newest print, 8191.
  past.older->to = 8192;
  // 8192 older prints and this many live ones are 4096 over the bound. That costs one older chunk,
  // times 0 to 4095, and older then starts at 4096.
  past.append_live(1, run(100'000, kMaxPastPrints - 4096));
  EXPECT_EQ(past.older->count, 4096u);
  EXPECT_EQ(past.older->from, 4096);
  EXPECT_EQ(past.live_pruned, 0u);
}

TEST(PastPrints, SealMovesTheRecordingIntoOlder) {
  struct Case {
    const char* name;
    bool joined;                   // older reaches the recording's first print
    std::vector<std::int64_t> expect;
  };
  // A segment has a single span. Without a join nothing shows that the time from 12 to 20 was
  // read, so keeping both parts would present a possible hole as covered.
  for (const auto& c : {Case{"joined: appended after older", true, {10, 11, 20, 21, 22}},
                        Case{"not joined: older replaced", false, {20, 21, 22}}}) {
    auto past = recording();
    past.older = PrintSegment{{}, 10, 12, 0};
    past.older->prepend(10, run(10, 2));
    // joined holds the epoch of the recording that older reaches, not a flag; 1 matches the epoch
    // used below.
    if (c.joined) past.joined = 1;
    past.append_live(1, run(20, 1));
    // Print 20 is already in the live part; 21 and 22 are the tail that seal puts after it.
    past.seal(1, run(21, 2));
    EXPECT_EQ(all_times(past), c.expect) << c.name;
    // The end is exclusive: the newest print is at 22, so the span ends at 23 in both cases.
    EXPECT_EQ(past.older->to, 23) << c.name;
    EXPECT_FALSE(past.joined) << c.name;
    EXPECT_EQ(past.live_epoch, 0u) << c.name;
  }
}

TEST(PastPrints, SealKeepsOnlyPrintsTheTargetLacks) {
  auto past = recording();
  past.older = PrintSegment{{}, 10, 30, 0};
  past.older->prepend(10, run(10, 2));
  past.joined = 1;
  auto tail = run(25, 3, 5);  // 25, 30, 35: 25 lies inside what older answers for
  // The cut is at older's end, 30, not at its newest print, 11. So 25 is dropped although no
  // stored print has that time.
  past.seal(1, tail);
  EXPECT_EQ(all_times(past), (std::vector<std::int64_t>{10, 11, 30, 35}));
}

TEST(PastPrints, SealOfAPendingSegmentAloneJoinsItWithoutMarkingJoined) {
  auto past = recording();
  ASSERT_EQ(past.next_backfill_span(1, 0, 100), (store::TimeSpan{0, 100}));
  past.add_backfill_piece(1, 50, run(60, 2));
  past.backfill_mark = 1;
  // With no live prints and an empty tail, the pending segment alone becomes older. It starts at
  // 50, where the piece began, not at its first print, 60.
  past.seal(1, {});
  ASSERT_TRUE(past.older);
  EXPECT_EQ(past.older->from, 50);
  EXPECT_EQ(past.older->count, 2u);
  EXPECT_FALSE(past.joined);
  EXPECT_FALSE(past.pending);
  EXPECT_FALSE(past.backfill_mark);
}

TEST(PastPrints, BackfillReadsBackToTheFloorAndJoins) {
  auto past = recording();
  EXPECT_EQ(past.next_backfill_span(1, 1000, 5000), (store::TimeSpan{1000, 5000}));
  past.add_backfill_piece(1, 3000, run(4000, 2));
  // The next span ends where the last piece began, 3000, not at that piece's first print, 4000: a
  // piece covers its stretch even where it has no prints.
  EXPECT_EQ(past.next_backfill_span(1, 1000, 5000), (store::TimeSpan{1000, 3000}));
  past.add_backfill_piece(1, 1000, run(1500, 1));
  EXPECT_EQ(past.next_backfill_span(1, 1000, 5000), std::nullopt);
  EXPECT_EQ(past.joined, std::optional<std::uint64_t>(1));
  // Later pieces hold earlier prints and go in front, so the rows come out in time order.
  EXPECT_EQ(all_times(past), (std::vector<std::int64_t>{1500, 4000, 4001}));
  // A piece of another epoch is dropped.
  past.add_backfill_piece(7, 0, run(1, 1));
  EXPECT_EQ(past.older->count, 3u);
}

TEST(PastPrints, APendingSegmentThatReachesAnOlderWithAHoleReplacesIt) {
  auto past = recording();
  past.older = PrintSegment{{}, 100, 200, 0};
  past.older->prepend(100, run(100, 3));
  // The backfill of epoch 2 starts at 1000 and reads [200, 1000); its piece
  // begins at 500 (a refused stretch left [200, 500) out).
  EXPECT_EQ(past.next_backfill_span(2, 0, 1000), (store::TimeSpan{200, 1000}));
  past.pending->from = 500;  // as if [500, 1000) was read
  past.pending->to = 1000;
  past.older->to = 400;      // older now ends before the pending segment
  // Older's end, not the floor of 0, bounds the read from below: what older covers is not read
  // again.
  EXPECT_EQ(past.next_backfill_span(2, 0, 1000), (store::TimeSpan{400, 500}));
  past.add_backfill_piece(2, 450, {});  // no prints, starts after older's end
  EXPECT_EQ(past.pending->from, 450);   // an empty piece still lowers `from`
  // Pending starts at 450 and older ends at 400, so [400, 450) was never read. Seal therefore
  // drops older's prints 100 to 102 instead of merging the two.
  past.seal(2, run(1000, 1));
  EXPECT_EQ(all_times(past), (std::vector<std::int64_t>{1000}));
  EXPECT_EQ(past.older->from, 450);
}

TEST(PastPrints, AFloorBelowTheStartOfTimeJoinsOnTheFirstPiece) {
  auto past = recording();
  // The lowest value of the type: subtracting anything from it would overflow.
  const auto floor = std::numeric_limits<std::int64_t>::min();
  ASSERT_TRUE(past.next_backfill_span(1, floor, 10));
  past.add_backfill_piece(1, floor, run(5, 1));
  // Adding the piece sets joined by itself; no further call for a span is needed.
  EXPECT_EQ(past.joined, std::optional<std::uint64_t>(1));
}

TEST(PastPrints, WindowViewsCutSegmentsAtTheRecordingAndSkipTheRing) {
  auto past = recording();
  past.older = PrintSegment{{}, 0, 0, 0};
  past.older->prepend(0, run(0, 10));  // 0..9
  past.older->to = 10;
  // Recording 1 began at seq 1 with time 5; 6 of its prints left the ring
  // (seq 1..6), the ring's oldest is seq 7.
  past.append_live(1, run(5, 6));  // times 5..10
  RecordingMarks marks{1, 1, 5, 7};
  // Older is cut before time 5, the recording's start, so its own 5 to 9 do not appear twice; the
  // live part gives 5 to 10.
  EXPECT_EQ(all_times(past, marks), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  marks.oldest_ring_seq = 4;  // only seq 1..3 left the ring
  // The ring still holds seq 4 onward, so the live part gives only seq 1 to 3, times 5 to 7. More
  // would repeat prints the ring has.
  EXPECT_EQ(all_times(past, marks), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  marks.epoch = 2;  // another recording: the live part is not its own
  // Older is still cut at the recording's start time, 5, even though the live part is left out.
  EXPECT_EQ(all_times(past, marks), (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
}

TEST(PastPrints, RowsFromViews) {
  auto chunk = std::make_shared<const std::vector<PackedPrint>>(run(10, 5));  // 10..14
  auto equal = run(20, 3, 0);                                                  // three prints at 20
  // Sizes 1, 2 and 3 tell the equal-time prints apart, so their order can be checked.
  for (std::size_t i = 0; i < equal.size(); ++i) equal[i].size = static_cast<double>(i + 1);
  equal[1].aggressor = 0;
  auto second = std::make_shared<const std::vector<PackedPrint>>(equal);
  const std::vector<ChunkView> views{{chunk, 1, 5}, {second, 0, 3}};  // 11..14, 20, 20, 20
  struct Case {
    std::optional<std::int64_t> from, to;
    std::optional<std::size_t> limit;
    std::vector<std::int64_t> expect;
  };
  // The start is inclusive and the end exclusive: equal or reversed bounds give nothing, and 12 to
  // 20 leaves out the prints at 20. A limit keeps the newest rows and may split prints of one
  // moment, as the limit of 2 does.
  const std::vector<Case> cases = {
      {{}, {}, {}, {11, 12, 13, 14, 20, 20, 20}},
      {{}, {}, 0, {}},
      {12, 12, {}, {}},
      {14, 12, {}, {}},
      {12, 20, {}, {12, 13, 14}},
      {{}, {}, 4, {14, 20, 20, 20}},
      {0, 100, 2, {20, 20}},
  };
  for (const auto& c : cases) {
    auto rows = rows_from_views(views, c.from, c.to, c.limit, "NQZ6.CME", "rithmic", std::nullopt);
    EXPECT_EQ(times(rows), c.expect);
  }
  // Equal times keep their stored order; an unknown side keeps the remembered source.
  auto rows = rows_from_views(views, 20, {}, {}, "NQZ6.CME", "rithmic", core::AggressorSource::exchange);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].size.to_string(), "1");
  EXPECT_EQ(rows[2].size.to_string(), "3");
  EXPECT_EQ(rows[1].aggressor, core::Aggressor::unknown);
  EXPECT_EQ(rows[1].aggressor_source, core::AggressorSource::exchange);
  // With no source remembered, the unknown side falls back to inferred, and the row's source stays
  // empty.
  rows = rows_from_views(views, 20, {}, {}, "NQZ6.CME", std::nullopt, std::nullopt);
  EXPECT_EQ(rows[1].aggressor_source, core::AggressorSource::inferred);
  EXPECT_EQ(rows[1].source, std::nullopt);
}

}  // namespace
}  // namespace corvane::market
