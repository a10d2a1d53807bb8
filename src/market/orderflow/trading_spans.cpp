#include "market/orderflow/trading_spans.hpp"

#include <algorithm>

#include "core/calendar.hpp"

namespace corvane::market {

namespace {
// The calendars are asked only within these years (1700-01-01 to 2250-01-01
// UTC): near the ends of the 64-bit range their zone arithmetic would
// overflow, and a span reaching that far would be walked day by day.
constexpr std::int64_t kEarliestAsked = -8'520'336'000'000'000'000;
constexpr std::int64_t kLatestAsked = 8'835'955'200'000'000'000;
}  // namespace

std::vector<TimeSpan> open_spans_between(core::SessionCalendar calendar, std::int64_t from, std::int64_t to) {
  std::vector<TimeSpan> out;
  from = std::max(from, kEarliestAsked);
  to = std::min(to, kLatestAsked);
  if (from >= to) return out;
  const auto last = core::trade_date(calendar, core::Timestamp{to - 1});
  for (auto d = core::trade_date(calendar, core::Timestamp{from}); !(last < d); d = core::add_days(d, 1)) {
    const auto s = core::session(calendar, d);
    if (!s) continue;
    for (const auto& seg : s->segments) {
      const auto a = std::max(seg.start.ns, from);
      const auto b = std::min(seg.end.ns, to);
      if (a < b) out.emplace_back(a, b);
    }
  }
  return out;
}

std::vector<TimeSpan> merge_open_spans(std::optional<core::SessionCalendar> calendar,
                                       std::span<const TimeSpan> spans) {
  std::vector<TimeSpan> pieces;
  for (const auto& span : spans) {
    if (!calendar) {
      if (span.first < span.second) pieces.push_back(span);
      continue;
    }
    auto open = open_spans_between(*calendar, span.first, span.second);
    pieces.insert(pieces.end(), open.begin(), open.end());
  }
  std::stable_sort(pieces.begin(), pieces.end(), [](const TimeSpan& a, const TimeSpan& b) { return a.first < b.first; });
  std::vector<TimeSpan> merged;
  for (const auto& p : pieces) {
    if (!merged.empty() && p.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, p.second);
    } else {
      merged.push_back(p);
    }
  }
  return merged;
}

}  // namespace corvane::market
