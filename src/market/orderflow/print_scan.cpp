/*
 * Walks a time span in adjoining half-open windows, passing prints to the visitor and collecting
 * gaps through merge_gaps. A window's prints are visited once its read is known to be complete, so
 * a retry hands nothing over twice.
 */
#include "market/orderflow/print_scan.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "market/orderflow/flow_messages.hpp"

namespace corvane::market {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Holds for b of zero or more; a negative b would overflow the subtraction.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) { return a > kMax - b ? kMax : a + b; }

}  // namespace

// Sorting again after the append lets the two lists interleave: [1, 5) and [10, 12) joined with
// [5, 8) give [1, 8) and [10, 12).
void merge_gaps(std::vector<store::TimeSpan>& into, std::span<const store::TimeSpan> more) {
  into.insert(into.end(), more.begin(), more.end());
  std::erase_if(into, [](const store::TimeSpan& s) { return s.first >= s.second; });
  std::stable_sort(into.begin(), into.end(),
                   [](const store::TimeSpan& a, const store::TimeSpan& b) { return a.first < b.first; });
  std::vector<store::TimeSpan> merged;
  merged.reserve(into.size());
  for (const auto& s : into) {
    if (!merged.empty() && s.first <= merged.back().second) {
      // The maximum matters when a span lies inside the one before it, which would otherwise be
      // shortened.
      merged.back().second = std::max(merged.back().second, s.second);
    } else {
      merged.push_back(s);
    }
  }
  into = std::move(merged);
}

boost::asio::awaitable<MarketResult<PrintScan>> scan_windows(const WindowRead& read, std::string_view instrument,
                                                             std::int64_t from, std::int64_t to, bool open_end,
                                                             const PrintVisitor& visit) {
  PrintScan scan;
  if (to <= from) co_return scan;
  std::int64_t cursor = from;
  std::int64_t width = kScanWindowMax;
  while (cursor < to) {
    const std::int64_t end = saturating_add(cursor, width);
    const bool last = end >= to;
    std::optional<std::int64_t> read_to = last ? to : end;
    if (last && open_end) read_to.reset();
    auto got = co_await read(cursor, read_to, kScanReadLimit);
    if (!got) co_return std::unexpected(std::move(got.error()));
    // A read that reaches the limit may have been cut off, so it is discarded before any print is
    // visited and the same cursor is tried with a narrower window.
    if (got->prints.size() >= kScanReadLimit) {
      if (width <= kScanWindowMin)
        co_return std::unexpected(MarketError::unavailable(fmt::format(
            fmt::runtime(flow_text::kSecondTooFull), kScanReadLimit, instrument, core::Timestamp{cursor})));
      width = std::max(width / 2, kScanWindowMin);
      continue;
    }
    for (const auto& p : got->prints) visit(p);
    scan.prints += got->prints.size();
    if (!got->prints.empty()) scan.aggressor_source = got->prints.back().aggressor_source;
    // An unbounded last read has no end to cut at, so its gaps are kept to the largest time.
    const std::int64_t cut_end = read_to ? *read_to : kMax;
    std::vector<store::TimeSpan> cut;
    for (const auto& gap : got->gaps) {
      const auto a = std::max(gap.first, cursor);
      const auto b = std::min(gap.second, cut_end);
      if (a < b) cut.emplace_back(a, b);
    }
    merge_gaps(scan.gaps, cut);
    scan.filling = scan.filling || got->filling;
    scan.seq = got->seq;
    if (last) break;
    cursor = end;
    // Widening gradually after a busy stretch avoids jumping straight back to a window that fills
    // again.
    width = std::min(saturating_add(width, width), kScanWindowMax);
  }
  co_return scan;
}

}  // namespace corvane::market
