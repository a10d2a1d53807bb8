/*
 * Finds the high and low of a session's first minutes and derives price levels from them. The
 * window is fixed first, then one pass over the bars widens the range. The levels are computed on
 * demand in checked decimals, where a failed step makes the whole result empty.
 */
#include "core/opening_range.hpp"

#include <limits>

#include "core/saturate.hpp"

namespace corvane::core {
namespace {

constexpr std::int64_t kMinuteNs = 60'000'000'000;

}  // namespace

std::optional<Price> RangeOfBars::mid() const {
  const auto sum = high.checked_add(low);
  if (!sum) return std::nullopt;
  auto half = sum->checked_div(ExactDecimal(2));
  if (!half) return std::nullopt;
  return Price(*half);
}

// High 110, low 100 and k 0.5 give 115 here and 95 in `extend_down`.
std::optional<Price> RangeOfBars::extend_up(const ExactDecimal& k) const {
  const auto height = high.checked_sub(low);
  const auto step = height ? height->checked_mul(k) : std::nullopt;
  const auto out = step ? high.checked_add(*step) : std::nullopt;
  if (!out) return std::nullopt;
  return Price(*out);
}

std::optional<Price> RangeOfBars::extend_down(const ExactDecimal& k) const {
  const auto height = high.checked_sub(low);
  const auto step = height ? height->checked_mul(k) : std::nullopt;
  const auto out = step ? low.checked_sub(*step) : std::nullopt;
  if (!out) return std::nullopt;
  return Price(*out);
}

std::optional<RangeOfBars> opening_range_of_bars(const TradingSession& session, Timestamp start,
                                                 Timestamp end, std::uint32_t minutes,
                                                 std::span<const Bar> bars,
                                                 std::int64_t bar_length_ns, Timestamp as_of) {
  if (bars.empty()) return std::nullopt;
  Timestamp window_end{saturating_add(start.ns, static_cast<std::int64_t>(minutes) * kMinuteNs)};
  // 30 minutes from 09:30 end at 10:00, or at 09:45 when `end` is 09:45.
  if (window_end >= end) window_end = end;
  const Timestamp cut_off = window_end < as_of ? window_end : as_of;

  std::optional<RangeOfBars> out;
  for (const Bar& bar : bars) {
    if (bar.t < start || bar.t >= cut_off) continue;
    // A bar that crosses the window's end is dropped whole: in a 30-minute window of 20-minute
    // bars only the first counts. The test uses the window's end and not the cut-off, so a bar
    // still running at `as_of` is included.
    if (saturating_add(bar.t.ns, bar_length_ns) > window_end.ns) continue;
    if (!out) {
      // Seeded from the first bar that counts, so a window without one stays empty instead of
      // reading as zero.
      out = RangeOfBars{bar.h, bar.l, start, window_end, cut_off, minutes, session.trade_date};
      continue;
    }
    if (bar.h >= out->high) out->high = bar.h;
    if (bar.l < out->low) out->low = bar.l;
  }
  return out;
}

}  // namespace corvane::core
