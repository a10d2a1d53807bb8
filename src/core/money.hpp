#pragma once
// Named uses of ExactDecimal (Price, Qty) and money in a currency.
// Plain values, safe from any thread.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/decimal.hpp"

namespace corvane::core {

// A price. Any sign and scale reads; tick checks belong to the callers.
class Price : public ExactDecimal {
 public:
  using ExactDecimal::ExactDecimal;
  constexpr Price() = default;
  constexpr Price(const ExactDecimal& d) : ExactDecimal(d) {}  // NOLINT: same value
};

// A quantity (shares, contracts or coins). Any sign and scale reads.
class Qty : public ExactDecimal {
 public:
  using ExactDecimal::ExactDecimal;
  constexpr Qty() = default;
  constexpr Qty(const ExactDecimal& d) : ExactDecimal(d) {}  // NOLINT: same value
};

enum class Currency : std::uint8_t { kUsd, kEur, kGbp, kUsdc, kBtc, kEth };

struct CurrencyInfo {
  Currency value;
  std::string_view code;         // the JSON and text form, upper case
  std::string_view description;  // schema text
};
inline constexpr std::array<CurrencyInfo, 6> kCurrencies{{
    {Currency::kUsd, "USD", "US dollar."},
    {Currency::kEur, "EUR", "Euro."},
    {Currency::kGbp, "GBP", "Pound sterling."},
    {Currency::kUsdc, "USDC", "USD Coin."},
    {Currency::kBtc, "BTC", "Bitcoin."},
    {Currency::kEth, "ETH", "Ether."},
}};
inline constexpr std::string_view kCurrencyDescription =
    "ISO 4217-style currency code (crypto assets use their ticker).";

constexpr std::string_view currency_code(Currency c) {
  return kCurrencies[static_cast<std::size_t>(c)].code;
}
// Exact, case-sensitive match of one of the codes.
std::optional<Currency> currency_from_code(std::string_view code);

// An amount of money in a currency.
struct Money {
  ExactDecimal amount;
  Currency currency = Currency::kUsd;

  friend bool operator==(const Money&, const Money&) = default;
};

// Message form: the amount rounded to 2 places (ties to even; amounts with 2 or
// fewer places unchanged, scale kept), a blank, the code: "2.00 EUR", "5.1 USD".
std::string money_text(const Money& m);

}  // namespace corvane::core

template <>
struct fmt::formatter<corvane::core::Price> : fmt::formatter<corvane::core::ExactDecimal> {};
template <>
struct fmt::formatter<corvane::core::Qty> : fmt::formatter<corvane::core::ExactDecimal> {};
template <>
struct fmt::formatter<corvane::core::Currency> : fmt::formatter<std::string_view> {
  auto format(corvane::core::Currency c, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvane::core::currency_code(c), ctx);
  }
};
template <>
struct fmt::formatter<corvane::core::Money> : fmt::formatter<std::string_view> {
  auto format(const corvane::core::Money& m, fmt::format_context& ctx) const {
    return fmt::formatter<std::string_view>::format(corvane::core::money_text(m), ctx);
  }
};
