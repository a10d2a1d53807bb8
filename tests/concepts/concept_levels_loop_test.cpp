// The levels loop on a fake clock over a scripted connection: when the prior day and the
// period step are asked, what counts as a change, and what an abort leaves unpublished.
#include "concepts/concept_levels_loop.hpp"

#include <gtest/gtest.h>

#include "async/task.hpp"
#include "concepts/concepts_module.hpp"
#include "core/calendar.hpp"
#include "market/hub/market_hub.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::concepts {
namespace {

using namespace std::chrono_literals;

core::Bar daily(std::int64_t t, std::int64_t high) {
  core::Bar b;
  b.t = core::Timestamp{t};
  b.h = core::ExactDecimal(high);
  b.l = b.o = b.c = core::ExactDecimal(high - 10);
  return b;
}

class LevelsLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_->typed["NQ"] = "NQZ6.CME";
    // No regular session: the loop's parts are the prior day alone.
    provider_->spec_.sessions = core::SessionCalendar::crypto24x7;
    provider_->history->bars = {daily(1, 100)};
    router_->add_provider(provider_);
    ASSERT_TRUE(bus_->register_topic(std::string(kLevelsTopic), 256, 0));
    sub_ = bus_->subscribe(kLevelsTopic);
  }
  void TearDown() override {
    task_.abort();
    testing::run_ready(io_);
    if (hub_) hub_->shutdown();
    testing::run_ready(io_);
  }
  // The prior day of bar time 1 at 100, as the starting snapshot sent it.
  ConceptParts start() {
    ConceptParts parts;
    parts.prior_day = prior_day_levels(id_, provider_->history->bars, false);
    return parts;
  }
  // The volume-profile parts over a hub that reads the connection's prints, CME hours.
  void use_profiles() {
    provider_->spec_.sessions = core::SessionCalendar::cme_equity_index;
    provider_->spec_.tick_size = core::Price(core::ExactDecimal(1));
    hub_ = market::MarketHub::create(router_, bus_, io_.get_executor(), clock_);
    profiles_ = std::make_shared<SessionProfiles>(hub_, clock_);
  }
  void run(ConceptParts parts) {
    auto state = std::make_shared<const ConceptsState>(
        ConceptsState{router_, clock_, [] { return std::uint32_t{30}; }, profiles_});
    task_ = async::spawn(io_.get_executor(), ConceptLevels::run(state, bus_, id_, std::move(parts)), "levels");
    testing::run_ready(io_);
  }
  void advance(std::chrono::seconds by) {
    for (auto s = 0s; s < by; s += 1s) {
      clock_->advance(1s);
      testing::run_ready(io_);
    }
  }
  // The prior day's requests (daily bars), not the other steps' minute reads.
  int asked() const {
    int n = 0;
    for (const auto& tf : provider_->history_requests) n += tf.unit == core::TimeUnit::sessions;
    return n;
  }
  std::vector<std::string> published() {
    std::vector<std::string> out;
    while (auto ev = sub_->receiver.try_recv()) out.push_back(std::get<host::BusEventPtr>(*ev)->json());
    return out;
  }

  boost::asio::io_context io_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>(core::Timestamp{1'797'433'200'000'000'000});
  std::shared_ptr<market::MarketRouter> router_ = std::make_shared<market::MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> provider_ =
      std::make_shared<testing::ScriptedMarketProvider>("scripted");
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  std::optional<host::Subscription> sub_;
  core::InstrumentId id_ = *core::InstrumentId::parse("NQZ6.CME");
  // Set for the volume-profile parts: a hub reading the connection's prints.
  std::shared_ptr<market::MarketHub> hub_;
  std::shared_ptr<SessionProfiles> profiles_;
  async::TaskHandle<void> task_;
};

TEST_F(LevelsLoopTest, ThePriorDayIsAskedAtSixtySecondsAndOnceAMinute) {
  run(start());
  advance(59s);
  EXPECT_EQ(asked(), 0) << "passes before a minute keep the starting prior day";
  advance(1s);
  EXPECT_EQ(asked(), 1);
  EXPECT_TRUE(published().empty()) << "the same bar: no change";
  // The same prices written with more decimals (100.00 against 100) are no change.
  auto scaled = daily(1, 100);
  scaled.h = core::ExactDecimal::from_scaled(10000, 2);
  scaled.l = scaled.o = scaled.c = core::ExactDecimal::from_scaled(9000, 2);
  provider_->history->bars = {scaled};
  advance(60s);
  EXPECT_EQ(asked(), 2);
  EXPECT_TRUE(published().empty()) << "100.00 is 100";
  advance(55s);
  EXPECT_EQ(asked(), 2);
  // A new bar with the same prices is a change.
  provider_->history->bars = {daily(2, 100)};
  advance(5s);
  EXPECT_EQ(asked(), 3);
  const auto events = published();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("\"provider\":\"corvane-concepts\""), std::string::npos) << events[0];
}

TEST_F(LevelsLoopTest, NothingPresentPublishesNothingAndTheNextLevelsGoOut) {
  // The failing history leaves the prior day as it was.
  auto parts = start();
  provider_->history = std::unexpected(market::MarketError::unavailable("down"));
  run(std::move(parts));
  advance(60s);
  EXPECT_EQ(asked(), 1);
  advance(55s);
  EXPECT_EQ(asked(), 1) << "a failed prior day is tried again a minute later, not every pass";
  advance(5s);
  EXPECT_EQ(asked(), 2);
  EXPECT_TRUE(published().empty());
  // Started with nothing, the loop publishes the first levels that appear.
  task_.abort();
  testing::run_ready(io_);
  provider_->history = market::BarHistory{};
  provider_->history->bars = {daily(1, 100)};
  run(ConceptParts{});
  advance(60s);
  EXPECT_EQ(published().size(), 1u);
}

TEST_F(LevelsLoopTest, AnAbortMidPassPublishesNothing) {
  // The prior-day read never answers; the abort lands while the pass waits on it.
  provider_->history_wait = [this]() -> boost::asio::awaitable<void> {
    if (provider_->history_requests.back().unit == core::TimeUnit::sessions) co_await clock_->sleep_for(1h);
  };
  provider_->history->bars = {daily(2, 100)};
  run(start());
  advance(60s);
  ASSERT_EQ(asked(), 1);
  task_.abort();
  testing::run_ready(io_);
  EXPECT_TRUE(task_.is_finished());
  clock_->advance(2h);
  testing::run_ready(io_);
  EXPECT_TRUE(published().empty());
}

TEST_F(LevelsLoopTest, AFailingPeriodStepIsTriedAgainEveryPassUntilItSucceeds) {
  constexpr auto kCal = core::SessionCalendar::cme_equity_index;
  // The prior week's first sessions and the month before: only the period step reads them
  // (the session step's five sessions begin with Thursday 10 December).
  const std::int64_t cutoff = core::session(kCal, core::CalendarDate(2026, 12, 10))->open.ns;
  bool failing = true;
  int older_reads = 0;
  provider_->prints_answer = [&](std::int64_t from, std::int64_t to) -> market::MarketResult<std::vector<core::Print>> {
    if (from < cutoff) {
      ++older_reads;
      // Refused, not unavailable: an unavailable read is a gap the profile marks, not a failure.
      if (failing) return std::unexpected(market::MarketError::invalid_request("the history plant refused it"));
    }
    std::vector<core::Print> out;
    if (from < to) out.push_back(testing::print_at(from, 21000));
    return out;
  };
  use_profiles();
  run(start());  // no session part: the first pass runs at once
  const int first = older_reads;
  EXPECT_GE(first, 1) << "the period step ran in the first pass";
  advance(5s);
  const int second = older_reads;
  EXPECT_GT(second, first) << "and again in the next";
  advance(5s);
  EXPECT_GT(older_reads, second) << "and the one after";
  (void)published();
  failing = false;
  advance(5s);
  const auto events = published();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("corvane.concepts.pwpoc"), std::string::npos) << events[0];
  // Once it succeeded its sessions are measured: no pass reads them again.
  const int done = older_reads;
  advance(55s);
  EXPECT_EQ(older_reads, done);
}

TEST_F(LevelsLoopTest, StartedWithASessionPartTheFirstPassComesAfterFiveSeconds) {
  int reads = 0;
  provider_->prints_answer = [&](std::int64_t, std::int64_t) {
    ++reads;
    return market::MarketResult<std::vector<core::Print>>{};
  };
  use_profiles();
  auto parts = start();
  parts.sessions = ConceptPart{};
  run(std::move(parts));
  advance(4s);
  EXPECT_EQ(reads, 0);
  advance(1s);
  EXPECT_GT(reads, 0);
}

}  // namespace
}  // namespace corvane::concepts
