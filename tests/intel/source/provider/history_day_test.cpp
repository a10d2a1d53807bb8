// Day files of a vendor's history API: the path and file name, the history pool's cap
// and rate-limit block, download links, and the refusals in words.
#include <gtest/gtest.h>

#include "intel/source/provider/provider_fixture.hpp"

namespace corvane::intel {
namespace {

using namespace std::chrono_literals;
using testing::plain_spec;

// In the path, {endpoint} is filled with the id of the request whose package is asked for, here
// main. The cap of 3 is small so that a test can spend it.
constexpr std::string_view kHistory = R"({"history":{"path":"/hist/{ticker}/{endpoint}/{date}","daysBack":30,
  "dailyCap":3,"query":{"format":"gz"}},
  "requests":[{"id":"main","package":"classic","path":"/{ticker}/classic","fields":[{"field":"zero_gamma"}]}]})";
// The address for kDay: the ticker in upper case, the request id as endpoint and the date as
// year-month-day. Scripted answers are found by this text, so it must change along with the path
// in the spec.
const std::string kDayUrl = "https://api.acme.example/v1/hist/NDX/main/2026-03-05";
const core::CalendarDate kDay{2026, 3, 5};

struct HistoryDay : testing::ProviderFixture {
  // The defaults are untidy on purpose of the check: " ndx " must be trimmed and put in upper
  // case, and Classic must match the spec's classic, or the scripted address would not be reached.
  IntelResult<HistoryDayFile> fetch(const LevelSourceProvider& p, std::string ticker = " ndx ",
                                    std::string package = "Classic") {
    return corvane::testing::run_task(io, p.fetch_history_day(std::move(ticker), std::move(package), kDay));
  }
};

TEST_F(HistoryDay, TheFileOfADay) {
  // The length is given because the body is binary: 2 bytes of gzip signature and 9 of text make
  // 11. The same bytes must come back, so the body is passed on without being unpacked.
  transport->always(kDayUrl, HttpAnswer{200, std::string("\x1f\x8b gz bytes", 11)});
  auto p = make(plain_spec(kHistory), std::nullopt);
  const auto file = fetch(*p);
  ASSERT_TRUE(file) << file.error().text;
  // The name is made of the day, the tidied ticker, the package as the spec spells it and the
  // request id, so files of different packages or endpoints do not collide.
  EXPECT_EQ(file->name, "2026-03-05_NDX_classic_main.json.gz");
  EXPECT_EQ(file->endpoint, "main");
  EXPECT_EQ(std::string(file->body.begin(), file->body.end()), std::string("\x1f\x8b gz bytes", 11));
  ASSERT_EQ(transport->calls.size(), 1u);
  EXPECT_EQ(transport->calls[0].query, (NameValues{{"format", "gz"}}));
  EXPECT_EQ(transport->calls[0].timeout, 60s);
  EXPECT_EQ(transport->calls[0].body_limit, kHistoryAnswerLimit);
}

// The cap is checked before sending, so the fourth fetch leaves the transport at three calls and
// the pool's count at 3. By midnight in New York on Friday a new quota day has begun, and the same
// provider may send again.
TEST_F(HistoryDay, TheDailyCapRefusesBeforeSending) {
  transport->always(kDayUrl, HttpAnswer{200, "x"});
  auto p = make(plain_spec(kHistory));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(fetch(*p));
  EXPECT_EQ(fetch(*p).error(), IntelError::unavailable("Corvane's own daily cap of 3 requests for history on Acme is "
                                                       "spent; ask again after the reset"));
  EXPECT_EQ(transport->calls.size(), 3u);
  EXPECT_EQ(p->pool_calls().back().used, 3u);
  at(core::Timestamp(1'772'773'200'000'000'000));  // Friday 00:00 in New York
  EXPECT_TRUE(fetch(*p));
}

// Each round fetches twice: the first is sent and meets the 429, the second is refused by the
// block without a call. That is why twelve fetches make only six calls.
TEST_F(HistoryDay, RateLimitsBlockTheHistoryPoolAlone) {
  transport->always(kDayUrl, HttpAnswer{429, "{}"});
  transport->always(testing::kClassicUrl, HttpAnswer{200, R"({"zero_gamma":1})"});
  auto p = make(plain_spec(R"({"history":{"path":"/hist/{ticker}/{endpoint}/{date}","daysBack":30,"dailyCap":100},
    "requests":[{"id":"main","package":"classic","path":"/{ticker}/classic","fields":[{"field":"zero_gamma"}]}]})"));
  std::vector<std::chrono::seconds> blocks;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(fetch(*p).error(), IntelError::unavailable("Acme is rate limiting the requests (429)."));
    // Read after the refusal, when blocked_until is set; the optional is dereferenced unchecked
    // and would be empty before the first 429.
    const auto until = p->read_state([](const SourceState& s) { return *s.pools.at("history").blocked_until; });
    blocks.push_back(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::nanoseconds(until.ns - clock->utc_now().ns)));
    EXPECT_EQ(fetch(*p).error(), IntelError::unavailable("Acme is rate limiting history; ask again later"));
    // Moves to the exact end of the block, where sending is allowed again. The length of the next
    // block still builds on the earlier ones, so an expired block does not reset the doubling.
    clock->advance(blocks.back());
  }
  // The block doubles from 60 seconds with each 429 in a row: 60, 120, 240, 480. The next would be
  // 960 but is held at 900, and stays there.
  EXPECT_EQ(blocks, (std::vector<std::chrono::seconds>{60s, 120s, 240s, 480s, 900s, 900s}));
  EXPECT_EQ(transport->calls.size(), 6u);
  EXPECT_TRUE(levels(*p));  // the live pool was never blocked
}

TEST_F(HistoryDay, DownloadLinks) {
  auto p = make(plain_spec(R"({"headers":{"User-Agent":"AcmeClient/2"},
    "history":{"path":"/hist/{ticker}/{endpoint}/{date}","link":"url","daysBack":30,"dailyCap":10},
    "requests":[{"id":"main","package":"classic","path":"/{ticker}/classic","fields":[{"field":"zero_gamma"}]}]})"),
                "sk-live-0123456789");
  // The four answers are used up in this order by the four fetches below: a good link, one that is
  // plain http, a body that is not JSON, and a link whose file is missing.
  transport->then(kDayUrl, HttpAnswer{200, R"({"url":"https://files.acme.example/d.gz"})"});
  transport->then(kDayUrl, HttpAnswer{200, R"({"url":"http://files.acme.example/d.gz"})"});
  transport->then(kDayUrl, HttpAnswer{200, "<html>"});
  transport->then(kDayUrl, HttpAnswer{200, R"({"url":"https://files.acme.example/missing.gz"})"});
  transport->always("https://files.acme.example/d.gz", HttpAnswer{200, "day file"});
  transport->always("https://files.acme.example/missing.gz", HttpAnswer{404, ""});
  const auto file = fetch(*p);
  ASSERT_TRUE(file);
  EXPECT_EQ(std::string(file->body.begin(), file->body.end()), "day file");
  // The last call is the one to the link, which goes to another host than the API. It carries the
  // spec's own headers but no query, and gets 300 seconds where the request for a day file gets
  // 60.
  const auto& download = transport->calls.back();
  EXPECT_EQ(download.headers, (NameValues{{"User-Agent", "AcmeClient/2"}}));  // no secret
  EXPECT_TRUE(download.query.empty());
  EXPECT_EQ(download.timeout, 300s);
  // A link that is not https is refused before it is followed, and a body without a readable link
  // gets a different message, so the two causes can be told apart.
  EXPECT_EQ(fetch(*p).error(), IntelError::unavailable("Acme sent no https download link"));
  EXPECT_EQ(fetch(*p).error(), IntelError::unavailable("Acme sent no download link"));
  EXPECT_EQ(fetch(*p).error(), IntelError::unavailable("the download of NDX main 2026-03-05 answered 404"));
}

TEST_F(HistoryDay, Refusals) {
  EXPECT_EQ(fetch(*make(plain_spec())).error(), IntelError::unsupported("Acme's spec here declares no history API"));
  auto p = make(plain_spec(kHistory), std::nullopt);
  // The provider knows no request with the package Gex, so there is no endpoint to fill into the
  // path.
  EXPECT_EQ(fetch(*p, "NDX", "Gex").error(), IntelError::no_intelligence("Acme has no Gex package here"));
  // Four answers are queued but the cap is 3, so the clock moves to a new quota day after the
  // first, which leaves room for the other three.
  transport->then(kDayUrl, HttpAnswer{404, "{}"});
  transport->then(kDayUrl, HttpFailure::timed_out());
  transport->then(kDayUrl, HttpFailure::unreachable("connect: Connection refused"));
  transport->then(kDayUrl, HttpAnswer{403, R"({"error":"no history on this plan"})"});
  EXPECT_EQ(fetch(*p).error(), IntelError::no_intelligence("Acme has no NDX main for 2026-03-05: not a trading day, "
                                                           "or older than it keeps (30 days)"));
  at(core::Timestamp(1'772'773'200'000'000'000));  // a new quota day
  EXPECT_EQ(fetch(*p).error(), IntelError::unavailable("Acme did not answer in time"));
  EXPECT_EQ(fetch(*p).error(), IntelError::unavailable("could not reach Acme: connect: Connection refused"));
  // A refused entitlement is unsupported, while a timeout or a failed connection is unavailable,
  // so the kind of error separates a lasting refusal from a passing fault. The vendor's own words
  // are added to the sentence.
  EXPECT_EQ(fetch(*p).error(),
            IntelError::unsupported("Acme says this account is not entitled to it (403): no history on this plan."));
}

// A 401 holds for the whole provider and not just for the history pool, unlike the 429 above. Only
// the fetch that met it reports unsupported; the later fetch and the levels call get the same text
// as unavailable and send nothing, so the transport sees one call.
TEST_F(HistoryDay, ARefusedKeyStopsDownloadsAndLiveCalls) {
  auto p = make(plain_spec(R"({"auth":{"in":"header","name":"X-Key"},
    "history":{"path":"/hist/{ticker}/{endpoint}/{date}","daysBack":30,"dailyCap":10},
    "requests":[{"id":"main","package":"classic","path":"/{ticker}/classic","fields":[{"field":"zero_gamma"}]}]})"),
                "sk-live-0123456789");
  transport->always(kDayUrl, HttpAnswer{401, "{}"});
  const std::string refused = "Acme refused the key (401). Change it in Settings \u203a Connections.";
  EXPECT_EQ(fetch(*p).error(), IntelError::unsupported(refused));
  EXPECT_EQ(fetch(*p).error(), IntelError::unavailable(refused));
  EXPECT_EQ(levels(*p).error(), IntelError::unavailable(refused));
  EXPECT_EQ(transport->calls.size(), 1u);
}

}  // namespace
}  // namespace corvane::intel
