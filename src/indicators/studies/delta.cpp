/*
 * Walks the rows once from the restart row and writes each bar's delta, its volume and a candle of
 * the cumulative delta. The running value travels through the last, scratch column, so the row
 * before the start must already hold a valid value from an earlier pass. NaN in that column means
 * the total is unknown, and it stays so until a reset.
 */
#include "indicators/studies/delta.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "indicators/frame/frame_rows.hpp"
#include "indicators/studies/count_input.hpp"
#include "indicators/studies/debug_text.hpp"

namespace corvane::indicators {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

Delta Delta::from_inputs(const core::json::Object& inputs) {
  const DeltaReset reset = input_is(inputs, "reset", "chart") ? DeltaReset::chart : DeltaReset::session;
  // Clamping comes before the cast, so the cast is in range: 2.9 loads 2 days and 0.2 loads 1.
  const double days = std::clamp(read_real(inputs, "daysToLoad", 2), 1.0, 60.0);
  return Delta(reset, static_cast<std::uint32_t>(days));
}

std::string Delta::debug_text() const {
  return debug::record("Delta", {{"columns", debug::strings(columns_)},
                                 {"reset", reset_ == DeltaReset::chart ? "Chart" : "Session"},
                                 {"days_to_load", debug::count(days_to_load_)}});
}

ComputeOutcome Delta::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                              std::size_t start) const {
  // Seven named columns plus the one scratch column.
  assert(columns.size() >= 8);
  const auto rows = frame.rows();
  auto& delta = columns[0];
  auto& volume = columns[1];
  auto& open = columns[2];
  auto& high = columns[3];
  auto& low = columns[4];
  auto& close = columns[5];
  auto& candle = columns[6];
  auto& carried = columns[7];
  // The CVD of a print-bar frame whose first row is not at a session open is unknown.
  const double first = reset_ == DeltaReset::chart || !frame.spec().print_bars() || frame.first_row_opens_session()
                           ? 0.0
                           : kNaN;
  for (std::size_t a = start; a < rows.size(); ++a) {
    double g = first;
    if (a > 0) {
      if (reset_ == DeltaReset::chart || rows[a].trade_date == rows[a - 1].trade_date) g = carried[a - 1];
      else g = 0;  // a new trade date (a NaN date never equals) restarts the CVD
    }
    const auto& fp = rows[a].footprint;
    // A bar without a footprint draws nothing but hands g on: a carried 100 is still 100 at the
    // next bar.
    if (std::isnan(g) || !fp) {
      delta[a] = volume[a] = open[a] = high[a] = low[a] = close[a] = kNaN;
      candle[a] = 0.0;
      carried[a] = g;
      continue;
    }
    const double c = g + fp->delta;
    delta[a] = fp->delta;
    volume[a] = fp->volume;
    open[a] = g;
    close[a] = c;
    // Without the running extremes the wick is unknown, so high and low are just the ends of the
    // body and candle is 0.
    if (std::isnan(fp->delta_high) || std::isnan(fp->delta_low)) {
      candle[a] = 0.0;
      high[a] = std::isnan(c) ? g : (c > g ? c : g);
      low[a] = std::isnan(c) ? g : (c < g ? c : g);
    } else {
      candle[a] = 1.0;
      // The bar starts at g, so its range must include an offset of 0. With g 100, delta -5 and
      // extremes 3 and -8, the candle opens at 100, peaks at 103, bottoms at 92 and closes at 95.
      const double up = std::max(fp->delta_high, 0.0), down = std::min(fp->delta_low, 0.0);
      high[a] = g + (fp->delta > up ? fp->delta : up);  // a NaN delta takes the extreme
      low[a] = g + (fp->delta < down ? fp->delta : down);
    }
    carried[a] = c;
  }
  return ValuesWritten{};
}

}  // namespace corvane::indicators
