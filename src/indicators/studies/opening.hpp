#pragma once
// The opening range study: per session, the high and low of the opening range (the first
// N minutes from the open) and of the initial balance (the first M minutes), the balance's
// midpoint, and extensions at 50 % and 100 % of the measured window's height above its high
// and below its low once that window is complete. The window opens at the regular-hours
// open or at the session open. The frame's own bars serve when they line up with both
// windows; otherwise the one-minute bars the frame keeps for the opening (its timed
// windows) do, and without them the session has no values.
//
// Immutable record built from an indicator's inputs; safe from any thread.
#include <cstdint>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "indicators/studies/study.hpp"

namespace corvane::indicators {

// What the extensions measure: the initial balance or the opening range.
enum class RangeBase : std::uint8_t { balance = 0, range = 1 };

class OpeningRange final : public IndicatorStudy {
 public:
  OpeningRange(Opening opening, RangeBase extends) : opening_(opening), extends_(extends) {}
  // "open" "session" gives Session, else Regular; "minutes" (15) and "ib" (60) as counts of
  // at least 1, capped at 1440; "extensions" "range" gives Range, else Balance.
  static OpeningRange from_inputs(const core::json::Object& inputs);

  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  std::size_t restart_row(std::span<const FrameRow> rows, const RowChange& change) const override {
    return period_run_start(rows, change, Period::session);
  }
  std::optional<Period> period() const override { return Period::session; }
  std::optional<Opening> opening_rule() const override { return opening_; }
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::vector<std::string> columns_{"orHigh", "orLow", "ibHigh", "ibLow", "ibMid", "up50", "up100", "down50", "down100"};
  Opening opening_;
  RangeBase extends_;
};

// `Opening { opens_at: Regular, minutes: [15, 60] }`.
std::string opening_debug_text(const Opening& rule);

}  // namespace corvane::indicators
