/*
 * Builds the pieces of a study's description as plain strings, from the inside out: scalars become
 * text first, then lists and records join those texts. Since the result serves as an identity, a
 * change of format here changes the key of the studies that use it.
 */
#include "indicators/studies/debug_text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/json/writer.hpp"

namespace corvane::indicators::debug {

std::string number(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  const double a = std::fabs(v);
  char buf[64];
  // Zero is below 1e-4 too, but is kept out so that it prints as 0.0.
  if (a != 0 && (a >= 1e16 || a < 1e-4)) {
    // Shortest digits in exponent form, the exponent without "+" or leading zeros: 1e-5, 1.5e20.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string text(buf, r.ptr);
    const auto e = text.find('e');
    std::string exponent = text.substr(e + 1);
    const bool negative = exponent[0] == '-';
    exponent.erase(0, exponent[0] == '-' || exponent[0] == '+' ? 1 : 0);
    // For 1e-05 the sign is already off and "05" becomes "5", giving 1e-5. The size - 1 bound
    // keeps one digit even if all were zeros.
    exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
    return text.substr(0, e + 1) + (negative ? "-" : "") + exponent;
  }
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string text(buf, r.ptr);
  // The shortest form of 20 is "20", so ".0" is added to mark it as a float and not a count.
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string count(std::uint64_t v) { return std::to_string(v); }

std::string quote(std::string_view s) {
  std::string out;
  core::json::write_escaped_string(out, s);
  return out;
}

// Quoting each item keeps one text "a, b" distinct from the two texts "a" and "b".
std::string strings(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += quote(items[i]);
  }
  return out + "]";
}

std::string option(const std::optional<double>& v) { return v ? "Some(" + number(*v) + ")" : "None"; }

// Items are inserted unquoted, so the caller must have formatted them already.
std::string list(std::initializer_list<std::string> items) {
  std::string out = "[";
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += ", ";
    first = false;
    out += item;
  }
  return out + "]";
}

std::string record(std::string_view name, std::initializer_list<std::pair<std::string_view, std::string>> fields) {
  std::string out(name);
  out += " { ";
  bool first = true;
  for (const auto& [key, value] : fields) {
    if (!first) out += ", ";
    first = false;
    out += key;
    out += ": ";
    out += value;
  }
  return out + " }";
}

}  // namespace corvane::indicators::debug
