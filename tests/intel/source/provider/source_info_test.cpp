// What a level source tells the hub of itself: capabilities, follow interval, the source
// listing with today's calls per pool, the schedule in words, and its health by the
// rules of its state.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "intel/source/provider/provider_fixture.hpp"
#include "intel/source/provider/schedule_words.hpp"
#include "intel/source/provider/source_health.hpp"

namespace corvane::intel {
namespace {

using namespace std::chrono_literals;
using testing::plain_spec;

// Checks what a provider reports about itself, mostly without sending a request. The first tests
// build a provider from a spec and read its listing, capabilities and pool counts. The others call
// the two functions behind such reports directly: schedule_in_words with an interval and a window,
// and source_health with a state set by hand. Setting the state by hand lets one test step through
// the health rules in order of precedence, changing one thing at a time and asking again.
struct SourceInfo : testing::ProviderFixture {};

// A merge patch over the plain spec. Its arrays replace those of the spec whole, so these three
// requests and two instruments are the complete lists. "Classic" and "classic" differ only in
// case, and the ticker ndx is in lower case, to show how names are folded.
constexpr std::string_view kPackages = R"({"id":"acme","requests":[
  {"id":"main","package":"Classic","path":"/{ticker}/classic","fields":[
    {"field":"zero_gamma","label":"Zero gamma","short":"ZG","description":"Where dealers flip.",
     "style":{"color":"teal"},"concept":{"concept":"gamma_flip","equivalence":"alias"}}]},
  {"id":"extra","package":"classic","group":"walls","endpoint":"classic/walls","path":"/{ticker}/walls","pool":"gex",
   "fields":[{"field":"call_wall"}],"items":{"path":"levels","field":"type","price":"price"}},
  {"id":"state","package":"State","path":"/{ticker}/state","fields":[{"field":"regime","group":"state"}]}],
  "instruments":[{"root":"NQ","ticker":"ndx","convert":{"model":"request","path":"/c/{ticker}","multiplier":"m"}},
                 {"root":"ES","ticker":"SPX"}],
  "limits":{"dailyQuota":500,"pools":{"gex":100}},
  "history":{"path":"/hist/{ticker}/{date}","daysBack":30,"dailyCap":20,
             "tickers":[{"ticker":"NQ_NDX","instrument":"NQ"}]}})";

TEST_F(SourceInfo, PackagesLevelsPoolsAndHistory) {
  auto p = make(plain_spec(kPackages));
  const auto info = *p->source_info();
  EXPECT_EQ(info.provider_id, "acme");
  EXPECT_EQ(info.display_name, "Acme levels");
  // Three requests give two packages: the names that differ in case share the key acme.classic,
  // and the first spelling is the one shown.
  ASSERT_EQ(info.packages.size(), 2u);
  const auto& classic = info.packages[0];
  EXPECT_EQ(classic.key, "acme.classic");
  EXPECT_EQ(classic.package, "Classic");
  // The package counts as open because one of its requests has an items rule, which takes level
  // names from the answer and so can give levels that aren't declared. The State package has none.
  EXPECT_TRUE(classic.open);
  ASSERT_EQ(classic.levels.size(), 2u);
  // This level names no group and its request no endpoint, so they fall back to "levels" and to
  // the request id, main.
  EXPECT_EQ(classic.levels[0], (io::DeclaredLevel{"acme.classic.zero_gamma", "zero_gamma", "Zero gamma", "ZG", "levels",
                                                  "main", "Where dealers flip.",
                                                  core::ConceptAnnotation{"gamma_flip", core::Equivalence::alias},
                                                  StyleHint{LevelColor::teal, std::nullopt, std::nullopt}}));
  // A field with nothing but a name uses that name as its label too. Its group and endpoint come
  // from the request.
  EXPECT_EQ(classic.levels[1], (io::DeclaredLevel{"acme.classic.call_wall", "call_wall", "call_wall", std::nullopt,
                                                  "walls", "classic/walls", std::nullopt, std::nullopt, std::nullopt}));
  EXPECT_EQ(info.packages[1].key, "acme.state");
  EXPECT_FALSE(info.packages[1].open);
  // Here the group is set on the field itself.
  EXPECT_EQ(info.packages[1].levels[0].group, "state");
  EXPECT_EQ(info.instruments, (std::vector<std::string>{"NQ", "ES"}));
  EXPECT_EQ(info.schedule, "Every minute");
  // Pools are listed with a count of 0 before any call. gex has its own cap, default takes the
  // daily quota, and history takes the dailyCap of the history section.
  EXPECT_EQ(info.calls_today, (std::vector<io::PoolCalls>{{"default", 0, 500}, {"gex", 0, 100}, {"history", 0, 20}}));
  EXPECT_TRUE(info.editable);
  EXPECT_FALSE(info.sends_secret);
  ASSERT_TRUE(info.history);
  EXPECT_EQ(info.history->pool, "history");
  // Declared history tickers come first. The tickers of the instruments follow in upper case, each
  // standing for itself.
  EXPECT_EQ(info.history->tickers, (std::vector<HistoryTicker>{{"NQ_NDX", "NQ"}, {"NDX", "NDX"}, {"SPX", "SPX"}}));
  EXPECT_EQ(info.spec, p->spec());
  EXPECT_EQ(info.health, p->health());

  auto spx_declared = plain_spec(kPackages);
  // Declaring spx in lower case is enough to leave out the SPX that would be added for ES. The
  // comparison ignores case, but the declared spelling is kept.
  spx_declared.history->tickers.push_back({"spx", "ES"});
  EXPECT_EQ(spx_declared.history_tickers(),
            (std::vector<HistoryTicker>{{"NQ_NDX", "NQ"}, {"spx", "ES"}, {"NDX", "NDX"}}));
}

// The count is worked out for the current day when it is read, so it drops to 0 after 24 h without
// a new call having to reset it. With no quota in the spec, the pool has no cap to show.
TEST_F(SourceInfo, CallsTodayCountOnlyToday) {
  transport->always(testing::kClassicUrl, HttpAnswer{200, R"({"zero_gamma":1})"});
  auto p = make(plain_spec());
  ASSERT_TRUE(levels(*p));
  EXPECT_EQ(p->pool_calls(), (std::vector<io::PoolCalls>{{"default", 1, std::nullopt}}));
  clock->advance(24h);
  EXPECT_EQ(p->pool_calls(), (std::vector<io::PoolCalls>{{"default", 0, std::nullopt}}));
}

// Capabilities follow from the spec alone. Unlike the listing, they keep both spellings of the
// package name, one for each request. A conversion or a history section switches on its flag, and
// a us_rth window sets rth_only.
TEST_F(SourceInfo, CapabilitiesAndFollowInterval) {
  auto p = make(plain_spec(kPackages));
  const auto caps = p->capabilities();
  EXPECT_EQ(caps.vendor, "Acme");
  EXPECT_EQ(caps.packages, (std::vector<std::string>{"Classic", "classic", "State"}));
  EXPECT_TRUE(caps.levels);
  EXPECT_TRUE(caps.conversions);
  EXPECT_TRUE(caps.history);
  EXPECT_FALSE(caps.profiles || caps.realtime || caps.rth_only);
  const auto plain = make(plain_spec(R"({"schedule":{"window":{"session":"us_rth"}}})"))->capabilities();
  EXPECT_FALSE(plain.conversions || plain.history);
  EXPECT_TRUE(plain.rth_only);

  // The follow interval is shorter than the request interval for a source asked once a minute, 15
  // s against 60 s, and equal to it for one asked every 5 s. Asking more often costs no calls,
  // since the provider answers from what it keeps until the request is due.
  EXPECT_EQ(p->poll_every(), 15s);
  EXPECT_EQ(make(plain_spec(R"({"schedule":{"everySeconds":5}})"))->poll_every(), 5s);
}

// Whole minutes are written as minutes and other intervals stay in seconds, so 90 s is not turned
// into 1.5 min. A window without an end shows a question mark there, and without a time zone it is
// read as New York.
TEST(ScheduleWords, IntervalAndWindow) {
  const auto window = [](std::string_view text) { return *core::json::from_text<WindowSpec>(text); };
  EXPECT_EQ(schedule_in_words(30, std::nullopt), "Every 30 s");
  EXPECT_EQ(schedule_in_words(90, std::nullopt), "Every 90 s");
  EXPECT_EQ(schedule_in_words(60, std::nullopt), "Every minute");
  EXPECT_EQ(schedule_in_words(120, window(R"({"session":"us_rth"})")), "Every 2 min, US market hours");
  EXPECT_EQ(schedule_in_words(300, window(R"({"start":"08:00","end":"17:00","timeZone":"Europe/London"})")),
            "Every 5 min, 08:00\u201317:00 Europe/London");
  EXPECT_EQ(schedule_in_words(60, window(R"({"start":"08:00"})")), "Every minute, 08:00\u2013? America/New_York");
}

// Health from a state made by hand, at a fixed instant.
struct Health : ::testing::Test {
  // Works the health out anew from the members on each call, so a test can change the state or the
  // time and ask again.
  core::ProviderHealth health() { return source_health(spec, "Acme levels", state, now); }
  void block(const std::string& pool, std::chrono::nanoseconds ahead) {
    // Creates the pool if it isn't there yet. The block is set relative to now, so a test that
    // moves now must do so before blocking.
    state.pools[pool].blocked_until = core::Timestamp(now.ns + ahead.count());
  }
  // Creates an empty record if the address is new, which by itself is neither an answer nor a
  // failure.
  RequestState& request(const std::string& address) { return state.requests[address]; }

  LevelSourceSpec spec = plain_spec(R"({"schedule":{"window":{"session":"us_rth"}}})");
  SourceState state;
  core::Timestamp now = testing::kWednesdayTenInNewYork;
};

// Steps from the weakest rule to the strongest. A source that was never asked is ok, as having no
// answer is no fault then. A refused key outranks a blocked pool, which outranks the message for
// the closed window.
TEST_F(Health, TheFirstRuleThatApplies) {
  auto h = health();
  EXPECT_EQ(h.provider_id, "acme-levels");
  EXPECT_EQ(h.kind, core::ProviderKind::intelligence);
  EXPECT_EQ(h.display_name, "Acme levels");
  EXPECT_EQ(h.checked_at, now);
  EXPECT_EQ(h.status, core::HealthStatus::ok);
  EXPECT_EQ(h.message, "Asked when a chart shows an instrument it covers.");
  EXPECT_EQ(h.latency_ms, std::nullopt);

  // Once asked, having no answer counts as down. A recorded failure replaces the general message
  // with its own but leaves the status as it is.
  state.asked = true;
  state.latency_ms = 12.5;
  EXPECT_EQ(health().status, core::HealthStatus::down);
  EXPECT_EQ(health().message, "No answer yet.");
  request("/b").failure = RequestFailure{FailureKind::failed, "Acme had a problem (500).", {}, 1};
  EXPECT_EQ(health().message, "Acme had a problem (500).");
  EXPECT_EQ(health().status, core::HealthStatus::down);

  // One answer at another address is enough to lift the source from down to degraded, while the
  // failure of /b stays as the message. The content doesn't matter: the pointer just has to be
  // set.
  request("/a").answer = std::make_shared<const core::json::Value>();
  EXPECT_EQ(health().status, core::HealthStatus::degraded);
  EXPECT_EQ(health().message, "Acme had a problem (500).");
  request("/b").failure.reset();
  EXPECT_EQ(health().status, core::HealthStatus::ok);
  EXPECT_EQ(health().message, std::nullopt);
  EXPECT_EQ(health().latency_ms, 12.5);

  // Outside the window (16:30): the last levels are shown once some were given.
  now = core::Timestamp(1'772'659'800'000'000'000);
  EXPECT_EQ(health().message, std::nullopt);
  EXPECT_EQ(health().latency_ms, 12.5);
  // The message for the closed window depends on levels having been given, not on an answer being
  // present. From then on the latency is left out as well.
  state.last_levels_at = core::Timestamp(3);
  EXPECT_EQ(health().message, "Market closed; showing the last levels it sent.");
  EXPECT_EQ(health().latency_ms, std::nullopt);
  EXPECT_EQ(health().last_message_at, core::Timestamp(3));

  // A pool blocked until exactly now is not rate limited.
  block("default", 0ns);
  EXPECT_EQ(health().status, core::HealthStatus::ok);
  // A block in any one pool degrades the source, even outside the window.
  block("gex", 90s);
  EXPECT_EQ(health().status, core::HealthStatus::degraded);
  state.key_error = "Acme refused the key (401). Change it in Settings \u203a Connections.";
  EXPECT_EQ(health().status, core::HealthStatus::down);
  EXPECT_EQ(health().message, *state.key_error);
  EXPECT_EQ(health().last_message_at, core::Timestamp(3));
}

// The wait named is that of the pool blocked longest, 7 min here, whatever the order of the pools.
TEST_F(Health, MinutesToTheLatestBlock) {
  state.asked = true;
  const auto minutes_said = [&] {
    return health().message.value_or("");
  };
  block("a", 2min);
  block("b", 7min);
  block("c", 4min);
  EXPECT_EQ(minutes_said(), "Acme is rate limiting the requests; asking again in 7 min.");
  // Minutes are rounded up, so the message never promises too early a return: 1 ns gives 1 min,
  // exactly 60 s still gives 1, and one nanosecond more gives 2.
  for (const auto& [ahead, minutes] : {std::pair{std::chrono::nanoseconds(1), 1}, std::pair{std::chrono::nanoseconds(60s), 1},
                                       std::pair{std::chrono::nanoseconds(60s) + std::chrono::nanoseconds(1), 2}}) {
    // Without this the 7 min block from above would remain the latest and hide the new one.
    state.pools.clear();
    block("a", ahead);
    EXPECT_EQ(minutes_said(), fmt::format("Acme is rate limiting the requests; asking again in {} min.", minutes));
  }
}

}  // namespace
}  // namespace corvane::intel
