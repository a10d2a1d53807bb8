// The dry run of a spec: checked first, one mapping picked, each request read from its
// sample or from one live call of a provider made for the run, the conversion apart, and
// every fault reported in words.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "intel/source/provider/dry_run.hpp"
#include "intel/source/provider/provider_fixture.hpp"

namespace corvane::intel {
namespace {

using testing::acme_spec;
using testing::kClassicUrl;
using testing::plain_spec;

// The message of a request that has neither a sample nor a transport to send it with.
constexpr std::string_view kOffline =
    "Could not reach Acme: a live request is not available here; paste a sample response.";

// Runs test_source with the fixture's transport and clock, so a test can script the vendor's
// answers and then check which calls were made.
struct DryRuns : testing::ProviderFixture {
  // An absent secret or instrument differs from an empty one: without an instrument the run picks
  // a mapping itself, while an empty one is looked up and refused. With live false the run gets no
  // transport at all.
  io::TestSourceOutput dry(LevelSourceSpec spec, std::string_view samples = "{}",
                           std::optional<std::string> secret = std::nullopt,
                           std::optional<std::string> instrument = std::nullopt, bool live = true) {
    DryRun run;
    run.spec = std::move(spec);
    run.secret = std::move(secret);
    if (live) run.transport = transport;
    run.instrument = std::move(instrument);
    // Samples are keyed by request id, and the key convert holds the one for the conversion
    // request.
    run.samples = *core::json::from_text<io::Samples>(samples);
    run.clock = clock;
    return corvane::testing::run_task(io, test_source(std::move(run)));
  }
};

TEST_F(DryRuns, ALiveRequestAndAFixedConversion) {
  transport->answer(kClassicUrl, 200, R"({"zero_gamma":21000,"asOf":1772636000})");
  // The patch replaces the whole requests list, since a merge patch does not merge lists, so the
  // request is written out again with its asOf selector. The answer's 1772636000 is in seconds and
  // is expected below as nanoseconds, a factor of 1,000,000,000.
  const auto out = dry(acme_spec(R"({"requests":[{"id":"classic","package":"Classic","path":"/{ticker}/classic",
    "asOf":{"path":"asOf"},"fields":[{"field":"zero_gamma"}]}]})"));
  EXPECT_TRUE(out.ok);
  EXPECT_TRUE(out.problems.empty());
  ASSERT_EQ(out.requests.size(), 1u);
  const auto& r = out.requests[0];
  EXPECT_EQ(r.id, "classic");
  // The reported url is the address below the base url, not the full one that was called.
  EXPECT_EQ(r.url, "/NDX/classic");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.message, std::nullopt);
  EXPECT_EQ(r.as_of, core::Timestamp(1'772'636'000'000'000'000));
  ASSERT_EQ(r.levels.size(), 1u);
  // In the vendor's price space, for the source instrument.
  EXPECT_EQ(r.levels[0].price->to_string(), "21000");
  EXPECT_EQ(r.levels[0].instrument.str(), "NDX");
  ASSERT_TRUE(out.conversion);
  EXPECT_EQ(out.conversion->ratio.to_string(), "41.2");
  // No instrument was given, so the conversion goes to the mapping's root NQ and not to a dated
  // contract.
  EXPECT_EQ(out.conversion->id, "acme-levels-ndx-nq");
  EXPECT_EQ(out.conversion->to.str(), "NQ");
}

TEST_F(DryRuns, AProblemSpecIsNotTried) {
  // Both faults must be listed in one run, so checking goes on after the first. Any problem at
  // this stage ends the run before a request or a conversion is tried.
  const auto out = dry(acme_spec(R"({"id":"Acme","baseUrl":"http://acme.example"})"));
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.problems, (std::vector<std::string>{
                              "id: lower case letters, digits and -, starting with a letter (acme-levels)",
                              "baseUrl must be https:// (plain http:// only to this machine)"}));
  EXPECT_TRUE(out.requests.empty());
  EXPECT_FALSE(out.conversion);
  EXPECT_TRUE(transport->calls.empty());
}

TEST_F(DryRuns, TheInstrumentMustBeMapped) {
  // A contract without a venue gives no root, so NQZ6 does not fall back to the mapping of NQ.
  EXPECT_EQ(dry(acme_spec(), "{}", std::nullopt, "NQZ6").problems,
            std::vector<std::string>{"NQZ6 is not mapped to a ticker"});
  // An empty instrument counts as one that was given, hence the sentence that starts with a blank.
  EXPECT_EQ(dry(acme_spec(), "{}", std::nullopt, "").problems, std::vector<std::string>{" is not mapped to a ticker"});
  EXPECT_TRUE(transport->calls.empty());
}

TEST_F(DryRuns, WithoutASecretASpecWithAuthIsTriedOnSamplesOnly) {
  const auto spec = acme_spec(R"({"auth":{"in":"header","name":"Authorization","prefix":"Bearer "},
    "requests":[{"id":"classic","package":"Classic","path":"/{ticker}/classic","fields":[{"field":"zero_gamma"}]},
                {"id":"gex","package":"Gex","path":"/{ticker}/gex","fields":[{"field":"call_wall"}]}]})");
  // With no secret the spec's auth does not stop the run, so the sample for classic can still be
  // read. The run as a whole is not ok, because gex has no sample and cannot be sent.
  const auto out = dry(spec, R"({"classic":{"zero_gamma":1}})", std::nullopt, std::nullopt, false);
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.requests[0].url, "sample");
  EXPECT_EQ(out.requests[0].levels.size(), 1u);
  EXPECT_EQ(out.requests[1].url, "/NDX/gex");
  EXPECT_EQ(out.requests[1].message, kOffline);
  EXPECT_TRUE(out.requests[1].levels.empty());

  // A secret given empty keeps auth, and the run stops at its refusal.
  const auto empty = dry(spec, "{}", "");
  EXPECT_EQ(empty.problems, std::vector<std::string>{"the spec sends a secret: give it one"});
  EXPECT_TRUE(empty.requests.empty());
  EXPECT_TRUE(transport->calls.empty());

  // With a secret the call carries it; the address shown does not.
  transport->always(kClassicUrl, HttpAnswer{200, R"({"zero_gamma":1})"});
  // Samples and live calls mix within one run: gex is read from its sample, so only classic is
  // sent.
  const auto keyed = dry(spec, R"({"gex":{"call_wall":2}})", "sk-live-0123456789");
  EXPECT_TRUE(keyed.ok);
  EXPECT_EQ(keyed.requests[0].url, "/NDX/classic");
  EXPECT_EQ(transport->calls.back().headers.back(), (std::pair<std::string, std::string>{"Authorization",
                                                                                         "Bearer sk-live-0123456789"}));
}

TEST_F(DryRuns, SamplesReadWithoutCalls) {
  // The instrument and the root both come from a root written in lower case, which lets the live
  // run further down tell the two placeholders apart.
  const auto spec = acme_spec(R"({"instruments":[{"root":"nq","ticker":"NDX","convert":{"model":"request",
      "path":"/convert/{ticker}","multiplier":"m","additive":"a"}}],
    "requests":[{"id":"classic","package":"Classic","path":"/{ticker}/{instrument}/{root}",
                 "fields":[{"field":"zero_gamma","naIf":[0]},{"field":"call_wall"}]}]})");
  // A sample whose key matches no request is ignored and is not reported as a problem.
  const auto out = dry(spec, R"({"classic":{"zero_gamma":0,"call_wall":21500},"convert":{"m":41.2,"a":1},
                                 "unknown":{"x":1}})");
  EXPECT_TRUE(out.ok);
  EXPECT_TRUE(transport->calls.empty());
  EXPECT_EQ(out.requests.size(), 1u);  // no entry for the conversion
  const auto& levels = out.requests[0].levels;
  // A value listed in naIf gives a level with a reason instead of a price. That is not a fault, so
  // the run is still ok thanks to the priced call_wall.
  EXPECT_EQ(levels[0].unavailable_reason, "the vendor marks it not applicable");
  EXPECT_EQ(levels[1].price->to_string(), "21500");
  // No snapshot time in the answer: the levels carry the run's time, asOf stays absent.
  EXPECT_EQ(out.requests[0].as_of, std::nullopt);
  EXPECT_EQ(levels[1].source.as_of, clock->utc_now());
  ASSERT_TRUE(out.conversion);
  // Terms read from a conversion answer carry the id test here, unlike fixed terms, whose id is
  // built from the spec and the pair.
  EXPECT_EQ(out.conversion->id, "test");
  EXPECT_EQ(out.conversion->ratio.to_string(), "41.2");
  EXPECT_EQ(out.conversion->to.str(), "NQ");
  EXPECT_EQ(out.conversion->source, "acme-levels");

  // Asked live instead: the instrument placeholder takes the upper-cased root.
  transport->always("https://api.acme.example/v1/NDX/NQ/nq", HttpAnswer{200, R"({"call_wall":1})"});
  const auto live = dry(spec);
  EXPECT_EQ(live.requests[0].url, "/NDX/NQ/nq");
  // A field that is absent is a problem, unlike one marked not applicable. The conversion is asked
  // live too, and as nothing is scripted for its address, its failure is listed here and gets no
  // entry among the requests.
  EXPECT_EQ(live.problems, (std::vector<std::string>{"classic.zero_gamma: missing from the response (zero_gamma)",
                                                     "convert: no answer for /convert/NDX"}));
  EXPECT_EQ(live.requests.size(), 1u);
}

TEST_F(DryRuns, AnsweredButNothingPricedIsNotOk) {
  // At least one priced level is needed for ok. Here the only value is marked not applicable, so
  // the run fails without any problem to report.
  const auto out = dry(plain_spec(R"({"requests":[{"id":"classic","package":"Classic","path":"/x",
    "fields":[{"field":"zero_gamma","naIf":[0]}]}]})"),
                       R"({"classic":{"zero_gamma":0}})");
  EXPECT_FALSE(out.ok);
  EXPECT_TRUE(out.problems.empty());
  // A null sample counts as an answer, so the request carries no message, and the fault is the
  // field that cannot be found in it.
  const auto null_sample = dry(plain_spec(), R"({"classic":null})");
  EXPECT_FALSE(null_sample.ok);
  EXPECT_EQ(null_sample.requests[0].message, std::nullopt);  // answered, with null
  EXPECT_EQ(null_sample.problems,
            std::vector<std::string>{"classic.zero_gamma: missing from the response (zero_gamma)"});
}

TEST_F(DryRuns, RequestsNotSent) {
  // Saturday, never asked outside US market hours: not due, no call, no answer.
  at(core::Timestamp(1'772'895'600'000'000'000));
  // The dry run keeps to the spec's schedule: a request that is not due is not sent just because
  // someone is testing, and it gets the neutral message below.
  const auto closed = dry(plain_spec(R"({"schedule":{"offHours":"never","window":{"session":"us_rth"}}})"));
  EXPECT_FALSE(closed.ok);
  EXPECT_EQ(closed.requests[0].url, "/NDX/classic");
  EXPECT_EQ(closed.requests[0].message, "No sample and no live answer.");
  EXPECT_TRUE(transport->calls.empty());

  // A refused key stops the later requests, which carry the refusal.
  transport->always(kClassicUrl, HttpAnswer{401, "{}"});
  // The third request has the path of the first and therefore the same address, while the second
  // has an address of its own that is never called.
  const auto spec = plain_spec(R"({"auth":{"in":"query","name":"apikey"},"requests":[
    {"id":"classic","package":"Classic","path":"/{ticker}/classic","fields":[{"field":"zero_gamma"}]},
    {"id":"gex","package":"Gex","path":"/{ticker}/gex","fields":[{"field":"call_wall"}]},
    {"id":"again","package":"Again","path":"/{ticker}/classic","fields":[{"field":"x"}]}]})");
  const auto refused = dry(spec, "{}", "sk-live-0123456789");
  const std::string text = "Acme refused the key (401). Change it in Settings \u203a Connections.";
  EXPECT_EQ(refused.requests[0].status, 401);
  EXPECT_EQ(refused.requests[0].message, text);
  EXPECT_EQ(refused.requests[1].message, text);
  // The refusal text is shared by the requests that follow, but the status is not: gex was never
  // sent, so it has no 401 of its own.
  EXPECT_EQ(refused.requests[1].status, std::nullopt);
  // The same address as the first: its record is the first's.
  EXPECT_EQ(refused.requests[2].status, 401);
  EXPECT_EQ(transport->calls.size(), 1u);
}

TEST_F(DryRuns, ABasisThatIsNoInstrumentGivesSampleLevels) {
  // The text S&P 500 cannot serve as an instrument id, so the level falls back to SAMPLE, while
  // its source keeps the basis as it was written.
  const auto out = dry(plain_spec(R"({"instruments":[{"root":"NQ","ticker":"NDX","basis":"S&P 500"}]})"),
                       R"({"classic":{"zero_gamma":1}})");
  EXPECT_EQ(out.requests[0].levels[0].instrument.str(), "SAMPLE");
  EXPECT_EQ(out.requests[0].levels[0].source.basis, "S&P 500");
}

}  // namespace
}  // namespace corvane::intel
