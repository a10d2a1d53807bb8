// The saved prints registry: which saved dates a prune keeps (the newest kept
// sessions, pinned days and the days of unreleased pulls), when a save prunes, and
// the keeping limit read from its setting.
#include <gtest/gtest.h>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "market/hub/print_saver.hpp"
#include "store/tick_store_fixture.hpp"
#include "support/log_capture.hpp"

namespace corvane::market {
namespace {

using core::CalendarDate;

constexpr auto kCal = core::SessionCalendar::cme_equity_index;
constexpr std::int64_t kDay = 86'400'000'000'000;
constexpr std::int64_t kHour = 3'600'000'000'000;
// Wednesday 2026-07-22 15:00 UTC (11:00 New York), trade date 2026-07-22.
constexpr std::int64_t kT0 = 1'784'732'400'000'000'000;
const CalendarDate kD0(2026, 7, 22);

StoredPrint row_at(std::int64_t t) {
  return {t, core::ExactDecimal(1), core::ExactDecimal(1), core::Aggressor::buy, core::AggressorSource::exchange,
          std::nullopt};
}

class SavedTradesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ticks_ = store::testing::open_test_ticks(dir_);
    ASSERT_TRUE(ticks_);
    registry_ = SavedTrades::start(ticks_, pool_);
  }
  // Saves one print on each of `n` dates ending with `last`, straight into the
  // store (as a store left by an earlier run holds them).
  void seed_dates(std::size_t n, CalendarDate last = kD0) {
    for (std::size_t i = 0; i < n; ++i) {
      const CalendarDate date = core::add_days(last, -static_cast<int>(i));
      const std::int64_t t = kT0 - static_cast<std::int64_t>(i) * kDay;
      const std::vector<StoredPrint> rows{row_at(t)};
      ASSERT_TRUE(ticks_->save_prints(key_.tick(), date, rows, t, t + 1));
    }
  }
  std::vector<CalendarDate> dates() {
    std::vector<CalendarDate> out;
    auto days = ticks_->coverage(key_.tick());
    EXPECT_TRUE(days);
    if (days)
      for (const auto& d : *days) out.push_back(d.date);
    return out;
  }

  store::testing::TestDir dir_;
  async::BlockingPool pool_{2};
  std::shared_ptr<store::TickStore> ticks_;
  std::shared_ptr<SavedTrades> registry_;
  SeriesKey key_ = saved_series_key("rithmic", "NQZ6.CME");
};

// A span is saved one trade date at a time; only a piece that moves the series'
// newest saved date forward prunes (the first piece since start-up records it).
TEST_F(SavedTradesTest, ASaveCutsByTradeDateAndPrunesWhenTheNewestDateMoves) {
  struct Case {
    const char* name;
    const char* instrument;
    std::int64_t from, to;
    std::vector<CalendarDate> left;
  };
  // 21:30 to 22:30 UTC crosses 18:00 New York: pieces of 2026-07-22 and 2026-07-23.
  const std::int64_t evening = kT0 + 6 * kHour + kHour / 2;
  const std::vector<Case> cases{
      {"inside one date: recorded, nothing pruned", "NQU6.CME", kT0 + kHour, kT0 + 2 * kHour,
       {core::add_days(kD0, -4), core::add_days(kD0, -3), core::add_days(kD0, -2), core::add_days(kD0, -1), kD0}},
      {"over 18:00: pruned after the second piece", "NQZ6.CME", evening, evening + kHour, {kD0, core::add_days(kD0, 1)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    key_ = saved_series_key("rithmic", c.instrument);
    registry_ = SavedTrades::start(ticks_, pool_);  // a fresh start: no newest dates known
    seed_dates(5);
    registry_->set_kept_sessions(2);
    auto saved = registry_->save_trades_by_day(key_, kCal, {row_at(c.from), row_at(c.to - 1)}, c.from, c.to);
    ASSERT_TRUE(saved) << saved.error().to_string();
    EXPECT_EQ(*saved, 2u);
    EXPECT_EQ(dates(), c.left);
  }
}

TEST_F(SavedTradesTest, EmptySpansAndReplaysSaveNothing) {
  EXPECT_EQ(registry_->save_trades_by_day(key_, kCal, {row_at(kT0)}, kT0, kT0), 0u);
  const auto replay = saved_series_key("replay", "NQZ6-R1.CME");
  EXPECT_EQ(registry_->save_trades_by_day(replay, kCal, {row_at(kT0)}, kT0, kT0 + 1), 0u);
  registry_->write_span(key_, kCal, {row_at(kT0)}, kT0 + 5, kT0 + 5);
  registry_->drain();
  EXPECT_TRUE(dates().empty());
  EXPECT_TRUE(ticks_->summary()->empty());
}

// 65 saved dates, a limit of 60 and one pinned date among the 5 oldest: 61 stay and
// the log counts 4 days; once the pin goes a later prune deletes that date too.
TEST_F(SavedTradesTest, APinnedOldDateOutlivesThePruneUntilItsPinGoes) {
  testing::LogCapture log;
  seed_dates(65);
  const CalendarDate pinned = core::add_days(kD0, -62);
  auto pin = registry_->day_state_for(key_, pinned);
  apply_saved_trade_sessions(*registry_, nullptr);
  EXPECT_EQ(dates().size(), 61u);
  EXPECT_EQ(dates().front(), pinned);
  const auto lines = log.lines_with("old saved trades pruned");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("days=4"), std::string::npos) << lines[0];
  pin.release();
  ASSERT_TRUE(registry_->prune_saved_trades(key_));
  EXPECT_EQ(dates().size(), 60u);
}

TEST_F(SavedTradesTest, ADateInsideTheLimitStaysWhateverItsProtection) {
  seed_dates(3);
  registry_->set_kept_sessions(2);
  auto pin = registry_->day_state_for(key_, kD0);
  auto deleted = registry_->prune_saved_trades(key_);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, (std::vector<CalendarDate>{core::add_days(kD0, -2)}));
}

TEST_F(SavedTradesTest, PinsCountTheirUsesAndOutliveNoRegistry) {
  auto first = registry_->day_state_for(key_, kD0);
  auto second = registry_->day_state_for(key_, kD0);
  EXPECT_EQ(registry_->protected_days(key_), (std::set<CalendarDate>{kD0}));
  first.release();
  EXPECT_EQ(registry_->protected_days(key_), (std::set<CalendarDate>{kD0}));
  DayPin moved = std::move(second);
  second.release();  // a moved-from pin holds nothing
  EXPECT_EQ(registry_->protected_days(key_), (std::set<CalendarDate>{kD0}));
  moved.release();
  EXPECT_TRUE(registry_->protected_days(key_).empty());
  // A pin dropped after its registry is gone does nothing.
  auto late = registry_->day_state_for(key_, kD0);
  registry_.reset();
  late.release();
}

TEST_F(SavedTradesTest, APullsDaysAreProtectedUntilItIsReleased) {
  const std::pair<std::string, std::string> series{key_.source, key_.instrument};
  const auto other = saved_series_key("rithmic", "ESZ6.CME");
  registry_->pull_index().put("p1", {{series, {core::add_days(kD0, -9), core::add_days(kD0, -8)}}});
  registry_->pull_index().put("p2", {{{other.source, other.instrument}, {kD0}}});
  EXPECT_EQ(registry_->protected_days(key_), (std::set<CalendarDate>{core::add_days(kD0, -9), core::add_days(kD0, -8)}));
  registry_->pull_index().put("p1", {{series, {core::add_days(kD0, -7)}}});  // replaces what p1 held
  EXPECT_EQ(registry_->protected_days(key_), (std::set<CalendarDate>{core::add_days(kD0, -7)}));
  registry_->pull_index().remove("p1");
  EXPECT_TRUE(registry_->protected_days(key_).empty());
  EXPECT_EQ(registry_->protected_days(other), (std::set<CalendarDate>{kD0}));
}

TEST(SavedTradeSessions, TheSettingGivesTheKeepingLimit) {
  struct Case {
    const char* text;  // the setting's JSON value; null: no value
    std::uint64_t limit;
  };
  const std::vector<Case> cases{{"0", 2},    {"1", 2},     {"2", 2},    {"3", 3},     {"60", 60},
                                {"365", 365}, {"-5", 60},  {"2.5", 60}, {"\"x\"", 60}, {"null", 60},
                                {"true", 60}, {nullptr, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(none)");
    std::optional<core::json::Value> value;
    if (c.text) value = *core::json::parse(c.text);
    EXPECT_EQ(saved_trade_sessions(value ? &*value : nullptr), c.limit);
  }
}

}  // namespace
}  // namespace corvane::market
