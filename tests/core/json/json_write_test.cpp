// Writing: text in declaration order, value trees in key order, numbers, escapes,
// skip rules; canonical JSON and its digest; message helpers.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "core/json/canonical.hpp"
#include "core/json/messages.hpp"
#include "core/json/json.hpp"
#include "core/json_fixtures.hpp"

namespace corvane::core::json::testing {
namespace {

TEST(JsonWrite, Doubles) {
  struct DoubleCase {
    double value;
    const char* text;
  };
  // The rows stand on both sides of each change of form: 1e15 is plain and 1e16 is not, 0.00001 is
  // plain and 1e-6 is not. A whole double keeps ".0" in plain form, so it reads back as floating.
  // The least and greatest positive doubles are here too.
  const DoubleCase cases[] = {
      {100.0, "100.0"},
      {0.1, "0.1"},
      {0.25, "0.25"},
      {1500.0, "1500.0"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1e21, "1e21"},
      {1.5e20, "1.5e20"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {1e-7, "1e-7"},
      {2.5e-7, "2.5e-7"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {-21450.25, "-21450.25"},
      {123456.789, "123456.789"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(json::to_text(c.value), c.text);
    EXPECT_EQ(json::print(json::to_value(c.value)), c.text);
    // NaN and the infinities are written as null, from which the number can't be recovered, so the
    // round trip is checked for finite values.
    if (std::isfinite(c.value)) {
      auto back = json::from_text<double>(c.text);
      ASSERT_TRUE(back);
      // -0.0 and 0.0 compare equal, so the sign has to be checked separately.
      EXPECT_EQ(std::signbit(*back), std::signbit(c.value));
      EXPECT_EQ(*back, c.value);
    }
  }
}

// The double text from its shortest round-trip digits, by the rule the writer states:
// plain decimal from 1e-4 up to 1e16, the exponent form outside.
std::string reference_double_text(double d) {
  if (!std::isfinite(d)) return "null";
  std::string out = std::signbit(d) ? "-" : "";
  if (d == 0) return out + "0.0";
  char buf[40];
  // Without a precision, to_chars gives the fewest digits that read back to the same double. It
  // does not end the text with a zero byte; the loop below relies on the e that scientific form
  // contains.
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(d), std::chars_format::scientific);
  std::string digits;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.') digits += *p;
  int exp = 0;
  // from_chars accepts a minus sign but not a plus, so a plus is stepped over first.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), r.ptr, exp);
  const int len = static_cast<int>(digits.size());
  // The decimal point's place counted from the first digit. 1500.0 has digits 15 and exponent 3,
  // so point is 4: two zeros are added, then ".0".
  const int point = exp + 1;
  if (point >= len && point <= 16) return out + digits + std::string(point - len, '0') + ".0";
  // The point falls inside the digits: 123456.789 has nine digits and point 6.
  if (point > 0 && point <= 16) return out + digits.substr(0, point) + "." + digits.substr(point);
  // The value is below 1. For 0.00001 the exponent is -5 and point is -4, giving four zeros before
  // the digit; 1e-6 has point -5 and falls through to the exponent form.
  if (point > -5 && point <= 0) return out + "0." + std::string(-point, '0') + digits;
  // A single digit takes no decimal point, as in 5e-324; more digits do, as in 2.5e-7.
  if (len == 1) return out + digits + "e" + std::to_string(exp);
  return out + digits.substr(0, 1) + "." + digits.substr(1) + "e" + std::to_string(exp);
}

// Any bit pattern, and values of every size near the ends of the plain range.
TEST(JsonWrite, RandomDoublesMatchTheShortestDigitRule) {
  // The seed is fixed, so a failing value comes up again on the next run.
  std::mt19937_64 rng(53);
  std::uniform_real_distribution<double> unit(1.0, 10.0);
  for (int i = 0; i < 200000; ++i) {
    double bits_value;
    const std::uint64_t bits = rng();
    // Copying the bytes is the defined way to read an integer's bits as a double. The patterns
    // include NaN, infinities and subnormals.
    std::memcpy(&bits_value, &bits, sizeof bits_value);
    // The range is -22 to 21. The remainder is unsigned, so it is cast before the subtraction,
    // which would otherwise wrap below zero.
    const int exponent = static_cast<int>(rng() % 44) - 22;
    const double sized = unit(rng) * std::pow(10.0, exponent) * ((rng() & 1) ? -1 : 1);
    for (const double d : {bits_value, sized}) {
      ASSERT_EQ(json::to_text(d), reference_double_text(d)) << bits;
    }
  }
}

// The text writer writes into room it holds in the string: the text must come out the
// same wherever the room runs out, after any text already in the string, and the
// string must hold exactly the text after every complete top-level value.
TEST(JsonWrite, TextIsTheSameWhereverTheRoomRunsOut) {
  // The fields mix long plain runs with characters that grow when escaped, such as the \x01 that
  // becomes six characters, so the room can run out in the middle of either.
  Note n;
  n.title = std::string(40, 'T') + "\"\n";
  n.author = "me";
  n.tags = {"x", std::string(70, 'y'), "\x01"};
  n.side = Side::sell;
  const std::string alone = json::to_text(n);
  ASSERT_EQ(alone.substr(0, 10), R"({"title":")");
  // Each extra byte in front shifts the place where the room ends by one, and going to twice the
  // text's length moves it across the whole value.
  for (std::size_t before = 0; before < 2 * alone.size(); ++before) {
    for (const bool tight : {false, true}) {
      std::string out(before, 'x');
      // This asks for no spare capacity, so that the writer starts without room; the library may
      // ignore the request.
      if (tight) out.shrink_to_fit();
      {
        Writer w(out);
        Codec<Note>::write(w, n);
        ASSERT_EQ(out, std::string(before, 'x') + alone) << before;
        // The string is changed behind the writer's back between two values. The next value must
        // follow the semicolon, so the writer can't go on from an end it remembered.
        out += ';';
        w.begin_array();
        w.integer(-1);
        w.number(0.5);
        w.string("s");
        w.end_array();
        // A second top-level value on the same writer gets a comma before it, even though a
        // semicolon was added in between.
        ASSERT_EQ(out, std::string(before, 'x') + alone + ";,[-1,0.5,\"s\"]") << before;
        w.null();
      }
      // Checked again once the writer is destroyed, so nothing may be lost or left over when it
      // goes.
      ASSERT_EQ(out, std::string(before, 'x') + alone + ";,[-1,0.5,\"s\"],null") << before;
    }
  }
}

// Numbers of compact rows: whole values below 2^53 as integers, the rest as doubles.
TEST(JsonWrite, CompactNumbers) {
  struct CompactCase {
    double value;
    const char* text;
  };
  // 2^53 - 1 is the last integer row; from 2^53 on, neighbouring whole numbers can share one
  // double. Negative zero becomes 0 and loses its sign, unlike in the ordinary double text.
  const CompactCase cases[] = {
      {20601.0, "20601"},
      {20600.25, "20600.25"},
      {3.0, "3"},
      {0.0, "0"},
      {-0.0, "0"},
      {-7.0, "-7"},
      {0.1, "0.1"},
      {9007199254740991.0, "9007199254740991"},
      {9007199254740992.0, "9007199254740992.0"},  // 2^53: a double again
      {-9007199254740992.0, "-9007199254740992.0"},
      {1e16, "1e16"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string text;
    Writer w(text);
    w.compact_number(c.value);
    EXPECT_EQ(text, c.text);
    // A writer made without a string builds a value tree, which take hands over. Printing it to
    // the same text shows that the tree holds 3 as an integer and not as 3.0.
    Writer tree;
    tree.compact_number(c.value);
    EXPECT_EQ(json::print(tree.take()), c.text);
  }
}

TEST(JsonWrite, PlainDoubleTextForMessages) {
  // The form for messages has no exponent at any size and no ".0", and it names NaN and the
  // infinities where JSON text has null.
  EXPECT_EQ(msg::plain_double_text(1.5), "1.5");
  EXPECT_EQ(msg::plain_double_text(1e20), "100000000000000000000");
  EXPECT_EQ(msg::plain_double_text(1e30), "1000000000000000000000000000000");
  EXPECT_EQ(msg::plain_double_text(1e-7), "0.0000001");
  EXPECT_EQ(msg::plain_double_text(-1.0), "-1");
  EXPECT_EQ(msg::plain_double_text(std::nan("")), "NaN");
  EXPECT_EQ(msg::plain_double_text(-std::numeric_limits<double>::infinity()), "-inf");
}

TEST(JsonWrite, QuotedTextsInMessages) {
  EXPECT_EQ(msg::quoted(""), R"("")");
  EXPECT_EQ(msg::quoted("a\"b\\c\td\ne\rf"), R"("a\"b\\c\td\ne\rf")");
  // The length is given because the text starts with a zero byte, at which a plain C string would
  // end.
  EXPECT_EQ(msg::quoted(std::string_view("\0x", 2)), R"("\0x")");
  // These escapes are not JSON's: the code is in braces without leading zeros, and 0x7f is
  // escaped, while the JSON writer leaves it as it is.
  EXPECT_EQ(msg::quoted("\x01\x7f"), R"("\u{1}\u{7f}")");
  EXPECT_EQ(msg::quoted("é/ü"), "\"é/ü\"");
  // A no-break space and a zero-width space can't be seen in a message, so they are escaped, while
  // the accented letters above stay readable.
  EXPECT_EQ(msg::quoted("\u00a0\u200b"), R"("\u{a0}\u{200b}")");
  EXPECT_EQ(msg::name_list(std::array<std::string_view, 1>{"a"}), "`a`");
  EXPECT_EQ(msg::unknown_field("x", {}), "unknown field `x`, there are no fields");
  EXPECT_EQ(msg::unknown_variant("x", {}), "unknown variant `x`, there are no variants");
}

TEST(JsonWrite, StringEscapes) {
  // JSON requires escapes for the quote, the backslash and codes below 0x20. The slash, the
  // accented letter and 0x7f therefore pass unchanged.
  EXPECT_EQ(json::to_text(std::string("tab\t quote\" back\\ nl\n cr\r ff\f bs\b /é \x01\x1f\x7f")),
            "\"tab\\t quote\\\" back\\\\ nl\\n cr\\r ff\\f bs\\b /é \\u0001\\u001f\x7f\"");
}

TEST(JsonWrite, RecordTextKeepsDeclarationOrderValueSortsKeys) {
  Note n;
  n.title = "t";
  // author, unsaved and tags are skipped at their empty or false values, while the unset optionals
  // are written as null. Which of the two happens is a choice made for each field.
  EXPECT_EQ(json::to_text(n), R"({"title":"t","color":null,"side":null,"currency":null,"tail":null})");
  n.author = "me";
  n.unsaved = true;
  n.tags = {"x"};
  n.side = Side::buy;
  n.currency = Currency::gbp;
  EXPECT_EQ(json::to_text(n),
            R"({"title":"t","color":null,"author":"me","unsaved":true,"tags":["x"],"side":"buy","currency":"GBP","tail":null})");
  EXPECT_EQ(json::print(json::to_value(n)),
            R"({"author":"me","color":null,"currency":"GBP","side":"buy","tags":["x"],"tail":null,"title":"t","unsaved":true})");
  // Round trips through both forms.
  auto back = json::from_text<Note>(json::to_text(n));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, n);
  auto back2 = json::from_value<Note>(json::to_value(n));
  ASSERT_TRUE(back2);
  EXPECT_EQ(*back2, n);
}

TEST(JsonWrite, UnionWritesTagFirstInText) {
  Origin o = AgentOrigin{"S15", "codex"};
  // The declared fields would begin with sessionId; the tag is put ahead of them. In the tree form
  // below, kind is first merely because it sorts before provider.
  EXPECT_EQ(json::to_text(o), R"({"kind":"agent","sessionId":"S15","provider":"codex"})");
  EXPECT_EQ(json::print(json::to_value(o)), R"({"kind":"agent","provider":"codex","sessionId":"S15"})");
  EXPECT_EQ(json::to_text(Origin(UserOrigin{})), R"({"kind":"user"})");
  // The absent onBehalf and the null JSON input look the same in the text: both are null.
  Call c{"t", UserOrigin{}, std::nullopt, json::Value()};
  EXPECT_EQ(json::to_text(c), R"({"tool":"t","origin":{"kind":"user"},"onBehalf":null,"input":null})");
  // An empty list is written [], an absent optional null.
  EXPECT_EQ(json::to_text(Forest{}), R"({"trees":[]})");
  EXPECT_EQ(json::print(json::to_value(Forest{})), R"({"trees":[]})");
  EXPECT_EQ(json::print(json::to_value(c)), R"({"input":null,"onBehalf":null,"origin":{"kind":"user"},"tool":"t"})");
  Amount a{std::nan(""), Currency::eur};
  EXPECT_EQ(json::to_text(a), R"({"amount":null,"currency":"EUR"})");
}

TEST(JsonWrite, ValueTreeNumbersKeepTheirKinds) {
  Counts c;
  c.n = 7;
  c.signed_n = -3;
  // The whole number is stored in a double field, and it must stay floating in the tree and print
  // as 2.0.
  c.ratio = 2;
  json::Value v = json::to_value(c);
  EXPECT_EQ(v.find("n")->kind(), Kind::unsigned_int);
  EXPECT_EQ(v.find("signedN")->kind(), Kind::signed_int);
  EXPECT_EQ(v.find("ratio")->kind(), Kind::floating);
  EXPECT_EQ(json::print(v), R"({"byName":{},"n":7,"ratio":2.0,"signedN":-3,"small":0})");
  // A non-negative signed integer becomes an unsigned number.
  EXPECT_EQ(json::Value(5).kind(), Kind::unsigned_int);
  EXPECT_EQ(json::Value(-5).kind(), Kind::signed_int);
}

TEST(JsonCanonical, SortedCompactTextAndDigest) {
  // The two texts differ in key order and in spacing. Equal digests below show that neither
  // reaches the hash.
  auto a = json::parse(R"({"b":1,"a":[true,null]})");
  auto b = json::parse(R"({ "a" : [true, null], "b" : 1 })");
  ASSERT_TRUE(a && b);
  std::string text;
  json::write_canonical_json(*a, text);
  EXPECT_EQ(text, R"({"a":[true,null],"b":1})");
  EXPECT_EQ(json::canonical_json_sha256(*a), json::canonical_json_sha256(*b));
  EXPECT_EQ(json::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(json::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Two blocks, and many blocks in one call (the blob store hashes whole files).
  EXPECT_EQ(json::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(json::sha256_hex(std::string(1'000'000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // The digest is that of the canonical text, so an empty object and an empty array hash as their
  // two brackets.
  EXPECT_EQ(json::canonical_json_sha256(json::Value::object()), json::sha256_hex("{}"));
  EXPECT_EQ(json::canonical_json_sha256(json::Value::array()), json::sha256_hex("[]"));

  struct CanonCase {
    const char* in;
    const char* out;
  };
  // Capital B sorts before small a by bytes, and a before ab as its prefix. Sorting reaches
  // objects nested in arrays, but array items keep their places. 1.50 loses its trailing zero, -0
  // is kept as the double -0.0, and the integer 10000000000000000 stays in full where the double
  // of that size would be written 1e16.
  const CanonCase cases[] = {
      {R"({"a":1,"B":2,"ab":3})", R"({"B":2,"a":1,"ab":3})"},
      {R"({"z":{"y":1,"x":[{"d":1,"c":2}]}})", R"({"z":{"x":[{"c":2,"d":1}],"y":1}})"},
      {R"([3,1,2])", R"([3,1,2])"},
      {"\"tab\\t \\\" é\"", "\"tab\\t \\\" é\""},
      {R"({"n":1.50,"m":-0,"k":10000000000000000})", R"({"k":10000000000000000,"m":-0.0,"n":1.5})"},
  };
  for (const auto& c : cases) {
    auto v = json::parse(c.in);
    ASSERT_TRUE(v) << c.in;
    std::string out;
    json::write_canonical_json(*v, out);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace corvane::core::json::testing
