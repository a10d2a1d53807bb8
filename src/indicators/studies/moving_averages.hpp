#pragma once
// The moving-average family of native studies (Sma, Ema, Wma, Volume) and Failed, the
// placeholder of an indicator whose study could not be built; with the helpers the other
// native studies share (the windowed mean and the exponential step).
//
// Every value at row i depends only on rows 0..i and on the study's own earlier values,
// so a computation from any start row equals a full pass bit for bit. Immutable records,
// safe from any thread.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "indicators/studies/study.hpp"
#include "protocol/indicators/price_source.hpp"

namespace corvane::indicators {

// The mean of the source over the n rows ending at row i: NaN while i + 1 < n, for n 0,
// or when a value in the window is NaN. Summed from -0.0, oldest first.
double window_mean(std::span<const FrameRow> rows, protocol::PriceSource source, std::uint64_t n, std::size_t i);
// One exponential step at row i: NaN for a NaN source; the window mean as the seed when
// `previous` is NaN; else previous × (1 − alpha) + x × alpha.
double ema_step(std::span<const FrameRow> rows, protocol::PriceSource source, double previous, std::size_t i,
                std::uint64_t n, double alpha);

class Sma final : public IndicatorStudy {
 public:
  Sma(protocol::PriceSource source, std::uint64_t n) : source_(source), n_(n) {}
  static Sma from_inputs(const core::json::Object& inputs);
  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::vector<std::string> columns_{"ma"};
  protocol::PriceSource source_;
  std::uint64_t n_;
};

class Ema final : public IndicatorStudy {
 public:
  Ema(protocol::PriceSource source, std::uint64_t n) : source_(source), n_(n) {}
  static Ema from_inputs(const core::json::Object& inputs);
  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::vector<std::string> columns_{"ma"};
  protocol::PriceSource source_;
  std::uint64_t n_;
};

class Wma final : public IndicatorStudy {
 public:
  Wma(protocol::PriceSource source, std::uint64_t n) : source_(source), n_(n) {}
  static Wma from_inputs(const core::json::Object& inputs);
  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::vector<std::string> columns_{"ma"};
  protocol::PriceSource source_;
  std::uint64_t n_;
};

// The volume pane: each row's volume and its moving average.
class Volume final : public IndicatorStudy {
 public:
  explicit Volume(std::uint64_t n) : n_(n) {}
  static Volume from_inputs(const core::json::Object& inputs);
  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::vector<std::string> columns_{"volume", "ma"};
  std::uint64_t n_;
};

// An indicator whose study could not be built: no columns, and every computation fails
// with the reason as an invalid error.
class Failed final : public IndicatorStudy {
 public:
  explicit Failed(std::string reason) : reason_(std::move(reason)) {}
  std::string debug_text() const override { return "Failed(" + reason_ + ")"; }
  const std::vector<std::string>& columns() const override { return columns_; }
  std::size_t restart_row(std::span<const FrameRow>, const RowChange&) const override { return 0; }
  ComputeOutcome compute(const FrameRows&, std::span<std::vector<double>>, std::size_t) const override {
    return StudyError(script::InvalidFailure{reason_});
  }

 private:
  std::vector<std::string> columns_;
  std::string reason_;
};

}  // namespace corvane::indicators
