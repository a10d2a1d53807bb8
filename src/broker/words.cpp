/*
 * Turns exact decimals, orders, health states and times into the wording traders read. The number
 * formatters round or normalize first, split the text at the point and pass the whole part to
 * group_thousands; the sentence builders then put those pieces together. Two minus signs are in
 * use: prices, money and whole quantities take kMinus, while plain_decimal and price_text write an
 * ASCII "-". Nothing is shared between calls except the New York time zone, looked up once in each
 * function that needs it.
 */
#include "broker/words.hpp"

#include <chrono>

#include <date/tz.h>
#include <fmt/format.h>

namespace corvane::broker {

// A comma goes in where the digits still to come are a multiple of three: for "1234567" that is
// before index 1 (6 left) and index 4 (3 left). Pass digits alone, since a sign or point would be
// counted as a digit.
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
  // The contract's decimals are capped at the largest scale ExactDecimal holds, so neither step
  // below is asked for more.
  unsigned places = std::min<unsigned>(spec.price_decimals, core::ExactDecimal::kMaxScale);
  auto rounded = price.round_dp(places);
  // Rounding only shortens; rescale adds the zeros that make 20600.5 read 20,600.50. Should it
  // fail, the rounded value is shown without padding.
  auto fixed = rounded.rescale(places).value_or(rounded);
  // The sign is read after rounding, so -0.001 at two places shows as 0.00 with no minus.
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
  // The sign was read before rounding, so it is taken back when nothing is left: -0.004 gives
  // "$0", not a negative zero.
  if (negative && whole == "0" && frac == "00") negative = false;
  std::string out = negative ? std::string(kMinus) : std::string();
  out += "$" + group_thousands(whole);
  if (frac != "00" && !frac.empty()) out += "." + frac;
  return out;
}

std::string plain_decimal(const core::ExactDecimal& value) { return value.normalized().to_string(); }

std::string price_text(const core::ExactDecimal& price) {
  auto text = price.normalized().abs().to_string();
  auto point = text.find('.');
  // Without a point, substr(0, npos) takes the whole text. The fraction is then padded to two
  // digits but never cut: 20601.5 gives "20,601.50" and 1.125 keeps all three.
  std::string whole = text.substr(0, point);
  std::string frac = point == std::string::npos ? std::string() : text.substr(point + 1);
  while (frac.size() < 2) frac.push_back('0');
  return (price.negative() && !price.is_zero() ? "-" : "") + group_thousands(whole) + "." + frac;
}

std::string format_quantity(const core::ExactDecimal& qty) {
  auto n = qty.normalized();
  // Fractions leave here ungrouped. What goes on is an integer, whose text has no point to upset
  // group_thousands.
  if (!n.is_integer()) return n.to_string();
  std::string out = (n.negative() && !n.is_zero()) ? std::string(kMinus) : std::string();
  return out + group_thousands(n.abs().to_string());
}

// Only exactly 1 is singular; -1 reads "-1 contracts".
std::string contract_words(const core::ExactDecimal& qty) {
  if (qty == core::ExactDecimal(1)) return "1 contract";
  return plain_decimal(qty) + " contracts";
}

// `spec` may be null, and prices are then written plainly. A price the order type needs but the
// request lacks shows as "?", so the sentence still gets built.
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

std::string describe_order(const core::Order& order, const core::ContractSpec* spec) {
  const auto& r = order.request;
  auto price = [&](const std::optional<core::Price>& p) {
    if (!p) return std::string("?");
    return spec ? format_price(*spec, *p) : plain_decimal(*p);
  };
  std::string terms;
  // The role is tested before the order type, so a stop-loss leg shows its stop price alone even
  // if it is a stop-limit order.
  if (order.role == core::OrderRole::stop_loss) {
    terms = "stop " + price(r.stop_price);
  } else if (order.role == core::OrderRole::take_profit) {
    terms = "target " + price(r.limit_price);
  } else {
    switch (r.order_type) {
      case core::OrderType::market: break;
      case core::OrderType::limit: terms = "limit " + price(r.limit_price); break;
      case core::OrderType::stop: terms = "stop " + price(r.stop_price); break;
      case core::OrderType::stop_limit: terms = "stop " + price(r.stop_price) + " limit " + price(r.limit_price); break;
    }
  }
  auto head = fmt::format("{} {} {}", r.side == core::Side::buy ? "Buy" : "Sell", plain_decimal(r.qty),
                          r.instrument.symbol());
  // A market order that is no leg leaves `terms` empty; the test avoids a trailing space.
  // describe_request writes "market" instead.
  return terms.empty() ? head : head + " " + terms;
}

// The word carries the sign and abs drops it from the number, so -1 reads "short 1" and not "short
// -1".
std::string position_words(const core::ExactDecimal& qty) {
  return fmt::format("{} {}", qty.negative() && !qty.is_zero() ? "short" : "long", plain_decimal(qty.abs()));
}

host::ToolErrorInfo order_rate_error(core::Timestamp until, core::Timestamp now) {
  static const date::time_zone* zone = date::locate_zone("America/New_York");
  auto tp = date::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(until.ns));
  // Cut to whole seconds, because %S would otherwise print the nanoseconds as a fraction.
  auto local = date::make_zoned(zone, std::chrono::time_point_cast<std::chrono::seconds>(tp)).get_local_time();
  // Whole seconds, rounded down: 9.6 s left gives 9, and an `until` already past gives 0. The
  // sentence names the full pause, while secondsLeft holds what remains of it.
  const std::int64_t left = until.ns > now.ns ? (until.ns - now.ns) / 1'000'000'000 : 0;
  auto message = fmt::format(
      "Too many orders: more than {} in a second. New entries pause for {} s, until {}. Exits, stops, targets and "
      "cancels still go. Nothing sent.",
      kOrderRateLimit, kOrderRatePauseSeconds, date::format("%H:%M:%S", local));
  core::json::Object details{{"code", core::json::Value("order_rate")},
                             {"until", core::json::Value(until.ns)},
                             {"secondsLeft", core::json::Value(left)},
                             {"sent", core::json::Value(false)}};
  return host::ToolErrorInfo(host::ToolErrorCode::rejected, std::move(message))
      .with_retryable(false)
      .with_details(core::json::Value(std::move(details)));
}

// The most specific cause wins: a connection phase other than Live, then degraded status, then the
// provider's own message, then a general sentence. The message loses its final periods because it
// is quoted in brackets mid-sentence.
std::string prices_down_message(const core::ProviderHealth& health) {
  const auto& name = health.display_name;
  std::string why;
  if (health.connection && !std::holds_alternative<core::ConnectionPhase::Live>(health.connection->state)) {
    why = fmt::format("{} {}", name, health.connection->phrase());
  } else if (health.status == core::HealthStatus::degraded) {
    why = fmt::format("{} dropped and is reconnecting", name);
  } else if (health.message) {
    std::string_view m = *health.message;
    while (!m.empty() && m.back() == '.') m.remove_suffix(1);
    why = fmt::format("{} has no live prices ({})", name, m);
  } else {
    why = fmt::format("{} has no live prices", name);
  }
  return why + ". New market orders wait until its prices are back; Flat, closes and Reverse still go. Nothing sent.";
}

std::string without_final_periods(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// The reason is a view taken by value, so trimming its periods leaves the caller's text alone. The
// last two outcomes break out of the switch to return none.
std::optional<std::string> copy_outcome_line(std::string_view follower, CopyOutcome outcome, std::string_view reason) {
  while (!reason.empty() && reason.back() == '.') reason.remove_suffix(1);
  switch (outcome) {
    case CopyOutcome::skipped: return fmt::format("{} skipped: {}", follower, reason);
    case CopyOutcome::unknown: return fmt::format("{}: {}", follower, reason);
    case CopyOutcome::copied:
    case CopyOutcome::nothing: break;
  }
  return std::nullopt;
}

core::OrderRequest market_order_request(const core::AccountId& account, const core::InstrumentId& instrument,
                                        core::Side side, const core::Qty& qty, std::optional<core::Bracket> bracket,
                                        bool reduce_only) {
  core::OrderRequest r;
  r.account_id = account;
  r.instrument = instrument;
  r.qty = qty;
  r.bracket = std::move(bracket);
  r.side = side;
  r.reduce_only = reduce_only;
  r.order_type = core::OrderType::market;
  r.tif = core::TimeInForce::day;
  return r;
}

std::string new_york_clock(core::Timestamp at, core::Timestamp now) {
  static const date::time_zone* zone = date::locate_zone("America/New_York");
  auto tp = date::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(at.ns));
  auto local = date::make_zoned(zone, std::chrono::time_point_cast<std::chrono::seconds>(tp)).get_local_time();
  constexpr std::int64_t kDay = 86'400'000'000'000;
  // A day means 24 hours elapsed, not a change of date: at 15:00, 09:30 the next morning is 18.5
  // hours off and shows without its weekday. A time in the past gives a negative difference and
  // shows none either.
  if (at.ns - now.ns >= kDay) return date::format("%a %H:%M New York time", local);
  return date::format("%H:%M New York time", local);
}

// The switch has no default, so a compiler that warns about unhandled enumerators points here when
// a status is added. The empty text is for values outside the enum.
std::string_view status_word(core::OrderStatus status) {
  switch (status) {
    case core::OrderStatus::pending_submit: return "pending";
    case core::OrderStatus::held: return "held";
    case core::OrderStatus::working: return "working";
    case core::OrderStatus::partially_filled: return "partially filled";
    case core::OrderStatus::pending_cancel: return "cancelling";
    case core::OrderStatus::filled: return "filled";
    case core::OrderStatus::cancelled: return "cancelled";
    case core::OrderStatus::rejected: return "rejected";
    case core::OrderStatus::expired: return "expired";
  }
  return "";
}

}  // namespace corvane::broker
