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
  double* const vwap_out = columns[0].data();
  struct Band {
    double k = 0;
    double* upper = nullptr;
    double* lower = nullptr;
  };
  Band bands[3];
  std::size_t band_count = 0;
  // The bands asked for are written per row; the others are NaN from `start` on.
  for (std::size_t b = 0; b < 3; ++b) {
    if (bands_[b]) {
      bands[band_count++] = {*bands_[b], columns[1 + 2 * b].data(), columns[2 + 2 * b].data()};
      continue;
    }
    for (std::size_t c = 1 + 2 * b; c <= 2 + 2 * b; ++c)
      for (std::size_t j = start; j < n; ++j) columns[c][j] = kNaN;
  }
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
    // The period's rows are handed to the order-flow VWAP in place, as its bar records and
    // print sums; its points land in the columns.
    const std::int64_t key = period_key(period_, rows[i].trade_date);
    const FrameRow* const period_rows = rows.data() + i;
    std::size_t weightless = n;  // the row that weighs nothing whatever its volume
    const auto in_period = [period_rows, key, this](std::size_t j) {
      return period_rows[j].trade_date == period_rows[j - 1].trade_date ||
             period_key(period_, period_rows[j].trade_date) == key;
    };
    const auto bar = [period_rows, &weightless, i](std::size_t j) {
      const FrameRow& r = period_rows[j];
      return market::VwapBar{r.time, r.high, r.low, r.close, i + j == weightless ? 0.0 : r.volume, 0};
    };
    const auto sums = [period_rows](std::size_t j) -> std::optional<market::PrintSums> {
      const FrameRow& r = period_rows[j];
      if (!r.print_sums) return std::nullopt;
      return market::PrintSums{r.time, true, r.print_sums->volume, r.print_sums->price_size, r.print_sums->price2_size};
    };
    const auto put = [&, i](std::size_t j, const market::VwapPoint& p) {
      const std::size_t row = i + j;
      vwap_out[row] = p.vwap;
      for (std::size_t b = 0; b < band_count; ++b) {
        bands[b].upper[row] = p.vwap + p.deviation * bands[b].k;
        bands[b].lower[row] = p.vwap - p.deviation * bands[b].k;
      }
    };
    const std::size_t m = i + market::anchored_vwap_period(n - i, in_period, bar, sums, put);
    // The newest row may still be forming: without its sums it does not decide whether the
    // period is whole, and weighs nothing when the rest is.
    if (m == n && !rows[n - 1].print_sums) {
      bool complete = true;
      for (std::size_t j = i; j + 1 < n && complete; ++j)
        complete = rows[j].volume <= 0 || (rows[j].print_sums && rows[j].print_sums->volume > 0);
      if (complete) {
        weightless = n - 1;
        market::anchored_vwap_period(n - i, in_period, bar, sums, put);
      }
    }
    i = m;
  }
  return ValuesWritten{};
}

}  // namespace corvane::indicators
