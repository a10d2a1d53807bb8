// The first event of `concepts.levels` on a fake clock: a part still reading at the
// 1.5 s limit is left out of it, and its read is not cancelled: the developing session
// it was extending is stored, so the next caller reads on from there, not from the open.
#include "concepts/concepts_topic.hpp"

#include <gtest/gtest.h>

#include "async/task.hpp"
#include "concepts/concept_levels_loop.hpp"
#include "concepts/concepts_module.hpp"
#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::concepts {
namespace {

using namespace std::chrono_literals;
constexpr std::int64_t kSecond = 1'000'000'000;
constexpr std::int64_t kMinute = 60 * kSecond;
// Wednesday 2026-12-16 15:00 UTC: 10:00 New York, 30 minutes after the regular open.
constexpr std::int64_t kT = 1'797'433'200 * kSecond;
constexpr std::int64_t kCashOpen = kT - 30 * kMinute;
constexpr auto kCal = core::SessionCalendar::cme_equity_index;

core::Bar bar(std::int64_t t, std::int64_t high, std::int64_t low) {
  core::Bar b;
  b.t = core::Timestamp{t};
  b.h = core::ExactDecimal(high);
  b.l = b.o = b.c = core::ExactDecimal(low);
  return b;
}

class ConceptsTopicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_->typed["NQ"] = "NQZ6.CME";
    provider_->spec_.sessions = kCal;
    provider_->spec_.tick_size = core::Price(core::ExactDecimal(1));
    // One answer serves the daily and the minute reads (see concepts_module_test).
    for (int i = 0; i < 31; ++i) provider_->history->bars.push_back(bar(kCashOpen + i * kMinute, 21010 + i, 21000));
    provider_->history->last_bar_open = true;
    // A print at the start of every span read; the first read of today's session
    // takes 3 s.
    provider_->prints_answer = [](std::int64_t from, std::int64_t to) {
      std::vector<core::Print> out;
      if (from < to) out.push_back(testing::print_at(from, 21000));
      return market::MarketResult<std::vector<core::Print>>{std::move(out)};
    };
    provider_->prints_wait = [this](std::int64_t from, std::int64_t) -> boost::asio::awaitable<void> {
      if (from == today_.open.ns) co_await clock_->sleep_for(3s);
    };
    router_->add_provider(provider_);
    ASSERT_TRUE(bus_->register_topic(std::string(kLevelsTopic), 256, 0));
    hub_ = market::MarketHub::create(router_, bus_, io_.get_executor(), clock_);
    profiles_ = std::make_shared<SessionProfiles>(hub_, clock_);
    state_ = std::make_shared<const ConceptsState>(
        ConceptsState{router_, clock_, [] { return std::uint32_t{30}; }, profiles_});
  }
  void TearDown() override {
    hub_->shutdown();
    testing::run_ready(io_);
  }
  void advance(std::chrono::milliseconds by) {
    for (auto t = 0ms; t < by; t += 100ms) {
      clock_->advance(100ms);
      testing::run_ready(io_);
    }
  }
  std::vector<std::pair<std::int64_t, std::int64_t>> asked() {
    std::lock_guard lock(provider_->mutex_for_tests());
    return provider_->prints_asked;
  }

  boost::asio::io_context io_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>(core::Timestamp{kT});
  std::shared_ptr<market::MarketRouter> router_ = std::make_shared<market::MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> provider_ =
      std::make_shared<testing::ScriptedMarketProvider>("scripted");
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  std::shared_ptr<market::MarketHub> hub_;
  std::shared_ptr<SessionProfiles> profiles_;
  std::shared_ptr<const ConceptsState> state_;
  const core::TradingSession today_ = *core::session(kCal, core::CalendarDate(2026, 12, 16));
};

TEST_F(ConceptsTopicTest, APartPastTheLimitIsLeftOutAndStillStoresItsSession) {
  auto topic = std::make_shared<ConceptsTopic>(state_, bus_, std::make_shared<async::SharedTasks>(), io_.get_executor(),
                                               std::chrono::milliseconds(1500));
  std::optional<host::SnapshotResult> reply;
  auto body = [](std::shared_ptr<ConceptsTopic> topic,
                 std::optional<host::SnapshotResult>& out) -> boost::asio::awaitable<void> {
    auto params = core::json::parse(R"({"instrument":"NQ"})");
    auto r = co_await topic->snapshot(std::move(*params));
    out.emplace(std::move(r));
  };
  auto task = async::spawn(io_.get_executor(), body(topic, reply), "snapshot");
  testing::run_ready(io_);
  advance(1400ms);
  EXPECT_FALSE(reply) << "the parts had 1.5 s";
  advance(100ms);
  ASSERT_TRUE(reply) << "answered at the limit";
  ASSERT_TRUE(*reply) << (*reply).error().message;
  ASSERT_EQ((*reply)->events.size(), 1u);
  const auto& first = (*reply)->events[0];
  EXPECT_NE(first.find("corvane.concepts.pdh"), std::string::npos) << first;
  EXPECT_NE(first.find("corvane.ib.high"), std::string::npos) << first;
  EXPECT_EQ(first.find("corvane.concepts.poc"), std::string::npos) << "the session part was still reading: " << first;
  reply.reset();  // the subscription ends: its levels loop with it

  // The cut-off extension finishes on its own and keeps what it read through now − 2 s.
  advance(2000ms);
  const auto before = asked().size();
  const auto now = clock_->utc_now();
  ProfileStepContext context{profiles_.get(), "scripted", *core::InstrumentId::parse("NQZ6.CME"),
                             core::Price(core::ExactDecimal(1)), kCal, now};
  std::optional<market::MarketResult<ConceptPart>> again;
  auto read = [](ProfileStepContext c, std::optional<market::MarketResult<ConceptPart>>& out) -> boost::asio::awaitable<void> {
    auto r = co_await session_profile_levels(std::move(c));
    out.emplace(std::move(r));
  };
  auto second = async::spawn(io_.get_executor(), read(context, again), "again");
  testing::run_ready(io_);
  advance(3500ms);  // time enough for a read from the open too
  ASSERT_TRUE(again);
  ASSERT_TRUE(*again) << again->error().to_string();
  const auto after = asked();
  ASSERT_GT(after.size(), before);
  for (std::size_t i = before; i < after.size(); ++i)
    EXPECT_NE(after[i].first, today_.open.ns) << "today's session read again from its open";
  EXPECT_EQ(after[before].first, kT - 2 * kSecond) << "read on from where the cut-off extension ended";
}

}  // namespace
}  // namespace corvane::concepts
