/*
 * Turns a requested span into row indexes and decides whether the held history suffices to compute
 * it. span_covered first checks the span itself, then asks warm_up_start, which uses span_bounds
 * to find the first row and the period it belongs to.
 */
#include "indicators/frame/spans.hpp"

#include <algorithm>
#include <limits>

#include "indicators/frame/openings.hpp"

namespace corvane::indicators {

namespace {

std::size_t rows_before(std::span<const FrameRow> rows, std::int64_t t) {
  return static_cast<std::size_t>(
      std::lower_bound(rows.begin(), rows.end(), t, [](const FrameRow& r, std::int64_t x) { return r.time < x; }) -
      rows.begin());
}

std::size_t span_end(const ComputeSpan& span, std::span<const FrameRow> rows) {
  if (!span.to) return rows.size();
  // `to` is inclusive, so the search uses the next nanosecond; the maximum returns early because
  // adding 1 would overflow.
  if (*span.to == std::numeric_limits<std::int64_t>::max()) return rows.size();
  return rows_before(rows, *span.to + 1);
}

// Whether history held back to `reach` serves everything from `t` on, given the oldest row.
bool reaches(const HistoryStart& reach, std::int64_t oldest, std::int64_t t) {
  // Without a row this old, the held reach decides: a request from 09:00 with a first row at 09:30
  // is served if history is held from 08:00.
  if (oldest <= t) return true;
  switch (reach.kind) {
    case HistoryStart::Kind::complete: return true;
    case HistoryStart::Kind::from: return reach.time <= t;
    case HistoryStart::Kind::unknown: return false;
  }
  return false;
}

}  // namespace

std::pair<std::size_t, std::size_t> span_bounds(const ComputeSpan& span, const FrameRows& frame) {
  const auto rows = frame.rows();
  const std::size_t end = span_end(span, rows);
  const std::size_t begin0 = span.from ? rows_before(rows, *span.from) : 0;
  // Comparing first keeps the unsigned subtraction from wrapping. With end 100, limit 30 and
  // `from` at row 80, the span begins at 80, not 70.
  const std::size_t by_limit = span.limit >= end ? 0 : end - static_cast<std::size_t>(span.limit);
  return {std::max(begin0, by_limit), std::max(begin0, end)};
}

std::optional<std::int64_t> warm_up_start(const ComputeSpan& span, const FrameRows& frame, Period kind) {
  const std::size_t begin = span_bounds(span, frame).first;
  // An empty span can begin past the last row, which leaves no row to warm up for.
  if (begin >= frame.size()) return std::nullopt;
  const std::int64_t t = frame.rows()[begin].time;
  const auto p = period_open(frame.spec(), t, kind);
  if (p && *p < t) return p;
  return std::nullopt;
}

bool span_covered(const ComputeSpan& span, const FrameRows& frame, const HistoryStart& reach, Period kind) {
  if (frame.size() == 0) return false;
  const std::int64_t oldest = frame.rows()[0].time;
  if (span.from) {
    if (!reaches(reach, oldest, *span.from)) return false;
  } else if (reach.kind != HistoryStart::Kind::complete) {
    // Without `from`, incomplete history must fill the whole limit: 40 rows against a limit of 50
    // are refused, while complete history accepts them.
    const std::uint64_t n = std::min<std::uint64_t>(span_end(span, frame.rows()), span.limit);
    if (n < span.limit) return false;
  }
  const auto p = warm_up_start(span, frame, kind);
  return !p || reaches(reach, oldest, *p);
}

}  // namespace corvane::indicators
