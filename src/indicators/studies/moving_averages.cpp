/*
 * Computes moving averages over a chosen price of each row, and a bar volume with its mean. The
 * price source is resolved once per call into a compile-time tag, so the row loops do not branch
 * on it. Most results depend only on the rows of their own window and can be recomputed from any
 * row; the exponential average alone also needs the column value just before the start.
 */
#include "indicators/studies/moving_averages.hpp"

#include <cassert>
#include <cmath>
#include <limits>

#include "core/exponential_average.hpp"
#include "indicators/frame/frame_rows.hpp"
#include "indicators/studies/count_input.hpp"
#include "indicators/studies/debug_text.hpp"
#include "indicators/studies/source_dispatch.hpp"

namespace corvane::indicators {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The three price averages share this layout and the same column, so the name is what keeps equal
// settings of two different averages apart.
std::string record_text(std::string_view name, protocol::PriceSource s, std::uint64_t n) {
  static const std::vector<std::string> kColumns{"ma"};
  return debug::record(name, {{"columns", debug::strings(kColumns)},
                              {"source", std::string(protocol::debug_name(s))},
                              {"n", debug::count(n)}});
}

using detail::price_at;
using detail::with_source;

// Hands the core routine a reader that maps a row index to the price S, so the core code needs no
// knowledge of FrameRow.
template <protocol::PriceSource S>
double mean_of(std::span<const FrameRow> rows, std::uint64_t n, std::size_t i) {
  return core::window_mean([rows](std::size_t j) { return price_at<S>(rows[j]); }, n, i);
}

template <protocol::PriceSource S>
double step_of(std::span<const FrameRow> rows, double previous, std::size_t i, std::uint64_t n, double alpha) {
  return core::ema_step([rows](std::size_t j) { return price_at<S>(rows[j]); }, previous, i, n, alpha);
}

}  // namespace

double window_mean(std::span<const FrameRow> rows, protocol::PriceSource source, std::uint64_t n, std::size_t i) {
  // The lambda's argument is a tag whose type carries the source as a constant; its value is never
  // used.
  return with_source(source, [&](auto s) { return mean_of<decltype(s)::value>(rows, n, i); });
}

double ema_step(std::span<const FrameRow> rows, protocol::PriceSource source, double previous, std::size_t i,
                std::uint64_t n, double alpha) {
  return with_source(source, [&](auto s) { return step_of<decltype(s)::value>(rows, previous, i, n, alpha); });
}

Sma Sma::from_inputs(const core::json::Object& inputs) {
  return Sma(protocol::read_source_input(inputs), read_count(inputs, "length", 20, 1));
}
std::string Sma::debug_text() const { return record_text("Sma", source_, n_); }
ComputeOutcome Sma::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                            std::size_t start) const {
  const auto rows = frame.rows();
  assert(!columns.empty());
  auto& ma = columns[0];
  // The dispatch wraps the whole loop, so the source is chosen once and not per row.
  with_source(source_, [&](auto s) {
    for (std::size_t i = start; i < rows.size(); ++i) ma[i] = mean_of<decltype(s)::value>(rows, n_, i);
  });
  return ValuesWritten{};
}

Ema Ema::from_inputs(const core::json::Object& inputs) {
  return Ema(protocol::read_source_input(inputs), read_count(inputs, "length", 9, 1));
}
std::string Ema::debug_text() const { return record_text("Ema", source_, n_); }
ComputeOutcome Ema::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                            std::size_t start) const {
  const auto rows = frame.rows();
  assert(!columns.empty());
  auto& ma = columns[0];
  // A length of 9 gives 2 / 10 = 0.2, the weight of the newest price.
  const double alpha = 2 / (static_cast<double>(n_) + 1);
  // The previous value is the column's value at the row before; carried in a local.
  double previous = start == 0 || start > rows.size() ? kNaN : ma[start - 1];
  with_source(source_, [&](auto s) {
    for (std::size_t i = start; i < rows.size(); ++i) {
      previous = step_of<decltype(s)::value>(rows, previous, i, n_, alpha);
      ma[i] = previous;
    }
  });
  return ValuesWritten{};
}

Wma Wma::from_inputs(const core::json::Object& inputs) {
  return Wma(protocol::read_source_input(inputs), read_count(inputs, "length", 20, 1));
}
std::string Wma::debug_text() const { return record_text("Wma", source_, n_); }
ComputeOutcome Wma::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                            std::size_t start) const {
  const auto rows = frame.rows();
  assert(!columns.empty());
  auto& ma = columns[0];
  const double n = static_cast<double>(n_);
  // Sum of the weights 1 to n, so a length of 3 divides by 6.
  const double divisor = static_cast<double>(n_ * (n_ + 1)) * 0.5;
  with_source(source_, [&](auto s) {
    constexpr auto S = decltype(s)::value;
    for (std::size_t i = start; i < rows.size(); ++i) {
      // The window is not full yet: with a length of 3, rows 0 and 1 get NaN. This also keeps i -
      // k below from wrapping.
      if (i + 1 < n_) {
        ma[i] = kNaN;
        continue;
      }
      // The newest price weighs n and each older one a step less. Prices 10, 11, 13 with a length
      // of 3 give (3*13 + 2*11 + 1*10) / 6, about 11.83.
      double sum = n * price_at<S>(rows[i]);
      for (std::uint64_t k = 1; k < n_; ++k) sum += static_cast<double>(n_ - k) * price_at<S>(rows[i - k]);
      ma[i] = sum / divisor;
    }
  });
  return ValuesWritten{};
}

Volume Volume::from_inputs(const core::json::Object& inputs) { return Volume(read_count(inputs, "maLength", 20, 1)); }
std::string Volume::debug_text() const {
  return debug::record("Volume", {{"columns", debug::strings(columns_)}, {"n", debug::count(n_)}});
}
ComputeOutcome Volume::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                               std::size_t start) const {
  const auto rows = frame.rows();
  assert(columns.size() >= 2);
  for (std::size_t i = start; i < rows.size(); ++i) {
    // The volume is written even for rows whose mean is not available yet.
    columns[0][i] = rows[i].volume;
    // from_inputs never gives a length of 0, but the test keeps such a value from reaching the
    // division.
    if (n_ == 0 || i + 1 < n_) {
      columns[1][i] = kNaN;
      continue;
    }
    // Negative zero is the true neutral start of a float sum: adding it to -0.0 keeps the sign,
    // which +0.0 would lose.
    double sum = -0.0;
    // Each window is summed afresh, oldest row first: with n 3 and i 5 it adds rows 3, 4 and then
    // 5. A rolling sum would gather rounding errors that depend on the start row.
    for (std::size_t j = i + 1 - n_; j < i; ++j) sum += rows[j].volume;
    sum += rows[i].volume;
    columns[1][i] = sum / static_cast<double>(n_);
  }
  return ValuesWritten{};
}

}  // namespace corvane::indicators
