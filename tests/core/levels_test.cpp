/*
 * Tests how price levels move between instruments, how conversion records are made from models,
 * and how an opening range is taken from bars. The helpers build small inputs from text, so a test
 * changes only the part it is about. Prices are exact decimals and are compared without a
 * tolerance.
 */
#include <gtest/gtest.h>

#include "core/levels.hpp"
#include "core/opening_range.hpp"

namespace corvane::core {
namespace {

// The parse result is dereferenced unchecked, here and in id() below, so pass only well-formed
// text.
ExactDecimal d(std::string_view text) { return *parse_decimal_text(text); }
InstrumentId id(std::string_view text) { return *InstrumentId::from_str(text); }

// Maps a price x to 1.2 * x + 0.5, so 100 becomes 120.5. Tests that need other factors change
// their own copy.
ConversionRecord ndx_to_nq() {
  ConversionRecord r;
  r.id = "conv-1";
  r.from = "NDX";
  r.to = id("NQZ6.CME");
  r.ratio = d("1.2");
  r.additive = d("0.5");
  r.method = "affine";
  r.source = "acme";
  r.as_of = Timestamp{42};
  return r;
}

ContractSpec spec(std::string_view instrument, std::string_view tick) {
  ContractSpec s;
  s.instrument = id(instrument);
  s.tick_size = d(tick);
  return s;
}

// The instrument stays NDX whatever the basis, so a test can make the basis alone disagree with
// the record. A nullopt price leaves the level without one.
Level vendor_level(std::string_view basis, std::optional<std::string_view> price) {
  Level l;
  l.key = "acme.classic.zero_gamma";
  l.instrument = id("NDX");
  l.label = "Zero Gamma";
  l.group = "gamma";
  if (price) l.price = d(*price);
  l.source.vendor = "Acme";
  l.source.basis = std::string(basis);
  return l;
}

TEST(LevelConversion, MovesThePriceIntoTheTargetSpace) {
  auto out = vendor_level("NDX", "100").converted(ndx_to_nq(), spec("NQZ6.CME", "0.25"));
  ASSERT_TRUE(out);
  // 100 * 1.2 + 0.5 is 120.5, already a multiple of the 0.25 tick; the text shows two decimals, as
  // the tick has. The price before conversion moves to native_price.
  EXPECT_EQ(out->price->to_string(), "120.50");
  EXPECT_EQ(out->native_price, d("100"));
  EXPECT_EQ(out->instrument.str(), "NQZ6.CME");
  ASSERT_TRUE(out->source.conversion);
  EXPECT_EQ(out->source.conversion->id, "conv-1");
  EXPECT_EQ(out->source.conversion->to, "NQZ6.CME");
}

TEST(LevelConversion, NoPriceKeepsTheNativeValue) {
  Level l = vendor_level("NDX", std::nullopt);
  // Set by hand so the test can tell keeping the old native value from overwriting it with the
  // missing price.
  l.native_price = d("7");
  auto out = l.converted(ndx_to_nq(), spec("NQZ6.CME", "0.25"));
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->price);
  EXPECT_EQ(out->native_price, d("7"));
}

// Two separate checks: the level's basis against the record's source, then the record's target
// against the spec. In the target error, left is the record's instrument and right the spec's.
TEST(LevelConversion, Mismatches) {
  auto basis = vendor_level("SPX", "100").converted(ndx_to_nq(), spec("NQZ6.CME", "0.25"));
  ASSERT_FALSE(basis);
  EXPECT_EQ(basis.error().kind, LevelConversionError::Kind::basis_mismatch);
  auto target = vendor_level("NDX", "100").converted(ndx_to_nq(), spec("ESZ6.CME", "0.25"));
  ASSERT_FALSE(target);
  EXPECT_EQ(target.error().kind, LevelConversionError::Kind::target_mismatch);
  EXPECT_EQ(target.error().left, "NQZ6.CME");
  EXPECT_EQ(target.error().right, "ESZ6.CME");
  EXPECT_EQ(target.error().message(), "conversion targets NQZ6.CME, spec is for ESZ6.CME");
  EXPECT_EQ(basis.error().message(), "level basis SPX does not match conversion source NDX");
}

ConversionContext acme_context() {
  return {"acme-ndx-nqz6", "NDX", id("NQZ6.CME"), "acme", Timestamp{42}};
}

// The ratio is checked even for "additive", and -0.0001 shows that a value barely below zero is
// not rounded up to it.
TEST(ConversionModels, ARatioNotAboveZeroIsRefusedUnderEveryModel) {
  for (const std::string_view method : {"ratio", "additive", "affine"}) {
    for (const std::string_view ratio : {"0", "-1", "-0.0001"}) {
      const auto r = ConversionRecord::fixed_model(acme_context(), {d(ratio), d("5")}, std::string(method));
      ASSERT_FALSE(r) << method << " " << ratio;
      EXPECT_EQ(r.error(), "conversion prices must be positive");
    }
  }
  EXPECT_EQ(ConversionRecord::vendor_model(acme_context(), {d("0"), d("0")}, "vendor", "NQZ6").error(),
            "conversion prices must be positive");
}

// A model supplies only the factors, so the observed price pair stays empty. The contract is
// filled by vendor_model alone, from its last argument.
TEST(ConversionModels, ModelRecordsHoldNoObservedPrices) {
  const auto fixed = ConversionRecord::fixed_model(acme_context(), {d("41.2"), d("0")}, "ratio");
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->id, "acme-ndx-nqz6");
  EXPECT_EQ(fixed->from, "NDX");
  EXPECT_EQ(fixed->to, id("NQZ6.CME"));
  EXPECT_EQ(fixed->ratio, d("41.2"));
  EXPECT_TRUE(fixed->additive.is_zero());
  EXPECT_EQ(fixed->method, "ratio");
  EXPECT_EQ(fixed->source, "acme");
  EXPECT_EQ(fixed->as_of, Timestamp{42});
  EXPECT_FALSE(fixed->from_price);
  EXPECT_FALSE(fixed->to_price);
  EXPECT_FALSE(fixed->contract);
  const auto vendor = ConversionRecord::vendor_model(acme_context(), {d("1"), d("-12.25")}, "additive", "NQZ6");
  ASSERT_TRUE(vendor);
  EXPECT_EQ(vendor->contract, "NQZ6");
  EXPECT_EQ(vendor->additive, d("-12.25"));
}

// Both values are exact ties. 1.234565 lies midway between 1.23456 and 1.23457 and goes to the
// even digit 6; 0.00005 goes to 0.0000 in the same way. Rounding affects only the reference: the
// record still applies its full factors, 100 * 1.234565 + 0.00005 = 123.45655.
TEST(ConversionRef, RoundsRatioAndAdditiveHalfEven) {
  ConversionRecord r = ndx_to_nq();
  r.ratio = d("1.234565");
  r.additive = d("0.00005");
  const auto ref = ConversionRef::from_record(r);
  EXPECT_EQ(ref.ratio.to_string(), "1.23456");
  EXPECT_EQ(ref.additive.to_string(), "0.0000");
  EXPECT_EQ(r.apply(d("100"), spec("NQZ6.CME", "0"))->to_string(), "123.456550");
}

// --- Opening range ---

constexpr std::int64_t kMin = 60'000'000'000;
// 09:30 New York on a winter day, as a plain offset: only differences matter here.
constexpr std::int64_t kOpen = 1'000'000 * kMin;

// Only the start, high and low vary; the other prices repeat the low, so they never widen the
// range.
Bar bar_at(std::int64_t minutes_from_open, std::string_view high, std::string_view low) {
  return Bar{Timestamp{kOpen + minutes_from_open * kMin}, d(low), d(high), d(low), d(low), d("1"),
             std::nullopt};
}

TradingSession session() {
  TradingSession s;
  s.trade_date = CalendarDate(2026, 12, 14);
  return s;
}

TEST(OpeningRange, CountsBarsWhollyInsideTheWindow) {
  std::vector<Bar> bars;
  // Its extremes would replace both the high and the low if it were counted.
  bars.push_back(bar_at(-1, "500", "1"));  // pre-market: ignored
  // The bar at minute m has the high 100 + m, so the resulting high names the last minute counted:
  // 159 means minute 59.
  for (int m = 0; m <= 60; ++m) bars.push_back(bar_at(m, fmt::format("{}", 100 + m), "50"));
  const Timestamp start{kOpen};
  const Timestamp end{kOpen + 390 * kMin};
  const Timestamp no_limit{std::numeric_limits<std::int64_t>::max()};
  auto r = opening_range_of_bars(session(), start, end, 60, bars, kMin, no_limit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->high, d("159"));  // the 10:29 bar; 10:30 is outside
  EXPECT_EQ(r->low, d("50"));
  EXPECT_EQ(r->end, Timestamp{kOpen + 60 * kMin});
  // Without a limit as_of is the window's end; in the live case below it is the limit.
  EXPECT_EQ(r->as_of, r->end);
  EXPECT_EQ(r->trade_date, CalendarDate(2026, 12, 14));

  // Live at 09:45: only bars that started before it; the window end stays.
  auto live = opening_range_of_bars(session(), start, end, 60, bars, kMin, Timestamp{kOpen + 15 * kMin});
  // The limit is minute 15, so the last bar to count starts at minute 14 and gives 114.
  EXPECT_EQ(live->high, d("114"));
  EXPECT_EQ(live->as_of, Timestamp{kOpen + 15 * kMin});
  EXPECT_EQ(live->end, Timestamp{kOpen + 60 * kMin});

  // A window longer than the session ends with it.
  auto longer = opening_range_of_bars(session(), start, Timestamp{kOpen + 30 * kMin}, 600, bars, kMin, no_limit);
  // 600 minutes were asked for but the session lasts 30, so minute 29 is the last and the high is
  // 129.
  EXPECT_EQ(longer->end, Timestamp{kOpen + 30 * kMin});
  EXPECT_EQ(longer->high, d("129"));
}

TEST(OpeningRange, BarMustEndInsideTheWindow) {
  // These are five-minute bars in a 30-minute window. The first runs from 25 to 30 and just fits;
  // the second starts inside but ends at 33, so its wider prices must not show.
  const std::vector<Bar> bars = {bar_at(25, "10", "5"), bar_at(28, "99", "1")};
  const Timestamp no_limit{std::numeric_limits<std::int64_t>::max()};
  auto r = opening_range_of_bars(session(), Timestamp{kOpen}, Timestamp{kOpen + 390 * kMin}, 30,
                                 bars, 5 * kMin, no_limit);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->high, d("10"));
  EXPECT_EQ(r->low, d("5"));
  // With no bar in the window the result is empty, not a range of zeros; an empty list behaves the
  // same.
  EXPECT_FALSE(opening_range_of_bars(session(), Timestamp{kOpen}, Timestamp{kOpen + 390 * kMin}, 30,
                                     std::vector<Bar>{bar_at(-30, "1", "1")}, kMin, no_limit));
  EXPECT_FALSE(opening_range_of_bars(session(), Timestamp{kOpen}, Timestamp{kOpen + 390 * kMin}, 30,
                                     std::vector<Bar>{}, kMin, no_limit));
}

}  // namespace
}  // namespace corvane::core
