/*
 * Reads single settings out of a study's JSON inputs without ever failing: a missing key or a
 * value of the wrong kind gives the caller's fallback. Counts are handled per number kind, so
 * large unsigned integers never pass through a double, while reals accept the rounding of that
 * conversion.
 */
#include "indicators/studies/count_input.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::indicators {

namespace {

// The caller must have checked is_number first; both integer kinds are converted, and what remains
// is read as a double.
double number_of(const core::json::Value& v) {
  using core::json::Kind;
  if (v.kind() == Kind::unsigned_int) return static_cast<double>(v.as_uint());
  if (v.kind() == Kind::signed_int) return static_cast<double>(v.as_int());
  return v.as_double();
}

}  // namespace

std::uint64_t read_count(const core::json::Object& inputs, std::string_view key, std::uint64_t fallback,
                         std::uint64_t minimum) {
  const core::json::Value* v = inputs.find(key);
  // The fallback is returned as given, without being raised to the minimum.
  if (!v || !v->is_number()) return fallback;
  using core::json::Kind;
  std::uint64_t n = 0;
  if (v->kind() == Kind::unsigned_int) {
    n = v->as_uint();
  } else if (v->kind() == Kind::signed_int) {
    n = 0;  // negative
  } else {
    const double d = v->as_double();
    if (!std::isfinite(d)) return fallback;
    const double r = std::round(d);  // halves away from zero
    if (r <= 0) n = 0;
    else if (r >= 18446744073709551615.0) n = std::numeric_limits<std::uint64_t>::max();
    else n = static_cast<std::uint64_t>(r);
  }
  // Negative and zero inputs arrive here as 0 and come out as the minimum.
  return std::max(n, minimum);
}

double read_real(const core::json::Object& inputs, std::string_view key, double fallback) {
  const core::json::Value* v = inputs.find(key);
  if (!v || !v->is_number()) return fallback;
  const double d = number_of(*v);
  return std::isfinite(d) ? d : fallback;
}

std::string read_text(const core::json::Object& inputs, std::string_view key, std::string_view fallback) {
  const core::json::Value* v = inputs.find(key);
  return v && v->is_string() ? v->as_string() : std::string(fallback);
}

bool input_is(const core::json::Object& inputs, std::string_view key, std::string_view word) {
  const core::json::Value* v = inputs.find(key);
  return v && v->is_string() && v->as_string() == word;
}

}  // namespace corvane::indicators
