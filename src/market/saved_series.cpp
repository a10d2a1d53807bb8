/*
 * Reads the saved prints of one series and works out which parts a connection still has to supply.
 * Refusals written by the pool job come back through refused_part, which both the missing-span
 * query and the full read use, so the two agree on what counts as refused. Spans are half-open
 * nanosecond ranges, so neighbouring pieces join without sharing a print. Store errors go back to
 * the caller, except for a failed refusal write, which is logged.
 */
#include "market/saved_series.hpp"

#include <algorithm>
#include <limits>

#include <boost/asio/post.hpp>
#include <spdlog/spdlog.h>

#include "async/blocking.hpp"
#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "core/saturate.hpp"
#include "market/orderflow/trading_spans.hpp"
#include "store/block.hpp"

namespace corvane::market {

SeriesKey saved_series_key(std::string_view source, std::string_view instrument) {
  return SeriesKey{std::string(source), std::string(instrument)};
}

// The job holds copies of the key and the store pointer, so it can outlive this object; the clock
// is a raw pointer and must still be alive when the job runs. The refusal time is read inside the
// job, not at the call.
void SavedSeries::record_refusal(async::BlockingPool& pool, std::int64_t start, std::int64_t end) const {
  boost::asio::post(pool.executor(), [key = key, ticks = ticks, clock = clock, start, end] {
    const auto refused_at = clock->utc_now().ns;
    if (auto r = ticks->put_refusal(key.tick(), start, end, refused_at); !r) {
      spdlog::warn("corvane_market::hub::disk: a refused span was not remembered; instrument={} error={}",
                   key.instrument, r.error().to_string());
    }
  });
}

StoreResult<std::vector<TimeSpan>> SavedSeries::refused_part(std::int64_t from, std::int64_t to) const {
  // A refusal holds only within the session it was recorded in: the next
  // open gives the connection another chance.
  const auto recent = core::recent_sessions(calendar, clock->utc_now(), 1);
  // Without a recent session the cutoff is the largest time, so no recorded refusal is new enough
  // to count.
  const std::int64_t cutoff = recent.empty() ? std::numeric_limits<std::int64_t>::max() : recent.back().open.ns;
  auto rows = ticks->refusals(key.tick(), from, cutoff);
  if (!rows) return std::unexpected(std::move(rows).error());
  std::vector<TimeSpan> out;
  if (rows->empty()) return out;
  std::int64_t last = std::numeric_limits<std::int64_t>::min();
  for (const auto& r : *rows) last = std::max(last, r.second);
  // With from 100, to 200 and refusals ending at 150 and 180, the answer is [100, 180); an end of
  // 250 would be cut to 200.
  const std::int64_t stop = std::min(last, to);
  if (from < stop) out.emplace_back(from, stop);
  return out;
}

StoreResult<std::vector<TimeSpan>> SavedSeries::missing_unrefused(std::int64_t from, std::int64_t to) const {
  auto missing = ticks->missing_spans(key.tick(), from, to);
  if (!missing) return std::unexpected(std::move(missing).error());
  auto refused = refused_part(from, to);
  if (!refused) return std::unexpected(std::move(refused).error());
  std::vector<TimeSpan> out;
  for (const auto& m : *missing) {
    auto parts = store::span_gaps(*refused, m.first, m.second);
    // A missing span that no refusal touches is kept whatever its length. Of [0 s, 10 s), a
    // refusal up to 4 s leaves [4 s, 10 s), and one up to 9.5 s leaves nothing.
    if (parts.size() == 1 && parts.front() == m) {
      out.push_back(m);
      continue;
    }
    // What a refusal leaves of a missing span is asked for only when it is
    // worth a request: a sliver of a second or less is dropped.
    for (const auto& p : parts) {
      if (p.second - p.first > 1'000'000'000) out.push_back(p);
    }
  }
  return out;
}

StoreResult<SavedPiece> SavedSeries::saved_piece(std::int64_t from, std::int64_t to) const {
  auto covered = ticks->covered_spans(key.tick(), from, to);
  if (!covered) return std::unexpected(std::move(covered).error());
  std::int64_t edge = to;
  std::int64_t floor = from;
  // Walks back from the newest span while each one reaches the edge. For [0, 100) with coverage
  // [10, 40) and [60, 100), the edge moves to 60, 40 falls short of it, and [60, 100) is read.
  // With [10, 40) alone the edge stays at 100 and 40 becomes the lower bound of the fetch.
  for (auto it = covered->rbegin(); it != covered->rend(); ++it) {
    if (it->second < edge) {
      floor = std::max(from, it->second);
      break;
    }
    edge = std::min(edge, it->first);
  }
  if (edge < to) {
    const std::int64_t start = std::max(from, edge);
    auto prints = ticks->read_blocks(key.tick(), start, to);
    if (!prints) return std::unexpected(std::move(prints).error());
    return SavedPiece{StoredPiece{std::move(*prints), start, to}};
  }
  return SavedPiece{FetchPiece{std::max(floor, core::saturating_add(to, -kFetchPieceNs)), to}};
}

StoreResult<SavedPrintsRead> read_saved_series(const SavedSeries& series, std::optional<std::int64_t> from,
                                               std::int64_t to, std::optional<std::uint64_t> limit) {
  const auto key = series.key.tick();
  std::int64_t low = to;
  if (from) {
    low = std::min(*from, to);
  } else {
    auto first = series.ticks->earliest_start(key);
    if (!first) return std::unexpected(std::move(first).error());
    if (*first && **first < to) low = **first;
  }

  // Newest first, a day at a time without `from`, so a limited read of the
  // newest prints touches only the newest blocks.
  std::vector<std::vector<StoredPrint>> chunks;
  std::uint64_t taken = 0;
  std::int64_t end = to;
  std::int64_t start = to;
  do {
    start = from ? low : std::max(low, core::saturating_add(end, -kDayNs));
    auto chunk = series.ticks->read_blocks(key, start, end);
    if (!chunk) return std::unexpected(std::move(chunk).error());
    if (limit) {
      // Cannot wrap below zero, since the loop continues only while taken is under the limit. With
      // limit 5, 3 taken and a chunk of 4, want is 2 and the two oldest prints are dropped.
      const std::uint64_t want = *limit - taken;
      if (chunk->size() > want) chunk->erase(chunk->begin(), chunk->end() - static_cast<std::ptrdiff_t>(want));
    }
    taken += chunk->size();
    chunks.push_back(std::move(*chunk));
    end = start;
  } while ((!limit || taken < *limit) && low < start);

  SavedPrintsRead out;
  out.to = to;
  out.prints.reserve(taken);
  // Chunks were gathered newest first, so joining them in reverse restores time order.
  for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) {
    out.prints.insert(out.prints.end(), std::make_move_iterator(it->begin()), std::make_move_iterator(it->end()));
  }
  out.from = (limit && taken >= *limit && !out.prints.empty()) ? out.prints.front().t : start;

  // Measured once out.from is final, so the completeness describes the span answered, not the one
  // asked for.
  auto coverage = series.ticks->covered_spans(key, out.from, out.to);
  if (!coverage) return std::unexpected(std::move(coverage).error());
  out.coverage = std::move(*coverage);
  const auto gaps = store::span_gaps(out.coverage, out.from, out.to);
  out.open_gaps = merge_open_spans(series.calendar, gaps);
  auto refused = series.refused_part(out.from, out.to);
  if (!refused) return std::unexpected(std::move(refused).error());
  out.refused = std::move(*refused);
  return out;
}

StoreResult<std::optional<SavedContract>> read_saved_contract(const store::TickStore& ticks,
                                                              const store::TickKey& key) {
  auto text = ticks.contract(key);
  if (!text) return std::unexpected(std::move(text).error());
  std::optional<SavedContract> out;
  if (*text) {
    // Text that does not parse leaves the result empty, so a caller cannot tell it from a contract
    // that was never saved.
    auto pair = core::json::from_text<SavedContract>(**text);
    if (pair) out = std::move(*pair);
  }
  return out;
}

}  // namespace corvane::market
