// The registry of open replays: the state a replay reports as its clock runs,
// jumps to another time, the listing of saved days, and the registry as the
// router's replay connection.
#include "market/replay/replays.hpp"

#include <gtest/gtest.h>

#include "market/market_router.hpp"
#include "store/test_dir.hpp"

namespace corvane::market {
namespace {

using namespace std::chrono_literals;
constexpr std::int64_t kSec = 1'000'000'000;
constexpr std::int64_t kFrom = 1'784'732'400'000'000'000;  // 2026-07-22 15:00 UTC

class ReplaysTest : public ::testing::Test {
 protected:
  // Puts a print every 600 s from the start, leaving out the end: 3000 s give five prints, the
  // last at 2400 s, and 60 s give one.
  std::shared_ptr<ReplayDescription> day(std::int64_t length) {
    auto d = std::make_shared<ReplayDescription>();
    d->contract = "NQZ6.CME";
    d->source = "rithmic";
    d->trade_date = core::CalendarDate(2026, 7, 22);
    d->from = kFrom;
    d->to = kFrom + length;
    for (std::int64_t t = kFrom; t < d->to; t += 600 * kSec)
      d->prints.push_back({t, core::ExactDecimal(1), core::ExactDecimal(1), core::Aggressor::buy,
                           core::AggressorSource::exchange, std::nullopt});
    return d;
  }
  // Must stay above replays_: members are built in the order they are declared, and the registry
  // takes this clock when it is built.
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  // The null stands where the last test passes a tick store; the tests on this fixture open days
  // they built themselves.
  Replays replays_{nullptr, clock_};
};

TEST_F(ReplaysTest, AtSpeed600TheClockStopsAtTheEndOfTheDay) {
  auto replay = replays_.open(day(3'000 * kSec), kFrom, 600, true);
  ASSERT_TRUE(replay);
  EXPECT_EQ((*replay)->id(), "NQZ6-R1.CME");
  clock_->advance(1s);
  auto s = (*replay)->state(clock_->now());
  EXPECT_EQ(s.cursor, kFrom + 600 * kSec);
  EXPECT_TRUE(s.playing);
  // The print at the start has played and the one at 600 s is exactly at the clock, so the next to
  // come is index 1.
  EXPECT_EQ((*replay)->first_print_index(clock_->now()), 1u);
  clock_->advance(9s);  // 6000 s of the day, more than it holds
  s = (*replay)->state(clock_->now());
  EXPECT_EQ(s.cursor, kFrom + 3'000 * kSec);
  EXPECT_FALSE(s.playing);
  EXPECT_TRUE((*replay)->clock().playing);  // the stored clock still says playing
  // The end is applied when the clock is read, not written back: state() reports a pause without
  // changing the stored clock.
  EXPECT_EQ((*replay)->clock().now(clock_->now()), kFrom + 3'000 * kSec);
}

TEST_F(ReplaysTest, APausedReplayKeepsItsCursor) {
  auto replay = replays_.open(day(3'600 * kSec), kFrom - 100 * kSec, 10, false);  // clamped to the day
  ASSERT_TRUE(replay);
  // Wall time during a pause must not count. After the play below, five seconds at speed 1 lead to
  // 5 s into the day, not to an hour and 5 s.
  clock_->advance(1h);
  EXPECT_EQ((*replay)->state(clock_->now()).cursor, kFrom);
  auto played = replays_.control((*replay)->id(), true, 0);  // speed 0 becomes 1
  ASSERT_TRUE(played);
  EXPECT_EQ(played->speed, 1u);
  clock_->advance(5s);
  EXPECT_EQ((*replay)->state(clock_->now()).cursor, kFrom + 5 * kSec);
}

TEST_F(ReplaysTest, AJumpReopensUnderANewIdAndAnUnknownIdFails) {
  // A failed jump opens nothing and uses up no number: the replay opened next is still R1, as the
  // later checks show.
  auto none = replays_.jump("NQZ6-R9.CME", kFrom);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "unknown instrument NQZ6-R9.CME is no open replay");
  EXPECT_TRUE(replays_.states().empty());

  auto replay = replays_.open(day(60 * kSec), kFrom, 600, true);
  clock_->advance(1s);  // at its end
  // The stored clock may still say playing at the end of the day, so a jump has to go by the state
  // worked out at that moment; otherwise a finished replay would start running again.
  auto moved = replays_.jump((*replay)->id(), kFrom + 10 * kSec);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->instrument, "NQZ6-R2.CME");
  EXPECT_FALSE(moved->playing);  // the replay had reached its end
  EXPECT_EQ(moved->cursor, kFrom + 10 * kSec);
  EXPECT_FALSE(replays_.get("NQZ6-R1.CME"));
  EXPECT_EQ(replays_.states().size(), 1u);
}

TEST_F(ReplaysTest, TheRouterSendsOnlyOpenReplayIdsToTheRegistry) {
  // A registry of its own, held by a shared pointer because install_replay_provider takes one; the
  // fixture's is a plain member.
  auto replays = std::make_shared<Replays>(nullptr, clock_);
  MarketRouter router;
  install_replay_provider(router, replays);
  auto replay = replays->open(day(600 * kSec), kFrom, 1, false);
  ASSERT_TRUE(replay);
  auto serving = router.provider_for((*replay)->id());
  ASSERT_TRUE(serving);
  EXPECT_EQ((*serving)->id(), "replay");
  EXPECT_EQ((*serving)->name(), "Replay");
  EXPECT_TRUE((*serving)->replays_saved_data());
  EXPECT_FALSE(router.provider_for("NQZ6-R2.CME"));  // not open, and no live connection
  // Removing the replay is enough to end its routing; the router itself is not touched.
  replays->remove((*replay)->id());
  EXPECT_FALSE(router.provider_for((*replay)->id()));
}

TEST(ReplayDays, ListsValidSeriesWithCoveredDaysOnly) {
  store::testing::TestDir dir;
  auto opened = store::TickStore::open(dir.path());
  ASSERT_TRUE(opened);
  auto ticks = std::make_shared<store::TickStore>(std::move(*opened));
  const std::vector<store::StoredPrint> one{{kFrom, core::ExactDecimal(1), core::ExactDecimal(1), core::Aggressor::buy,
                                             core::AggressorSource::exchange, std::nullopt}};
  // Saves one print together with the covered range it belongs to, here one second.
  ASSERT_TRUE(ticks->save_prints({"rithmic", "NQZ6.CME"}, core::CalendarDate(2026, 7, 22), one, kFrom, kFrom + kSec));
  // The store accepts this key although it is no valid instrument id. The listing must leave such
  // a series out and still return the others, not fail as a whole.
  ASSERT_TRUE(ticks->save_prints({"rithmic", "not an id"}, core::CalendarDate(2026, 7, 22), one, kFrom, kFrom + kSec));
  Replays replays(ticks, std::make_shared<async::FakeClock>());
  auto days = replays.list_days();
  ASSERT_TRUE(days);
  ASSERT_EQ(days->size(), 1u);
  EXPECT_EQ(days->front().instrument, "NQZ6.CME");
  ASSERT_EQ(days->front().days.size(), 1u);
  EXPECT_EQ(days->front().days.front().start, kFrom);
  EXPECT_EQ(days->front().days.front().prints, 1u);
}

}  // namespace
}  // namespace corvane::market
