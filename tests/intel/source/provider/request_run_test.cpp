// One request run: the call it prepares, the outcome it records for each kind of answer,
// the waits each failure starts, the pool's rate-limit block, the refused key, the log
// line of a failure, and a secret that never leaves the call.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "intel/source/provider/provider_fixture.hpp"
#include "support/log_capture.hpp"

namespace corvane::intel {
namespace {

using namespace std::chrono_literals;
using testing::kClassicUrl;
using testing::plain_spec;

// Sends single requests through run_request, without going through levels_of, and then reads the
// provider's state to see what was recorded. A request comes from classic or source_requests, is
// turned into a call by prepare_call, and leaves an answer or a failure with a retry time under
// its address. The waits in the state are absolute instants, so tests measure them against the
// fake clock before moving it. The last tests go through levels_of to show how a refused key and a
// logged failure reach the caller.
struct RequestRun : testing::ProviderFixture {
  // The wait the last failure of the classic request started.
  std::chrono::seconds wait_of(const LevelSourceProvider& p) {
    // The state keeps the instant of the next try, not a duration. The caller must read the wait
    // right after the failing run, since moving the clock shortens the result.
    const auto failure = state_of(p, "/NDX/classic").failure;
    EXPECT_TRUE(failure);
    return std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::nanoseconds(failure->retry_at.ns - clock->utc_now().ns));
  }
  // Runs the classic request once the last wait is over.
  void run_when_due(const LevelSourceProvider& p) {
    // Moves the clock to exactly retry_at, which also shows that a request may go out at that very
    // instant. Before the first failure there is nothing to wait for and the request runs at once.
    if (auto f = state_of(p, "/NDX/classic").failure) at(f->retry_at);
    run(p, classic(p));
  }
};

// Covers both places a secret can go. prepare_call builds the call without sending it, so nothing
// needs to be scripted here.
TEST_F(RequestRun, TheCallCarriesTheSpecsHeadersThenTheSecret) {
  auto header = make(plain_spec(R"({"headers":{"User-Agent":"me","Accept":"application/json"},
    "auth":{"in":"header","name":" Authorization ","prefix":"Bearer "},"limits":{"timeoutMs":2500}})"),
                     "sk-secret-1");
  const auto call = header->prepare_call(classic(*header));
  EXPECT_EQ(call.url, kClassicUrl);
  // The spaces around the auth name are trimmed, while the prefix keeps its trailing space, which
  // separates it from the secret. The secret's header comes after those of the spec.
  EXPECT_EQ(call.headers, (NameValues{{"Accept", "application/json"}, {"User-Agent", "me"},
                                      {"Authorization", "Bearer sk-secret-1"}}));
  EXPECT_EQ(call.timeout, 2500ms);
  EXPECT_EQ(call.body_limit, kLiveAnswerLimit);

  auto query = make(plain_spec(R"({"auth":{"in":"query","name":"apikey"},
    "requests":[{"id":"q","package":"P","path":"/levels","query":{"symbol":"{ticker}"},"fields":[{"field":"a"}]}]})"),
                    "sk-secret-2");
  const auto request = classic(*query);
  // The address holds the query of the spec but not the secret. That matters because the address
  // is the key of the request's state and also appears in logs and in the keys of raw answers.
  EXPECT_EQ(request.address, "/levels?symbol=NDX");
  const auto sent = query->prepare_call(request);
  // The secret joins the query here, as the last parameter. The time-out is the default of 8 s, as
  // this spec sets none.
  EXPECT_EQ(sent.query, (NameValues{{"symbol", "NDX"}, {"apikey", "sk-secret-2"}}));
  EXPECT_EQ(sent.timeout, 8000ms);
}

// The message takes its number from the spec's own limit and shows a fraction only when there is
// one: 8000 ms reads 8 s, 2500 ms reads 2.5 s. No HTTP status is recorded because no answer came.
TEST_F(RequestRun, TimeOutsNameTheSeconds) {
  transport->always(kClassicUrl, HttpFailure::timed_out());
  for (const auto& [patch, text] : {std::pair{"{}", "Acme did not answer within 8 s."},
                                    std::pair{R"({"limits":{"timeoutMs":2500}})", "Acme did not answer within 2.5 s."}}) {
    auto p = make(plain_spec(patch));
    run(*p, classic(*p));
    EXPECT_EQ(state_of(*p, "/NDX/classic").failure->message, text);
    EXPECT_EQ(state_of(*p, "/NDX/classic").status, std::nullopt);
    // A call that got no answer still counts against the pool.
    EXPECT_EQ(p->pool_calls().front().used, 1u);
  }
}

// A 403 is unlikely to clear within minutes, so it starts at 6 h rather than at the usual
// back-off. The wait doubles with each further refusal, and the fourth stays at 24 h instead of
// reaching 48 h. The vendor's text already ends in a full stop, and the message doesn't add a
// second one.
TEST_F(RequestRun, AForbiddenRequestWaitsSixHoursDoublingToADay) {
  transport->always(kClassicUrl, HttpAnswer{403, R"({"error":"upgrade your plan."})"});
  auto p = make(plain_spec());
  std::vector<std::chrono::seconds> waits;
  for (int i = 0; i < 4; ++i) {
    run_when_due(*p);
    waits.push_back(wait_of(*p));
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{6h, 12h, 24h, 24h}));
  EXPECT_EQ(state_of(*p, "/NDX/classic").failure->message,
            "Acme says this account is not entitled to it (403): upgrade your plan.");
  EXPECT_EQ(state_of(*p, "/NDX/classic").failure->kind, FailureKind::refused);
  EXPECT_EQ(state_of(*p, "/NDX/classic").status, 403);
  // Not sent again before the wait is over.
  clock->advance(1h);
  // run_request checks the wait itself, so running it early does nothing and the call count stays
  // at the four from the loop.
  run(*p, classic(*p));
  EXPECT_EQ(transport->calls.size(), 4u);
}

// The wait starts at 2 s and doubles up to 512 s. The tenth would be 1024 s and is cut to the
// default maximum of 900 s, where it stays.
TEST_F(RequestRun, OtherFailuresWaitTheBackOffDoubling) {
  transport->always(kClassicUrl, HttpAnswer{500, R"({"error":"db down"})"});
  auto p = make(plain_spec());
  std::vector<std::chrono::seconds> waits;
  for (int i = 0; i < 11; ++i) {
    run_when_due(*p);
    waits.push_back(wait_of(*p));
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::seconds>{2s, 4s, 8s, 16s, 32s, 64s, 128s, 256s, 512s, 900s, 900s}));
  EXPECT_EQ(state_of(*p, "/NDX/classic").failure->message, "Acme had a problem (500): db down.");

  // Zero for both back-off limits still gives a wait of 1 s, so a failing request can't be
  // repeated without pause. errorMessage is a dotted path to the vendor's text inside the body.
  auto custom = make(plain_spec(R"({"limits":{"backoffSeconds":0,"backoffMaxSeconds":0,"errorMessage":"detail.msg"}})"));
  transport->always(kClassicUrl, HttpAnswer{502, R"({"detail":{"msg":"bad gateway"}})"});
  run(*custom, classic(*custom));
  EXPECT_EQ(wait_of(*custom), 1s);
  EXPECT_EQ(state_of(*custom, "/NDX/classic").failure->message, "Acme had a problem (502): bad gateway.");
}

// A 429 blocks a whole pool, not just the request that met it. The two requests here use different
// pools so that one can be blocked without the other. The block doubles with each strike from 60 s
// and is cut to 900 s where it would be 960 s.
TEST_F(RequestRun, ARateLimitBlocksThePoolUntilASuccessResetsItsStrikes) {
  auto p = make(plain_spec(R"({"requests":[
    {"id":"classic","package":"Classic","path":"/{ticker}/classic","fields":[{"field":"zero_gamma"}]},
    {"id":"gex","package":"Gex","path":"/{ticker}/gex","pool":"gex","fields":[{"field":"call_wall"}]}]})"));
  transport->always(kClassicUrl, HttpAnswer{429, "{}"});
  transport->always("https://api.acme.example/v1/NDX/gex", HttpAnswer{200, R"({"call_wall":1})"});
  const auto requests = p->source_requests(*p->spec().instrument_mapping("NQ"), "NQZ6");
  // Reads the block from the state as time left from now, so it has to be called before the clock
  // moves past the block.
  const auto blocked_for = [&] {
    return p->read_state([&](const SourceState& s) {
      return std::chrono::duration_cast<std::chrono::seconds>(
          std::chrono::nanoseconds(s.pools.at("default").blocked_until->ns - clock->utc_now().ns));
    });
  };
  std::vector<std::chrono::seconds> blocks;
  for (int i = 0; i < 6; ++i) {
    run(*p, requests[0]);
    blocks.push_back(blocked_for());
    // Blocked: nothing of the pool is sent; the gex pool goes on.
    run(*p, requests[0]);
    // Moves to the exact end of the block. The pool is open again at that instant, so the next
    // round sends its call and earns the next strike. Twelve runs of the classic request thus make
    // six calls.
    clock->advance(blocks.back());
  }
  EXPECT_EQ(blocks, (std::vector<std::chrono::seconds>{60s, 120s, 240s, 480s, 900s, 900s}));
  EXPECT_EQ(transport->calls_to(kClassicUrl), 6u);
  run(*p, requests[1]);
  EXPECT_EQ(transport->calls_to("https://api.acme.example/v1/NDX/gex"), 1u);
  EXPECT_EQ(state_of(*p, "/NDX/classic").failure->message, "Acme is rate limiting the requests (429).");
  // The block is over; the request's failure remains.
  EXPECT_EQ(p->health().status, core::HealthStatus::degraded);
  EXPECT_EQ(p->health().message, "Acme is rate limiting the requests (429).");

  // A success clears the strikes. The next 429 blocks for 60 s again, not for the 900 s the pool
  // had reached. While that block lasts, health gives the minutes left instead of the request's
  // own failure.
  transport->always(kClassicUrl, HttpAnswer{200, R"({"zero_gamma":1})"});
  run(*p, requests[0]);
  transport->always(kClassicUrl, HttpAnswer{429, "{}"});
  clock->advance(60s);
  run(*p, requests[0]);
  EXPECT_EQ(blocked_for(), 60s);
  EXPECT_EQ(p->health().message, "Acme is rate limiting the requests; asking again in 1 min.");
}

// A 401 concerns the key, which all requests of the source share, so it stops the gex pool as well
// as the one that got the answer. Health is down even though old levels are still shown. The
// vendor echoed the key in its text, and the message shows [redacted] in its place.
TEST_F(RequestRun, ARefusedKeyStopsEveryRequestOfTheSource) {
  auto p = make(plain_spec(R"({"auth":{"in":"header","name":"X-Key"},"requests":[
    {"id":"classic","package":"Classic","path":"/{ticker}/classic","fields":[{"field":"zero_gamma"}]},
    {"id":"gex","package":"Gex","path":"/{ticker}/gex","pool":"gex","fields":[{"field":"call_wall"}]}]})"),
                "sk-live-0123456789");
  transport->answer(kClassicUrl, 200, R"({"zero_gamma":21000})");
  transport->then(kClassicUrl, HttpAnswer{401, R"({"error":"bad key sk-live-0123456789."})"});
  const auto answered = levels(*p);
  ASSERT_TRUE(answered);
  clock->advance(2min);
  const auto later = levels(*p);
  const std::string refused =
      "Acme refused the key (401): bad key [redacted]. Change it in Settings \u203a Connections.";
  // The last levels stay, with their old time; nothing more goes out, of any pool.
  ASSERT_TRUE(later);
  EXPECT_EQ(later->as_of, answered->as_of);
  // The count is taken after the refusal, so the loop below measures just what is sent from then
  // on. Its hourly steps would be long enough for an ordinary interval or back-off to let a call
  // through.
  const auto sent = transport->calls.size();
  for (int i = 0; i < 5; ++i, clock->advance(1h)) (void)levels(*p);
  EXPECT_EQ(transport->calls.size(), sent);
  EXPECT_EQ(p->health().status, core::HealthStatus::down);
  EXPECT_EQ(p->health().message, refused);

  // A source that never answered gives the refusal as its reason.
  transport->always(kClassicUrl, HttpAnswer{401, "{}"});
  // The body {} has no error text, so the message goes straight from the status to the advice,
  // without a colon.
  auto fresh = make(plain_spec(R"({"auth":{"in":"header","name":"X-Key"}})"), "another-secret");
  EXPECT_EQ(levels(*fresh).error().text, "Acme refused the key (401). Change it in Settings \u203a Connections.");
}

// The vendor's error text repeats the key, so the secret could leak through the message as well as
// through the call. The capture has to exist before the failing ask in order to see its log line.
TEST_F(RequestRun, AFailureIsLoggedWithoutTheSecret) {
  corvane::testing::LogCapture log;
  const std::string secret = "sk-live-0123456789";
  auto p = make(plain_spec(R"({"auth":{"in":"query","name":"apikey"}})"), secret);
  transport->always(kClassicUrl, HttpAnswer{500, R"({"error":"key sk-live-0123456789 is over its limit"})"});
  (void)levels(*p);
  const auto lines = log.lines_with("levels source request failed");
  // One failure gives one line. It names the source and the request address, which is free of the
  // secret even though the key travels in the query.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("corvane_intel::source::provider: levels source request failed; source=acme-levels "
                          "request=/NDX/classic why=Acme had a problem (500): key [redacted] is over its limit."),
            std::string::npos)
      << lines[0];
  // The call carried it; nothing else does.
  EXPECT_EQ(transport->calls.back().query.back().second, secret);
  EXPECT_TRUE(log.lines_with(secret).empty());
  // Joins the texts that leave the provider, its listing, its health and the error of an ask, and
  // searches them for the secret in one go.
  const auto shown = core::json::to_text(*p->source_info()) + core::json::to_text(p->health()) +
                     levels(*p).error().text;
  EXPECT_EQ(shown.find(secret), std::string::npos) << shown;
}

}  // namespace
}  // namespace corvane::intel
