#pragma once
// The bars of an order-flow read that were built from a complete set of prints.
//
// An order-flow read (a footprint read, the bar-flow read of the indicator cache) finds,
// beside its bars, the gaps of the span it read: session time that holds no saved or
// recorded print. A bar whose period touches a gap was built from part of its prints, so
// every such read drops those bars with `retain_outside_spans` before it answers, and
// reports the gaps themselves. Pure functions over data the caller owns; no locks.
#include <algorithm>
#include <concepts>
#include <cstdint>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/bar_buckets.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"

namespace corvane::market {

// What cuts the read's bars: its timeframe and the instrument's calendar.
struct FlowBarSpec {
  core::Timeframe tf;
  core::SessionCalendar calendar = core::SessionCalendar::cme_equity_index;
};

// A half-open span [first, second) of UTC nanoseconds, as the reads hand their gaps over.
using NanoSpan = std::pair<std::int64_t, std::int64_t>;

// An order-flow bar record: anything with an open time `t`, as a Timestamp or as UTC ns.
template <class R>
concept FlowBarRecord = requires(const R& r) {
  requires std::same_as<std::remove_cvref_t<decltype(r.t)>, core::Timestamp> ||
               std::same_as<std::remove_cvref_t<decltype(r.t)>, std::int64_t>;
};

namespace detail {
template <FlowBarRecord R>
std::int64_t open_ns(const R& r) {
  if constexpr (std::same_as<std::remove_cvref_t<decltype(r.t)>, core::Timestamp>) {
    return r.t.ns;
  } else {
    return r.t;
  }
}

// Whether the period [from, to) touches one of `spans` (sorted ascending, disjoint): the
// first span that ends after `from` is the only one that can start before `to`.
inline bool touches_a_span(std::int64_t from, std::int64_t to, std::span<const NanoSpan> spans) {
  const auto it = std::partition_point(spans.begin(), spans.end(),
                                       [from](const NanoSpan& s) { return s.second <= from; });
  return it != spans.end() && it->first < to;
}
}  // namespace detail

// Removes from `bars` (oldest first) every bar whose period touches one of `spans`
// (half-open, sorted ascending and disjoint, as the reads find them). A bar's period is the
// bar of `spec.tf` that holds its open time (for D bars, from the open of its group's first
// session to the close of its last), stretched back to the open time when that lies before
// it. Kept bars keep their order; the list is compacted in place, and a removed bar's row
// data is freed as it is passed. Costs one period and one binary search a bar.
template <FlowBarRecord R, class A>
void retain_outside_spans(std::vector<R, A>& bars, const FlowBarSpec& spec, std::span<const NanoSpan> spans) {
  if (bars.empty() || spans.empty()) return;
  const core::BucketUnit unit = core::bucket_unit(spec.tf.unit);
  auto kept = bars.begin();
  for (auto it = bars.begin(); it != bars.end(); ++it) {
    const std::int64_t t = detail::open_ns(*it);
    const core::SessionWindow period = core::bucket_span(spec.calendar, core::Timestamp{t}, spec.tf.count, unit);
    if (detail::touches_a_span(std::min(period.start.ns, t), period.end.ns, spans)) {
      *it = R{};  // frees its rows now, not when the tail is erased
      continue;
    }
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  bars.erase(kept, bars.end());
}

}  // namespace corvane::market
