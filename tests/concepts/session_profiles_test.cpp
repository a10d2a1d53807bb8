// The volume-profile levels over a hub recording: the session, prior and composite
// levels with their as-of times, the developing session extended by the prints since
// the last call, closed sessions measured once, and the week and month levels.
#include "concepts/session_profiles.hpp"

#include <gtest/gtest.h>

#include "core/calendar.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::concepts {
namespace {

// Offsets are in nanoseconds, the unit of core::Timestamp.
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
constexpr std::int64_t kT = 1'797'433'200 * kSecond;  // Wednesday 2026-12-16 15:00 UTC
constexpr auto kCal = core::SessionCalendar::cme_equity_index;

// Wires a real market hub to a scripted provider and a fake clock, and fills its recording by
// pushing prints. A test records prints first, then runs a profile step at a chosen time;
// profiles_ keeps what it has measured between steps.
class SessionProfilesTest : public ::testing::Test {
 protected:
  // The order follows what each step needs: the router has its provider and the bus its topics
  // before the hub is made from them, the live state comes from the hub, and recording has begun
  // before a test pushes prints.
  void SetUp() override {
    router_->add_provider(provider_);
    market::register_market_topics(*bus_);
    hub_ = market::MarketHub::create(router_, bus_, io_.get_executor(), clock_);
    live_ = hub_->ensure_live_state("NQZ6.CME", false);
    live_->start_keeping();
    live_->begin_recording("scripted");
    profiles_ = std::make_shared<SessionProfiles>(hub_, clock_);
  }
  // The hub is shut down first, then the work left ready on io_ gets to run while the fixture's
  // members still exist.
  void TearDown() override {
    hub_->shutdown();
    testing::run_ready(io_);
  }
  // Prints are one nanosecond apart at a single price, so the count is the weight that price
  // carries in a profile.
  void record(std::int64_t t, std::int64_t price, int count) {
    std::vector<core::Print> prints;
    for (int i = 0; i < count; ++i) prints.push_back(testing::print_at(t + i, price));
    live_->push(prints);
  }
  // The step's time comes from this argument; clock_ stays at kT throughout. The context holds a
  // plain pointer to the store, so profiles_ must outlive the task.
  ProfileStepContext context(std::int64_t now) {
    return ProfileStepContext{profiles_.get(), "scripted", *core::InstrumentId::parse("NQZ6.CME"),
                              core::Price(core::ExactDecimal(1)), kCal, core::Timestamp{now}};
  }
  // The pointer leads into part.levels, so it is good only while that part lives unchanged; an
  // absent key gives nullptr.
  const core::Level* find(const ConceptPart& part, const std::string& key) {
    for (const auto& l : part.levels)
      if (l.key == key) return &l;
    return nullptr;
  }

  // Declared first and so destroyed last, after the hub that holds its executor.
  boost::asio::io_context io_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>(core::Timestamp{kT});
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  std::shared_ptr<market::MarketRouter> router_ = std::make_shared<market::MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> provider_ =
      std::make_shared<testing::ScriptedMarketProvider>("scripted");
  std::shared_ptr<market::MarketHub> hub_;
  std::shared_ptr<market::InstrumentLive> live_;
  std::shared_ptr<SessionProfiles> profiles_;
};

TEST_F(SessionProfilesTest, SessionPriorAndCompositeLevels) {
  const auto tuesday = *core::session(kCal, core::CalendarDate(2026, 12, 15));
  // Tuesday's session gets the heaviest price of the first call, so it decides both the prior and
  // the composite POC.
  record(tuesday.open.ns + kMinute, 20990, 6);
  record(kT - 10 * kMinute, 21000, 3);
  record(kT - 9 * kMinute, 21004, 1);
  record(kT - kSecond, 21009, 9);  // within the last two seconds: not yet measured

  auto part = testing::run_task(io_, session_profile_levels(context(kT)));
  ASSERT_TRUE(part) << part.error().to_string();
  // Measuring stops two seconds before now. Had the nine prints at 21009 been counted, the POC
  // below would be 21009 instead of 21000.
  EXPECT_EQ(part->as_of.ns, kT - 2 * kSecond);
  const auto* poc = find(*part, "corvane.concepts.poc");
  ASSERT_TRUE(poc);
  EXPECT_EQ(poc->price, core::ExactDecimal(21000));
  EXPECT_EQ(poc->source.as_of.ns, kT - 2 * kSecond);
  const auto* prior = find(*part, "corvane.concepts.ppoc");
  ASSERT_TRUE(prior);
  EXPECT_EQ(prior->price, core::ExactDecimal(20990));
  EXPECT_EQ(prior->source.as_of, tuesday.close);
  const auto* composite = find(*part, "corvane.concepts.cpoc");
  ASSERT_TRUE(composite);
  EXPECT_EQ(composite->price, core::ExactDecimal(20990)) << "six at 20990 against three at 21000";
  EXPECT_TRUE(composite->label.starts_with("Composite POC (5 sessions)")) << composite->label;
  // The composite spans five sessions: the open one and four closed ones. All four count as
  // measured, although only Tuesday has prints.
  EXPECT_EQ(profiles_->closed_count(), 4u);

  // Twenty seconds on: the developing session takes the prints since, and the closed
  // sessions come from the cache.
  record(kT + 5 * kSecond, 21009, 1);
  // Now measured through kT + 18 s, which takes in the nine prints held back earlier and the one
  // at kT + 5 s: ten at 21009 against three at 21000.
  auto later = testing::run_task(io_, session_profile_levels(context(kT + 20 * kSecond)));
  ASSERT_TRUE(later);
  EXPECT_EQ(find(*later, "corvane.concepts.poc")->price, core::ExactDecimal(21009)) << "ten at 21009 now";
  EXPECT_EQ(profiles_->closed_count(), 4u);
}

TEST_F(SessionProfilesTest, NothingPrintedNoLevelsAndWeeksAndMonths) {
  auto empty = testing::run_task(io_, session_profile_levels(context(kT)));
  // A session without prints is a success with no levels, not an error.
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->levels.empty());

  // A fresh store: the one above has already measured the open session through now − 2 s
  // and reads only what arrives after that.
  profiles_ = std::make_shared<SessionProfiles>(hub_, clock_);
  record(kT - 10 * kMinute, 21000, 3);
  // Its Monday session lies in the week before kT's but in the same month, so its prints count for
  // the prior week and for December alike.
  const auto monday = *core::session(kCal, core::CalendarDate(2026, 12, 7));  // the week before
  record(monday.open.ns + kMinute, 20950, 2);
  auto periods = testing::run_task(io_, period_profile_levels(context(kT)));
  ASSERT_TRUE(periods);
  std::vector<std::string> keys;
  for (const auto& l : periods->levels) keys.push_back(l.key);
  // Spans run from prior week to week to month, each as POC, VAH, VAL, and a span without prints
  // is left out whole.
  EXPECT_EQ(keys, (std::vector<std::string>{"corvane.concepts.pwpoc", "corvane.concepts.pwvah",
                                            "corvane.concepts.pwval", "corvane.concepts.wpoc",
                                            "corvane.concepts.wvah", "corvane.concepts.wval",
                                            "corvane.concepts.mpoc", "corvane.concepts.mvah",
                                            "corvane.concepts.mval"}))
      << "November printed nothing: no prior month";
  EXPECT_EQ(find(*periods, "corvane.concepts.pwpoc")->price, core::ExactDecimal(20950));
  // December holds both groups of prints, and three at 21000 outweigh two at 20950.
  EXPECT_EQ(find(*periods, "corvane.concepts.mpoc")->price, core::ExactDecimal(21000));
}

}  // namespace
}  // namespace corvane::concepts
