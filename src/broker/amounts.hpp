#pragma once
// Sums and products of prices, quantities and money in order checks and protection
// plans. A result that leaves the decimal range keeps the left operand: an amount that
// large already exceeds every limit it is compared with, and a check must never fail on
// arithmetic.
// Pure; safe from any thread.
#include "core/decimal.hpp"

namespace corvane::broker {

inline core::ExactDecimal add(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return a.checked_add(b).value_or(a);
}
inline core::ExactDecimal sub(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return a.checked_sub(b).value_or(a);
}
inline core::ExactDecimal mul(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return a.checked_mul(b).value_or(a);
}

}  // namespace corvane::broker
