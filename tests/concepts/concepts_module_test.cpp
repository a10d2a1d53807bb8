// One instrument's levels on demand over a scripted connection: the parts that are
// present in their order, a market without a regular session, nothing computable, and
// the lookup's errors.
#include "concepts/concepts_module.hpp"

#include <gtest/gtest.h>

#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::concepts {
namespace {

constexpr std::int64_t kMinute = 60'000'000'000;
// Wednesday 2026-12-16 15:00 UTC: 10:00 New York, the IB window of the 09:30 open just ended.
constexpr std::int64_t kT = 1'797'433'200'000'000'000;
constexpr std::int64_t kOpen = kT - 30 * kMinute;

core::Bar bar(std::int64_t t, std::int64_t high, std::int64_t low) {
  core::Bar b;
  b.t = core::Timestamp{t};
  b.h = core::ExactDecimal(high);
  b.l = core::ExactDecimal(low);
  b.o = b.c = core::ExactDecimal(low);
  return b;
}

class ConceptsModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    provider_->typed["NQ"] = "NQZ6.CME";
    provider_->spec_.sessions = core::SessionCalendar::cme_equity_index;
    router_->add_provider(provider_);
  }
  host::ToolResult<protocol::LevelsUpdate> levels(std::string text) {
    ConceptsState state{router_, clock_, [] { return std::uint32_t{30}; }};
    return testing::run_task(io_, levels_for(state, std::move(text)));
  }
  std::vector<std::string> keys(const protocol::LevelsUpdate& u) {
    std::vector<std::string> out;
    for (const auto& l : u.levels) out.push_back(l.key);
    return out;
  }

  boost::asio::io_context io_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>(core::Timestamp{kT});
  std::shared_ptr<market::MarketRouter> router_ = std::make_shared<market::MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> provider_ =
      std::make_shared<testing::ScriptedMarketProvider>("scripted");
};

TEST_F(ConceptsModuleTest, PriorDayFirstInitialBalanceLast) {
  // The same answer serves the daily and the minute reads: the last bar forms, so the
  // prior day is the bar before it; the window's bars give the IB.
  for (int i = 0; i < 31; ++i) provider_->history->bars.push_back(bar(kOpen + i * kMinute, 21010 + i, 21000));
  provider_->history->last_bar_open = true;
  auto u = levels("NQ");
  ASSERT_TRUE(u) << u.error().message;
  EXPECT_EQ(u->instrument.str(), "NQZ6.CME");
  EXPECT_EQ(u->provider, "corvane-concepts");
  ASSERT_EQ(u->levels.size(), 10u);
  EXPECT_EQ(u->levels[0].key, "corvane.concepts.pdh");
  EXPECT_EQ(u->levels[0].price, core::ExactDecimal(21039));
  EXPECT_EQ(u->levels[3].key, "corvane.ib.high");
  EXPECT_EQ(u->levels[3].label, "IB high");
  EXPECT_EQ(u->levels[3].price, core::ExactDecimal(21039));
  EXPECT_EQ(u->levels[9].key, "corvane.ib.low100");
  EXPECT_EQ(u->as_of.ns, kT) << "the initial balance is the latest part";
}

TEST_F(ConceptsModuleTest, WhatIsMissingIsLeftOut) {
  // No regular session: the prior day alone.
  provider_->spec_.sessions = core::SessionCalendar::crypto24x7;
  provider_->history->bars = {bar(kOpen, 5, 4), bar(kOpen + kMinute, 6, 3)};
  auto alone = levels("NQ");
  ASSERT_TRUE(alone);
  EXPECT_EQ(keys(*alone),
            (std::vector<std::string>{"corvane.concepts.pdh", "corvane.concepts.pdl", "corvane.concepts.pdc"}));
  // No bar at all: nothing computable.
  provider_->history->bars.clear();
  auto none = levels("NQ");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().code, host::ToolErrorCode::unavailable);
  EXPECT_TRUE(none.error().retryable);
  EXPECT_EQ(none.error().message, "no completed session of NQZ6.CME yet");
  auto unknown = levels("ZZZ");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().code, host::ToolErrorCode::not_found);
  EXPECT_EQ(unknown.error().message, "unknown instrument ZZZ; try market.search_instruments");
}

}  // namespace
}  // namespace corvane::concepts
