#pragma once
// Rithmic sends prices as binary floating point; the records hold exact decimals.
// Pure functions, safe from any thread.
#include <optional>

#include "core/decimal.hpp"

namespace corvane::rithmic {

// An R|Protocol double as an exact decimal rounded to 9 places (halves to even) and
// normalised; none when absent, not finite or out of the decimal's range.
std::optional<core::ExactDecimal> rithmic_f64_decimal(std::optional<double> value);
// Whether rithmic_f64_decimal has a value for it, mostly without making the decimal.
bool rithmic_f64_fits(double value);

// A price: rithmic_f64_decimal; with a tick size, none unless the tick is above 0, else
// the nearest multiple of the tick (a midpoint away from zero), normalised.
std::optional<core::ExactDecimal> rithmic_price(std::optional<double> price,
                                                std::optional<core::ExactDecimal> tick_size);

// A decimal without trailing zeros (zero as plain 0), and whether it is above zero.
struct NormalizedDecimal {
  bool above_zero = false;
  core::ExactDecimal value;
};
NormalizedDecimal decimal_normalize_positive(const core::ExactDecimal& value);

}  // namespace corvane::rithmic
