#pragma once
// The delta study: each bar's delta and order-flow volume, and the cumulative delta drawn
// as candles (open at the running value before the bar, close after it, high and low from
// the bar's running delta extremes when it has them). The running value restarts at every
// trade date (Session) or runs from the frame's first row (Chart); it is carried in a
// scratch column, so a bar without order flow passes it on and a computation from any
// restart row equals a full pass.
//
// Immutable record built from an indicator's inputs; safe from any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "indicators/studies/study.hpp"

namespace corvane::indicators {

enum class DeltaReset : std::uint8_t { session = 0, chart = 1 };

class Delta final : public IndicatorStudy {
 public:
  Delta(DeltaReset reset, std::uint32_t days_to_load) : reset_(reset), days_to_load_(days_to_load) {}
  // "reset" "chart" gives Chart, else Session; "daysToLoad" any finite number (2 otherwise),
  // held within 1 and 60 and truncated.
  static Delta from_inputs(const core::json::Object& inputs);

  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  std::size_t scratch_columns() const override { return 1; }
  PrintNeed print_need() const override { return PrintNeed::newest_sessions(days_to_load_); }
  std::size_t restart_row(std::span<const FrameRow> rows, const RowChange& change) const override {
    return reset_ == DeltaReset::chart ? change.first_row : period_run_start(rows, change, Period::session);
  }
  std::string plot_name(const std::string& column) const override { return column == "close" ? "cvd" : column; }
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::vector<std::string> columns_{"delta", "volume", "open", "high", "low", "close", "candle"};
  DeltaReset reset_;
  std::uint32_t days_to_load_;
};

}  // namespace corvane::indicators
