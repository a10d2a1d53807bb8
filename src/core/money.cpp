/*
 * Finds currencies by their code and writes amounts of money as text.
 */
#include "core/money.hpp"

namespace corvane::core {

std::optional<Currency> currency_from_code(std::string_view code) {
  for (const auto& c : kCurrencies) {
    if (c.code == code) return c.value;
  }
  return std::nullopt;
}

std::string money_text(const Money& m) {
  // Ties go to the even digit: 2.125 becomes 2.12 and 2.135 becomes 2.14.
  std::string out = m.amount.round_dp(2, RoundingMode::kHalfEven).to_string();
  out.push_back(' ');
  out.append(currency_code(m.currency));
  return out;
}

}  // namespace corvane::core
