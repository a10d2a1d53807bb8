/*
 * Computes five studies row by row, from a start row to the end of the frame, writing by index
 * into columns the caller has already sized to the row count. Exponential averages take their
 * previous value from the row before, so a restart relies on the rows before `start` still holding
 * the results of an earlier pass. Windowed values are summed afresh at each row instead of being
 * updated by adding and removing. NaN stands for "no value yet", and a previous average that is
 * NaN makes the next row try to seed itself from a plain mean.
 */
#include "indicators/studies/natives.hpp"

#include <bit>
#include <cassert>
#include <cstdint>
#include <cmath>
#include <limits>

#include "indicators/frame/frame_rows.hpp"
#include "indicators/studies/count_input.hpp"
#include "indicators/studies/debug_text.hpp"
#include "indicators/studies/moving_averages.hpp"
#include "indicators/studies/source_dispatch.hpp"

namespace corvane::indicators {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

using detail::price_at;
using detail::with_source;

std::string source_text(protocol::PriceSource s) { return std::string(protocol::debug_name(s)); }

// The change of the source into row i, split into its rise and its fall; a NaN change
// counts as none. Row 0 has neither.
template <protocol::PriceSource S>
double rsi_gain(std::span<const FrameRow> rows, std::size_t i) {
  // NaN here, not 0, so a mean whose window reaches row 0 comes out NaN instead of counting a
  // change that does not exist.
  if (i == 0) return kNaN;
  const double d = price_at<S>(rows[i]) - price_at<S>(rows[i - 1]);
  return d > 0 ? d : 0.0;
}

// The operands are swapped against `rsi_gain`, so a fall comes out positive: from 10 to 8 gives 2,
// and a rise gives 0.
template <protocol::PriceSource S>
double rsi_loss(std::span<const FrameRow> rows, std::size_t i) {
  if (i == 0) return kNaN;
  const double d = price_at<S>(rows[i - 1]) - price_at<S>(rows[i]);
  return d > 0 ? d : 0.0;
}

// The mean of f over the n rows ending at i, summed from -0.0 with the oldest first and
// row i last; NaN while i + 1 < n.
template <class F>
double mean_over(std::uint64_t n, std::size_t i, F&& f) {
  // Tested before `i + 1 - n` is formed, since that unsigned subtraction would wrap in a short
  // history; n 0 would divide by zero.
  if (n == 0 || i + 1 < n) return kNaN;
  // -0.0 is the neutral start of a floating-point sum: a window of only -0.0 keeps its sign, which
  // a start of +0.0 would lose.
  double sum = -0.0;
  for (std::size_t j = i + 1 - n; j < i; ++j) sum += f(j);
  sum += f(i);
  return sum / static_cast<double>(n);
}

// The larger of a and b where a NaN operand is skipped.
double max_skipping_nan(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return a < b ? b : a;
}

// The widest of the row's own span and its distances from the previous close. High 12, low 10 and
// a previous close of 15 give the largest of 2, 3 and 5, so 5. A NaN previous close drops out and
// leaves high minus low, the same as row 0.
double true_range(std::span<const FrameRow> rows, std::size_t i) {
  const FrameRow& r = rows[i];
  if (i == 0) return r.high - r.low;
  const double pc = rows[i - 1].close;
  return max_skipping_nan(max_skipping_nan(r.high - r.low, std::fabs(r.high - pc)), std::fabs(r.low - pc));
}

// x where it is above 0, else +0.0 (a NaN too), as `x > 0 ? x : 0.0` is, without a branch:
// the sign of a change is a coin toss the branch predictor loses.
inline double above_zero(double x) {
  // The comparison gives 1 or 0, and 0 minus it wraps to all one bits or stays all zero bits; the
  // mask then keeps x whole or clears it, sign bit included.
  const std::uint64_t keep = 0 - static_cast<std::uint64_t>(x > 0);
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & keep);
}

// RSI from its two averages, neither NaN.
inline double rsi_of(double gain, double loss) {
  // Tested first so the division below never has a zero divisor; it also means a flat stretch,
  // with both averages 0, reads 100. Otherwise gain 3 and loss 1 give 100 - 100 / 4 = 75.
  if (loss == 0) return 100;
  if (gain == 0) return 0;
  return 100 - 100 / (gain / loss + 1);
}

// The same, NaN while either average is.
double rsi_value(double gain, double loss) {
  return std::isnan(gain) || std::isnan(loss) ? kNaN : rsi_of(gain, loss);
}

const char* smoothing_name(Smoothing s) {
  switch (s) {
    case Smoothing::rma: return "Rma";
    case Smoothing::sma: return "Sma";
    case Smoothing::ema: return "Ema";
    case Smoothing::wma: return "Wma";
  }
  // Reached only by a value outside the four enumerators.
  return "Rma";
}

}  // namespace

// ---- Rsi

Rsi Rsi::from_inputs(const core::json::Object& inputs) {
  return Rsi(protocol::read_source_input(inputs), read_count(inputs, "length", 14, 2));
}

std::string Rsi::debug_text() const {
  return debug::record("Rsi", {{"columns", debug::strings(columns_)},
                               {"source", source_text(source_)},
                               {"n", debug::count(n_)}});
}

// Works in two loops: a careful one until both averages exist, then a fast one. Both apply the
// same formula with the same factors, so the row at which one hands over to the other, which
// depends on `start`, does not alter the results. Keep the two in step when changing either.
ComputeOutcome Rsi::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                            std::size_t start) const {
  assert(columns.size() >= 3);
  const auto rows = frame.rows();
  auto& rsi = columns[0];
  auto& avg_gain = columns[1];
  auto& avg_loss = columns[2];
  const double alpha = 1 / static_cast<double>(n_);
  const double keep = 1 - alpha;
  with_source(source_, [&](auto s) {
    constexpr auto S = decltype(s)::value;
    // The averages of the row before, carried in locals: read back from the columns, each
    // row waited on the store of the one before.
    double prev_gain = start > 0 && start <= rows.size() ? avg_gain[start - 1] : kNaN;
    // The start is checked against the row count before indexing; with a start beyond the end
    // nothing is read and neither loop runs.
    double prev_loss = start > 0 && start <= rows.size() ? avg_loss[start - 1] : kNaN;
    std::size_t i = start;
    // The rows before the first averages, and the row that seeds them (the row before has
    // none).
    for (; i < rows.size() && (i < n_ || std::isnan(prev_gain) || std::isnan(prev_loss)); ++i) {
      double gain = kNaN, loss = kNaN;
      // n changes need n + 1 rows, so the seed falls on row n and not n - 1: with length 14, rows
      // 0 to 13 stay NaN and row 14 averages the changes into rows 1 to 14.
      if (i >= n_) {
        gain = !std::isnan(prev_gain) ? prev_gain * keep + rsi_gain<S>(rows, i) * alpha
                                      : mean_over(n_, i, [&](std::size_t j) { return rsi_gain<S>(rows, j); });
        const double x = rsi_loss<S>(rows, i);
        if (!std::isnan(x)) {
          loss = std::isnan(prev_loss) ? mean_over(n_, i, [&](std::size_t j) { return rsi_loss<S>(rows, j); })
                                       : prev_loss * keep + x * alpha;
        }
      }
      avg_gain[i] = prev_gain = gain;
      avg_loss[i] = prev_loss = loss;
      rsi[i] = rsi_value(gain, loss);
    }
    // Leaves only the lambda; `compute` still reports its values as written. Without it, an empty
    // frame would read the row before the first one below.
    if (i >= rows.size()) return;
    // Past the seed each average carries on from the row before, and neither turns NaN: a
    // change past row 0 never is one (a NaN price counts as no change), and averages of
    // changes of at least 0 stay at least 0. So these rows go without a test for NaN or a
    // branch on the change's sign, the row's price read once and kept for the next.
    const FrameRow* const r = rows.data();
    double* const out = rsi.data();
    double* const gains = avg_gain.data();
    double* const losses = avg_loss.data();
    // i is at least 1 here: row 0 has no previous averages, so the loop above has always taken it.
    double before = price_at<S>(r[i - 1]);
    for (; i < rows.size(); ++i) {
      const double price = price_at<S>(r[i]);
      // At most one of the two is above 0. With n 2, both averages at 1 and a rise of 2, the gain
      // becomes 0.5 + 1 = 1.5, the loss 0.5, and the RSI 75.
      const double up = price - before, down = before - price;
      before = price;
      const double gain = prev_gain * keep + above_zero(up) * alpha;
      const double loss = prev_loss * keep + above_zero(down) * alpha;
      gains[i] = prev_gain = gain;
      losses[i] = prev_loss = loss;
      out[i] = rsi_of(gain, loss);
    }
  });
  return ValuesWritten{};
}

// ---- Macd

Macd Macd::from_inputs(const core::json::Object& inputs) {
  return Macd(protocol::read_source_input(inputs), read_count(inputs, "fast", 12, 1), read_count(inputs, "slow", 26, 1),
              read_count(inputs, "signal", 9, 1));
}

std::string Macd::debug_text() const {
  return debug::record("Macd", {{"columns", debug::strings(columns_)},
                                {"source", source_text(source_)},
                                {"fast", debug::count(fast_)},
                                {"slow", debug::count(slow_)},
                                {"signal", debug::count(signal_)}});
}

// Each row goes from the two averages to their difference, then to the signal and the histogram.
// With lengths 12, 26 and 9 and no NaN price, the slow average and `macd` begin at row 25, the
// signal and histogram at row 33.
ComputeOutcome Macd::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                             std::size_t start) const {
  assert(columns.size() >= 5);
  const auto rows = frame.rows();
  auto& hist = columns[0];
  auto& macd = columns[1];
  auto& signal = columns[2];
  auto& fast = columns[3];
  auto& slow = columns[4];
  // The usual exponential weight for a length: 9 gives 2 / 10 = 0.2.
  const double a_fast = 2 / (static_cast<double>(fast_) + 1);
  const double a_slow = 2 / (static_cast<double>(slow_) + 1);
  const double a_signal = 2 / (static_cast<double>(signal_) + 1);
  for (std::size_t i = start; i < rows.size(); ++i) {
    fast[i] = ema_step(rows, source_, i == 0 ? kNaN : fast[i - 1], i, fast_, a_fast);
    slow[i] = ema_step(rows, source_, i == 0 ? kNaN : slow[i - 1], i, slow_, a_slow);
    const double m = fast[i] - slow[i];
    // Stored before the signal is worked out, because the seeding mean reads `macd` up to and
    // including this row.
    macd[i] = m;
    double sig = kNaN;
    // A NaN difference leaves the signal NaN, so the chain breaks there and a later row has to
    // seed it again from a full window without NaN.
    if (!std::isnan(m)) {
      const double prev = i == 0 ? kNaN : signal[i - 1];
      if (!std::isnan(prev)) sig = prev * (1 - a_signal) + m * a_signal;
      else sig = mean_over(signal_, i, [&](std::size_t j) { return macd[j]; });
    }
    signal[i] = sig;
    hist[i] = m - sig;
  }
  return ValuesWritten{};
}

// ---- Stochastic

Stochastic Stochastic::from_inputs(const core::json::Object& inputs) {
  return Stochastic(read_count(inputs, "length", 14, 1), read_count(inputs, "smoothK", 1, 1),
                    read_count(inputs, "smoothD", 3, 1));
}

std::string Stochastic::debug_text() const {
  return debug::record("Stochastic", {{"columns", debug::strings(columns_)},
                                      {"n", debug::count(n_)},
                                      {"smooth_k", debug::count(smooth_k_)},
                                      {"smooth_d", debug::count(smooth_d_)}});
}

// Three stages feed each other within a row: `raw` is smoothed into `k`, and `k` into `d`. With
// 14, 1 and 3 and a usable range on each row, `k` begins at row 13 and `d` at row 15.
ComputeOutcome Stochastic::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                                   std::size_t start) const {
  assert(columns.size() >= 3);
  const auto rows = frame.rows();
  auto& k = columns[0];
  auto& d = columns[1];
  auto& raw = columns[2];
  for (std::size_t j = start; j < rows.size(); ++j) {
    double value = kNaN;
    if (j + 1 >= n_) {
      // Starting from the infinities, a window of only NaN highs or lows ends with `hh` not above
      // `ll`, and so gives no value.
      double hh = -kInf, ll = kInf;
      for (std::size_t w = j + 1 - n_; w <= j; ++w) {
        if (rows[w].high > hh) hh = rows[w].high;  // a NaN never compares greater: skipped
        if (rows[w].low < ll) ll = rows[w].low;
      }
      // A window without any range gives NaN instead of dividing by zero. With high 20, low 10 and
      // close 17 the value is 70.
      if (hh > ll) value = ((rows[j].close - ll) * 100) / (hh - ll);
    }
    // The order matters: each mean below includes row j of the column written just before it.
    raw[j] = value;
    k[j] = mean_over(smooth_k_, j, [&](std::size_t w) { return raw[w]; });
    d[j] = mean_over(smooth_d_, j, [&](std::size_t w) { return k[w]; });
  }
  return ValuesWritten{};
}

// ---- Atr

Atr Atr::from_inputs(const core::json::Object& inputs) {
  Smoothing s = Smoothing::rma;
  if (input_is(inputs, "smoothing", "sma")) s = Smoothing::sma;
  else if (input_is(inputs, "smoothing", "ema")) s = Smoothing::ema;
  else if (input_is(inputs, "smoothing", "wma")) s = Smoothing::wma;
  return Atr(read_count(inputs, "length", 14, 1), s);
}

std::string Atr::debug_text() const {
  return debug::record("Atr", {{"columns", debug::strings(columns_)},
                               {"n", debug::count(n_)},
                               {"smoothing", smoothing_name(smoothing_)}});
}

// The two exponential modes read their previous value back from the output column itself, so no
// scratch column is needed; the sma and wma modes depend on the rows alone.
ComputeOutcome Atr::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                            std::size_t start) const {
  assert(!columns.empty());
  const auto rows = frame.rows();
  auto& atr = columns[0];
  const double n = static_cast<double>(n_);
  const double a_ema = 2 / (n + 1);
  const double a_rma = 1 / n;
  // Row 0 has a true range, unlike a change in price, so the first mean falls on row n - 1.
  const auto mean_tr = [&](std::size_t i) { return mean_over(n_, i, [&](std::size_t j) { return true_range(rows, j); }); };
  const auto smoothed = [&](std::size_t i, double alpha) {
    const double tr = true_range(rows, i);
    // A NaN range interrupts the average; the rows after it seed again, and stay NaN until the
    // window has moved past the bad row.
    if (std::isnan(tr)) return kNaN;
    const double previous = i == 0 ? kNaN : atr[i - 1];
    if (std::isnan(previous)) return mean_tr(i);
    return previous * (1 - alpha) + tr * alpha;
  };
  // The sum of the weights n down to 1: for n 3, 3 × 4 × 0.5 = 6.
  const double divisor = static_cast<double>(n_ * (n_ + 1)) * 0.5;
  for (std::size_t i = start; i < rows.size(); ++i) {
    switch (smoothing_) {
      case Smoothing::rma: atr[i] = smoothed(i, a_rma); break;
      case Smoothing::ema: atr[i] = smoothed(i, a_ema); break;
      case Smoothing::sma: atr[i] = mean_tr(i); break;
      case Smoothing::wma: {
        // Also keeps `i - k` below from wrapping under row 0.
        if (i + 1 < n_) {
          atr[i] = kNaN;
          break;
        }
        // The newest row weighs n and the oldest 1. True ranges 1, 2 and 4, oldest first, give (3
        // × 4 + 2 × 2 + 1 × 1) / 6 = 17 / 6.
        double sum = n * true_range(rows, i);
        for (std::uint64_t k = 1; k < n_; ++k) sum += static_cast<double>(n_ - k) * true_range(rows, i - k);
        atr[i] = sum / divisor;
        break;
      }
    }
  }
  return ValuesWritten{};
}

// ---- Bollinger

Bollinger Bollinger::from_inputs(const core::json::Object& inputs) {
  return Bollinger(protocol::read_source_input(inputs), read_count(inputs, "length", 20, 2),
                   read_real(inputs, "mult", 2.0));
}

std::string Bollinger::debug_text() const {
  return debug::record("Bollinger", {{"columns", debug::strings(columns_)},
                                     {"source", source_text(source_)},
                                     {"n", debug::count(n_)},
                                     {"k", debug::number(k_)}});
}

// Takes two passes over the window at each row, one for the mean and one for the squared distances
// from it. A NaN price makes all three bands NaN for as long as it is in the window.
ComputeOutcome Bollinger::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                                  std::size_t start) const {
  const auto rows = frame.rows();
  const std::size_t held = std::min<std::size_t>(columns.size(), 3);
  const double n = static_cast<double>(n_);
  with_source(source_, [&](auto s) {
    constexpr auto S = decltype(s)::value;
    for (std::size_t i = start; i < rows.size(); ++i) {
      double out[3] = {kNaN, kNaN, kNaN};
      // With n 0 the second test alone would hold at each row and the mean would divide by zero.
      if (n_ > 0 && i + 1 >= n_) {
        double sum = -0.0;
        for (std::size_t j = i + 1 - n_; j < i; ++j) sum += price_at<S>(rows[j]);
        sum += price_at<S>(rows[i]);
        const double mean = sum / n;
        double squares = -0.0;
        for (std::size_t j = i + 1 - n_; j < i; ++j) {
          const double d = price_at<S>(rows[j]) - mean;
          squares += d * d;
        }
        const double d = price_at<S>(rows[i]) - mean;
        squares += d * d;
        // Divides by n, not n - 1, so this is the population deviation. Prices 2 and 4 with n 2
        // and multiplier 2 give mean 3, deviation 2, and bands at 5 and 1.
        const double deviation = std::sqrt(squares / n) * k_;
        out[0] = mean;
        out[1] = deviation + mean;
        out[2] = mean - deviation;
      }
      // Rows without a full window are written too, as NaN, so no value of an earlier pass
      // survives in them.
      for (std::size_t c = 0; c < held; ++c) columns[c][i] = out[c];
    }
  });
  return ValuesWritten{};
}

}  // namespace corvane::indicators
