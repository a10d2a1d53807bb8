#include "indicators/studies/vwap.hpp"

#include <cassert>
#include <cmath>
#include <limits>

#include "indicators/frame/frame_rows.hpp"
#include "indicators/studies/count_input.hpp"
#include "indicators/studies/debug_text.hpp"
#include "market/orderflow/vwap.hpp"

namespace corvane::indicators {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kColumns = 7;

}  // namespace

const char* period_name(Period p) {
  switch (p) {
    case Period::session: return "Session";
    case Period::week: return "Week";
    case Period::month: return "Month";
  }
  return "Session";
}

std::optional<double> vwap_band_input(const core::json::Object& inputs, int i) {
  const std::string digit = std::to_string(i);
  const core::json::Value* on = inputs.find("band" + digit);
  if (!on || !on->is_bool() || !on->as_bool()) return std::nullopt;
  return read_real(inputs, "mult" + digit, static_cast<double>(i));
}

Vwap Vwap::from_inputs(const core::json::Object& inputs) {
  Period period = Period::session;
  if (input_is(inputs, "period", "week")) period = Period::week;
  else if (input_is(inputs, "period", "month")) period = Period::month;
  return Vwap(period, {vwap_band_input(inputs, 1), vwap_band_input(inputs, 2), vwap_band_input(inputs, 3)});
}

std::string Vwap::debug_text() const {
  return debug::record("Vwap", {{"columns", debug::strings(columns_)},
                                {"period", period_name(period_)},
                                {"bands", debug::list({debug::option(bands_[0]), debug::option(bands_[1]),
                                                       debug::option(bands_[2])})}});
}

ComputeOutcome Vwap::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                             std::size_t start) const {
  assert(columns.size() >= kColumns);
  const auto rows = frame.rows();
  const std::size_t n = rows.size();
  std::vector<market::VwapBar> records;
  std::vector<market::PrintSums> sums;
  std::size_t i = start;
  while (i < n) {
    if (!frame.starts_period(i, period_)) {
      // The period's first bar is not held: its sums are unknown.
      const std::int64_t key = period_key(period_, rows[i].trade_date);
      std::size_t m = i + 1;
      while (m < n && (rows[m].trade_date == rows[m - 1].trade_date || period_key(period_, rows[m].trade_date) == key))
        ++m;
      for (std::size_t c = 0; c < kColumns; ++c)
        for (std::size_t j = i; j < m; ++j) columns[c][j] = kNaN;
      i = m;
      continue;
    }
    // One pass over the period's rows: its end, its bar records and print sums, and whether
    // every traded bar has its sums. The newest row may still be forming; it does not decide
    // whether the period is whole, and weighs nothing without its sums when the rest is.
    const std::int64_t key = period_key(period_, rows[i].trade_date);
    records.clear();
    sums.clear();
    bool complete = true;
    std::size_t m = i;
    do {
      const FrameRow& r = rows[m];
      if (m + 1 < n) complete = complete && (r.volume <= 0 || (r.print_sums && r.print_sums->volume > 0));
      records.push_back({r.time, r.high, r.low, r.close, r.volume, 0});
      if (r.print_sums)
        sums.push_back({r.time, true, r.print_sums->volume, r.print_sums->price_size, r.print_sums->price2_size});
      ++m;
    } while (m < n && (rows[m].trade_date == rows[m - 1].trade_date || period_key(period_, rows[m].trade_date) == key));
    if (m == n && !rows[n - 1].print_sums && complete) records.back().volume = 0;
    const auto points = market::anchored_vwap(records, sums);
    for (std::size_t j = 0; j < m - i && j < points.size(); ++j) {
      const std::size_t row = i + j;
      const double vwap = points[j].vwap, sd = points[j].deviation;
      columns[0][row] = vwap;
      for (std::size_t b = 0; b < 3; ++b) {
        const auto& k = bands_[b];
        columns[1 + 2 * b][row] = k ? vwap + sd * *k : kNaN;
        columns[2 + 2 * b][row] = k ? vwap - sd * *k : kNaN;
      }
    }
    i = m;
  }
  return ValuesWritten{};
}

}  // namespace corvane::indicators
