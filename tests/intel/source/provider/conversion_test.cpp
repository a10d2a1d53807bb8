// A level source's conversions: fixed terms, terms from the vendor's conversion request
// (which follow that request's state), the refusals of the hub's question, and the record
// read from a conversion answer.
#include <gtest/gtest.h>

#include "intel/source/provider/provider_fixture.hpp"
#include "intel/source/select/conversion_answer.hpp"

namespace corvane::intel {
namespace {

using namespace std::chrono_literals;
using testing::plain_spec;

// Runs the coroutine to its end on the fixture's io context, so the tests can ask for a conversion
// as a plain call.
struct Conversions : testing::ProviderFixture {
  IntelResult<core::ConversionRecord> conversion(const LevelSourceProvider& p, std::string from,
                                                 std::string instrument) {
    return corvane::testing::run_task(io, p.conversion(std::move(from), std::move(instrument)));
  }
};

TEST_F(Conversions, FixedTerms) {
  auto p = make(testing::acme_spec());
  const auto record = conversion(*p, "NDX", "NQZ6.CME");
  ASSERT_TRUE(record) << record.error().text;
  // The id joins the spec's id, the source ticker and the contract in lower case, without the
  // venue.
  EXPECT_EQ(record->id, "acme-levels-ndx-nqz6");
  EXPECT_EQ(record->from, "NDX");
  EXPECT_EQ(record->to.str(), "NQZ6.CME");
  EXPECT_EQ(record->ratio.to_string(), "41.2");
  EXPECT_TRUE(record->additive.is_zero());
  EXPECT_EQ(record->method, "ratio");
  EXPECT_EQ(record->contract, std::nullopt);
  EXPECT_EQ(record->source, "acme-levels");
  EXPECT_EQ(record->as_of, testing::kWednesdayTenInNewYork);  // when the provider was made
  EXPECT_TRUE(transport->calls.empty());

  // Each model leaves the other term neutral: a ratio comes with an additive of zero, and an
  // additive with a ratio of 1.
  auto additive = make(plain_spec(R"({"instruments":[{"root":"ES","ticker":"SPX","basis":"SPX",
    "convert":{"model":"additive","additive":15.25}}]})"));
  // The source is matched without regard to case, so spx finds the basis SPX, whereas SPY below
  // matches nothing and is refused.
  const auto es = conversion(*additive, "spx", "ESZ6.CME");
  ASSERT_TRUE(es);
  EXPECT_EQ(es->ratio.to_string(), "1");
  EXPECT_EQ(es->additive.to_string(), "15.25");
  EXPECT_EQ(es->method, "additive");
  EXPECT_EQ(conversion(*additive, "SPY", "ESZ6.CME").error(), IntelError::no_intelligence("SPY \u2192 ESZ6.CME"));
}

// Both questions fail as no_intelligence, but only the first gets a reason. NQ is mapped with
// prices already in its own terms, so there is nothing to convert, while ES has no mapping and the
// message is just the pair.
TEST_F(Conversions, RefusalsOfTheHubsQuestion) {
  auto plain = make(plain_spec());
  EXPECT_EQ(conversion(*plain, "NDX", "NQZ6.CME").error(),
            IntelError::no_intelligence("NDX \u2192 NQZ6.CME: the prices are already NQZ6.CME's"));
  EXPECT_EQ(conversion(*plain, "NDX", "ESZ6.CME").error(), IntelError::no_intelligence("NDX \u2192 ESZ6.CME"));
}

// The conversion request keeps its last good terms, and an error shows only while there are none.
// The two instants used here are 47 hours apart although both are 10:00 in New York, because US
// clocks go forward on the Sunday between them.
TEST_F(Conversions, TermsFromTheVendorFollowTheRequest) {
  const std::string url = "https://api.acme.example/v1/conversion/NDX";
  auto p = make(plain_spec(R"({"schedule":{"offHours":"never","window":{"session":"us_rth"}},
    "instruments":[{"root":"NQ","ticker":"NDX","convert":{"model":"request","path":"/conversion/{ticker}",
      "multiplier":"m","additive":"a","contract":"future","everySeconds":300}}]})"));
  // Saturday: never asked, so not asked yet.
  at(core::Timestamp(1'772'895'600'000'000'000));
  EXPECT_EQ(conversion(*p, "NDX", "NQZ6.CME").error(), IntelError::unavailable("not asked yet"));
  EXPECT_TRUE(transport->calls.empty());

  // Monday 10:00: asked, read from the answer.
  at(core::Timestamp(1'773'064'800'000'000'000));
  // The multiplier comes as text and the additive as a negative number, and both must be read. The
  // 403 queued behind this answer is for the second request.
  transport->answer(url, 200, R"({"m":"1.0052","a":-3.5,"future":"NQZ6"})");
  transport->then(url, HttpAnswer{403, "{}"});
  const auto read = conversion(*p, "ndx", "NQZ6.CME");
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->ratio.to_string(), "1.0052");
  EXPECT_EQ(read->additive.to_string(), "-3.5");
  EXPECT_EQ(read->method, "vendor");
  EXPECT_EQ(read->contract, "NQZ6");
  EXPECT_EQ(read->as_of, clock->utc_now());
  // A later 403 leaves the terms of the last answer in use until the next one.
  clock->advance(5min);
  // The five minutes equal everySeconds of 300, so the request is due again and meets the 403. The
  // count of two calls proves that it was sent and that the record does not come from skipping it.
  EXPECT_TRUE(conversion(*p, "NDX", "NQZ6.CME"));
  EXPECT_EQ(transport->calls.size(), 2u);

  // This provider has had no earlier answer and so no terms to fall back on, which turns the same
  // refusal into the error of the conversion.
  auto refused = make(plain_spec(R"({"instruments":[{"root":"NQ","ticker":"NDX","convert":{"model":"request",
    "path":"/conversion/{ticker}","multiplier":"m"}}]})"));
  EXPECT_EQ(conversion(*refused, "NDX", "NQZ6.CME").error(),
            IntelError::unavailable("Acme says this account is not entitled to it (403)."));
}

TEST(ConversionAnswer, TermsAtTheSelectors) {
  const core::ConversionContext context{"test", "NDX", *core::InstrumentId::parse("NQ"), "acme", core::Timestamp(5)};
  // The request and the answer are dereferenced unchecked, so both texts in a case must be valid;
  // only the reading of the terms is under test.
  const auto read = [&](std::string_view request, std::string_view answer) {
    return conversion_from_answer(*core::json::from_text<ConvertRequest>(request), *core::json::parse(answer),
                                  context);
  };
  const std::string_view base = R"({"path":"/c","multiplier":"m"})";
  EXPECT_EQ(read(base, R"({"m":"1.5"})")->ratio, read(base, R"({"m":1.5})")->ratio);
  // The answer's a is ignored because this request names no selector for an additive, and the term
  // stays zero.
  EXPECT_TRUE(read(base, R"({"m":1.5,"a":7})")->additive.is_zero());
  EXPECT_EQ(read(base, R"({"m":1.5})")->method, "vendor");
  EXPECT_EQ(read(base, R"({"m":0})").error(), "conversion prices must be positive");
  EXPECT_EQ(read(base, R"({"m":-2})").error(), "conversion prices must be positive");
  EXPECT_EQ(read(base, R"({"x":1})").error(), "no multiplier at m in the conversion");
  // An additive that the request names must be in the answer: falling back to zero would silently
  // give wrong prices. The contract below is optional, so null, an empty text and a missing member
  // all read as none.
  EXPECT_EQ(read(R"({"path":"/c","multiplier":"m","additive":"a"})", R"({"m":1})").error(),
            "no additive at a in the conversion");
  const std::string_view with_contract = R"({"path":"/c","multiplier":"m","contract":"c","method":"spot_ratio"})";
  EXPECT_EQ(read(with_contract, R"({"m":1,"c":null})")->contract, std::nullopt);
  EXPECT_EQ(read(with_contract, R"({"m":1,"c":""})")->contract, std::nullopt);
  EXPECT_EQ(read(with_contract, R"({"m":1})")->contract, std::nullopt);
  EXPECT_EQ(read(with_contract, R"({"m":1,"c":"NQZ6"})")->method, "spot_ratio");
}

}  // namespace
}  // namespace corvane::intel
