#include "broker/words.hpp"

#include <chrono>

#include <date/tz.h>
#include <fmt/format.h>

namespace corvane::broker {

std::string group_thousands(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

namespace {
// Splits a non-negative decimal's text at the point.
std::pair<std::string, std::string> split(const core::ExactDecimal& v) {
  auto text = v.to_string();
  auto dot = text.find('.');
  if (dot == std::string::npos) return {text, {}};
  return {text.substr(0, dot), text.substr(dot + 1)};
}
}  // namespace

std::string format_price(const core::ContractSpec& spec, const core::ExactDecimal& price) {
  unsigned places = std::min<unsigned>(spec.price_decimals, core::ExactDecimal::kMaxScale);
  auto rounded = price.round_dp(places);
  auto fixed = rounded.rescale(places).value_or(rounded);
  bool negative = fixed.negative() && !fixed.is_zero();
  auto [whole, frac] = split(fixed.abs());
  std::string out = negative ? std::string(kMinus) : std::string();
  out += group_thousands(whole);
  if (!frac.empty()) out += "." + frac;
  return out;
}

std::string format_money(const core::ExactDecimal& amount) {
  bool negative = amount.negative() && !amount.is_zero();
  auto cents = amount.abs().round_dp(2);
  auto fixed = cents.rescale(2).value_or(cents);
  auto [whole, frac] = split(fixed);
  if (negative && whole == "0" && frac == "00") negative = false;
  std::string out = negative ? std::string(kMinus) : std::string();
  out += "$" + group_thousands(whole);
  if (frac != "00" && !frac.empty()) out += "." + frac;
  return out;
}

std::string plain_decimal(const core::ExactDecimal& value) { return value.normalized().to_string(); }

std::string format_quantity(const core::ExactDecimal& qty) {
  auto n = qty.normalized();
  if (!n.is_integer()) return n.to_string();
  std::string out = (n.negative() && !n.is_zero()) ? std::string(kMinus) : std::string();
  return out + group_thousands(n.abs().to_string());
}

std::string contract_words(const core::ExactDecimal& qty) {
  if (qty == core::ExactDecimal(1)) return "1 contract";
  return plain_decimal(qty) + " contracts";
}

std::string describe_request(const core::OrderRequest& request, const core::ContractSpec* spec) {
  auto price = [&](const std::optional<core::Price>& p) {
    if (!p) return std::string("?");
    return spec ? format_price(*spec, *p) : plain_decimal(*p);
  };
  std::string terms;
  switch (request.order_type) {
    case core::OrderType::market: terms = "market"; break;
    case core::OrderType::limit: terms = "limit " + price(request.limit_price); break;
    case core::OrderType::stop: terms = "stop " + price(request.stop_price); break;
    case core::OrderType::stop_limit:
      terms = "stop " + price(request.stop_price) + " limit " + price(request.limit_price);
      break;
  }
  return fmt::format("{} {} {} {}", request.side == core::Side::buy ? "Buy" : "Sell", plain_decimal(request.qty),
                     request.instrument.symbol(), terms);
}

std::string new_york_clock(core::Timestamp at, core::Timestamp now) {
  static const date::time_zone* zone = date::locate_zone("America/New_York");
  auto tp = date::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(at.ns));
  auto local = date::make_zoned(zone, std::chrono::time_point_cast<std::chrono::seconds>(tp)).get_local_time();
  constexpr std::int64_t kDay = 86'400'000'000'000;
  if (at.ns - now.ns >= kDay) return date::format("%a %H:%M", local);
  return date::format("%H:%M", local);
}

}  // namespace corvane::broker
