/*
 * Holds an instrument's past prints in bounded memory and serves them as time-ordered rows. Live
 * prints fill fixed-size chunks for the current recording, while backfill grows a pending segment
 * backwards until it meets the older one and is joined to it. Sealing a recording folds its prints
 * into the older segment. Readers get views over the shared chunks, cut where the parts would
 * overlap, and turn them into rows. The epoch ties live, pending and joined state to one
 * recording, and nothing here takes a lock.
 */
#include "market/hub/past_prints.hpp"

#include <algorithm>
#include <limits>

namespace corvane::market {

namespace {

PrintChunk make_chunk(std::vector<PackedPrint> prints) {
  return std::make_shared<const std::vector<PackedPrint>>(std::move(prints));
}

// Index of the first print of [start, end) with time >= t.
std::size_t first_at_or_after(const std::vector<PackedPrint>& chunk, std::size_t start, std::size_t end,
                              std::int64_t t) {
  // A binary search, so the prints in the range must be in time order. If all are earlier than t,
  // the result is the end index.
  auto it = std::partition_point(chunk.begin() + static_cast<std::ptrdiff_t>(start),
                                 chunk.begin() + static_cast<std::ptrdiff_t>(end),
                                 [&](const PackedPrint& p) { return p.time < t; });
  return static_cast<std::size_t>(it - chunk.begin());
}

// Drops the segment's oldest chunk, keeping `from` at the first print left.
void pop_oldest(PrintSegment& segment) {
  segment.count -= segment.chunks.front()->size();
  segment.chunks.pop_front();
  // With no chunk left the span shrinks to nothing at its end, which still marks where newer
  // prints join on.
  segment.from = segment.chunks.empty() ? segment.to : segment.chunks.front()->front().time;
}

PrintSegment empty_segment_at(std::int64_t t) { return PrintSegment{{}, t, t, 0}; }

}  // namespace

std::uint64_t PastPrints::held() const {
  // Live chunks are closed only when full, so their number times the chunk size is exact. Segment
  // chunks can be shorter, hence their own counts.
  return live_chunks.size() * kPrintChunkSize + open_chunk.size() + (older ? older->count : 0) +
         (pending ? pending->count : 0);
}

void PastPrints::append_live(std::uint64_t epoch, std::span<const PackedPrint> prints) {
  if (!recording) return;
  // A new epoch discards the former recording's live prints without moving them to the older
  // segment; they are kept only if it was sealed before.
  if (epoch != live_epoch) {
    live_chunks.clear();
    open_chunk.clear();
    live_held_from.reset();
    live_epoch = epoch;
    live_pruned = 0;
  }
  for (const auto& p : prints) {
    open_chunk.push_back(p);
    if (open_chunk.size() == kPrintChunkSize) {
      live_chunks.push_back(make_chunk(std::move(open_chunk)));
      open_chunk = {};
    }
  }
  prune();
}

// Gives up whole chunks, oldest part first: the older segment, then the pending one, then the live
// chunks. The open chunk is never dropped, so the loop stops once no full live chunk is left.
void PastPrints::prune() {
  while (held() > kMaxPastPrints) {
    if (older && !older->chunks.empty()) {
      pop_oldest(*older);
      continue;
    }
    if (pending && !pending->chunks.empty()) {
      pop_oldest(*pending);
      continue;
    }
    // Only the live part is left to give: the segments no longer reach it.
    older.reset();
    // Once live prints go, there is a hole between them and the segments, so the join no longer
    // holds and the pending span becomes empty.
    joined.reset();
    if (pending) pending->from = pending->to;
    if (live_chunks.empty()) return;
    auto dropped = std::move(live_chunks.front());
    live_chunks.pop_front();
    // Counted so that window_views can skip prints that are already gone from the front of the
    // live part.
    live_pruned += dropped->size();
    if (!live_chunks.empty()) live_held_from = live_chunks.front()->front().time;
    else if (!open_chunk.empty()) live_held_from = open_chunk.front().time;
    else live_held_from = dropped->back().time + 1;
  }
}

// Spans that touch are joined. With the older segment ending at 100, a segment from 100 is
// appended, while one from 120 replaces it.
void PastPrints::join_pending(PrintSegment segment) {
  if (!older || older->to < segment.from) {
    older = std::move(segment);  // a hole between them: the older prints go
    return;
  }
  for (auto& chunk : segment.chunks) older->chunks.push_back(std::move(chunk));
  older->to = segment.to;
  older->count += segment.count;
}

// Gathers the recording's live chunks, open chunk and tail into one list, then adds it to the
// older segment. If the live part belongs to another epoch, only the tail is used.
void PastPrints::seal(std::uint64_t epoch, std::span<const PackedPrint> tail) {
  if (!recording) return;
  std::vector<PackedPrint> all;
  if (epoch == live_epoch) {
    all.reserve(live_chunks.size() * kPrintChunkSize + open_chunk.size() + tail.size());
    for (const auto& chunk : live_chunks) all.insert(all.end(), chunk->begin(), chunk->end());
    all.insert(all.end(), open_chunk.begin(), open_chunk.end());
  }
  all.insert(all.end(), tail.begin(), tail.end());
  live_chunks.clear();
  open_chunk.clear();
  live_held_from.reset();
  live_epoch = 0;
  live_pruned = 0;
  // The searches by time need sorted prints; a stable sort keeps the arrival order of prints with
  // equal times.
  std::stable_sort(all.begin(), all.end(), [](const PackedPrint& a, const PackedPrint& b) { return a.time < b.time; });

  if (backfill_mark == epoch) backfill_mark.reset();
  std::optional<PrintSegment> kept;
  if (pending && pending_epoch == epoch) kept = std::move(pending);
  pending.reset();
  // Remembered before the reset, because it decides below whether the older segment reaches this
  // recording and may be extended.
  const bool was_joined = joined == epoch;
  joined.reset();

  if (all.empty()) {
    if (kept) join_pending(std::move(*kept));
    return;
  }
  PrintSegment target;
  if (kept || was_joined) {
    if (kept) join_pending(std::move(*kept));
    target = older ? std::move(*older) : empty_segment_at(all.front().time);
  } else {
    target = empty_segment_at(all.front().time);  // the present `older` does not reach this recording
  }
  older.reset();
  // Prints before the segment's end are already covered and skipped. With an end of 100, prints at
  // 98, 100 and 103 leave 100 and 103, and the new end is 104.
  const auto keep_from = std::partition_point(all.begin(), all.end(),
                                              [&](const PackedPrint& p) { return p.time < target.to; });
  for (auto it = keep_from; it != all.end();) {
    const auto n = std::min<std::ptrdiff_t>(all.end() - it, static_cast<std::ptrdiff_t>(kPrintChunkSize));
    target.chunks.push_back(make_chunk(std::vector<PackedPrint>(it, it + n)));
    target.count += static_cast<std::uint64_t>(n);
    it += n;
  }
  target.to = std::max(target.to, all.back().time + 1);
  older = std::move(target);
  prune();
}

// Finds the next span to fetch, working backwards: first the hole between the older and the
// pending segment, then, once they are joined, what lies before the older one.
std::optional<store::TimeSpan> PastPrints::next_backfill_span(std::uint64_t epoch, std::int64_t floor,
                                                                std::int64_t start) {
  for (;;) {
    if (older) {
      // Only chunks wholly before the floor go; one that straddles it stays complete although the
      // span's start is raised to the floor.
      while (!older->chunks.empty() && !older->chunks.front()->empty() && older->chunks.front()->back().time < floor) {
        older->count -= older->chunks.front()->size();
        older->chunks.pop_front();
      }
      older->from = std::max(older->from, floor);
      if (older->to <= floor) {
        older.reset();
        joined.reset();
      }
    }
    if (joined == epoch) {
      // With the floor at 100 and the older segment starting at 200, this asks for [100, 200).
      if (older && older->from > floor) return store::TimeSpan{floor, older->from};
      return std::nullopt;
    }
    const std::int64_t low = older ? older->to : floor;
    if (!pending || pending_epoch != epoch) {
      pending = empty_segment_at(start);
      pending_epoch = epoch;
    }
    // With the older segment ending at 150 and the pending one starting at 300, this asks for
    // [150, 300).
    if (pending->from > low) return store::TimeSpan{low, pending->from};
    auto reached = std::move(*pending);
    pending.reset();
    join_pending(std::move(reached));
    // No hole is left, so the loop looks again, now for what is missing before the joined segment.
    joined = epoch;
  }
}

// Pieces must arrive newest first, as each is put in front of what is there. A piece for an epoch
// that is neither joined nor pending is dropped.
void PastPrints::add_backfill_piece(std::uint64_t epoch, std::int64_t from, std::span<const PackedPrint> prints) {
  if (joined == epoch) {
    if (older) older->prepend(from, prints);
  } else if (pending && pending_epoch == epoch) {
    pending->prepend(from, prints);
    // Without an older segment there is nothing to meet, so only a piece reaching back to the
    // smallest possible time counts as complete.
    const bool reached = older ? from <= older->to : from == std::numeric_limits<std::int64_t>::min();
    if (reached) {
      auto segment = std::move(*pending);
      pending.reset();
      join_pending(std::move(segment));
      joined = epoch;
    }
  }
  prune();
}

std::vector<ChunkView> PastPrints::window_views(const std::optional<RecordingMarks>& recording) const {
  std::vector<ChunkView> views;
  // Older, pending, live is oldest to newest, the order rows_from_views relies on.
  for (const auto* segment : {older ? &*older : nullptr, pending ? &*pending : nullptr}) {
    if (!segment) continue;
    for (const auto& chunk : segment->chunks) views.push_back({chunk, 0, chunk->size()});
  }
  if (recording && recording->first_time) {
    // The segments never repeat what the recording holds.
    for (auto& v : views) v.end = first_at_or_after(*v.chunk, v.start, v.end, *recording->first_time);
  }
  if (recording && recording->epoch == live_epoch) {
    // The recording's prints that left the ring and were not pruned.
    std::uint64_t left = recording->oldest_ring_seq > recording->first_seq
                             ? recording->oldest_ring_seq - recording->first_seq
                             : 0;
    // With a first sequence of 1000 and the ring now starting at 1600, 600 prints left the ring.
    // If 200 of them were pruned, the first 400 of the live part are taken; the rest is still in
    // the ring.
    left = left > live_pruned ? left - live_pruned : 0;
    for (const auto& chunk : live_chunks) {
      if (left == 0) break;
      const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(chunk->size(), left));
      views.push_back({chunk, 0, take});
      left -= take;
    }
    if (left > 0 && !open_chunk.empty()) {
      const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(open_chunk.size(), left));
      // The open chunk still grows, so its part is copied; full chunks are shared and stay valid
      // after pruning.
      views.push_back({make_chunk({open_chunk.begin(), open_chunk.begin() + static_cast<std::ptrdiff_t>(take)}), 0,
                       take});
    }
  }
  std::erase_if(views, [](const ChunkView& v) { return v.start >= v.end; });
  return views;
}

// Walks the views from the newest back, so a limit keeps the latest prints of [from, to). With a
// limit of 3 and views of 5 and 2 prints, it takes both from the last and one from the first, then
// reverses them into time order.
std::vector<core::Print> rows_from_views(std::span<const ChunkView> views, std::optional<std::int64_t> from,
                                         std::optional<std::int64_t> to, std::optional<std::size_t> limit,
                                         std::string_view instrument, std::optional<std::string_view> source,
                                         std::optional<core::AggressorSource> default_source) {
  std::vector<core::Print> rows;
  std::size_t remaining = limit.value_or(std::numeric_limits<std::size_t>::max());
  for (auto v = views.rbegin(); v != views.rend() && remaining > 0; ++v) {
    const auto& chunk = *v->chunk;
    const std::size_t lo = from ? first_at_or_after(chunk, v->start, v->end, *from) : v->start;
    const std::size_t hi = to ? first_at_or_after(chunk, v->start, v->end, *to) : v->end;
    if (hi <= lo) continue;
    const std::size_t take = std::min(hi - lo, remaining);
    for (std::size_t i = hi; i > hi - take; --i)
      rows.push_back(print_row_from_tape(chunk[i - 1], instrument, default_source, source));
    remaining -= take;
  }
  std::reverse(rows.begin(), rows.end());
  return rows;
}

}  // namespace corvane::market
