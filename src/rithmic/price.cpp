#include "rithmic/price.hpp"

#include <charconv>
#include <cmath>

namespace corvane::rithmic {

std::optional<core::ExactDecimal> rithmic_f64_decimal(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  // The shortest text that reads back as the same double, so 4500.25 stays 4500.25
  // rather than the binary neighbour's 17 digits; then 9 places.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, *value, std::chars_format::fixed);
  if (res.ec != std::errc{}) return std::nullopt;
  auto parsed = core::parse_decimal_text(std::string_view(buf, res.ptr - buf));
  if (!parsed) return std::nullopt;
  return parsed->round_dp(9, core::RoundingMode::kHalfEven).normalized();
}

std::optional<core::ExactDecimal> rithmic_price(std::optional<double> price,
                                                std::optional<core::ExactDecimal> tick_size) {
  auto value = rithmic_f64_decimal(price);
  if (!value || !tick_size) return value;
  if (*tick_size <= core::ExactDecimal(0)) return std::nullopt;
  const auto ticks = value->checked_div(*tick_size);
  if (!ticks) return std::nullopt;
  // The nearest multiple of the tick; a price exactly between two goes away from zero.
  const auto snapped = ticks->round_dp(0, core::RoundingMode::kHalfAwayFromZero).checked_mul(*tick_size);
  if (!snapped) return std::nullopt;
  const auto at_tick = snapped->rescale(tick_size->scale());
  if (!at_tick) return std::nullopt;
  return at_tick->normalized();
}

NormalizedDecimal decimal_normalize_positive(const core::ExactDecimal& value) {
  if (value.is_zero()) return {false, core::ExactDecimal()};
  const auto normalized = value.normalized();
  return {normalized > core::ExactDecimal(0), normalized};
}

}  // namespace corvane::rithmic
