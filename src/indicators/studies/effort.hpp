#pragma once
// The effort study: runs of consecutive bars in which aggressive order flow pushed hard one
// way, fast and in the direction of the bar's body, each marked by the price band the run
// covered (trimmed by `keep_percent` once the run is longer than `full_range_bars`). A band
// stays open to the right until a later bar trades back into it or it has been projected
// `extend_bars` bars past its last update. The output is boxes only, at most the 500 newest.
//
// The study keeps no state between computations: each one reads the whole row table.
// Immutable record built from an indicator's inputs; safe from any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "indicators/studies/study.hpp"

namespace corvane::indicators {

class Effort final : public IndicatorStudy {
 public:
  struct Config {
    double min_delta_percent = 10;
    double max_delta_percent = 40;   // 0 or less: no upper bound
    double max_delta_per_tick = 14;  // 0 or less: no bound
    double max_bar_seconds = 45;     // 0 or less: no bound
    std::uint64_t min_bars = 2;
    std::uint64_t full_range_bars = 1;
    double keep_percent = 50;
    std::uint64_t extend_bars = 20;
    double tick_size = 0.25;
    double opacity = 0.18;
    std::string buy_color = "#26a69a";
    std::string sell_color = "#ef5350";
    friend bool operator==(const Config&, const Config&) = default;
  };

  explicit Effort(Config config) : config_(std::move(config)) {}
  // Numbers of any JSON form (defaults when missing, not numbers or not finite); `minBars`
  // and `extendBars` rounded, at least 1; `fullRangeBars` truncated, at least 0; `tickSize`
  // at least 2^-1022; `opacity` within [0, 1]; colours any string.
  static Effort from_inputs(const core::json::Object& inputs);

  const Config& config() const { return config_; }
  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  PrintNeed print_need() const override { return PrintNeed::newest_sessions(5); }
  std::size_t restart_row(std::span<const FrameRow>, const RowChange&) const override { return 0; }
  // Ignores the columns and the start row; always the boxes of the whole table.
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::vector<std::string> columns_;
  Config config_;
};

}  // namespace corvane::indicators
