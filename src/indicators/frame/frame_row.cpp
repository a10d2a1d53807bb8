/*
 * Compares frame rows, converts them to decimal bars and lays them out as columns of doubles.
 * Comparison works on bit patterns and decides whether a rebuilt row counts as a change.
 * script_columns sizes the columns and has FrameBarSource::write fill them.
 */
#include "indicators/frame/frame_row.hpp"

#include <bit>
#include <cmath>

#include "core/decimal.hpp"

namespace corvane::indicators {

namespace {

// Unlike ==, this treats a NaN as equal to the same NaN, so a row with a missing value does not
// look changed each time. 0.0 and -0.0 differ.
bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Two absent parts are equal; a part present on one side only is a difference.
template <class T, class F>
bool same_part(const std::optional<T>& a, const std::optional<T>& b, F fields) {
  if (a.has_value() != b.has_value()) return false;
  return !a || fields(*a, *b);
}

}  // namespace

// Trade date, session flag and mark are not compared.
bool FrameRow::eq(const FrameRow& a, const FrameRow& b) {
  return a.time == b.time && same_bits(a.open, b.open) && same_bits(a.high, b.high) && same_bits(a.low, b.low) &&
         same_bits(a.close, b.close) && same_bits(a.volume, b.volume) && same_bits(a.buy_volume, b.buy_volume) &&
         same_part(a.footprint, b.footprint,
                   [](const BarFootprint& x, const BarFootprint& y) {
                     return same_bits(x.volume, y.volume) && same_bits(x.delta, y.delta) &&
                            same_bits(x.delta_high, y.delta_high) && same_bits(x.delta_low, y.delta_low);
                   }) &&
         same_part(a.print_sums, b.print_sums, [](const PrintSums& x, const PrintSums& y) {
           return same_bits(x.volume, y.volume) && same_bits(x.price_size, y.price_size) &&
                  same_bits(x.price2_size, y.price2_size);
         });
}

std::optional<core::Bar> FrameRow::to_bar() const {
  const auto o = core::decimal_from_f64(open), h = core::decimal_from_f64(high), l = core::decimal_from_f64(low),
             c = core::decimal_from_f64(close);
  // One price without a decimal form voids the whole bar.
  if (!o || !h || !l || !c) return std::nullopt;
  core::Bar b;
  b.t = core::Timestamp(time);
  b.o = *o;
  b.h = *h;
  b.l = *l;
  b.c = *c;
  return b;
}

// Writes by index, so the columns must already have the rows' length.
bool FrameBarSource::write(const Columns& out) const {
  bool any_buy = false;
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const FrameRow& r = rows_[i];
    // Nanoseconds to seconds: 1,500,000,000 becomes 1.5.
    out.time[i] = static_cast<double>(r.time) / 1e9;
    out.open[i] = r.open;
    out.high[i] = r.high;
    out.low[i] = r.low;
    out.close[i] = r.close;
    out.volume[i] = r.volume;
    out.buy_volume[i] = r.buy_volume;
    any_buy = any_buy || !std::isnan(r.buy_volume);
  }
  return any_buy;
}

script::ScriptBars script_columns(std::span<const FrameRow> rows, core::SessionCalendar calendar) {
  script::ScriptBars b;
  b.calendar = calendar;
  std::vector<double> buy(rows.size());
  for (auto* column : {&b.time, &b.open, &b.high, &b.low, &b.close, &b.volume}) column->resize(rows.size());
  // The buy column is handed over only if some row has a value other than NaN.
  if (FrameBarSource(rows, calendar).write({b.time, b.open, b.high, b.low, b.close, b.volume, buy})) {
    b.buy_volume = std::move(buy);
  }
  return b;
}

}  // namespace corvane::indicators
