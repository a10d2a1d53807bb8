#include "rithmic/price.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace corvane::rithmic {
namespace {

__extension__ using int128 = __int128;

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr std::int64_t kPow10Int[] = {1,
                                      10,
                                      100,
                                      1'000,
                                      10'000,
                                      100'000,
                                      1'000'000,
                                      10'000'000,
                                      100'000'000,
                                      1'000'000'000,
                                      10'000'000'000,
                                      100'000'000'000,
                                      1'000'000'000'000,
                                      10'000'000'000'000,
                                      100'000'000'000'000,
                                      1'000'000'000'000'000,
                                      10'000'000'000'000'000,
                                      100'000'000'000'000'000,
                                      1'000'000'000'000'000'000};

// mantissa / 10^scale.
struct Scaled {
  std::int64_t mantissa = 0;
  unsigned scale = 0;
};

// The decimal of fewest places (at most 9) that reads back as `x`, found by integer
// arithmetic: the same value as the float's shortest text rounded to 9 places, for
// the prices a feed sends. None when it is not certain (more places, or a float too
// coarse for a single such decimal): the text path answers then.
//
// A k-place candidate c is checked by c / 10^k in floating point: both operands are
// exact (|c| < 2^53, 10^k <= 10^22), so the one correctly rounded division gives the
// float nearest to c / 10^k, and c reads back as x exactly when that is x. While
// 10^-k is more than twice the float's spacing at x, at most one k-place decimal lies
// in x's rounding interval, and it is within one of the rounded product x * 10^k.
// The first k that has one gives the fewest places, which is the shortest text; that
// candidate has no trailing zero (k - 1 would have held it), so it is normalised.
std::optional<Scaled> short_decimal(double x) {
  const double ax = std::fabs(x);
  if (!(ax < 0x1p52)) return std::nullopt;
  const double spacing = std::nextafter(ax, INFINITY) - ax;
  for (unsigned k = 0; k < std::size(kPow10); ++k) {
    if (spacing * kPow10[k] * 2 >= 1) return std::nullopt;
    const double scaled = x * kPow10[k];
    if (!(std::fabs(scaled) < 0x1p52)) return std::nullopt;
    const auto n = static_cast<std::int64_t>(std::nearbyint(scaled));
    for (const std::int64_t c : {n, n - 1, n + 1})
      if (static_cast<double>(c) / kPow10[k] == x) return Scaled{c, k};
  }
  return std::nullopt;
}

// The nearest multiple of `tick` (a midpoint away from zero) by integer arithmetic,
// normalised; none outside the range where it is certain to equal the decimal path
// (the tick's normalised mantissa at most 10^6 and scale at most 18, at most 10^12
// ticks), which answers then. Within it the quotient's exact fraction is never closer
// to a half than 1 / (2 * 10^15) unless it is one, so the decimal path's division,
// good to 16 places there, rounds to the same tick.
std::optional<core::ExactDecimal> snap_to_tick(Scaled price, const core::ExactDecimal& tick) {
  if (tick.magnitude() > 1'000'000'000'000'000'000u) return std::nullopt;
  auto m = static_cast<std::int64_t>(tick.magnitude());
  unsigned s = tick.scale();
  while (s > 0 && m % 10 == 0) m /= 10, --s;
  if (m <= 0 || m > 1'000'000 || s >= std::size(kPow10Int)) return std::nullopt;
  // ticks = num / den, a midpoint away from zero; in 64 bits when the price allows.
  const std::int64_t den = m * kPow10Int[price.scale];  // at most 10^15
  std::int64_t q;
  if (std::int64_t num; !__builtin_mul_overflow(price.mantissa, kPow10Int[s], &num)) {
    q = num / den;
    const std::int64_t r = num % den;
    if (2 * (r < 0 ? -r : r) >= den) q += num < 0 ? -1 : 1;
  } else {
    const int128 wide = int128{price.mantissa} * kPow10Int[s];
    int128 wq = wide / den;
    const int128 r = wide % den;
    if (2 * (r < 0 ? -r : r) >= den) wq += wide < 0 ? -1 : 1;
    if ((wq < 0 ? -wq : wq) > 1'000'000'000'000) return std::nullopt;
    q = static_cast<std::int64_t>(wq);
  }
  if ((q < 0 ? -q : q) > 1'000'000'000'000) return std::nullopt;
  auto v = q * m;
  while (s > 0 && v % 10 == 0) v /= 10, --s;
  return core::ExactDecimal::from_scaled(v, s);
}

// The float's shortest text that reads back as the same float, so 4500.25 stays
// 4500.25 rather than the binary neighbour's 17 digits; then 9 places.
std::optional<core::ExactDecimal> through_text(double value) {
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (res.ec != std::errc{}) return std::nullopt;
  auto parsed = core::parse_decimal_text(std::string_view(buf, res.ptr - buf));
  if (!parsed) return std::nullopt;
  return parsed->round_dp(9, core::RoundingMode::kHalfEven).normalized();
}

}  // namespace

std::optional<core::ExactDecimal> rithmic_f64_decimal(std::optional<double> value) {
  if (!value || !std::isfinite(*value)) return std::nullopt;
  if (const auto s = short_decimal(*value)) return core::ExactDecimal::from_scaled(s->mantissa, s->scale);
  return through_text(*value);
}

bool rithmic_f64_fits(double value) {
  if (!std::isfinite(value)) return false;
  // Well inside the decimal's range (and the text's length) every float has one.
  const double a = std::fabs(value);
  return (a < 1e27 && a > 1e-30) || a == 0 || rithmic_f64_decimal(value).has_value();
}

std::optional<core::ExactDecimal> rithmic_price(std::optional<double> price,
                                                std::optional<core::ExactDecimal> tick_size) {
  if (tick_size && price && std::isfinite(*price) && *tick_size > core::ExactDecimal(0))
    if (const auto s = short_decimal(*price))
      if (auto snapped = snap_to_tick(*s, *tick_size)) return snapped;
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
