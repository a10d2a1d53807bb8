// Opening a replay of a day saved in a real tick store: the start, the stored bars
// around the saved prints, the day cache and its pin, and how far the bars before
// the day reach.
#include <gtest/gtest.h>

#include "async/blocking.hpp"
#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "market/replay/replays.hpp"
#include "store/test_dir.hpp"
#include "support/io_loop.hpp"

namespace corvane::market {
namespace {

using core::CalendarDate;
constexpr std::int64_t kSec = 1'000'000'000;
constexpr std::int64_t kMin = 60 * kSec;
constexpr auto kCal = core::SessionCalendar::cme_equity_index;
// Two trading days in a row: when Tuesday is replayed, the search for earlier bars reaches back to
// Monday's session open.
const CalendarDate kMon(2026, 12, 14), kTue(2026, 12, 15);

// New York wall-clock time as nanoseconds since the epoch, the unit used by prints, bars and spans
// alike.
std::int64_t ny(CalendarDate d, unsigned h, unsigned m) { return core::local_time_ns(core::new_york_zone(), d, h, m).ns; }

// The window searched runs from the previous session's open up to `from`, the first print. With
// nothing covered in it the answer is EarlierMissing, with no hole that matters EarlierWhole, and
// otherwise the hole nearest to `from`.
TEST(LatestUncoveredStretch, TheNewestHoleWithATradingMinute) {
  const std::int64_t from = ny(kTue, 10, 0);
  const std::int64_t prev_open = core::session(kCal, kMon)->open.ns;
  struct Case {
    const char* name;
    std::vector<TimeSpan> covered;
    EarlierBars want;
  } cases[] = {
      {"nothing stored", {}, EarlierMissing{}},
      {"only after the first print", {{from, from + kMin}}, EarlierMissing{}},
      {"every minute since the day before opened", {{prev_open - kMin, from}}, EarlierWhole{}},
      {"the newest of two holes", {{prev_open, ny(kMon, 12, 0)}, {ny(kMon, 13, 0), ny(kTue, 9, 0)}},
       EarlierGap{ny(kTue, 9, 0), from}},
      {"a hole in the daily halt does not count",
       {{prev_open, ny(kMon, 17, 0)}, {ny(kMon, 18, 0), from}}, EarlierWhole{}},
      {"the start of the window missing", {{ny(kMon, 8, 0), from}}, EarlierGap{prev_open, ny(kMon, 8, 0)}},
  };
  // In the two-hole case 12:00 to 13:00 on Monday is also uncovered, but 9:00 to 10:00 on Tuesday
  // is newer and wins. Monday 17:00 to 18:00 is the daily halt, where no bar could exist, so that
  // hole is passed over. Coverage starting at `from` lies outside the window and counts as nothing
  // stored.
  for (const auto& c : cases) EXPECT_EQ(latest_uncovered_stretch(kCal, kTue, from, c.covered), c.want) << c.name;
}

// Prints and bars live in separate stores under one directory. SavedTrades is given the tick store
// alone; the bar store reaches Replays through open(), so a test can leave it out.
class ReplayOpenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto ticks = store::TickStore::open(dir_.path());
    ASSERT_TRUE(ticks);
    ticks_ = std::make_shared<store::TickStore>(std::move(*ticks));
    auto bars = store::BarStore::open(dir_.path());
    ASSERT_TRUE(bars);
    bars_ = std::make_shared<store::BarStore>(std::move(*bars));
    saved_ = SavedTrades::start(ticks_, pool_);
    core::Instrument instrument;
    instrument.id = *core::InstrumentId::parse("NQZ6.CME");
    instrument.symbol = "NQZ6";
    core::ContractSpec spec;
    spec.instrument = instrument.id;
    spec.sessions = kCal;
    // The contract record is written before any prints; it carries the symbol and the session
    // calendar for this key.
    ASSERT_TRUE(ticks_->put_contract(key_.tick(), core::json::to_text(std::pair{instrument, spec})));
  }
  // One print a minute, `to` excluded. The saved span is passed as the full [from, to), so it
  // reaches past the last print to the end of that minute.
  void save_prints(CalendarDate date, std::int64_t from, std::int64_t to) {
    std::vector<StoredPrint> prints;
    for (std::int64_t t = from; t < to; t += kMin)
      prints.push_back({t, core::ExactDecimal(100), core::ExactDecimal(1), core::Aggressor::buy,
                        core::AggressorSource::exchange, std::nullopt});
    ASSERT_TRUE(ticks_->save_prints(key_.tick(), date, prints, from, to));
  }
  // One bar a minute, `to` excluded, with the same span recorded as covered. The price of 90 sets
  // these bars apart from the prints at 100.
  void save_bars(std::int64_t from, std::int64_t to) {
    std::vector<core::Bar> bars;
    for (std::int64_t t = from; t < to; t += kMin)
      bars.push_back({core::Timestamp{t}, core::ExactDecimal(90), core::ExactDecimal(90), core::ExactDecimal(90),
                      core::ExactDecimal(90), core::ExactDecimal(2), std::nullopt});
    ASSERT_TRUE(bars_->save_bars({"rithmic", "NQZ6.CME", "1m"}, bars, [](std::int64_t) { return 20261215; },
                                 TimeSpan{from, to}));
  }
  // Replays is created by the first call and kept, so `bars` counts only then; a later call's
  // argument is ignored. Keeping it is also what lets a second open find the cached day and take
  // the next replay number.
  MarketResult<ReplayState> open(CalendarDate date, std::shared_ptr<const store::BarStore> bars = nullptr) {
    if (!replays_) replays_ = std::make_shared<Replays>(saved_, std::move(bars), clock_, &pool_);
    return testing::run_task(io_, replays_->open_day({"rithmic", "NQZ6.CME", date, std::nullopt, 1, false}));
  }

  // The directory is declared first and so destroyed last, after the stores opened on it. The pool
  // likewise outlives replays_, which holds a plain pointer to it.
  store::testing::TestDir dir_;
  boost::asio::io_context io_;
  async::BlockingPool pool_{1};
  std::shared_ptr<store::TickStore> ticks_;
  std::shared_ptr<store::BarStore> bars_;
  std::shared_ptr<SavedTrades> saved_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<Replays> replays_;
  SeriesKey key_{"rithmic", "NQZ6.CME"};
};

TEST_F(ReplayOpenTest, AWholeSavedDayStartsAtTheRegularOpenWithNoStoredBars) {
  const auto session = *core::session(kCal, kTue);
  save_prints(kTue, session.open.ns, session.close.ns);
  // Bars are stored for the whole session and for an hour before it. As the prints cover the full
  // session, none of them is needed inside the day, and the hour before the open does not belong
  // to it.
  save_bars(session.open.ns - 60 * kMin, session.close.ns);
  auto state = open(kTue, bars_);
  ASSERT_TRUE(state) << state.error().to_string();
  EXPECT_EQ(state->instrument, "NQZ6-R1.CME");
  // The replay holds data from the session's open on the evening before, but its cursor starts at
  // the regular open, 9:30 in New York.
  EXPECT_EQ(state->cursor, ny(kTue, 9, 30));
  EXPECT_EQ(state->from, session.open.ns);
  auto replay = replays_->get(state->instrument);
  EXPECT_TRUE((*replay)->day()->stored_bars.empty());
  EXPECT_EQ((*replay)->instrument().name, "NQZ6 replay of 2026-12-15");
}

TEST_F(ReplayOpenTest, PrintsFromTenKeepTheStoredMinutesBeforeThemAndStartAtTheirStart) {
  save_prints(kTue, ny(kTue, 10, 0), ny(kTue, 11, 0));
  // Bars overlap the prints from 10:00 to 11:00. Those minutes come from the prints, so just the
  // 60 bars from 9:00 to 9:59 are kept.
  save_bars(ny(kTue, 9, 0), ny(kTue, 11, 0));
  auto state = open(kTue, bars_);
  ASSERT_TRUE(state) << state.error().to_string();
  // At 9:30 there are no prints yet, so the start moves to the first saved moment.
  EXPECT_EQ(state->cursor, ny(kTue, 10, 0));
  const auto& stored = (*replays_->get(state->instrument))->day()->stored_bars;
  ASSERT_EQ(stored.size(), 60u);
  EXPECT_EQ(stored.front().t.ns, ny(kTue, 9, 0));
  EXPECT_EQ(stored.back().t.ns, ny(kTue, 9, 59));
  // The stored hour joins directly onto the prints, so the gap ends at 9:00 and runs back to
  // Monday's open.
  EXPECT_EQ(state->earlier, (EarlierBars{EarlierGap{core::session(kCal, kMon)->open.ns, ny(kTue, 9, 0)}}));
}

TEST_F(ReplayOpenTest, ASecondOpenSharesTheDayAndClosingBothDropsThePin) {
  save_prints(kTue, ny(kTue, 10, 0), ny(kTue, 11, 0));
  auto first = open(kTue);
  auto second = open(kTue);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(second->instrument, "NQZ6-R2.CME");
  // This compares identity, not content: both replays must hold the very same loaded day.
  EXPECT_EQ((*replays_->get(first->instrument))->day(), (*replays_->get(second->instrument))->day());
  EXPECT_EQ(first->earlier, EarlierBars{EarlierMissing{}});  // no bar store
  EXPECT_EQ(saved_->protected_days(key_), std::set<CalendarDate>{kTue});
  // The pin on the saved day is held per replay, so closing one of two leaves the day protected,
  // and it goes with the last.
  replays_->close(first->instrument);
  EXPECT_EQ(saved_->protected_days(key_), std::set<CalendarDate>{kTue});
  replays_->close(second->instrument);
  EXPECT_TRUE(saved_->protected_days(key_).empty());
}

TEST_F(ReplayOpenTest, ADayWithNothingSavedFailsAndLeavesNoPin) {
  // Tuesday is saved so that the contract has trades and Monday alone is lacking.
  save_prints(kTue, ny(kTue, 10, 0), ny(kTue, 11, 0));
  auto state = open(kMon);
  ASSERT_FALSE(state);
  EXPECT_EQ(state.error(), MarketError::invalid_request("no saved trades of NQZ6.CME on 2026-12-14"));
  // A failed open must give back its pin, or the day would stay protected with no replay left to
  // close.
  EXPECT_TRUE(saved_->protected_days(key_).empty());
  EXPECT_TRUE(replays_->list().empty());
}

}  // namespace
}  // namespace corvane::market
