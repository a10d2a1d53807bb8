#include "core/value_codecs.hpp"

#include "core/decimal_text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "core/json/messages.hpp"
#include "core/json/schema.hpp"
#include "core/json/source.hpp"
#include "core/text.hpp"

namespace corvane::core {

namespace value_msg {

std::string invalid_timestamp_number(double d) {
  return "invalid timestamp " + json::msg::plain_double_text(d);
}

std::string invalid_timestamp_text(std::string_view text) {
  return "invalid timestamp " + json::msg::quoted(text) +
         ": expected integer nanoseconds, RFC 3339 or YYYY-MM-DD";
}

std::string invalid_decimal_number(double d) {
  return "invalid decimal number " + json::msg::plain_double_text(d);
}

std::string invalid_decimal_text(std::string_view text, std::string_view reason) {
  std::string out = "invalid decimal string " + json::msg::quoted(text);
  out += ": ";
  out += reason;
  return out;
}

}  // namespace value_msg

const json::Enum& json_decl(json::Tag<Currency>) {
  static const json::Enum e = [] {
    auto b = json::enumeration<Currency>("Currency", std::string(kCurrencyDescription));
    for (const auto& c : kCurrencies) {
      b.word(c.value, std::string(c.code), std::string(c.description));
    }
    return json::Enum(b.take_spec());
  }();
  return e;
}

const json::Record& json_decl(json::Tag<Money>) {
  static const json::Record r =
      json::record<Money>("Money", "An amount of money in a currency.")
          .field("amount", &Money::amount, "The amount, as a decimal number.")
          .field("currency", &Money::currency, "Currency of the amount.");
  return r;
}

const json::Record& json_decl(json::Tag<AgentOrigin>) {
  static const json::Record r =
      json::struct_variant<AgentOrigin>("Origin", "Agent")
          .field("sessionId", &AgentOrigin::session_id, "The agent session.")
          .field("provider", &AgentOrigin::provider,
                 "Provider id (`codex`, `claude-code`, `local`).");
  return r;
}

const json::Record& json_decl(json::Tag<ExternalOrigin>) {
  static const json::Record r =
      json::struct_variant<ExternalOrigin>("Origin", "External")
          .field("clientId", &ExternalOrigin::client_id,
                 "The client id assigned when its MCP token was issued.");
  return r;
}

const json::Union& json_decl(json::Tag<std::variant<UserOrigin, AgentOrigin, ExternalOrigin>>) {
  using V = std::variant<UserOrigin, AgentOrigin, ExternalOrigin>;
  static const json::Union u =
      json::tagged_union<V>("Origin", "kind", std::string(kOriginDescription))
          .unit<UserOrigin>("user", "The human user, through the UI.")
          .variant<AgentOrigin>("agent", "An agent session.")
          .variant<ExternalOrigin>("external", "An external MCP client.");
  return u;
}

namespace detail {

namespace {

// A JSON number's text of at most 19 digits without an exponent (a price, a size), read in
// one pass to the value the general decimal reader gives: trailing fraction zeros dropped.
std::optional<ExactDecimal> short_number_text(std::string_view text) {
  if (text.empty() || text.size() > 21) return std::nullopt;
  std::size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) ++i;
  std::uint64_t mantissa = 0;
  unsigned digits = 0;
  unsigned scale = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      if (++digits > 19) return std::nullopt;
      mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
      if (point) ++scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return std::nullopt;  // an exponent: the general reader
    }
  }
  // A negative zero is left to the general reader, which decides its sign.
  if (digits == 0 || (negative && mantissa == 0)) return std::nullopt;
  while (scale > 0 && mantissa % 10 == 0) {
    mantissa /= 10;
    --scale;
  }
  return ExactDecimal::from_parts(mantissa, negative, scale);
}

}  // namespace

std::optional<ExactDecimal> number_decimal(const json::Scalar& s) {
  switch (s.kind) {
    case json::Kind::unsigned_int: return ExactDecimal::from_u64(s.u);
    case json::Kind::signed_int: return ExactDecimal(s.i);
    case json::Kind::floating:
      // Read from the number's own digits when the source kept them, so a stored
      // 28-digit average comes back whole; exponent forms go through the double.
      if (auto quick = short_number_text(s.text)) return quick;
      if (!s.text.empty() && s.text.find_first_of("eE") == std::string_view::npos) {
        if (auto exact = parse_decimal_text(s.text)) return exact->normalized();
      }
      if (auto d = decimal_from_f64(s.d)) return *d;
      return std::nullopt;
    default: return std::nullopt;
  }
}

json::Status read_decimal(json::Source& src, ExactDecimal& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  switch (s->kind) {
    case json::Kind::unsigned_int:
    case json::Kind::signed_int:
    case json::Kind::floating:
      if (auto d = number_decimal(*s)) {
        out = *d;
        return {};
      }
      return std::unexpected(src.error(value_msg::invalid_decimal_number(s->d)));
    case json::Kind::string: {
      auto d = parse_decimal_text(s->text);
      if (d) {
        out = *d;
        return {};
      }
      return std::unexpected(src.error(value_msg::invalid_decimal_text(s->text, d.error())));
    }
    default:
      return std::unexpected(src.invalid_type(*s, value_msg::kExpectDecimal));
  }
}

namespace {

constexpr std::uint64_t kFifteenDigits = 1'000'000'000'000'000ULL;

// The text the writer gives the decimal's nearest double (shortest round-trip digits,
// plain notation, ".0" after a whole number), made from the decimal's own digits. That
// is the same text whenever the decimal has at most 15 significant digits and is at
// least 1e-4 in size: such a decimal is the one shortest text that reads back as its
// double, and the writer puts values of that size in plain notation. With `whole` set
// to Whole::integer a whole value is written as an integer instead (no ".0"), as
// Writer::integer writes it. Answers the length, or 0 when the decimal is outside that
// range (the caller then goes the long way).
enum class Whole : std::uint8_t { integer, as_double };
// The longest text it writes: a sign, 15 digits, a point and up to 18 places.
constexpr std::size_t kPlainDecimalMax = 40;

// Decimal digits of m (at least 1).
int count_digits(std::uint64_t m) {
  int n = 1;
  while (m >= 10) {
    m /= 10;
    ++n;
  }
  return n;
}
std::size_t plain_decimal_text(const ExactDecimal& v, char* out, Whole whole) {
  const uint128 magnitude = v.magnitude();
  if ((magnitude >> 64) != 0 || magnitude == 0) return 0;
  auto m = static_cast<std::uint64_t>(magnitude);
  unsigned scale = v.scale();
  while (scale > 0 && m % 10 == 0) {
    m /= 10;
    --scale;
  }
  if (m >= kFifteenDigits) return 0;
  if (scale > 4) {
    // At least 1e-4: m >= 10^(scale - 4), which no 15-digit m reaches past scale 18.
    if (scale > 18) return 0;
    std::uint64_t floor = 1;
    for (unsigned k = 4; k < scale; ++k) floor *= 10;
    if (m < floor) return 0;
  }
  // The digits written in place (to_chars writes two at a time), then the last `scale`
  // of them moved up one for the point: a few bytes, moved one by one.
  std::size_t len = 0;
  if (v.negative()) out[len++] = '-';
  // Scale at most 18 here: m below 10^scale has no more digits than the scale.
  static constexpr auto kPowers = [] {
    std::array<std::uint64_t, 19> p{};
    p[0] = 1;
    for (std::size_t k = 1; k < p.size(); ++k) p[k] = p[k - 1] * 10;
    return p;
  }();
  if (m < kPowers[scale]) {
    out[len++] = '0';
    out[len++] = '.';
    for (unsigned k = static_cast<unsigned>(count_digits(m)); k < scale; ++k) out[len++] = '0';
    return static_cast<std::size_t>(std::to_chars(out + len, out + kPlainDecimalMax, m).ptr - out);
  }
  len = static_cast<std::size_t>(std::to_chars(out + len, out + kPlainDecimalMax, m).ptr - out);
  if (scale > 0) {
    for (std::size_t k = len; k > len - scale; --k) out[k] = out[k - 1];
    out[len - scale] = '.';
    ++len;
  }
  if (scale == 0 && whole == Whole::as_double) {
    out[len++] = '.';
    out[len++] = '0';
  }
  return len;
}

}  // namespace

}  // namespace detail

std::size_t decimal_number_text(const ExactDecimal& v, char* out) {
  static_assert(kDecimalNumberTextMax >= detail::kPlainDecimalMax && kDecimalNumberTextMax >= json::kDoubleTextMax);
  if (const std::size_t n = detail::plain_decimal_text(v, out, detail::Whole::integer); n > 0) return n;
  const DecimalJsonNumber n = decimal_json_number(v);
  if (n.integer) return static_cast<std::size_t>(std::to_chars(out, out + 21, *n.integer).ptr - out);
  return static_cast<std::size_t>(json::write_double(out, n.real) - out);
}

namespace detail {

void write_decimal(json::Writer& w, const ExactDecimal& v) {
  if (w.exact_decimals()) {
    w.raw_number(v.normalized().to_string());
    return;
  }
  // Text: one rule with the writers that make their own room.
  if (w.number_in_place(kDecimalNumberTextMax, [&v](char* p) { return decimal_number_text(v, p); })) return;
  const DecimalJsonNumber n = decimal_json_number(v);
  if (n.integer) {
    w.integer(*n.integer);
  } else {
    w.number(n.real);
  }
}

void write_decimal_as_double(json::Writer& w, const ExactDecimal& v) {
  if (w.number_in_place(kPlainDecimalMax, [&v](char* p) { return plain_decimal_text(v, p, Whole::as_double); }))
    return;
  w.number(v.to_f64());
}

void write_decimal_compact(json::Writer& w, const ExactDecimal& v) {
  // At most 15 significant digits: a whole value is far below 2^53, and a fraction's
  // digits are its double's shortest form.
  if (w.number_in_place(kPlainDecimalMax, [&v](char* p) { return plain_decimal_text(v, p, Whole::integer); }))
    return;
  w.compact_number(v.to_f64());
}

json::Status read_id_text(json::Source& src, std::string& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind != json::Kind::string) {
    return std::unexpected(src.invalid_type(*s, value_msg::kExpectString));
  }
  out.assign(s->text);
  return {};
}

json::Value id_schema(std::string_view description) {
  json::Value v = json::schema::string_type();
  json::schema::set_description(v, description);
  return v;
}

}  // namespace detail
}  // namespace corvane::core

namespace corvane::core::json {

Status Codec<Timestamp>::read(Source& src, Timestamp& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  switch (s->kind) {
    case Kind::signed_int:
      out = Timestamp{s->i};
      return {};
    case Kind::unsigned_int:
      if (s->u > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::unexpected(src.error(std::string(value_msg::kTimestampOutOfRange)));
      }
      out = Timestamp{static_cast<std::int64_t>(s->u)};
      return {};
    case Kind::floating: {
      const double d = s->d;
      if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) {
        out = Timestamp{static_cast<std::int64_t>(d)};
        return {};
      }
      return std::unexpected(src.error(value_msg::invalid_timestamp_number(d)));
    }
    case Kind::string: {
      auto t = Timestamp::parse(s->text);
      if (t) {
        out = *t;
        return {};
      }
      return std::unexpected(src.error(value_msg::invalid_timestamp_text(s->text)));
    }
    default:
      return std::unexpected(src.invalid_type(*s, value_msg::kExpectTimestamp));
  }
}

Value Codec<Timestamp>::schema(SchemaGen&) {
  Value::Array any;
  any.push_back(Value(Object{{"type", Value("integer")}, {"format", Value("int64")}}));
  // The three text forms, as far as a pattern tells them: integer nanoseconds, RFC 3339,
  // a date (white space around them is trimmed).
  any.push_back(Value(Object{{"type", Value("string")},
                             {"pattern", Value(R"(^\s*(?:[+-]?[0-9]+|[+-]?[0-9]{4,9}-[0-9]{2}-[0-9]{2}(?:[Tt ].*)?)\s*$)")}}));
  return Value(Object{{"anyOf", Value(std::move(any))},
                      {"description", Value(kTimestampDescription)}});
}

namespace {
// A "YYYY-MM-DD" text; another kind of value fails expecting `expected`.
Status read_date(Source& src, CalendarDate& out, std::string_view expected) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind != Kind::string) return std::unexpected(src.invalid_type(*s, expected));
  auto d = CalendarDate::parse(s->text);
  if (!d) return std::unexpected(src.error(std::move(d.error())));
  out = *d;
  return {};
}
}  // namespace

Status Codec<CalendarDate>::read(Source& src, CalendarDate& out) { return read_date(src, out, value_msg::kExpectDate); }

Status Codec<DateText>::read(Source& src, DateText& out) { return read_date(src, out, value_msg::kExpectString); }

void Codec<CalendarDate>::write(Writer& w, const CalendarDate& v) { w.string(v.to_string()); }

Value Codec<CalendarDate>::schema(SchemaGen&) {
  return Value(Object{{"format", Value("date")}, {"type", Value("string")}});
}

Status Codec<ExchangeTz>::read(Source& src, ExchangeTz& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  if (s->kind != Kind::string) {
    return std::unexpected(src.invalid_type(*s, value_msg::kExpectString));
  }
  auto tz = ExchangeTz::find(s->text);
  if (!tz) return std::unexpected(src.error(std::string(kUnknownZoneMessage)));
  out = *tz;
  return {};
}

void Codec<ExchangeTz>::write(Writer& w, const ExchangeTz& v) { w.string(v.name()); }

Value Codec<ExchangeTz>::schema(SchemaGen&) {
  Value v = schema::string_type();
  schema::set_description(v, kExchangeTzDescription);
  return v;
}

namespace {
// A decimal holds less than 2^96 either way; a number past that does not read.
constexpr double kDecimalBound = 79228162514264337593543950336.0;
Value decimal_number(Object o) {
  o.insert_or_assign("exclusiveMinimum", Value(-kDecimalBound));
  o.insert_or_assign("exclusiveMaximum", Value(kDecimalBound));
  return Value(std::move(o));
}
}  // namespace

Value Codec<ExactDecimal>::schema(SchemaGen&) {
  return decimal_number(Object{{"type", Value("number")}, {"format", Value("double")}});
}

Status Codec<PlainDecimal>::read(Source& src, PlainDecimal& out) {
  auto s = src.scalar();
  if (!s) return std::unexpected(std::move(s.error()));
  switch (s->kind) {
    case Kind::unsigned_int:
      out.value = ExactDecimal::from_u64(s->u);
      return {};
    case Kind::signed_int:
      out.value = ExactDecimal(s->i);
      return {};
    case Kind::floating:
      if (auto d = decimal_from_f64(s->d)) {
        out.value = *d;
        return {};
      }
      return std::unexpected(src.invalid_value(*s, value_msg::kExpectPlainDecimal));
    case Kind::string: {
      // Nothing around the digits: the shared decimal reading trims white space.
      if (trim_unicode_whitespace(s->text).size() == s->text.size()) {
        if (auto d = parse_decimal_text(s->text)) {
          out.value = *d;
          return {};
        }
      }
      return std::unexpected(src.invalid_value(*s, value_msg::kExpectPlainDecimal));
    }
    default:
      return std::unexpected(src.invalid_type(*s, value_msg::kExpectPlainDecimal));
  }
}

Value Codec<PlainDecimal>::schema(SchemaGen&) {
  Value v = schema::string_type();
  schema::set_description(v, "An exact decimal, as a decimal string.");
  return v;
}

Value Codec<Price>::schema(SchemaGen&) {
  return decimal_number(Object{{"description", Value(kPriceDescription)}, {"type", Value("number")}});
}

Value Codec<Qty>::schema(SchemaGen&) {
  return decimal_number(Object{{"description", Value(kQtyDescription)}, {"type", Value("number")}});
}

}  // namespace corvane::core::json
