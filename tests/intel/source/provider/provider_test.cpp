// The levels run of a level source: which instruments it covers, when its requests go
// out (interval, window, off hours, quota days), what it gives between calls and at an
// earlier instant, and its raw answers.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "async/notify.hpp"
#include "intel/source/provider/provider_fixture.hpp"

namespace corvane::intel {
namespace {

using namespace std::chrono_literals;
using testing::kClassicUrl;
using testing::plain_spec;

// Scripts the vendor's answers on the transport, asks a provider for levels through levels_of, and
// judges it mainly by how many calls reached the transport. A call is made from inside an ask, so
// a test moves the fake clock and then asks again to see whether a request was due. Answers must
// be scripted and raw_answers set before the ask or make that uses them. The provider keeps its
// answers, failures and pool counts between asks, so the order of steps within a test matters.
// Tests that compare settings build a second provider with fresh state on the same transport and
// clock.
struct LevelsRun : testing::ProviderFixture {};

// The first ask at second 0 sends a call. The 59 asks at seconds 1 to 59 get the same levels with
// the same as_of, so a kept answer is not restamped with the time of the ask. At second 60 the
// default interval has passed and the second scripted answer, 21010, is fetched.
TEST_F(LevelsRun, OneCallAMinuteWhenAskedEverySecond) {
  transport->answer(kClassicUrl, 200, R"({"zero_gamma":21000})");
  transport->answer(kClassicUrl, 200, R"({"zero_gamma":21010})");
  auto p = make(plain_spec());
  const auto first = levels(*p);
  ASSERT_TRUE(first) << first.error().text;
  for (int s = 1; s < 60; ++s) {
    clock->advance(1s);
    const auto again = levels(*p);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->levels, first->levels);
    EXPECT_EQ(again->as_of, first->as_of);
  }
  EXPECT_EQ(transport->calls.size(), 1u);
  clock->advance(1s);
  EXPECT_EQ(levels(*p)->levels.front().price->to_string(), "21010");
  EXPECT_EQ(transport->calls.size(), 2u);
}

// Both contracts have the root NQ and so map to the ticker NDX, which gives them one request
// address. The second ask must therefore join the call already in flight instead of sending its
// own.
TEST_F(LevelsRun, TwoAsksAtOnceSendOneCall) {
  transport->answer(kClassicUrl, 200, R"({"zero_gamma":21000})");
  // The gate holds the transport's answer back, which keeps the first call open while the second
  // ask arrives. Without it the first ask could finish early and the test would show a kept
  // answer, not a shared call.
  transport->gate = std::make_shared<async::Notify>();
  auto p = make(plain_spec());
  std::optional<IntelResult<ProviderLevels>> a, b;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { a = co_await p->levels_of("NQZ6.CME", {}); },
                        boost::asio::detached);
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { b = co_await p->levels_of("NQH7.CME", {}); },
                        boost::asio::detached);
  // Both coroutines must have run as far as they can before the gate opens, so the count of 1 here
  // is taken while both are waiting.
  corvane::testing::run_ready(io);
  EXPECT_EQ(transport->calls.size(), 1u);
  // One notification is enough because one call is waiting at the gate. Both asks then finish from
  // that single answer.
  transport->gate->notify_one();
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return a && b; }));
  EXPECT_EQ(transport->calls.size(), 1u);
  ASSERT_TRUE(*a && *b);
  EXPECT_EQ((*a)->levels.size(), 1u);
  EXPECT_EQ((*b)->levels.front().price, (*a)->levels.front().price);
}

// Follows one level from the vendor's JSON to what a chart gets. The price arrives as a string and
// loses its trailing zero, 21000.50 becoming 21000.5. The key is built from the source id, the
// package in lower case and the field name.
TEST_F(LevelsRun, CoveredInstrumentsAndTheLevelsGiven) {
  transport->answer(kClassicUrl, 200, R"({"zero_gamma":"21000.50"})");
  auto p = make(plain_spec());
  // NQZ6 matches no mapping by its symbol, but its root NQ does.
  const auto got = levels(*p, "NQZ6.CME");
  ASSERT_TRUE(got);
  EXPECT_EQ(got->instrument, "NQZ6.CME");
  ASSERT_EQ(got->levels.size(), 1u);
  const auto& level = got->levels.front();
  EXPECT_EQ(level.key, "acme-levels.classic.zero_gamma");
  EXPECT_EQ(level.instrument.str(), "NQZ6.CME");
  EXPECT_EQ(level.price->to_string(), "21000.5");
  EXPECT_EQ(level.source.basis, "NDX");
  EXPECT_EQ(level.source.as_of, testing::kWednesdayTenInNewYork);  // no snapshot time: when it came
  EXPECT_EQ(got->as_of, testing::kWednesdayTenInNewYork);

  // ES has no mapping in this spec, so the ask fails with no_intelligence before any request is
  // made, and the call count stays at 1.
  const auto es = levels(*p, "ESZ6.CME");
  ASSERT_FALSE(es);
  EXPECT_EQ(es.error(), IntelError::no_intelligence("ESZ6.CME"));
  EXPECT_EQ(transport->calls.size(), 1u);

  // An earlier instant than the kept answer has no snapshot here.
  EXPECT_EQ(levels(*p, "NQZ6.CME", core::Timestamp(testing::kWednesdayTenInNewYork.ns - 1)).error(),
            IntelError::no_snapshot(core::Timestamp(testing::kWednesdayTenInNewYork.ns - 1)));
  // The boundary is inclusive: an as_of equal to the answer's own time is served, while one
  // nanosecond earlier is refused with no_snapshot.
  EXPECT_TRUE(levels(*p, "NQZ6.CME", testing::kWednesdayTenInNewYork));
}

// The items rule looks for a list under "levels", which this body lacks. The body is still valid
// JSON with status 200, so the result is a success holding no levels rather than an error.
TEST_F(LevelsRun, AnAnswerWithoutReadableLevelsIsAnEmptyList) {
  transport->answer(kClassicUrl, 200, R"({"something":"else"})");
  auto p = make(plain_spec(R"({"requests":[{"id":"classic","package":"Classic","path":"/{ticker}/classic",
    "items":{"path":"levels","field":"type","price":"price"}}]})"));
  const auto got = levels(*p);
  ASSERT_TRUE(got);
  EXPECT_TRUE(got->levels.empty());
}

// While nothing has been answered, levels_of has to fail with a reason a user can read. A
// request's own failure is given if there is one, otherwise the window that keeps the source from
// being asked.
TEST_F(LevelsRun, NothingAnsweredYetSaysWhy) {
  transport->always(kClassicUrl, HttpFailure::timed_out());
  const struct {
    std::string patch;
    std::string message;
  } cases[] = {
      // The failure of the request comes first.
      {"{}", "Acme did not answer within 8 s."},
      // Never asked outside a window: the window is named.
      {R"({"schedule":{"offHours":"never","window":{"start":"22:00","end":"06:00"}}})",
       "No levels from Acme yet: it is asked inside its window."},
      {R"({"schedule":{"offHours":"never","window":{"session":"us_rth"}}})",
       "No levels from Acme yet: it is asked during US market hours."},
  };
  for (const auto& c : cases) {
    // A new provider for each case keeps the recorded time-out of the first case from showing up
    // as the reason in the next ones.
    auto p = make(plain_spec(c.patch));
    // 16:30 is outside both windows, the overnight one from 22:00 to 06:00 and US market hours.
    // With offHours set to never, no request goes out and so there is no failure to report.
    if (c.patch != "{}") at(core::Timestamp(1'772'659'800'000'000'000));  // 16:30 in New York
    const auto got = levels(*p);
    ASSERT_FALSE(got) << c.patch;
    EXPECT_EQ(got.error(), IntelError::unavailable(c.message)) << c.patch;
  }
}

// The spec sets a window but no offHours, so this shows the default: one more call after the close
// to pick up the final levels, then silence until the window opens again.
TEST_F(LevelsRun, OffHoursOnceAsksOnceAfterTheWindowCloses) {
  transport->always(kClassicUrl, HttpAnswer{200, R"({"zero_gamma":21000})"});
  auto p = make(plain_spec(R"({"schedule":{"window":{"session":"us_rth"}}})"));
  ASSERT_TRUE(levels(*p));  // 10:00, inside
  EXPECT_EQ(p->health().message, std::nullopt);
  at(core::Timestamp(1'772'659'800'000'000'000));  // 16:30: closed
  ASSERT_TRUE(levels(*p));
  EXPECT_EQ(transport->calls.size(), 2u);
  // These asks run hourly from 17:30 to 21:30, far beyond the one-minute interval, so only the
  // off-hours rule can be holding the calls back. The kept levels are still given each time.
  for (int i = 0; i < 5; ++i) {
    clock->advance(1h);
    ASSERT_TRUE(levels(*p));
  }
  EXPECT_EQ(transport->calls.size(), 2u);
  EXPECT_EQ(p->health().message, "Market closed; showing the last levels it sent.");
  // Thursday 09:30: open again, asked at once.
  at(core::Timestamp(1'772'721'000'000'000'000));
  ASSERT_TRUE(levels(*p));
  EXPECT_EQ(transport->calls.size(), 3u);
}

// Compares the two other off-hours settings. With never, the call made at 10:00 is the last one,
// and later asks are served from it. With poll, calls go on outside the window at a slower pace.
TEST_F(LevelsRun, OffHoursNeverAndPoll) {
  transport->always(kClassicUrl, HttpAnswer{200, R"({"zero_gamma":21000})"});
  const core::Timestamp closed{1'772'659'800'000'000'000};
  auto never = make(plain_spec(R"({"schedule":{"offHours":"never","window":{"session":"us_rth"}}})"));
  ASSERT_TRUE(levels(*never));
  at(closed);
  for (int i = 0; i < 3; ++i, clock->advance(1h)) ASSERT_TRUE(levels(*never));
  EXPECT_EQ(transport->calls.size(), 1u);

  // Clearing the recorded calls lets the second provider be counted from zero. The clock is not
  // turned back: it stands at 19:30, still outside market hours.
  transport->calls.clear();
  auto poll = make(plain_spec(R"({"schedule":{"offHours":"poll","window":{"session":"us_rth"}}})"));
  // The asks fall on minutes 0 to 29. The one at minute 0 sends the first call, the one at minute
  // 15 the second, and minute 30 is never reached.
  for (int i = 0; i < 30; ++i, clock->advance(60s)) ASSERT_TRUE(levels(*poll));
  EXPECT_EQ(transport->calls.size(), 2u);  // every 900 s: at 0 and 15 min of these 30
}

// Checks the window rule directly, with no provider or transport. A window whose end is earlier
// than its start runs past midnight, its end is exclusive, and a Saturday evening does not open
// it.
TEST_F(LevelsRun, AWindowAcrossMidnightAndItsWeekends) {
  const auto spec = plain_spec(R"({"schedule":{"window":{"start":"22:00","end":"06:00"}}})");
  const auto inside = [&](std::int64_t unix_seconds) {
    return WindowSpec::contains(spec.schedule.window, core::Timestamp(unix_seconds * 1'000'000'000));
  };
  // Wednesday 23:30 and Thursday 05:59 in New York (EST, UTC-5) are in, 06:00 is out.
  EXPECT_TRUE(inside(1'772'685'000));
  EXPECT_TRUE(inside(1'772'708'340));
  EXPECT_FALSE(inside(1'772'708'400));
  // Saturday 23:30 is out, all of it.
  EXPECT_FALSE(inside(1'772'944'200));
}

// A quota day runs from resetAt in the given time zone, not from midnight. The interval of 5 s
// equals the step of the loops, so each ask is due and sends a call unless the cap stops it.
TEST_F(LevelsRun, TheDailyCapOfAPoolCountsFromItsResetTime) {
  transport->always(kClassicUrl, HttpAnswer{200, R"({"zero_gamma":21000})"});
  // 09:29 on Thursday in New York, the day's count starting at 09:30.
  at(core::Timestamp(1'772'720'940'000'000'000));
  auto p = make(plain_spec(R"({"limits":{"dailyQuota":100,"resetAt":"09:30","timeZone":"America/New_York"},
                               "schedule":{"everySeconds":5}})"));
  // The asks fall 0, 5, ... 490 s after 09:29. The twelve at 0 to 55 s belong to the day that
  // began on Wednesday at 09:30, and the 87 from 60 s on belong to the new one.
  for (int i = 0; i < 99; ++i, clock->advance(5s)) ASSERT_TRUE(levels(*p));
  // 09:37:15: the 100th call of the new day only; those before 09:30 counted for Wednesday.
  EXPECT_EQ(transport->calls.size(), 99u);
  const auto used = [&] { return p->pool_calls().front().used; };
  EXPECT_EQ(used(), 87u);
  // Thirteen of these 20 asks bring the day's count from 87 to 100 and the total from 99 to 112.
  // The remaining seven send nothing but still succeed with the kept levels.
  for (int i = 0; i < 20; ++i, clock->advance(5s)) ASSERT_TRUE(levels(*p));
  EXPECT_EQ(used(), 100u);
  EXPECT_EQ(transport->calls.size(), 112u);  // the 101st of the day was not sent
  // The new day begins at exactly 09:30, so this ask is already counted in it and the count
  // restarts at 1.
  at(core::Timestamp(1'772'807'400'000'000'000));  // Friday 09:30
  ASSERT_TRUE(levels(*p));
  EXPECT_EQ(transport->calls.size(), 113u);
  EXPECT_EQ(used(), 1u);

  transport->calls.clear();
  // A pool's own cap takes the place of the source-wide quota: with 100 for the source and 10 for
  // the default pool, 30 due asks send 10 calls.
  auto capped = make(plain_spec(R"({"limits":{"dailyQuota":100,"pools":{"default":10}},"schedule":{"everySeconds":5}})"));
  for (int i = 0; i < 30; ++i, clock->advance(5s)) (void)levels(*capped);
  EXPECT_EQ(transport->calls.size(), 10u);
}

// The two tickers have separate addresses but share the default pool. NQ uses up its single call,
// so ES can't be asked and has no kept answer to fall back on. The error then names the cap as the
// reason.
TEST_F(LevelsRun, ASpentCapSaysSoWhileNothingIsAnswered) {
  transport->always(kClassicUrl, HttpAnswer{200, R"({"zero_gamma":21000})"});
  auto p = make(plain_spec(R"({"limits":{"dailyQuota":1},
    "instruments":[{"root":"NQ","ticker":"NDX"},{"root":"ES","ticker":"SPX"}]})"));
  ASSERT_TRUE(levels(*p, "NQZ6.CME"));
  const auto es = levels(*p, "ESZ6.CME");
  ASSERT_FALSE(es);
  EXPECT_EQ(es.error().text, "Corvane's own daily cap for default on Acme is spent; it asks again after the reset.");
  EXPECT_EQ(transport->calls.size(), 1u);
}

// A store in memory that writes down what it was asked to keep, as one line of key, content type
// and body.
class KeptAnswers final : public RawAnswerStore {
 public:
  boost::asio::awaitable<std::optional<std::string>> keep(std::string body, std::string content_type,
                                                         std::string key) override {
    kept.push_back(key + " " + content_type + " " + body);
    // The entry is appended first, so the count gives the first answer the id blob-1.
    co_return "blob-" + std::to_string(kept.size());
  }
  std::vector<std::string> kept;
};

// The key joins the source id and the request address, so answers of different sources or tickers
// don't share a key. The id the store returns is passed on in the levels as raw.
TEST_F(LevelsRun, RawAnswersAreKeptUnderTheSourceAndAddress) {
  auto store = std::make_shared<KeptAnswers>();
  raw_answers = store;
  transport->always(kClassicUrl, HttpAnswer{200, R"({"zero_gamma":21000})"});
  auto p = make(plain_spec());
  EXPECT_EQ(levels(*p)->raw, "blob-1");
  EXPECT_EQ(store->kept, std::vector<std::string>{R"(acme-levels:/NDX/classic application/json {"zero_gamma":21000})"});
  // The second provider gets the same store, but recordRaw false keeps it from being used: raw
  // stays empty and the store still holds one entry.
  auto off = make(plain_spec(R"({"recordRaw":false})"));
  EXPECT_EQ(levels(*off)->raw, std::nullopt);
  EXPECT_EQ(store->kept.size(), 1u);
}

// Covers a body that isn't JSON, a transport failure and a redirect, which is reported as a
// failure and not followed. In each case the kept answer survives with its old time, and health is
// degraded rather than down because there is something to show.
TEST_F(LevelsRun, ALaterFailureKeepsTheLastLevels) {
  transport->answer(kClassicUrl, 200, R"({"zero_gamma":21000})");
  const struct {
    HttpOutcome outcome;
    std::string message;
  } failures[] = {
      {HttpAnswer{200, "<html>maintenance</html>"}, "Acme sent something that is not JSON."},
      {std::unexpected(HttpFailure::unreachable("the answer is larger than 8 MiB")), "Could not reach Acme: the answer is larger than 8 MiB."},
      {HttpAnswer{302, ""}, "Acme answered 302."},
  };
  for (const auto& f : failures) transport->then(kClassicUrl, f.outcome);
  auto p = make(plain_spec());
  const auto first = levels(*p);
  ASSERT_TRUE(first);
  for (const auto& f : failures) {
    // Fifteen minutes equals the longest default back-off of 900 s, so the next scripted failure
    // is certain to be fetched, however long the wait has grown.
    clock->advance(15min);
    const auto later = levels(*p);
    ASSERT_TRUE(later) << f.message;
    EXPECT_EQ(later->levels, first->levels);
    EXPECT_EQ(later->as_of, first->as_of);
    EXPECT_EQ(p->health().status, core::HealthStatus::degraded);
    EXPECT_EQ(p->health().message, f.message);
  }
}

// The conversion's own request is left unscripted on purpose, and the transport replies to it with
// a 404. The level must still be listed, with a reason and without a price, because the vendor's
// NDX price would be wrong on an NQ chart.
TEST_F(LevelsRun, AConversionThatCannotBeHadMarksTheLevels) {
  transport->answer(kClassicUrl, 200, R"({"zero_gamma":21000})");
  auto p = make(plain_spec(R"({"instruments":[{"root":"NQ","ticker":"NDX","convert":{"model":"request",
    "path":"/convert","multiplier":"m"}}]})"));
  const auto got = levels(*p);
  ASSERT_TRUE(got);
  const auto& level = got->levels.front();
  EXPECT_EQ(level.instrument.str(), "NQZ6.CME");
  EXPECT_EQ(level.unavailable_reason,
            "no NDX \u2192 NQZ6 conversion yet: Acme has nothing there (404): nothing scripted.");
  EXPECT_FALSE(level.price);
}

// Uses the Acme spec with its fixed conversion terms, which plain_spec leaves out. The vendor's
// own price stays beside the converted one, and the conversion id is made of the source id, the
// ticker and the contract in lower case.
TEST_F(LevelsRun, ConvertedWithFixedTerms) {
  transport->answer(kClassicUrl, 200, R"({"zero_gamma":500})");
  auto p = make(testing::acme_spec());
  const auto level = levels(*p)->levels.front();
  EXPECT_EQ(level.price->to_string(), "20600");  // 500 × 41.2
  EXPECT_EQ(level.native_price->to_string(), "500");
  EXPECT_EQ(level.instrument.str(), "NQZ6.CME");
  EXPECT_EQ(level.source.conversion->id, "acme-levels-ndx-nqz6");
}

}  // namespace
}  // namespace corvane::intel
