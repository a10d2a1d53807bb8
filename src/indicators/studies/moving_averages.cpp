#include "indicators/studies/moving_averages.hpp"

#include <cassert>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "indicators/studies/count_input.hpp"

namespace corvane::indicators {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string record_text(std::string_view name, protocol::PriceSource s, std::uint64_t n) {
  return fmt::format("{} {{ columns: [\"ma\"], source: {}, n: {} }}", name, protocol::debug_name(s), n);
}

}  // namespace

double window_mean(std::span<const FrameRow> rows, protocol::PriceSource source, std::uint64_t n, std::size_t i) {
  if (n == 0 || i + 1 < n) return kNaN;
  double sum = -0.0;
  for (std::size_t j = i + 1 - n; j < i; ++j) sum += rows[j].price(source);
  sum += rows[i].price(source);
  return sum / static_cast<double>(n);
}

double ema_step(std::span<const FrameRow> rows, protocol::PriceSource source, double previous, std::size_t i,
                std::uint64_t n, double alpha) {
  const double x = rows[i].price(source);
  if (std::isnan(x)) return kNaN;
  if (std::isnan(previous)) return window_mean(rows, source, n, i);
  return previous * (1 - alpha) + x * alpha;
}

Sma Sma::from_inputs(const core::json::Object& inputs) {
  return Sma(protocol::read_source_input(inputs), read_count(inputs, "length", 20, 1));
}
std::string Sma::debug_text() const { return record_text("Sma", source_, n_); }
ComputeOutcome Sma::compute(std::span<const FrameRow> rows, std::span<std::vector<double>> columns,
                            std::size_t start) const {
  assert(!columns.empty());
  auto& ma = columns[0];
  for (std::size_t i = start; i < rows.size(); ++i) ma[i] = window_mean(rows, source_, n_, i);
  return ValuesWritten{};
}

Ema Ema::from_inputs(const core::json::Object& inputs) {
  return Ema(protocol::read_source_input(inputs), read_count(inputs, "length", 9, 1));
}
std::string Ema::debug_text() const { return record_text("Ema", source_, n_); }
ComputeOutcome Ema::compute(std::span<const FrameRow> rows, std::span<std::vector<double>> columns,
                            std::size_t start) const {
  assert(!columns.empty());
  auto& ma = columns[0];
  const double alpha = 2 / (static_cast<double>(n_) + 1);
  for (std::size_t i = start; i < rows.size(); ++i) {
    const double previous = i == 0 ? kNaN : ma[i - 1];
    ma[i] = ema_step(rows, source_, previous, i, n_, alpha);
  }
  return ValuesWritten{};
}

Wma Wma::from_inputs(const core::json::Object& inputs) {
  return Wma(protocol::read_source_input(inputs), read_count(inputs, "length", 20, 1));
}
std::string Wma::debug_text() const { return record_text("Wma", source_, n_); }
ComputeOutcome Wma::compute(std::span<const FrameRow> rows, std::span<std::vector<double>> columns,
                            std::size_t start) const {
  assert(!columns.empty());
  auto& ma = columns[0];
  const double n = static_cast<double>(n_);
  const double divisor = static_cast<double>(n_ * (n_ + 1)) * 0.5;
  for (std::size_t i = start; i < rows.size(); ++i) {
    if (i + 1 < n_) {
      ma[i] = kNaN;
      continue;
    }
    double sum = n * rows[i].price(source_);
    for (std::uint64_t k = 1; k < n_; ++k) sum += static_cast<double>(n_ - k) * rows[i - k].price(source_);
    ma[i] = sum / divisor;
  }
  return ValuesWritten{};
}

Volume Volume::from_inputs(const core::json::Object& inputs) { return Volume(read_count(inputs, "maLength", 20, 1)); }
std::string Volume::debug_text() const {
  return fmt::format("Volume {{ columns: [\"volume\", \"ma\"], n: {} }}", n_);
}
ComputeOutcome Volume::compute(std::span<const FrameRow> rows, std::span<std::vector<double>> columns,
                               std::size_t start) const {
  assert(columns.size() >= 2);
  for (std::size_t i = start; i < rows.size(); ++i) {
    columns[0][i] = rows[i].volume;
    if (n_ == 0 || i + 1 < n_) {
      columns[1][i] = kNaN;
      continue;
    }
    double sum = -0.0;
    for (std::size_t j = i + 1 - n_; j < i; ++j) sum += rows[j].volume;
    sum += rows[i].volume;
    columns[1][i] = sum / static_cast<double>(n_);
  }
  return ValuesWritten{};
}

}  // namespace corvane::indicators
