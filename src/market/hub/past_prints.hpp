#pragma once
// The prints an instrument's live state keeps in memory beyond its tape ring:
// the prints of the running recording that the ring has let go (the live
// part), the prints of recordings that have ended and the older prints the
// session backfill read back (the `older` segment), and the backfill's
// segment in progress (`pending`), which grows backwards in time until it
// reaches `older` or the session's open.
//
// Order in time: older, then pending, then the live part, then the ring. The
// store never holds more than kMaxPastPrints prints; the oldest go first.
// Chunks are immutable and shared, so a window read takes references under
// the lock and builds print records after releasing it.
//
// Threading: every member function runs under the owner's `past` lock (taken
// after `tape` when both are held); `rows_from_views` runs without a lock.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/print.hpp"
#include "market/hub/print_segment.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

inline constexpr std::uint64_t kMaxPastPrints = 2'500'000;

// The prints [start, end) of one chunk that a window read may use.
struct ChunkView {
  PrintChunk chunk;
  std::size_t start = 0;
  std::size_t end = 0;
};

// What a window read knows of the tape's running recording.
struct RecordingMarks {
  std::uint64_t epoch = 0;
  std::uint64_t first_seq = 0;               // number of the recording's first print
  std::optional<std::int64_t> first_time;    // its time, once it arrived
  std::uint64_t oldest_ring_seq = 0;         // number of the oldest print still in the ring
};

struct PastPrints {
  std::optional<std::uint64_t> joined;         // `older` reaches this epoch's first print
  std::optional<std::int64_t> live_held_from;  // the live part is complete from here on
  std::deque<PrintChunk> live_chunks;          // full chunks, oldest first
  std::vector<PackedPrint> open_chunk;         // fewer than kPrintChunkSize prints
  std::uint64_t live_epoch = 0;
  std::uint64_t live_pruned = 0;               // prints of the live epoch dropped from the front
  std::optional<std::uint64_t> backfill_mark;  // the backfill of this epoch runs
  std::optional<PrintSegment> older;
  std::uint64_t pending_epoch = 0;
  std::optional<PrintSegment> pending;
  bool recording = false;  // nothing is kept while false

  // Keeps the prints the ring let go during one push of recording `epoch`,
  // oldest first. Live prints of another epoch are dropped first.
  void append_live(std::uint64_t epoch, std::span<const PackedPrint> prints);
  // Recording `epoch` ended; `tail` holds its prints still in the ring,
  // oldest first. Its prints move into `older` (after what `older` holds when
  // the two meet, else replacing it).
  void seal(std::uint64_t epoch, std::span<const PackedPrint> tail);
  // The next span of the session before recording `epoch` that the backfill
  // must read, given the session's open (`floor`) and the recording's first
  // print time (`start`); none when nothing is left.
  std::optional<store::TimeSpan> next_backfill_span(std::uint64_t epoch, std::int64_t floor, std::int64_t start);
  // Keeps the prints (oldest first) the backfill read for a piece beginning
  // at `from`. A piece of an epoch that is neither joined nor pending is dropped.
  void add_backfill_piece(std::uint64_t epoch, std::int64_t from, std::span<const PackedPrint> prints);
  // References to the held prints, oldest first: the segments (cut before the
  // recording's first print) and the live part's prints that left the ring.
  std::vector<ChunkView> window_views(const std::optional<RecordingMarks>& recording) const;

  // Prints held: full live chunks, the open chunk and both segments.
  std::uint64_t held() const;

 private:
  void join_pending(PrintSegment segment);
  void prune();
};

// The print records of the views with from <= time < to, at most `limit` of
// the newest, oldest first. Equal times keep their stored order.
std::vector<core::Print> rows_from_views(std::span<const ChunkView> views, std::optional<std::int64_t> from,
                                         std::optional<std::int64_t> to, std::optional<std::size_t> limit,
                                         std::string_view instrument, std::optional<std::string_view> source,
                                         std::optional<core::AggressorSource> default_source);

}  // namespace corvane::market
