/*
 * Checks the arithmetic and text forms of ExactDecimal, a signed coefficient of at most 96 bits
 * with a scale of 0 to 28 decimal places. Tables of cases come first: they build operands from
 * text through dec and mostly compare the text form, because equality ignores scale. The
 * DecimalProperties tests then draw seeded random values and check laws that need no expected
 * result, such as a sum less its addend. Where a result was rounded or out of range, those tests
 * skip the law, since it holds only for exact results.
 */
#include "core/decimal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <random>
#include <vector>

#include "core/money.hpp"

namespace corvane::core {
namespace {

// A text that does not parse records a failure and yields a default value, so the calling test
// carries on instead of reading an empty result.
ExactDecimal dec(std::string_view s) {
  auto d = parse_decimal_text(s);
  EXPECT_TRUE(d.has_value()) << s;
  return d.value_or(ExactDecimal{});
}

// Comparing the text form pins the scale as well as the value: 007.10 must keep its last zero,
// which an equality check would not notice.
TEST(DecimalParse, AcceptedTexts) {
  struct Case {
    std::string_view in;
    std::string_view text;  // text form, scale included
  };
  // An exponent shifts the scale: 25E-2 is 25 moved to two places, 0.25. Both 29-place cases are
  // ties, 1.5 and 2.5 units of the last place, and both go to the even 2. The 28 places of
  // 9.2345678901234567890123456789 would need a coefficient of about 9.2e28, over the limit of
  // about 7.9e28, so one place is rounded away.
  const Case cases[] = {
      {"21450.25", "21450.25"}, {" 21450.25 ", "21450.25"}, {"\u00a01.50\u3000", "1.50"},
      {"1_000", "1000"},        {"1.5e3", "1500"},          {"25E-2", "0.25"},
      {"1e+2", "100"},          {".5", "0.5"},              {"5.", "5"},
      {"+7", "7"},              {"-0.25", "-0.25"},         {"-0", "0"},
      {"007.10", "7.10"},       {"1__0", "10"},
      {"79228162514264337593543950335", "79228162514264337593543950335"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      // Places beyond 28 round half-even.
      {"0.00000000000000000000000000015", "0.0000000000000000000000000002"},
      {"0.00000000000000000000000000025", "0.0000000000000000000000000002"},
      // Beyond 96 bits the last fraction digits give way.
      {"9.2345678901234567890123456789", "9.234567890123456789012345679"},
  };
  for (const auto& c : cases) {
    auto d = parse_decimal_text(c.in);
    ASSERT_TRUE(d.has_value()) << c.in << ": " << d.error();
    EXPECT_EQ(d->to_string(), c.text) << c.in;
  }
}

// A text with a readable exponent gets a reason of its own, while plain texts and texts whose
// exponent cannot be read (1e, 1ex, 1e4294967296) get the general one. The scale limit counts
// places and exponent together: 1.5e-28 needs 1 + 28 = 29. An exponent of 28 is allowed, but 8e28
// still exceeds the largest coefficient.
TEST(DecimalParse, RefusedTexts) {
  struct Case {
    std::string_view in;
    std::string_view reason;
  };
  const Case cases[] = {
      {"abc", "Failed to parse"},
      {"", "Failed to parse"},
      {"   ", "Failed to parse"},
      {".", "Failed to parse"},
      {"+", "Failed to parse"},
      {"_1", "Failed to parse"},
      {"1.2.3", "Failed to parse"},
      {"1 000", "Failed to parse"},
      {"79228162514264337593543950336", "Failed to parse"},  // 2^96
      {"1e", "Failed to parse"},
      {"1ex", "Failed to parse"},
      {"1e-+", "Failed to parse"},
      {"1e4294967296", "Failed to parse"},
      {"e5", "Invalid decimal: empty"},
      {"xe5", "Invalid decimal: unknown character"},
      {"1.2.3e1", "Invalid decimal: two decimal points"},
      {"-e5", "Invalid decimal: no digits found"},
      {"_1e5", "Invalid decimal: must start lead with a number"},
      {"1e-29", "Scale exceeds the maximum precision allowed: 29 > 28"},
      {"1.5e-28", "Scale exceeds the maximum precision allowed: 29 > 28"},
      {"1e29", "Scale exceeds the maximum precision allowed: 29 > 28"},
      {"8e28", "Number exceeds maximum value that can be represented."},
  };
  for (const auto& c : cases) {
    auto d = parse_decimal_text(c.in);
    ASSERT_FALSE(d.has_value()) << c.in << " read as " << d->to_string();
    EXPECT_EQ(d.error(), c.reason) << c.in;
  }
}

// The conversion starts from the shortest digits that read back as the same double, so 0.1 gives
// 0.1 and not its long binary expansion, and 2^64 gives 18446744073709552 followed by zeros. Too
// small a value becomes zero, while too large a value, NaN or an infinity gives no result. The
// plain text form has no such upper limit and writes 1e30 in full.
TEST(DecimalFromF64, ShortestTextThenExact) {
  EXPECT_EQ(decimal_from_f64(0.1)->to_string(), "0.1");
  EXPECT_EQ(decimal_from_f64(21450.25)->to_string(), "21450.25");
  EXPECT_EQ(decimal_from_f64(1e20)->to_string(), "100000000000000000000");
  EXPECT_EQ(decimal_from_f64(18446744073709551616.0)->to_string(), "18446744073709552000");
  EXPECT_EQ(decimal_from_f64(-1.0)->to_string(), "-1");
  EXPECT_TRUE(decimal_from_f64(1e-30)->is_zero());
  EXPECT_FALSE(decimal_from_f64(1e30).has_value());
  EXPECT_FALSE(decimal_from_f64(std::numeric_limits<double>::quiet_NaN()).has_value());
  EXPECT_FALSE(decimal_from_f64(-std::numeric_limits<double>::infinity()).has_value());
  EXPECT_EQ(f64_plain_text(1e30), "1000000000000000000000000000000");
  EXPECT_EQ(f64_plain_text(1.5), "1.5");
  EXPECT_EQ(f64_plain_text(-0.00012), "-0.00012");
  EXPECT_EQ(f64_plain_text(1.2345678901234567e25), "12345678901234566000000000");
  EXPECT_EQ(f64_plain_text(0.0), "0");
  EXPECT_EQ(f64_plain_text(123.0), "123");
}

TEST(DecimalJson, NumberForm) {
  struct Case {
    std::string_view in;
    std::optional<std::int64_t> integer;
    // Compared only when no integer is expected, so the zeros in the integer rows are fillers.
    double real;
  };
  // What decides is the value, not the scale: 2.00 is whole and becomes the integer 2. A whole
  // number outside the 64-bit range falls back to a double, as 9223372036854775808 does, one past
  // INT64_MAX.
  const Case cases[] = {
      {"2.00", 2, 0},
      {"-3", -3, 0},
      {"9223372036854775807", INT64_MAX, 0},
      {"-9223372036854775808", INT64_MIN, 0},
      {"9223372036854775808", std::nullopt, 9223372036854775808.0},
      {"100000000000000000000", std::nullopt, 1e20},
      {"1.50", std::nullopt, 1.5},
      {"0.0000001", std::nullopt, 1e-7},
      {"0.1", std::nullopt, 0.1},
  };
  for (const auto& c : cases) {
    const auto n = decimal_json_number(dec(c.in));
    EXPECT_EQ(n.integer, c.integer) << c.in;
    if (!c.integer) {
      EXPECT_EQ(n.real, c.real) << c.in;
    }
  }
}

TEST(DecimalArithmetic, AddSubMulDiv) {
  struct Case {
    char op;
    std::string_view a, b;
    std::optional<std::string_view> result;  // text form; empty = out of range / undefined
  };
  // The largest coefficient, 2^96 - 1.
  const std::string_view max = "79228162514264337593543950335";
  // Sums and differences keep the larger scale (1 - 1.00 is 0.00) and products add the scales
  // (0.25 * 4 is 1.00), until 28 places or 96 bits force rounding: 1e-14 * 1e-15 would need 29
  // places and becomes zero. Quotients carry no spare zeros. A remainder takes the sign of the
  // dividend, so -7 % 2 is -1. The last case must be exact although max written to 28 places is
  // far wider than 96 bits; 2^96 - 1 is divisible by 3, so nothing is left.
  const Case cases[] = {
      {'+', "1.5", "2.25", "3.75"},
      {'+', "0.1", "-0.3", "-0.2"},
      {'-', "21450.25", "21450", "0.25"},
      {'-', "1", "1.00", "0.00"},
      {'+', max, "1", std::nullopt},
      {'-', "-79228162514264337593543950335", "1", std::nullopt},
      {'+', max, "-1", "79228162514264337593543950334"},
      // Aligning scales past 96 bits rounds the sum instead of failing.
      {'+', "7922816251426433759354395033.5", "0.0000000000000000000000000001",
       "7922816251426433759354395033.5"},
      {'*', "0.25", "4", "1.00"},
      {'*', "-1.5", "1.5", "-2.25"},
      {'*', max, "2", std::nullopt},
      {'*', max, "0.1", "7922816251426433759354395033.5"},
      {'*', "0.00000000000001", "0.00000000000001", "0.0000000000000000000000000001"},
      {'*', "0.00000000000001", "0.000000000000001", "0.0000000000000000000000000000"},
      {'/', "10", "0.25", "40"},
      {'/', "1", "4", "0.25"},
      {'/', "1", "3", "0.3333333333333333333333333333"},
      {'/', "2", "3", "0.6666666666666666666666666667"},
      {'/', "-7", "2", "-3.5"},
      {'/', "1", "0", std::nullopt},
      {'/', max, "0.1", std::nullopt},
      {'%', "10.75", "0.25", "0.00"},
      {'%', "10.8", "0.25", "0.05"},
      {'%', "-7", "2", "-1"},
      {'%', max, "0.0000000000000000000000000003", "0.0000000000000000000000000000"},
  };
  for (const auto& c : cases) {
    const ExactDecimal a = dec(c.a), b = dec(c.b);
    std::optional<ExactDecimal> r;
    switch (c.op) {
      case '+': r = a.checked_add(b); break;
      case '-': r = a.checked_sub(b); break;
      case '*': r = a.checked_mul(b); break;
      case '/': r = a.checked_div(b); break;
      case '%': r = a.checked_rem(b); break;
    }
    if (c.result) {
      ASSERT_TRUE(r.has_value()) << c.a << c.op << c.b;
      EXPECT_EQ(r->to_string(), *c.result) << c.a << c.op << c.b;
    } else {
      EXPECT_FALSE(r.has_value()) << c.a << c.op << c.b << " = " << r->to_string();
    }
  }
}

// Equality and order go by value, while identical also compares the scale. The largest value and
// 7922816251426433759354395033.5 share one coefficient and differ only in scale, so the order
// cannot come from coefficients alone, and bringing them to one scale takes more than 96 bits.
TEST(DecimalCompare, ScaleDoesNotMatter) {
  EXPECT_EQ(dec("1.50"), dec("1.5"));
  EXPECT_FALSE(dec("1.50").identical(dec("1.5")));
  EXPECT_LT(dec("-2"), dec("-1.99"));
  EXPECT_LT(dec("-0.1"), dec("0"));
  EXPECT_GT(dec("79228162514264337593543950335"), dec("7922816251426433759354395033.5"));
  EXPECT_EQ(dec("-0.00"), dec("0"));
  EXPECT_EQ(dec("-1.5").negated(), dec("1.5"));
  EXPECT_EQ(dec("0").negated().to_string(), "0");
}

// kDown and kUp go towards minus and plus infinity, not towards and away from zero: -2.1 becomes
// -3 and -2. round_dp only removes places, so 1.5 at three places stays 1.5. rescale also adds
// them, and fails when the longer coefficient no longer fits, as for the largest value with one
// more place.
TEST(DecimalRounding, ModesAndRescale) {
  struct Case {
    std::string_view in;
    unsigned places;
    RoundingMode mode;
    std::string_view out;
  };
  using M = RoundingMode;
  const Case cases[] = {
      {"2.005", 2, M::kHalfEven, "2.00"},          {"2.015", 2, M::kHalfEven, "2.02"},
      {"2.0051", 2, M::kHalfEven, "2.01"},         {"-4500.125", 2, M::kHalfEven, "-4500.12"},
      {"-4500.125", 2, M::kHalfAwayFromZero, "-4500.13"},
      {"2.5", 0, M::kHalfAwayFromZero, "3"},       {"-2.5", 0, M::kHalfEven, "-2"},
      {"-2.1", 0, M::kDown, "-3"},                 {"-2.1", 0, M::kUp, "-2"},
      {"2.1", 0, M::kUp, "3"},                     {"2.9", 0, M::kTowardZero, "2"},
      {"1.5", 3, M::kHalfEven, "1.5"},             {"0.004", 2, M::kHalfEven, "0.00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(dec(c.in).round_dp(c.places, c.mode).to_string(), c.out) << c.in;
  }
  EXPECT_EQ(dec("1.5").rescale(3)->to_string(), "1.500");
  EXPECT_FALSE(dec("79228162514264337593543950335").rescale(1).has_value());
  EXPECT_EQ(dec("1.500").normalized().to_string(), "1.5");
  EXPECT_TRUE(dec("3.000").is_integer());
  EXPECT_FALSE(dec("3.001").is_integer());
}

TEST(MoneyText, RoundsToCentsTiesToEven) {
  struct Case {
    std::string_view amount;
    Currency currency;
    std::string_view text;
  };
  const Case cases[] = {
      {"2.005", Currency::kEur, "2.00 EUR"}, {"2.015", Currency::kEur, "2.02 EUR"},
      {"-1.999", Currency::kUsd, "-2.00 USD"}, {"5.125", Currency::kUsd, "5.12 USD"},
      {"5.135", Currency::kUsd, "5.14 USD"}, {"5.1", Currency::kUsd, "5.1 USD"},
      {"5", Currency::kUsd, "5 USD"},       {"0.5", Currency::kUsdc, "0.5 USDC"},
  };
  for (const auto& c : cases) EXPECT_EQ(money_text({dec(c.amount), c.currency}), c.text);
  EXPECT_EQ(currency_from_code("ETH"), Currency::kEth);
  // Codes are matched with their case.
  EXPECT_FALSE(currency_from_code("usd").has_value());
  EXPECT_EQ(fmt::format("{} {}", Price(dec("487.25")), Qty(ExactDecimal(25))), "487.25 25");
}

}  // namespace
}  // namespace corvane::core

namespace corvane::core {
namespace {

// Random values across the whole range of magnitudes and scales.
class DecimalProperties : public ::testing::Test {
 protected:
  ExactDecimal random_decimal() {
    // Picks the width first, 0 to 96 bits, so that small coefficients turn up as often as huge
    // ones; a uniform 96-bit draw would hardly ever be small.
    const unsigned bits = static_cast<unsigned>(rng_() % 97);
    uint128 m = (uint128(rng_()) << 64) | rng_();
    // Keeps the top bits of the 128-bit draw: with bits = 3 the shift is 125 and m lies in 0 to 7.
    // Zero needs its own branch because shifting a 128-bit value by 128 is undefined.
    m = bits == 0 ? 0 : (m >> (128 - bits));
    return *ExactDecimal::from_parts(m, rng_() % 2 == 0, static_cast<unsigned>(rng_() % 29));
  }
  // The fixed seed makes a failure repeatable. Each test gets a new fixture object, so its
  // sequence does not depend on which tests ran before.
  std::mt19937_64 rng_{20261002};
};

TEST_F(DecimalProperties, TextRoundTripsExactly) {
  for (int i = 0; i < 20000; ++i) {
    const ExactDecimal d = random_decimal();
    const auto back = parse_decimal_text(d.to_string());
    ASSERT_TRUE(back.has_value()) << d.to_string();
    ASSERT_TRUE(back->identical(d)) << d.to_string() << " vs " << back->to_string();
  }
}

// The double is the one the exact text reads as, bit for bit, on both sides of the
// widths and scales a division can take exactly.
TEST_F(DecimalProperties, DoubleIsTheTextsCorrectlyRoundedValue) {
  // The reference value: from_chars gives the double nearest to the text, without going through
  // to_f64.
  const auto text_value = [](const ExactDecimal& d) {
    const std::string s = d.to_string();
    double v = 0;
    std::from_chars(s.data(), s.data() + s.size(), v);
    return v;
  };
  // Doubles hold each integer up to 2^53. Above it 2^53 + 1 and 2^53 + 3 are ties between
  // neighbours, and 10^22 is the largest power of ten a double holds exactly, hence the scales 21
  // to 23.
  const uint128 two53 = uint128(1) << 53;
  std::vector<ExactDecimal> values;
  for (const uint128 m : {uint128(0), uint128(1), two53 - 1, two53, two53 + 1, two53 + 3, uint128(21000'25)})
    for (const unsigned scale : {0u, 2u, 21u, 22u, 23u, 28u})
      for (const bool negative : {false, true}) values.push_back(*ExactDecimal::from_parts(m, negative, scale));
  for (int i = 0; i < 20000; ++i) values.push_back(random_decimal());
  for (int i = 0; i < 20000; ++i) {
    // Shifting by 0 to 63 gives coefficients of at most 64 bits, which puts many more of them near
    // the 53-bit limit than random_decimal does.
    const uint128 m = rng_() >> (rng_() % 64);
    values.push_back(*ExactDecimal::from_parts(m, rng_() % 2 == 0, static_cast<unsigned>(rng_() % 29)));
  }
  for (const ExactDecimal& d : values) {
    const double want = text_value(d), got = d.to_f64();
    // Compares bits because == would take -0.0 for 0.0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want)) << d.to_string();
  }
}

TEST_F(DecimalProperties, SumMinusAddendGivesBackTheValueWhenExact) {
  for (int i = 0; i < 20000; ++i) {
    const ExactDecimal a = random_decimal(), b = random_decimal();
    const auto sum = a.checked_add(b);
    if (!sum) continue;
    const unsigned scale = std::max(a.scale(), b.scale());
    if (sum->scale() != scale) continue;  // rounded: the inverse need not be exact
    const auto back = sum->checked_sub(b);
    ASSERT_TRUE(back.has_value()) << a.to_string() << " + " << b.to_string();
    ASSERT_EQ(*back, a) << a.to_string() << " + " << b.to_string();
    // The order agrees with the sign of the difference.
    const auto diff = a.checked_sub(b);
    // Operands of opposite sign can have a difference out of range; their order is then not
    // checked.
    if (diff) {
      ASSERT_EQ(a < b, diff->negative()) << a.to_string() << " , " << b.to_string();
      ASSERT_EQ(a == b, diff->is_zero());
    }
  }
}

TEST_F(DecimalProperties, ProductDividedByFactorGivesBackTheValue) {
  for (int i = 0; i < 20000; ++i) {
    const ExactDecimal a = random_decimal();
    // From 1 to 100000 with up to four places, so never zero and the division below is defined.
    const ExactDecimal b = ExactDecimal::from_scaled(static_cast<std::int64_t>(rng_() % 100000) + 1,
                                                     static_cast<unsigned>(rng_() % 5));
    const auto product = a.checked_mul(b);
    // An exact product has the sum of both scales; a smaller scale means that digits were rounded
    // off and the division need not lead back to a.
    if (!product || product->scale() != a.scale() + b.scale()) continue;  // out of range or rounded
    const auto back = product->checked_div(b);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(*back, a) << a.to_string() << " * " << b.to_string();
    // A whole multiple of b leaves no remainder; a step off it leaves exactly the step.
    const auto whole = a.trunc().checked_mul(b);
    if (!whole) continue;
    ASSERT_TRUE(whole->checked_rem(b)->is_zero()) << a.to_string() << " * " << b.to_string();
    // The smallest step there is, below the least possible b of 0.0001, so it must come back whole
    // as the remainder.
    const ExactDecimal step = ExactDecimal::from_scaled(1, 28);
    // Negative multiples are left out because the step would move them towards zero: -2 plus the
    // step, modulo 2, leaves almost -2 and not the step.
    const auto off = whole->is_zero() || whole->negative() ? std::nullopt : whole->checked_add(step);
    // With 28 places the coefficient reaches only about 7.92, so for larger multiples the sum is
    // rounded and the step is lost.
    if (off && off->scale() == 28) {
      ASSERT_EQ(*off->checked_rem(b), step) << whole->to_string() << " % " << b.to_string();
    }
  }
}

TEST_F(DecimalProperties, RoundingStaysWithinHalfAUnit) {
  for (int i = 0; i < 20000; ++i) {
    const ExactDecimal a = random_decimal();
    const unsigned places = static_cast<unsigned>(rng_() % 29);
    const ExactDecimal r = a.round_dp(places, RoundingMode::kHalfEven);
    const auto err = a.checked_sub(r);
    ASSERT_TRUE(err.has_value());
    // Half a unit of the last kept place is a 5 one place further: 0.005 for two places. The cap
    // keeps the scale valid at 28, where the bound is not used because nothing is rounded.
    const ExactDecimal half = ExactDecimal::from_scaled(5, std::min(places + 1, 28u));
    if (places < 28) { ASSERT_LE(err->abs(), half) << a.to_string() << " @" << places; }
    // Holds for negative values too, since both modes follow the number line and not the
    // magnitude.
    ASSERT_LE(a.round_dp(places, RoundingMode::kDown), a);
    ASSERT_GE(a.round_dp(places, RoundingMode::kUp), a);
  }
}

}  // namespace
}  // namespace corvane::core
