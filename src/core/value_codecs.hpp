#pragma once
// JSON readers, writers and schemas of the core value types: instants, dates, zones,
// exact decimals, money, ids and call origins. Include this header wherever a record
// with such a field is declared (a missing include fails to compile, never silently).
//
// Reading rules in brief:
//   Timestamp     integer nanoseconds, a whole float below 9.2e18, or a text read by
//                 Timestamp::parse; always written as an integer.
//   ExactDecimal  (and Price, Qty) a JSON number or a decimal string; written as an
//                 integer when whole and within 64 bits, else the nearest double.
//   PlainDecimal  an exact decimal by the decimal type's own reading: an integer, a float
//                 by its shortest digits, or a decimal string with nothing around it
//                 (" 1.5 " is refused); written as its decimal string.
//   CalendarDate  "YYYY-MM-DD"; ExchangeTz an exact zone name; ids any string.
//   DateText      a CalendarDate whose record takes it as a plain text ("a string").
// Codecs are stateless: safe from any thread.
#include <variant>

#include "core/ids.hpp"
#include "core/json/codec.hpp"
#include "core/json/declare.hpp"
#include "core/money.hpp"
#include "core/origin.hpp"
#include "core/time.hpp"
#include "core/time_zone.hpp"

namespace corvane::core {

// Message texts of these readers.
namespace value_msg {
inline constexpr std::string_view kTimestampOutOfRange = "timestamp out of range";
inline constexpr std::string_view kExpectTimestamp =
    "integer UTC nanoseconds, an RFC 3339 string or YYYY-MM-DD";
inline constexpr std::string_view kExpectDecimal = "a number or a decimal string";
inline constexpr std::string_view kExpectPlainDecimal = "a Decimal type representing a fixed-point number";
inline constexpr std::string_view kExpectDate = "a formatted date string";
inline constexpr std::string_view kExpectString = "a string";
// "invalid timestamp 1.5"
std::string invalid_timestamp_number(double d);
// "invalid timestamp \"abc\": expected integer nanoseconds, RFC 3339 or YYYY-MM-DD"
std::string invalid_timestamp_text(std::string_view text);
// "invalid decimal number 1000000000000000000000000000000"
std::string invalid_decimal_number(double d);
// "invalid decimal string \"abc\": Failed to parse"
std::string invalid_decimal_text(std::string_view text, std::string_view reason);
}  // namespace value_msg

inline constexpr std::string_view kTimestampDescription =
    "UTC instant: integer nanoseconds since the Unix epoch, or an RFC 3339 string "
    "(\"2026-10-02T14:42:30-04:00\"), or a date YYYY-MM-DD (midnight UTC). Outputs are always "
    "integer nanoseconds.";
inline constexpr std::string_view kExchangeTzDescription =
    "IANA time zone name, e.g. America/New_York.";
inline constexpr std::string_view kPriceDescription =
    "Price as a decimal number, quantized to the instrument tick.";
inline constexpr std::string_view kQtyDescription =
    "Quantity as a decimal number (shares, contracts or coins).";
inline constexpr std::string_view kOriginDescription =
    "The origin of a tool call or action.\n\n"
    "- `user`: the human, through the UI (`tools.invoke`).\n"
    "- `agent`: an agent session run by Corvane (Codex, Claude Code, local).\n"
    "- `external`: an external MCP client (Claude Desktop, Cursor\u2026).";

// An exact decimal kept as the decimal string it was written as: the figures of stored
// rows that this program always wrote itself (a lock's limit, a day P&L).
struct PlainDecimal {
  ExactDecimal value;
  friend bool operator==(const PlainDecimal&, const PlainDecimal&) = default;
};

// A calendar date that its record reads as a text like any other: another kind of value
// is "expected a string", a text that is no date fails with the date reading's reason.
struct DateText : CalendarDate {
  constexpr DateText() = default;
  constexpr DateText(CalendarDate d) : CalendarDate(d) {}
};

// Declared types (records, enums, unions).
const json::Enum& json_decl(json::Tag<Currency>);
const json::Record& json_decl(json::Tag<Money>);
const json::Record& json_decl(json::Tag<AgentOrigin>);
const json::Record& json_decl(json::Tag<ExternalOrigin>);
const json::Union& json_decl(json::Tag<std::variant<UserOrigin, AgentOrigin, ExternalOrigin>>);

namespace detail {
json::Status read_decimal(json::Source& src, ExactDecimal& out);
// A number scalar (integer or floating) as read_decimal reads it; none for any other
// scalar and for a floating value no decimal holds (read_decimal's error).
std::optional<ExactDecimal> number_decimal(const json::Scalar& s);
void write_decimal(json::Writer& w, const ExactDecimal& v);
// Writes the decimal as Writer::number writes its nearest double (text and value alike),
// from its digits where they give the same text: for JSON forms that carry decimals as
// floats, whole values included ("21000.0").
void write_decimal_as_double(json::Writer& w, const ExactDecimal& v);
// Writes the decimal's nearest double by the compact-row rule (Writer::compact_number),
// from its digits where they give the same text: the numbers of bar, print, book and
// footprint rows.
void write_decimal_compact(json::Writer& w, const ExactDecimal& v);
json::Status read_id_text(json::Source& src, std::string& out);
json::Value id_schema(std::string_view description);
}  // namespace detail

}  // namespace corvane::core

namespace corvane::core::json {

template <>
struct Codec<Timestamp> {
  static Status read(Source& src, Timestamp& out);
  static void write(Writer& w, const Timestamp& v) { w.integer(v.ns); }
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<CalendarDate> {
  static Status read(Source& src, CalendarDate& out);
  static void write(Writer& w, const CalendarDate& v);
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<DateText> {
  static Status read(Source& src, DateText& out);
  static void write(Writer& w, const DateText& v) { Codec<CalendarDate>::write(w, v); }
  static Value schema(SchemaGen& g) { return Codec<CalendarDate>::schema(g); }
};

template <>
struct Codec<ExchangeTz> {
  static Status read(Source& src, ExchangeTz& out);
  static void write(Writer& w, const ExchangeTz& v);
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<ExactDecimal> {
  static Status read(Source& src, ExactDecimal& out) { return core::detail::read_decimal(src, out); }
  static void write(Writer& w, const ExactDecimal& v) { core::detail::write_decimal(w, v); }
  // Described as a 64-bit float, which is how clients see it.
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<PlainDecimal> {
  static Status read(Source& src, PlainDecimal& out);
  static void write(Writer& w, const PlainDecimal& v) { w.string(v.value.to_string()); }
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<Price> {
  static Status read(Source& src, Price& out) { return core::detail::read_decimal(src, out); }
  static void write(Writer& w, const Price& v) { core::detail::write_decimal(w, v); }
  static Value schema(SchemaGen& g);
};

template <>
struct Codec<Qty> {
  static Status read(Source& src, Qty& out) { return core::detail::read_decimal(src, out); }
  static void write(Writer& w, const Qty& v) { core::detail::write_decimal(w, v); }
  static Value schema(SchemaGen& g);
};

template <class Tag>
struct Codec<core::Id<Tag>> {
  static Status read(Source& src, core::Id<Tag>& out) {
    std::string text;
    CORVANE_JSON_TRY(core::detail::read_id_text(src, text));
    out = core::Id<Tag>(std::move(text));
    return {};
  }
  static void write(Writer& w, const core::Id<Tag>& v) { w.string(v.text()); }
  static Value schema(SchemaGen&) { return core::detail::id_schema(core::Id<Tag>::kDescription); }
};

// Origin is a struct around its variant; the variant is the declared tagged union.
template <>
struct Codec<Origin> {
  using Variant = decltype(Origin::value);
  static Status read(Source& src, Origin& out) { return Codec<Variant>::read(src, out.value); }
  static void write(Writer& w, const Origin& v) { Codec<Variant>::write(w, v.value); }
  static Value schema(SchemaGen& g) { return Codec<Variant>::schema(g); }
};

}  // namespace corvane::core::json
