#pragma once
// The oscillators and volatility studies: Rsi (Wilder's smoothing), Macd, Stochastic, Atr
// and Bollinger bands. Each carries its running state in scratch columns after its named
// ones (Rsi: average gain, average loss; Macd: fast and slow averages; Stochastic: raw %K),
// so a computation from any start row equals a full pass bit for bit as long as the rows
// before the start are unchanged.
//
// Immutable records built from an indicator's inputs; safe from any thread. `compute`
// allocates nothing.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "indicators/studies/study.hpp"
#include "protocol/indicators/price_source.hpp"

namespace corvane::indicators {

class Rsi final : public IndicatorStudy {
 public:
  Rsi(protocol::PriceSource source, std::uint64_t n) : source_(source), n_(n) {}
  // "length" (default 14, at least 2) and "source".
  static Rsi from_inputs(const core::json::Object& inputs);
  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  std::size_t scratch_columns() const override { return 2; }
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::vector<std::string> columns_{"rsi"};
  protocol::PriceSource source_;
  std::uint64_t n_;
};

class Macd final : public IndicatorStudy {
 public:
  Macd(protocol::PriceSource source, std::uint64_t fast, std::uint64_t slow, std::uint64_t signal)
      : source_(source), fast_(fast), slow_(slow), signal_(signal) {}
  // "fast" 12, "slow" 26, "signal" 9 (each at least 1, never checked against each other)
  // and "source".
  static Macd from_inputs(const core::json::Object& inputs);
  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  std::size_t scratch_columns() const override { return 2; }
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::vector<std::string> columns_{"hist", "macd", "signal"};
  protocol::PriceSource source_;
  std::uint64_t fast_, slow_, signal_;
};

class Stochastic final : public IndicatorStudy {
 public:
  Stochastic(std::uint64_t n, std::uint64_t smooth_k, std::uint64_t smooth_d)
      : n_(n), smooth_k_(smooth_k), smooth_d_(smooth_d) {}
  // "length" 14, "smoothK" 1, "smoothD" 3, each at least 1. Reads high, low and close.
  static Stochastic from_inputs(const core::json::Object& inputs);
  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  std::size_t scratch_columns() const override { return 1; }
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::vector<std::string> columns_{"k", "d"};
  std::uint64_t n_, smooth_k_, smooth_d_;
};

enum class Smoothing : std::uint8_t { rma, sma, ema, wma };

class Atr final : public IndicatorStudy {
 public:
  Atr(std::uint64_t n, Smoothing smoothing) : n_(n), smoothing_(smoothing) {}
  // "length" 14 (at least 1); "smoothing" exactly "sma", "ema" or "wma", anything else Rma.
  static Atr from_inputs(const core::json::Object& inputs);
  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::vector<std::string> columns_{"atr"};
  std::uint64_t n_;
  Smoothing smoothing_;
};

class Bollinger final : public IndicatorStudy {
 public:
  Bollinger(protocol::PriceSource source, std::uint64_t n, double k) : source_(source), n_(n), k_(k) {}
  // "length" 20 (at least 2), "mult" any finite number as given (2.0 otherwise), "source".
  static Bollinger from_inputs(const core::json::Object& inputs);
  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  // Writes as many of basis, upper and lower as it is handed.
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::vector<std::string> columns_{"basis", "upper", "lower"};
  protocol::PriceSource source_;
  std::uint64_t n_;
  double k_;
};

}  // namespace corvane::indicators
