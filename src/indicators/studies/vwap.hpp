#pragma once
// The VWAP study: the volume-weighted average price of each session, ISO week or month,
// cumulative from the period's first bar, with up to three bands at multiples of the
// weighted standard deviation. A period is weighed by its bars' print sums when every
// traded bar of it has them (the frame's newest bar, which may still be forming, is left
// out of that test and weighs nothing without its sums); otherwise the whole period falls
// back to the typical price weighted by bar volume. A period whose first bar the frame
// does not hold has no values.
//
// Immutable record built from an indicator's inputs; safe from any thread.
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "core/json/value.hpp"
#include "indicators/studies/study.hpp"

namespace corvane::indicators {

// Band i (1, 2 or 3): none unless "band<i>" is JSON true; then "mult<i>" when it is a
// finite number, else i itself.
std::optional<double> vwap_band_input(const core::json::Object& inputs, int i);

class Vwap final : public IndicatorStudy {
 public:
  Vwap(Period period, std::array<std::optional<double>, 3> bands) : period_(period), bands_(bands) {}
  // "period" "week" or "month" (byte for byte), else Session; the bands by vwap_band_input.
  static Vwap from_inputs(const core::json::Object& inputs);

  std::string debug_text() const override;
  const std::vector<std::string>& columns() const override { return columns_; }
  PrintNeed print_need() const override { return PrintNeed::prints(); }
  // The running sums of a period (weight, price × weight, price² × weight) and how it is
  // weighed, kept at each period's first row and at every 64th row (the other rows of these
  // columns are left as they were), so that a change after a row carries on from the
  // nearest such row before it.
  std::size_t scratch_columns() const override { return 4; }
  // The changed row itself: the rows before it keep their values unless the change turns
  // their period's weighing, which changed_below finds before the next computation.
  std::size_t restart_row(std::span<const FrameRow> rows, const RowChange& change) const override;
  // The period's first row when its weighing now differs from the one its rows up to
  // `computed` were computed with (a new bar made the bar without prints before it an
  // older one, or prints arrived for the only bar without them).
  std::optional<std::size_t> changed_below(const FrameRows& frame, std::span<const std::vector<double>> columns,
                                           std::size_t computed) const override;
  std::optional<Period> period() const override { return period_; }
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                         std::size_t start) const override;

 private:
  std::vector<std::string> columns_{"vwap", "upper1", "lower1", "upper2", "lower2", "upper3", "lower3"};
  Period period_;
  std::array<std::optional<double>, 3> bands_;
};

// "Session", "Week" or "Month".
const char* period_name(Period p);

}  // namespace corvane::indicators
