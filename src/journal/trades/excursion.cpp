/*
 * Measures the worst and best price a trade saw while open and turns both into money. `SpanPrints`
 * collects prices for the whole span and for its two part minutes, and hands out a range only if
 * no gap touches that part. `measure_trade_span` takes the whole range if it gets one, else it
 * joins the part minutes with the full bars between them; `measure_excursion` does the arithmetic
 * for both. Gaps must be set before the ranges are read, because an empty gap list counts as full
 * cover.
 */
#include "journal/trades/excursion.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::journal {

namespace {

constexpr std::int64_t kMinute = 60'000'000'000;

std::int64_t ceil_to_minute(std::int64_t ns) {
  const std::int64_t floor = floor_to_minute(ns);
  return floor == ns ? ns : floor + kMinute;
}

void widen(std::optional<BarRange>& range, double price) {
  if (!range) {
    range = BarRange{price, price};
    return;
  }
  range->high = std::max(range->high, price);
  range->low = std::min(range->low, price);
}

bool inside(const SpanNs& span, std::int64_t t) { return span.first <= t && t < span.second; }

}  // namespace

// Both distances start at zero from the entry, so `mae` is never above zero and `mfe` never below
// for positive quantity and point value. Long 2 at 100 with point value 5, low 98 and high 103:
// `mae` is -20 and `mfe` is 30.
Excursion measure_excursion(core::Side side, double entry, double qty, double point_value,
                            std::span<const BarRange> bars, std::int64_t closed_at, ExcursionBasis basis) {
  const bool is_long = side == core::Side::buy;
  double adverse = 0, favourable = 0;
  double adverse_price = entry, favourable_price = entry;
  for (const BarRange& b : bars) {
    const double against = is_long ? entry - b.low : b.high - entry;
    const double toward = is_long ? b.high - entry : entry - b.low;
    if (against > adverse) {
      adverse = against;
      adverse_price = is_long ? b.low : b.high;
    }
    if (toward > favourable) {
      favourable = toward;
      favourable_price = is_long ? b.high : b.low;
    }
  }
  Excursion e;
  e.mae = std::round(-adverse * point_value * qty * 100.0) / 100.0;
  e.mfe = std::round(favourable * point_value * qty * 100.0) / 100.0;
  e.mae_price = adverse_price;
  e.mfe_price = favourable_price;
  e.bars = static_cast<std::uint32_t>(bars.size());
  e.closed_at = closed_at;
  e.basis = basis;
  return e;
}

std::int64_t floor_to_minute(std::int64_t ns) {
  std::int64_t q = ns / kMinute;
  // Division truncates toward zero, so a negative remainder needs one step down: -1 ns belongs to
  // the minute starting at -60'000'000'000.
  if (ns % kMinute < 0) --q;
  return q * kMinute;
}

SpanPrints::SpanPrints(std::int64_t opened_at, std::int64_t closed_at) : opened_(opened_at), closed_(closed_at) {}

SpanNs SpanPrints::first_part() const {
  // One past the close, so that a print at the closing instant counts.
  const std::int64_t end = closed_ + 1;
  return {opened_, std::min(ceil_to_minute(opened_), end)};
}

SpanNs SpanPrints::last_part() const {
  const std::int64_t end = closed_ + 1;
  // Starting no earlier than the first part's end keeps the parts apart. Open 10:00:20, close
  // 10:00:50: the first part holds it all, and this one would start at 10:01:00, after its end, so
  // it is empty.
  return {std::max(floor_to_minute(end), ceil_to_minute(opened_)), end};
}

void SpanPrints::add(std::int64_t time, double price) {
  if (!inside(span(), time)) return;
  widen(all_, price);
  if (inside(first_part(), time)) widen(first_, price);
  if (inside(last_part(), time)) widen(last_, price);
}

std::optional<BarRange> SpanPrints::covered(SpanNs part, const std::optional<BarRange>& range) const {
  if (part.first >= part.second || !range) return std::nullopt;
  // Half-open overlap: a gap that merely touches the part's edge does no harm, while one
  // nanosecond inside it discards the range.
  const bool gap = std::any_of(gaps_.begin(), gaps_.end(),
                               [&](const SpanNs& g) { return g.first < part.second && part.first < g.second; });
  if (gap) return std::nullopt;
  return range;
}

std::optional<BarRange> SpanPrints::whole() const { return covered(span(), all_); }
std::optional<BarRange> SpanPrints::first_minute() const { return covered(first_part(), first_); }
std::optional<BarRange> SpanPrints::last_minute() const { return covered(last_part(), last_); }

std::optional<Excursion> measure_trade_span(core::Side side, double entry, double qty, double point_value,
                                            std::int64_t opened_at, std::int64_t closed_at,
                                            const SpanPrints* prints, std::span<const MinuteBar> bars) {
  if (prints) {
    if (const auto all = prints->whole()) {
      const BarRange ranges[] = {*all};
      Excursion e = measure_excursion(side, entry, qty, point_value, ranges, closed_at, ExcursionBasis::prints);
      // The single range handed over would have been counted as one bar.
      e.bars = 0;
      return e;
    }
  }
  std::vector<BarRange> ranges;
  if (prints)
    if (const auto first = prints->first_minute()) ranges.push_back(*first);
  std::uint32_t whole_bars = 0;
  for (const MinuteBar& b : bars) {
    // Only a bar wholly inside the trade: its prints were all made while it was open.
    if (b.open_time < opened_at || b.open_time + kMinute > closed_at + 1) continue;
    ranges.push_back({b.high, b.low});
    ++whole_bars;
  }
  if (prints)
    if (const auto last = prints->last_minute()) ranges.push_back(*last);
  if (ranges.empty()) return std::nullopt;
  Excursion e = measure_excursion(side, entry, qty, point_value, ranges, closed_at, ExcursionBasis::bars);
  // Replaces the count of ranges, which may include part minutes from prints, by the whole bars
  // alone.
  e.bars = whole_bars;
  return e;
}

}  // namespace corvane::journal
