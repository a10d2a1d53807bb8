/*
 * Checks how timestamps, dates, zones, decimals, money, currencies, ids and origins are read from
 * JSON, written to it and described by a schema. Most reads go through read_both or refusal, which
 * try one text on two inputs, raw text and a parsed value, and expect them to agree; where they
 * differ, a test calls one input directly. Decimals have a number form, which may round to a
 * double, and an exact form for storage. The quick paths for decimals are held against the general
 * ones over fixed and generated values.
 */
#include "core/value_codecs.hpp"

#include <random>

#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "support/json_reads.hpp"

namespace corvane::core {
namespace {

namespace json = corvane::core::json;

// Both inputs must agree; a body-step refusal of an Origin carries no position of its own.
template <class T>
json::Result<T> read_both(std::string_view text) {
  return testing::read_both<T>(text, !std::is_same_v<T, Origin>);
}

// Gives the message that both inputs refuse the text with. The position is not part of it, so the
// tables below hold bare messages.
template <class T>
std::string refusal(std::string_view text) {
  return testing::refusal_both<T>(text, !std::is_same_v<T, Origin>);
}

// Builds expected values from text. Bad text fails the test but yields a default Value, so the
// comparison that follows still runs instead of dereferencing an error.
json::Value parsed(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  if (!v) return json::Value();
  return std::move(*v);
}

TEST(TimestampJson, LenientReads) {
  // A JSON number with a point or exponent is accepted when its value is whole: -1.0 reads as -1
  // and 1.79096655e18 as the full nanosecond count. Strings follow the grammar of
  // Timestamp::parse, with blanks trimmed at both ends, Unicode ones such as U+00A0 and U+3000
  // included.
  const std::pair<std::string_view, std::int64_t> cases[] = {
      {"1790966550000000000", 1790966550000000000},
      {R"("1790966550000000000")", 1790966550000000000},
      {"1.79096655e18", 1790966550000000000},
      {R"("2026-10-02T14:42:30-04:00")", 1790966550000000000},
      {R"(" 42 ")", 42},
      {R"("+42")", 42},
      {R"("-5")", -5},
      {"-5", -5},
      {"-1.0", -1},
      {"9223372036854775807", INT64_MAX},
      {R"("2026-10-02")", 1790899200000000000},
      {R"(" 2024-03-01 ")", 1709251200000000000},
      {"\"\u00a02024-03-01\u3000\"", 1709251200000000000},
      {R"("\t\n2024-03-01\r")", 1709251200000000000},
      {R"("2024-03-01T09:30:00-05:00")", 1709303400000000000},
      {R"("2024-03-01T14:30:00Z")", 1709303400000000000},
      {"1.0e18", 1000000000000000000},
      {"9.1e18", 9100000000000000000},
      {"-9223372036854775808", INT64_MIN},
      {R"("-9223372036854775808")", INT64_MIN},
      {R"("1790966550000000000")", 1790966550000000000},
  };
  for (const auto& [text, ns] : cases) {
    auto t = read_both<Timestamp>(text);
    ASSERT_TRUE(t.has_value()) << text << ": " << t.error().to_string();
    EXPECT_EQ(t->ns, ns) << text;
  }
  // Whatever form was read, the written form is a bare integer.
  EXPECT_EQ(json::to_text(Timestamp{1790966550000000000}), "1790966550000000000");
  EXPECT_EQ(json::to_text(Timestamp{-1}), "-1");
}

TEST(TimestampJson, Refusals) {
  // An integer literal past the 64-bit range is called out of range, whereas a number in exponent
  // form is called invalid and shown in plain digits. Exponent forms are also refused a little
  // before the true limit: 9.1e18 is read above, but 9.2e18 is not, although it would fit. Refused
  // strings are quoted with their blanks and escapes.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"9223372036854775808", "timestamp out of range"},
      {"18446744073709551615", "timestamp out of range"},
      {"1.5", "invalid timestamp 1.5"},
      {"1e20", "invalid timestamp 100000000000000000000"},
      {"9.3e18", "invalid timestamp 9300000000000000000"},
      {"9.2e18", "invalid timestamp 9200000000000000000"},
      {"-9.2e18", "invalid timestamp -9200000000000000000"},
      {R"("+")", R"(invalid timestamp "+": expected integer nanoseconds, RFC 3339 or YYYY-MM-DD)"},
      {R"("-")", R"(invalid timestamp "-": expected integer nanoseconds, RFC 3339 or YYYY-MM-DD)"},
      {R"("9223372036854775808")",
       R"(invalid timestamp "9223372036854775808": expected integer nanoseconds, RFC 3339 or YYYY-MM-DD)"},
      {"[]", "invalid type: sequence, expected integer UTC nanoseconds, an RFC 3339 string or YYYY-MM-DD"},
      {"{}", "invalid type: map, expected integer UTC nanoseconds, an RFC 3339 string or YYYY-MM-DD"},
      {R"("2026-10-02T14:42:30")",
       R"(invalid timestamp "2026-10-02T14:42:30": expected integer nanoseconds, RFC 3339 or YYYY-MM-DD)"},
      {R"("")", R"(invalid timestamp "": expected integer nanoseconds, RFC 3339 or YYYY-MM-DD)"},
      {R"(" abc ")", R"(invalid timestamp " abc ": expected integer nanoseconds, RFC 3339 or YYYY-MM-DD)"},
      {R"("a\"b")", R"(invalid timestamp "a\"b": expected integer nanoseconds, RFC 3339 or YYYY-MM-DD)"},
      {"true",
       "invalid type: boolean `true`, expected integer UTC nanoseconds, an RFC 3339 string or "
       "YYYY-MM-DD"},
      {"null",
       "invalid type: null, expected integer UTC nanoseconds, an RFC 3339 string or YYYY-MM-DD"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(refusal<Timestamp>(text), message) << text;
  // Timestamp itself refuses null; the optional around it takes null as no value.
  auto optional = read_both<std::optional<Timestamp>>("null");
  ASSERT_TRUE(optional.has_value());
  EXPECT_FALSE(optional->has_value());
  // to_string adds the position to the message, here column 3, the last character of 1.5.
  auto error = json::from_text<Timestamp>("1.5");
  EXPECT_EQ(error.error().to_string(), "invalid timestamp 1.5 at line 1 column 3");
}

TEST(TimestampJson, Schema) {
  // The pattern checks shape, not the calendar: 2026-02-30T00:00:00Z matches it, and the reader
  // must still refuse that text.
  EXPECT_EQ(json::schema_of<Timestamp>(json::Direction::input),
            parsed(R"({"anyOf": [{"type": "integer", "format": "int64"},
                                 {"type": "string", "pattern": "^\\s*(?:[+-]?[0-9]+|[+-]?[0-9]{4,9}-[0-9]{2}-[0-9]{2}(?:[Tt ].*)?)\\s*$"}],
                       "description": "UTC instant: integer nanoseconds since the Unix epoch, or an RFC 3339 string (\"2026-10-02T14:42:30-04:00\"), or a date YYYY-MM-DD (midnight UTC). Outputs are always integer nanoseconds."})"));
}

TEST(DateAndZoneJson, ReadsWritesAndSchemas) {
  EXPECT_EQ(*read_both<CalendarDate>(R"("2026-10-02")"), CalendarDate(2026, 10, 2));
  EXPECT_EQ(json::to_text(CalendarDate(2026, 3, 5)), R"("2026-03-05")");
  // The message is the reason CalendarDate::parse gives, passed on unchanged.
  EXPECT_EQ(refusal<CalendarDate>(R"("2026-02-30")"), "input is out of range");
  // The digits would make a date, but a date must be a string.
  EXPECT_EQ(refusal<CalendarDate>("20261002"),
            "invalid type: integer `20261002`, expected a formatted date string");
  EXPECT_EQ(json::schema_of<CalendarDate>(json::Direction::output),
            parsed(R"({"type": "string", "format": "date"})"));

  auto tz = read_both<ExchangeTz>(R"("America/New_York")");
  ASSERT_TRUE(tz.has_value());
  EXPECT_EQ(json::to_text(*tz), R"("America/New_York")");
  // An alias is written back as it was read, not replaced by the zone it stands for.
  EXPECT_EQ(json::to_text(*read_both<ExchangeTz>(R"("US/Eastern")")), R"("US/Eastern")");
  EXPECT_EQ(refusal<ExchangeTz>(R"("america/new_york")"), "failed to parse timezone");
  EXPECT_EQ(refusal<ExchangeTz>(R"("EST5")"), "failed to parse timezone");
  EXPECT_EQ(refusal<ExchangeTz>("5"), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(json::schema_of<ExchangeTz>(json::Direction::input),
            parsed(R"({"type": "string", "description": "IANA time zone name, e.g. America/New_York."})"));
}

TEST(DecimalJson, Reads) {
  struct Case {
    std::string_view text;
    std::string_view value;  // text form, scale included
  };
  // A string keeps its scale, so "1.50" stays 1.50, while a number loses trailing zeros and 3.0
  // becomes 3. Strings may also hold underscores, an exponent, a plus sign or a leading point. The
  // integer 18446744073709551616 is one past the unsigned 64-bit range; it is read through a
  // double and comes back as 18446744073709552000.
  const Case cases[] = {
      {"21450.25", "21450.25"},
      {R"("21450.25")", "21450.25"},
      {R"(" 21450.25 ")", "21450.25"},
      {R"("1.50")", "1.50"},
      {R"("1_000")", "1000"},
      {R"("1.5e3")", "1500"},
      {R"(".5")", "0.5"},
      {R"("+7")", "7"},
      {"0.1", "0.1"},
      {"-3", "-3"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "18446744073709552000"},
      {"-9223372036854775808", "-9223372036854775808"},
      {R"(" 12.5 ")", "12.5"},
      {R"("1e5")", "100000"},
      {R"("1.5E-3")", "0.0015"},
      {R"("2.50")", "2.50"},
      {"3", "3"},
      {"3.0", "3"},
  };
  for (const auto& c : cases) {
    auto d = read_both<ExactDecimal>(c.text);
    ASSERT_TRUE(d.has_value()) << c.text << ": " << d.error().to_string();
    EXPECT_EQ(d->to_string(), c.value) << c.text;
    auto p = read_both<Price>(c.text);
    ASSERT_TRUE(p.has_value());
    // Price must give the same decimal as ExactDecimal for the same text.
    EXPECT_TRUE(p->identical(*d));
  }
}

TEST(DecimalJson, RefusalsAndWrites) {
  // The decimal parser's own reason follows the quoted text. 1.5e-28 needs 29 fraction digits
  // where 28 are allowed, and 1e30 lies above the largest decimal, which is about 7.9e28.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"("abc")", R"(invalid decimal string "abc": Failed to parse)"},
      {R"("")", R"(invalid decimal string "": Failed to parse)"},
      {R"("   ")", R"(invalid decimal string "   ": Failed to parse)"},
      {R"("e5")", R"(invalid decimal string "e5": Invalid decimal: empty)"},
      {R"("1.5e-28")",
       R"(invalid decimal string "1.5e-28": Scale exceeds the maximum precision allowed: 29 > 28)"},
      {"null", "invalid type: null, expected a number or a decimal string"},
      {"1e30", "invalid decimal number 1000000000000000000000000000000"},
      {"true", "invalid type: boolean `true`, expected a number or a decimal string"},
      {"[1]", "invalid type: sequence, expected a number or a decimal string"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(refusal<Qty>(text), message) << text;

  // The switch comes at the signed 64-bit limit: 9223372036854775807 keeps every digit as an
  // integer, and one more is written as the double 9.223372036854776e18. Trailing zeros of the
  // scale are not written.
  const std::pair<std::string_view, std::string_view> written[] = {
      {"21450.25", "21450.25"}, {"1.50", "1.5"},   {"2.00", "2"},
      {"-3", "-3"},             {"0.0000001", "1e-7"}, {"100000000000000000000", "1e20"},
      {"0.1", "0.1"},           {"7.00", "7"},   {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775808", "9.223372036854776e18"}, {"-9223372036854775809", "-9.223372036854776e18"},
  };
  for (const auto& [value, text] : written) {
    // The bare decimal goes straight to text and the Price goes through a Value, so both ways of
    // writing are covered.
    const ExactDecimal d = *parse_decimal_text(value);
    EXPECT_EQ(json::to_text(d), text) << value;
    EXPECT_EQ(json::print(json::to_value(Price(d))), text) << value;
  }
}

// Results and events write a decimal as an integer when it is whole and fits 64 signed
// bits, else as its nearest double; stored bodies keep every digit, and read back whole.
TEST(DecimalJson, NumberFormAndStoredDigits) {
  struct Case {
    std::string_view value;
    std::string_view number;  // to_text and a printed value alike
    std::string_view stored;  // to_text_exact
  };
  // The stored column differs from the number column where a double cannot carry all the digits or
  // the whole value passes 64 bits. Trailing zeros are dropped in both: 12.50 is stored as 12.5.
  // The row starting with 79228 is 2^96 - 1, the largest decimal there is.
  const Case cases[] = {
      {"0.00", "0", "0"},
      {"-0.5", "-0.5", "-0.5"},
      {"1.00", "1", "1"},
      {"12.50", "12.5", "12.5"},
      {"9223372036854775807", "9223372036854775807", "9223372036854775807"},
      {"-9223372036854775808", "-9223372036854775808", "-9223372036854775808"},
      {"9223372036854775808", "9.223372036854776e18", "9223372036854775808"},
      {"18446744073709551615", "1.8446744073709552e19", "18446744073709551615"},
      {"79228162514264337593543950335", "7.922816251426434e28", "79228162514264337593543950335"},
      {"100.0066666666666666666666667", "100.00666666666666", "100.0066666666666666666666667"},
      {"-1234567890123456789.5", "-1.2345678901234568e18", "-1234567890123456789.5"},
  };
  for (const auto& c : cases) {
    const ExactDecimal d = *parse_decimal_text(c.value);
    EXPECT_EQ(json::to_text(d), c.number) << c.value;
    EXPECT_EQ(json::print(json::to_value(Qty(d))), c.number) << c.value;
    EXPECT_EQ(json::to_text_exact(Price(d)), c.stored) << c.value;
    auto back = json::from_text<ExactDecimal>(c.stored);  // stored bodies are text
    ASSERT_TRUE(back.has_value()) << c.stored;
    // Storage keeps the value but not the scale, so the original is normalized before the
    // comparison: 0.00 comes back as 0.
    EXPECT_TRUE(back->identical(d.normalized())) << c.stored << " read as " << back->to_string();
  }
}

// Short number texts are read on a quicker road; they give what the general decimal reader
// gives, digit for digit and sign for sign.
TEST(DecimalJson, ShortNumbersReadAsTheGeneralReaderDoes) {
  // A xorshift generator with a fixed start, so each run tries the same texts and a failure can be
  // repeated. The start must not be zero, as zero would only produce zeros.
  std::uint64_t seed = 0x9E3779B97F4A7C15ull;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 7;
    seed ^= seed << 17;
    return seed;
  };
  // These cover a signed zero, trailing zeros, and digit strings about as long as a 64-bit integer
  // can hold or longer.
  std::vector<std::string> texts{"-0.0", "0.000", "12.50", "1.00", "-21000.25", "0.1234567890123456789",
                                 "1234567890123456789.0", "12345678901234567890.5"};
  for (int i = 0; i < 20000; ++i) {
    const int digits = 2 + static_cast<int>(next() % 20);  // 2 to 21
    std::string d;
    // One digit in three is forced to zero, which makes runs of leading and trailing zeros common.
    for (int k = 0; k < digits; ++k) d.push_back(static_cast<char>('0' + (next() % 3 == 0 ? 0 : next() % 10)));
    // The position runs from 1 to size - 1, so the point has a digit on each side, as JSON
    // requires.
    d.insert(1 + next() % (d.size() - 1), ".");
    while (d[0] == '0' && d[1] != '.') d.erase(0, 1);
    // The sign comes last because the loop before it looks at the first character to cut leading
    // zeros, which JSON forbids: 007.5 has become 7.5 by now.
    if (next() % 2) d.insert(0, "-");
    texts.push_back(d);
  }
  for (const auto& t : texts) {
    auto read = json::from_text<ExactDecimal>(t);
    auto general = parse_decimal_text(t);
    ASSERT_TRUE(read.has_value()) << t;
    ASSERT_TRUE(general.has_value()) << t;
    // Reading a JSON number drops trailing zeros and the general parser keeps them, so 12.50 must
    // be normalized to 12.5 before the two can be identical.
    ASSERT_TRUE(read->identical(general->normalized())) << t << " read as " << read->to_string();
  }
}

// Decimals are written from their own digits when that gives the text of their nearest
// double; it must be the same text, byte for byte, on both sides of every limit of that
// path (15 digits, 1e-4, the largest scale) and for prices of every shape; the same for
// the compact form of row numbers.
TEST(DecimalJson, DigitTextMatchesTheDoubleText) {
  // The reference that the quick path is held against: convert to the nearest double and let the
  // writer print it. With whole_as_integer set, a whole value within 64 bits is printed as an
  // integer first, as to_text does; without it, such a value is printed as a double too.
  const auto via_double = [](const ExactDecimal& d, bool whole_as_integer) {
    std::string out;
    json::Writer w(out);
    if (auto i = d.to_i64(); i && whole_as_integer) {
      w.integer(*i);
    } else {
      w.number(d.to_f64());
    }
    return out;
  };
  const auto check = [&](const ExactDecimal& d) {
    EXPECT_EQ(json::to_text(d), via_double(d, true)) << d.to_string();
    std::string as_double;
    json::Writer w(as_double);
    // This writer has no integer form, so its reference is asked for without one.
    detail::write_decimal_as_double(w, d);
    EXPECT_EQ(as_double, via_double(d, false)) << d.to_string();
    // Row numbers: the compact rule on the nearest double, however it is reached.
    std::string compact, compact_of_double;
    json::Writer cw(compact), dw(compact_of_double);
    detail::write_decimal_compact(cw, d);
    dw.compact_number(d.to_f64());
    EXPECT_EQ(compact, compact_of_double) << d.to_string();
  };
  // Many of these straddle a limit: 999999999999999 has 15 digits and 1000000000000000 has 16,
  // while 0.0001 is the smallest power before 0.00009999 falls below 1e-4. 9007199254740993 is
  // 2^53 + 1, the first whole number that a double cannot hold, so its text must come from the
  // rounded neighbour.
  const std::string_view fixed[] = {
      "0.0001", "0.00010", "0.00009999", "0.0000999999999999", "-0.0001", "0.1", "0.25", "1.5", "-21450.25",
      "999999999999999", "99999999999999.9", "9.99999999999999", "0.999999999999999", "1000000000000000",
      "9999999999999999", "999999999999999.9", "0.1234567890123456", "123456789012345.6", "0.000123456789012345",
      "0.00012345678901234", "5012.250000", "0", "0.000", "-0", "7", "-7.000", "18446744073709551615",
      "18446744073709551616.5", "79228162514264337593543950335", "0.0000000000000000000000000001",
      "1.000000000000000000000000001", "0.30000000000000004", "9007199254740993", "9007199254740992.5"};
  for (const auto text : fixed) check(*parse_decimal_text(text));

  // The seed is fixed and the standard defines this engine's sequence, so a failing value turns up
  // again on the next run.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 200000; ++i) {
    // Scales run from 0 to 20 and digit counts from 1 to 18. With 18 digits the limit is 10^18,
    // which fits a signed 64-bit integer, so neither the cast nor the change of sign can overflow.
    const unsigned scale = static_cast<unsigned>(rng() % 21);
    const unsigned digits = 1 + static_cast<unsigned>(rng() % 18);
    std::uint64_t limit = 1;
    for (unsigned k = 0; k < digits; ++k) limit *= 10;
    const auto mantissa = static_cast<std::int64_t>(rng() % limit) * ((rng() & 1) ? -1 : 1);
    check(ExactDecimal::from_scaled(mantissa, scale));
    // Quarter prices around an index level.
    check(ExactDecimal::from_scaled(2'100'000 + static_cast<std::int64_t>(rng() % 40'000) * 25, 2));
  }
}

// A decimal holds less than 2^96 either way: the schema says so.
TEST(DecimalJson, Schemas) {
  // The bound is 2^96 itself. As a power of two it is held exactly by a double, so an exclusive
  // limit at that number shuts out nothing that a decimal can hold.
  EXPECT_EQ(json::schema_of<Price>(json::Direction::input),
            parsed(R"({"type": "number", "description": "Price as a decimal number, quantized to the instrument tick.",
                       "exclusiveMinimum": -7.922816251426434e+28, "exclusiveMaximum": 7.922816251426434e+28})"));
  EXPECT_EQ(json::schema_of<Qty>(json::Direction::output),
            parsed(R"({"type": "number", "description": "Quantity as a decimal number (shares, contracts or coins).",
                       "exclusiveMinimum": -7.922816251426434e+28, "exclusiveMaximum": 7.922816251426434e+28})"));
  // The optional adds null to the type and leaves the bounds and description where they were.
  EXPECT_EQ(json::schema_of<std::optional<Price>>(json::Direction::input),
            parsed(R"({"type": ["number", "null"], "description": "Price as a decimal number, quantized to the instrument tick.",
                       "exclusiveMinimum": -7.922816251426434e+28, "exclusiveMaximum": 7.922816251426434e+28})"));
  // The plain decimal has a format but no description; Price and Qty have it the other way round.
  EXPECT_EQ(json::schema_of<ExactDecimal>(json::Direction::input),
            parsed(R"({"type": "number", "format": "double", "exclusiveMinimum": -7.922816251426434e+28, "exclusiveMaximum": 7.922816251426434e+28})"));
}

TEST(MoneyJson, ObjectAndArrayForms) {
  auto m = read_both<Money>(R"({"amount": "12.5", "currency": "EUR"})");
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->amount.to_string(), "12.5");
  EXPECT_EQ(m->currency, Currency::kEur);
  // In the array form the position takes the place of the key: amount first, then currency.
  EXPECT_EQ(*read_both<Money>(R"(["12.5", "EUR"])"), *m);
  // An unknown key is skipped, not refused.
  EXPECT_TRUE(read_both<Money>(R"({"amount": 1, "currency": "GBP", "note": "x"})").has_value());
  EXPECT_EQ(json::to_text(Money{*parse_decimal_text("2.50"), Currency::kUsdc}),
            R"({"amount":2.5,"currency":"USDC"})");
  const Money dollars{*parse_decimal_text("12.50"), Currency::kUsd};
  // Written once as text and once through a Value; both must give the same result.
  const auto [dollars_text, dollars_value] = testing::written_both(dollars);
  EXPECT_EQ(dollars_text, R"({"amount":12.5,"currency":"USD"})");
  EXPECT_EQ(dollars_value, R"({"amount":12.5,"currency":"USD"})");
  // The scale of a string amount is kept on reading, though writing 12.50 gives 12.5.
  EXPECT_EQ(read_both<Money>(R"(["12.50","USD"])")->amount.to_string(), "12.50");
  // Keys may come in either order, and an amount of 12 equals an amount of "12".
  EXPECT_EQ(*read_both<Money>(R"({"currency":"USD","amount":12})"), *read_both<Money>(R"({"amount":"12","currency":"USD"})"));

  // When both fields are missing, amount is the one named. The array form is read strictly by
  // position, so with the currency first, "USD" is tried as the amount and refused as a decimal.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"currency": "USD"})", "missing field `amount`"},
      {"{}", "missing field `amount`"},
      {R"({"amount": 5})", "missing field `currency`"},
      {R"({"amount": "12.5", "currency": "usd"})",
       "unknown variant `usd`, expected one of `USD`, `EUR`, `GBP`, `USDC`, `BTC`, `ETH`"},
      {R"(["12.5"])", "invalid length 1, expected struct Money with 2 elements"},
      {"5", "invalid type: integer `5`, expected struct Money"},
      {R"(["USD","12.50"])", R"(invalid decimal string "USD": Failed to parse)"},
      {R"({"amount":null,"currency":"USD"})", "invalid type: null, expected a number or a decimal string"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(refusal<Money>(text), message) << text;
  // A repeated key is an error; neither the first nor the last amount wins.
  EXPECT_EQ(json::from_text<Money>(R"({"amount": 5, "amount": 6, "currency": "USD"})").error().message,
            "duplicate field `amount`");
  // A parsed value reports the full length of 3. For text, the next check asks only that it is
  // refused, since its wording is not the same thing to pin.
  EXPECT_EQ(json::from_value<Money>(parsed(R"([1,"USD",null])")).error().message,
            "invalid length 3, expected fewer elements in array");
  EXPECT_FALSE(json::from_text<Money>(R"([1,"USD",null])").has_value());
}

TEST(CurrencyJson, CodesAsWordsOrOneKeyMaps) {
  EXPECT_EQ(*read_both<Currency>(R"("USDC")"), Currency::kUsdc);
  // A code without data may also be written as a map with one key, and then its value must be
  // null.
  EXPECT_EQ(*read_both<Currency>(R"({"ETH":null})"), Currency::kEth);
  EXPECT_EQ(*read_both<Currency>(R"( { "ETH" : null } )"), Currency::kEth);
  // Codes are matched exactly: lower case is refused, and so is a leading blank.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"("eth")", "unknown variant `eth`, expected one of `USD`, `EUR`, `GBP`, `USDC`, `BTC`, `ETH`"},
      {R"(" USD")", "unknown variant ` USD`, expected one of `USD`, `EUR`, `GBP`, `USDC`, `BTC`, `ETH`"},
      {R"({"ETH":1})", "invalid type: integer `1`, expected unit"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(refusal<Currency>(text), message) << text;
  // Read from text, anything but a string or an object is no value of it at all.
  using Refusals = std::pair<std::string, std::string>;
  // The pair holds the message for the parsed value first and the one for text second.
  EXPECT_EQ(testing::refusals<Currency>(R"({"ETH":null,"USD":null})"),
            Refusals("invalid value: map, expected map with a single key", "expected value"));
  EXPECT_EQ(testing::refusals<Currency>("840"), Refusals("invalid type: integer `840`, expected string or map", "expected value"));
}

TEST(MoneyJson, Schema) {
  // Both schemas below take this list in through fmt, which is why their own braces are doubled.
  const char* currency_entries = R"([
      {"type": "string", "const": "USD", "description": "US dollar."},
      {"type": "string", "const": "EUR", "description": "Euro."},
      {"type": "string", "const": "GBP", "description": "Pound sterling."},
      {"type": "string", "const": "USDC", "description": "USD Coin."},
      {"type": "string", "const": "BTC", "description": "Bitcoin."},
      {"type": "string", "const": "ETH", "description": "Ether."}])";
  EXPECT_EQ(json::schema_of<Currency>(json::Direction::input),
            parsed(fmt::format(R"({{"oneOf": {}, "description": "ISO 4217-style currency code (crypto assets use their ticker)."}})",
                               currency_entries)));
  // A field's description replaces the one of its type: currency says "Currency of the amount."
  // here, not the text that Currency has on its own.
  EXPECT_EQ(json::schema_of<Money>(json::Direction::output),
            parsed(fmt::format(R"({{"type": "object",
                "properties": {{
                  "amount": {{"type": "number", "format": "double", "description": "The amount, as a decimal number.",
                              "exclusiveMinimum": -7.922816251426434e+28, "exclusiveMaximum": 7.922816251426434e+28}},
                  "currency": {{"oneOf": {}, "description": "Currency of the amount."}}}},
                "required": ["amount", "currency"],
                "description": "An amount of money in a currency."}})",
                               currency_entries)));
}

TEST(IdJson, OpaqueStrings) {
  EXPECT_EQ(read_both<AccountId>(R"("paper-main")")->text(), "paper-main");
  // Ids are kept byte for byte, so blanks stay, and the empty id on the next line is accepted too.
  EXPECT_EQ(read_both<AccountId>(R"(" paper-main ")")->text(), " paper-main ");
  EXPECT_EQ(read_both<SessionId>(R"("")")->text(), "");
  EXPECT_EQ(json::to_text(AccountId("paper-main")), R"("paper-main")");
  // A number is not turned into its text.
  EXPECT_EQ(refusal<OrderId>("42"), "invalid type: integer `42`, expected a string");
  EXPECT_EQ(json::schema_of<FillId>(json::Direction::input),
            parsed(R"({"type": "string", "description": "An execution."})"));
  EXPECT_FALSE(read_both<std::optional<DraftId>>("null")->has_value());
}

TEST(OriginJson, ReadsWrites) {
  const Origin agent = Origin::agent(SessionId("S15"), "codex");
  EXPECT_EQ(json::to_text(agent), R"({"kind":"agent","sessionId":"S15","provider":"codex"})");
  EXPECT_EQ(json::to_text(Origin::user()), R"({"kind":"user"})");
  EXPECT_EQ(json::to_text(Origin::external("c1")), R"({"kind":"external","clientId":"c1"})");
  // The kind may come after the fields that depend on it, so those cannot be judged until it is
  // known. Keys that the kind does not use are ignored, as with a sessionId on a user. In the
  // array form the kind has to come first.
  const std::pair<std::string_view, Origin> accepted[] = {
      {R"({"sessionId":"S15","provider":"codex","kind":"agent"})", agent},
      {R"(["agent","S15","codex"])", agent},
      {R"({"kind":"user","sessionId":"S15"})", Origin::user()},
      {R"(["user"])", Origin::user()},
      {R"(["external","c1"])", Origin::external("c1")},
      {R"({"clientId":"c1","kind":"external"})", Origin::external("c1")},
      {R"({"kind":"user","sessionId":"S1","provider":"codex"})", Origin::user()},
      {R"({"kind":"agent","note":[1],"clientId":"c1","sessionId":"S15","provider":"codex"})", agent},
  };
  for (const auto& [text, origin] : accepted) {
    auto o = read_both<Origin>(text);
    ASSERT_TRUE(o.has_value()) << text << ": " << o.error().to_string();
    EXPECT_EQ(*o, origin) << text;
  }
  // An array's length is counted without the tag, so ["agent","S15"] has length 1 and ["external"]
  // has length 0. If an agent lacks both fields, sessionId is the one named. Unlike a currency, a
  // kind cannot be written as a bare string.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"({"kind":"agent","sessionId":"S15"})", "missing field `provider`"},
      {R"({"kind":"User"})", "unknown variant `User`, expected one of `user`, `agent`, `external`"},
      {R"({"sessionId":"S15"})", "missing field `kind`"},
      {R"({"kind":"external"})", "missing field `clientId`"},
      {R"({"kind":"agent","sessionId":5,"provider":"codex"})",
       "invalid type: integer `5`, expected a string"},
      {"null", "invalid type: null, expected internally tagged enum Origin"},
      {R"(["agent","S15"])", "invalid length 1, expected struct variant Origin::Agent with 2 elements"},
      {R"(["external"])", "invalid length 0, expected struct variant Origin::External with 1 element"},
      {R"("user")", R"(invalid type: string "user", expected internally tagged enum Origin)"},
      {R"({"kind":"agent"})", "missing field `sessionId`"},
      {R"({"kind":1})", "invalid type: integer `1`, expected variant identifier"},
      {R"([1,"S15","codex"])", "invalid type: integer `1`, expected variant identifier"},
      {"[]", "missing field `kind`"},
  };
  for (const auto& [text, message] : refused) EXPECT_EQ(refusal<Origin>(text), message) << text;
  // A second kind is refused even when it repeats the first one exactly.
  EXPECT_EQ(json::from_text<Origin>(R"({"kind":"user","kind":"user"})").error().message,
            "duplicate field `kind`");
  // The same goes for a repeated field of the chosen kind; the first value is not quietly kept.
  EXPECT_EQ(json::from_text<Origin>(R"({"kind":"agent","sessionId":"a","sessionId":"b","provider":"p"})")
                .error()
                .message,
            "duplicate field `sessionId`");
  // Stored origins are text: an over-long array form is counted against what follows
  // the tag.
  const std::pair<std::string_view, std::string_view> too_long[] = {
      {R"(["user","x"])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["agent","S15","codex","x"])", "invalid length 3, expected 2 elements in sequence"},
      {R"(["external","c1","c2"])", "invalid length 2, expected 1 element in sequence"},
  };
  // The wording is pinned for text alone: ["user","x"] has one element after the tag where a user
  // takes none. The same array as a parsed value must be refused, whatever the message.
  for (const auto& [text, message] : too_long) {
    EXPECT_EQ(json::from_text<Origin>(text).error().message, message) << text;
    EXPECT_FALSE(json::from_value<Origin>(parsed(text)).has_value()) << text;
  }
  // Holders keep an origin optional: null is none there.
  EXPECT_FALSE(read_both<std::optional<Origin>>("null")->has_value());
  // Through a Value the keys come out in sorted order, with provider before sessionId, while
  // to_text puts sessionId first.
  EXPECT_EQ(json::print(json::to_value(agent)), R"({"kind":"agent","provider":"codex","sessionId":"S15"})");
}

TEST(OriginJson, Schema) {
  // In each object, kind stands last among the properties but first in the required list, and each
  // kind is fixed by a const so that exactly one branch can match.
  const json::Value expected = parsed(R"({"oneOf": [
      {"type": "object", "properties": {"kind": {"type": "string", "const": "user"}},
       "required": ["kind"], "description": "The human user, through the UI."},
      {"type": "object", "properties": {
         "sessionId": {"type": "string", "description": "The agent session."},
         "provider": {"type": "string", "description": "Provider id (`codex`, `claude-code`, `local`)."},
         "kind": {"type": "string", "const": "agent"}},
       "required": ["kind", "sessionId", "provider"], "description": "An agent session."},
      {"type": "object", "properties": {
         "clientId": {"type": "string", "description": "The client id assigned when its MCP token was issued."},
         "kind": {"type": "string", "const": "external"}},
       "required": ["kind", "clientId"], "description": "An external MCP client."}],
    "description": "The origin of a tool call or action.\n\n- `user`: the human, through the UI (`tools.invoke`).\n- `agent`: an agent session run by Corvane (Codex, Claude Code, local).\n- `external`: an external MCP client (Claude Desktop, Cursor\u2026)."})");
  // Reading and writing share one schema, so the same expected value serves both directions.
  EXPECT_EQ(json::print(json::schema_of<Origin>(json::Direction::input)), json::print(expected));
  EXPECT_EQ(json::schema_of<Origin>(json::Direction::output), expected);
}

}  // namespace
}  // namespace corvane::core
