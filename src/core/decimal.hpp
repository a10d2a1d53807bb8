#pragma once
// ExactDecimal: the one exact decimal of the records (prices, quantities, money).
//
// Value = (-1)^sign * magnitude / 10^scale, with an unsigned 96-bit magnitude and
// a scale of 0..28. The scale is part of the value as held: 1.50 and 1.5 compare
// equal but print differently. Arithmetic never wraps: a result whose integer part
// leaves the 96-bit range comes back empty; digits beyond 28 places (or beyond what
// 96 bits hold) are rounded half-even. Plain value, safe from any thread.
#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace corvane::core {

__extension__ using uint128 = unsigned __int128;

enum class RoundingMode : std::uint8_t {
  kHalfEven,          // ties to the even digit (banker's rounding)
  kHalfAwayFromZero,  // ties away from zero
  kDown,              // toward negative infinity
  kUp,                // toward positive infinity
  kTowardZero,        // truncate
};

class ExactDecimal {
 public:
  static constexpr unsigned kMaxScale = 28;
  static constexpr uint128 kMaxMagnitude = (uint128{1} << 96) - 1;

  constexpr ExactDecimal() = default;
  constexpr explicit ExactDecimal(std::int64_t v)
      : ExactDecimal(v < 0 ? uint128(0) - uint128(static_cast<std::int64_t>(v)) : uint128(v),
                     v < 0, 0, Unchecked{}) {}

  static constexpr ExactDecimal from_u64(std::uint64_t v) { return {uint128(v), false, 0, Unchecked{}}; }
  // Empty when the magnitude exceeds 96 bits or the scale exceeds 28.
  static constexpr std::optional<ExactDecimal> from_parts(uint128 magnitude, bool negative,
                                                          unsigned scale) {
    if (magnitude > kMaxMagnitude || scale > kMaxScale) return std::nullopt;
    return ExactDecimal(magnitude, negative, scale, Unchecked{});
  }
  // mantissa / 10^scale, e.g. (2125, 2) is 21.25. Asserts scale <= 28.
  static ExactDecimal from_scaled(std::int64_t mantissa, unsigned scale);

  constexpr uint128 magnitude() const { return (uint128(hi_) << 64) | lo_; }
  constexpr bool negative() const { return (flags_ & kSignBit) != 0; }
  constexpr unsigned scale() const { return flags_ & 0xFF; }
  constexpr bool is_zero() const { return lo_ == 0 && hi_ == 0; }
  // True when every digit after the point is zero.
  bool is_integer() const;

  // Decimal text: "-" when negative, integer digits, then exactly `scale` digits
  // after a point ("1.50", "25", "-0.25"). No exponent, no "+".
  std::string to_string() const;
  // The integer when the value is whole and fits a signed 64-bit integer.
  std::optional<std::int64_t> to_i64() const;
  // The nearest 64-bit float (correctly rounded).
  double to_f64() const;

  ExactDecimal negated() const;
  ExactDecimal abs() const;

  std::optional<ExactDecimal> checked_add(const ExactDecimal& o) const;
  std::optional<ExactDecimal> checked_sub(const ExactDecimal& o) const;
  std::optional<ExactDecimal> checked_mul(const ExactDecimal& o) const;
  // Quotient to as many places as fit (at most 28), rounded half-even.
  // Empty on division by zero or when the quotient leaves the range.
  std::optional<ExactDecimal> checked_div(const ExactDecimal& o) const;
  // Remainder of truncating division (sign of the dividend). Empty on zero divisor.
  std::optional<ExactDecimal> checked_rem(const ExactDecimal& o) const;

  // Rounds to `places` digits after the point (no change when the scale is
  // already at most `places`). Never fails.
  ExactDecimal round_dp(unsigned places, RoundingMode mode = RoundingMode::kHalfEven) const;
  // Sets the scale exactly: rounds when lowering it, pads zeros when raising it.
  // Empty when padding would leave the range or `scale` exceeds 28.
  std::optional<ExactDecimal> rescale(unsigned scale,
                                      RoundingMode mode = RoundingMode::kHalfEven) const;
  // The same value with trailing zeros after the point removed.
  ExactDecimal normalized() const;
  ExactDecimal trunc() const { return round_dp(0, RoundingMode::kTowardZero); }
  ExactDecimal floor() const { return round_dp(0, RoundingMode::kDown); }
  ExactDecimal ceil() const { return round_dp(0, RoundingMode::kUp); }

  // Numeric comparison: the scale does not matter (1.50 == 1.5).
  friend std::strong_ordering operator<=>(const ExactDecimal& a, const ExactDecimal& b);
  friend bool operator==(const ExactDecimal& a, const ExactDecimal& b) {
    return (a <=> b) == std::strong_ordering::equal;
  }
  // Same magnitude, sign and scale (1.50 and 1.5 differ).
  bool identical(const ExactDecimal& o) const {
    return lo_ == o.lo_ && hi_ == o.hi_ && flags_ == o.flags_;
  }

 private:
  struct Unchecked {};
  static constexpr std::uint32_t kSignBit = 0x80000000u;
  constexpr ExactDecimal(uint128 magnitude, bool negative, unsigned scale, Unchecked)
      : lo_(static_cast<std::uint64_t>(magnitude)),
        hi_(static_cast<std::uint32_t>(magnitude >> 64)),
        flags_(scale | ((negative && magnitude != 0) ? kSignBit : 0u)) {}

  friend struct DecimalAccess;
  std::uint64_t lo_ = 0;
  std::uint32_t hi_ = 0;
  std::uint32_t flags_ = 0;  // bits 0..7 scale, bit 31 sign
};

// Reads a decimal text: trims Unicode white space; plain notation with an optional
// sign, digits, an optional point (".5" and "5." are fine) and "_" separators after
// a digit; failing that, scientific notation ("1.5e3", "25E-2"). Without an
// exponent mark every failure reads "Failed to parse". Fraction digits beyond
// what the type holds are rounded half-even.
std::expected<ExactDecimal, std::string> parse_decimal_text(std::string_view text);

// The float's shortest round-trip decimal text read exactly ("0.1" for 0.1).
// Empty for NaN, the infinities and magnitudes beyond the decimal range.
std::optional<ExactDecimal> decimal_from_f64(double value);

// A float in its shortest decimal text that reads back as the same float, without
// exponent ("1.5", "100000000000000000000"). Used by messages about numbers.
std::string f64_plain_text(double value);

// The JSON number form of a decimal: an integer when the value is whole and fits
// 64 bits, else the nearest float.
struct DecimalJsonNumber {
  std::optional<std::int64_t> integer;
  double real = 0.0;  // meaningful when `integer` is empty
};
DecimalJsonNumber decimal_json_number(const ExactDecimal& value);

}  // namespace corvane::core

template <>
struct fmt::formatter<corvane::core::ExactDecimal> : fmt::formatter<std::string_view> {
  auto format(const corvane::core::ExactDecimal& d, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(d.to_string(), ctx);
  }
};
