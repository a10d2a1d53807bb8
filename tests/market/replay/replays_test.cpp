// Replays on a fake clock: the registry's ids and clocks, opening a saved day
// (cache, pin, stored bars, start), the print, quote and bar feeds, and the
// registry as the market-data connection of replay instruments.
#include "market/replay/replays.hpp"

#include <gtest/gtest.h>

#include "async/blocking.hpp"
#include "async/task.hpp"
#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "market/market_router.hpp"
#include "market/replay/replay_feeds.hpp"
#include "store/test_dir.hpp"
#include "support/io_loop.hpp"

namespace corvane::market {
namespace {

using namespace std::chrono_literals;
using core::CalendarDate;
// Times here are whole nanoseconds since the Unix epoch, held in 64 bits, so seconds and minutes
// are plain multiples that add straight onto a timestamp.
constexpr std::int64_t kSec = 1'000'000'000;
constexpr std::int64_t kMin = 60 * kSec;
constexpr auto kCal = core::SessionCalendar::cme_equity_index;
const CalendarDate kTue(2026, 12, 15);

// Turns a New York wall-clock time into epoch nanoseconds. The zone conversion is given hours and
// minutes only, so the seconds are added afterwards. In December New York is five hours behind
// UTC, so 9:30 becomes 14:30 UTC.
std::int64_t ny(CalendarDate d, unsigned h, unsigned m, unsigned s = 0) {
  return core::local_time_ns(core::new_york_zone(), d, h, m).ns + std::int64_t{s} * kSec;
}
const std::int64_t kOpen = ny(kTue, 9, 30);

StoredPrint print_at(std::int64_t t, int price = 100, int size = 1) {
  return {t, core::ExactDecimal(price), core::ExactDecimal(size), core::Aggressor::buy, core::AggressorSource::exchange,
          std::nullopt};
}

// Open, high, low and close all get the one price, so a test that merges several bars can tell
// which of them supplied the open and which the close.
core::Bar bar_at(std::int64_t t, int price, int volume) {
  return {core::Timestamp{t}, core::ExactDecimal(price), core::ExactDecimal(price), core::ExactDecimal(price),
          core::ExactDecimal(price), core::ExactDecimal(volume), std::nullopt};
}

// Builds a day in memory with one print of price 100 and size 1 at each of the given times. They
// are kept in the order given, without sorting; the callers pass them ascending.
std::shared_ptr<ReplayDay> make_day(std::string contract, std::int64_t from, std::int64_t to,
                                    std::vector<std::int64_t> times = {}) {
  auto d = std::make_shared<ReplayDay>();
  d->contract = std::move(contract);
  d->source = "rithmic";
  d->trade_date = kTue;
  d->from = from;
  d->to = to;
  // One span over the whole range: the day counts as covered from start to end, even where it has
  // no prints.
  d->spans = {{from, to}};
  d->calendar = kCal;
  // Reads d->contract because the parameter has been moved from. Without a dot, find returns npos
  // and substr keeps the whole text: "NQZ6.CME" gives "NQZ6", "QQQ" stays "QQQ".
  d->instrument.symbol = d->contract.substr(0, d->contract.find('.'));
  for (auto t : times) d->prints.push_back(print_at(t));
  return d;
}

class ReplaysTest : public ::testing::Test {
 protected:
  // Drops the reader first, then runs the loop once more so that its coroutine can unwind while
  // the fixture members it refers to still exist.
  void TearDown() override {
    reader_.reset();
    testing::run_ready(io_);
  }
  // A refusal fails the test here and comes back as null. Tests that expect a refusal call
  // replays_->create themselves.
  std::shared_ptr<Replay> create(std::shared_ptr<ReplayDay> day, std::int64_t start, std::uint32_t speed, bool playing) {
    auto r = replays_->create(std::move(day), start, speed, playing);
    EXPECT_TRUE(r) << r.error().to_string();
    return r ? *r : nullptr;
  }
  // Moving the fake clock does not resume coroutines by itself, so the loop runs afterwards. The
  // time moves in one jump: a feed that goes back to sleep after this wake needs another call.
  // Tests that only look at state or quotes move clock_ directly.
  void advance(std::chrono::nanoseconds d) {
    clock_->advance(d);
    testing::run_ready(io_);
  }
  // Reads a feed in the background; each item is a line in `events_`.
  template <class T, class F>
  void read(FeedPtr<T> feed, F describe) {
    // The lambda captures nothing and takes everything as parameters, because the coroutine
    // outlives this function: parameters live in the coroutine frame, while captures would die
    // with the local closure. The two references point to fixture members.
    auto body = [](FeedPtr<T> feed, F describe, std::vector<std::string>& out, bool& ended) -> boost::asio::awaitable<void> {
      while (auto e = co_await feed->next()) out.push_back(describe(*e));
      // Reached only once next() gives an empty result, so the flag marks the feed's own end.
      ended = true;
    };
    // The optional holds one reader at a time; a second call to read() would drop the first.
    reader_.emplace(async::spawn(io_.get_executor(), body(std::move(feed), describe, events_, ended_), "reader"));
    // Runs the reader up to its first wait, so that the feed is already waiting when the test
    // starts moving the clock.
    testing::run_ready(io_);
  }
  // Writes each print as its offset from base_ in whole milliseconds: a print three seconds after
  // the open reads "print +3000ms". It returns void because ASSERT_TRUE needs that.
  void read_prints(const std::string& id) {
    auto feed = replays_->subscribe_prints(id);
    ASSERT_TRUE(feed);
    read(std::move(*feed), [&](const PrintEvent& e) {
      return "print +" + std::to_string((std::get<core::Print>(e).time - base_) / 1'000'000) + "ms";
    });
  }
  // Empties the list as it returns it, so each check sees only what arrived since the one before.
  std::vector<std::string> take() { return std::exchange(events_, {}); }

  // Declared first so that it is destroyed last, after the clock, the registry and the reader that
  // work with it.
  boost::asio::io_context io_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  // Only the clock is supplied; the other arguments are null, since these tests hand finished days
  // straight to create().
  std::shared_ptr<Replays> replays_ = std::make_shared<Replays>(nullptr, nullptr, clock_, nullptr);
  std::int64_t base_ = kOpen;
  std::vector<std::string> events_;
  bool ended_ = false;
  std::optional<async::AbortOnDrop<void>> reader_;
};

// ---------------------------------------------------------------- registry and clock

TEST_F(ReplaysTest, IdsAreNumberedAcrossContractsAndNeverReused) {
  // The number goes before the venue: "NQZ6.CME" becomes "NQZ6-R1.CME". One counter serves the
  // whole registry, which is why the first ES replay below is already R2.
  EXPECT_EQ(create(make_day("NQZ6.CME", kOpen, kOpen + kMin), kOpen, 1, false)->id(), "NQZ6-R1.CME");
  EXPECT_EQ(create(make_day("ESZ6.CME", kOpen, kOpen + kMin), kOpen, 1, false)->id(), "ESZ6-R2.CME");
  EXPECT_TRUE(replays_->close("NQZ6-R1.CME"));
  EXPECT_TRUE(replays_->close("ESZ6-R2.CME"));
  EXPECT_FALSE(replays_->close("ESZ6-R2.CME"));
  EXPECT_EQ(create(make_day("NQZ6.CME", kOpen, kOpen + kMin), kOpen, 1, false)->id(), "NQZ6-R3.CME");
  // An id without a venue simply gets the number at its end, and the replay's instrument and
  // contract spec carry the new id too.
  auto qqq = create(make_day("QQQ", kOpen, kOpen + kMin), kOpen, 1, false);
  EXPECT_EQ(qqq->id(), "QQQ-R4");
  EXPECT_EQ(qqq->instrument().symbol, "QQQ-R4");
  EXPECT_EQ(qqq->instrument().name, "QQQ replay of 2026-12-15");
  EXPECT_EQ(qqq->spec().instrument.str(), "QQQ-R4");

  // A contract id that the number pushes past 64 bytes: refused, the number used.
  auto failed = replays_->create(make_day(std::string(60, 'A') + ".CME", kOpen, kOpen + kMin), kOpen, 1, false);
  // Sixty letters plus ".CME" are exactly 64 bytes, so the contract itself is not too long; "-R5"
  // brings it to 67.
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, MarketError::Kind::invalid_request);
  EXPECT_EQ(failed.error().text, "invalid instrument id \"" + std::string(60, 'A') +
                                     "-R5.CME\": expected SYMBOL or SYMBOL.VENUE using A-Z 0-9 - _ /");
  EXPECT_EQ(create(make_day("NQZ6.CME", kOpen, kOpen + kMin), kOpen, 1, false)->id(), "NQZ6-R6.CME");
}

// The cursor is the start, cut to [from, to], plus speed times the wall time passed, and it stops
// at to. In the last case 100 years are about 3.2e18 ns; 600 times that does not fit in 64 bits,
// yet the cursor must still come out as to.
TEST_F(ReplaysTest, TheClockStartsInsideTheDayAndStopsAtItsEnd) {
  const std::int64_t from = kOpen, to = kOpen + 300 * kSec;
  struct Case {
    const char* name;
    std::int64_t start;
    std::uint32_t speed;
    std::chrono::nanoseconds wall;
    std::int64_t cursor;
    bool playing;
  } cases[] = {
      {"before the day starts at from", from - kMin, 60, 0s, from, true},
      {"after the day starts at to, played out", to + kMin, 60, 0s, to, false},
      {"speed 60 for 2 s moves 120 s", from, 60, 2s, from + 120 * kSec, true},
      {"never past to", from, 60, 10s, to, false},
      {"speed 600 saturates nothing", from, 600, 24h * 365 * 100, to, false},
  };
  for (const auto& c : cases) {
    // Every case asks to play, so an expected false means that the replay had reached its end.
    // Earlier cases stay open, which does no harm because each replay has its own id.
    auto replay = create(make_day("NQZ6.CME", from, to), c.start, c.speed, true);
    // The io loop does not run here: the state is worked out from the time handed in, with no task
    // moving the cursor.
    clock_->advance(c.wall);
    const auto s = replay->state(clock_->now());
    EXPECT_EQ(s.cursor, c.cursor) << c.name;
    EXPECT_EQ(s.playing, c.playing) << c.name;
  }
}

TEST_F(ReplaysTest, ControlClampsTheSpeedAndKeepsWhatPlayed) {
  auto replay = create(make_day("NQZ6.CME", kOpen, kOpen + 100 * kSec), kOpen, 10, true);
  clock_->advance(2s);
  // A speed change must first settle the time played at the old speed: 2 s at 10x are 20 s.
  // Applying the new speed to the whole stretch would give 2 s and make the cursor jump back. The
  // 0 is raised to 1.
  auto s = replays_->control(replay->id(), std::nullopt, 0);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->speed, 1u);
  EXPECT_EQ(s->cursor, kOpen + 20 * kSec);  // what played at 10x stays
  EXPECT_TRUE(s->playing);                  // no play asked: a running replay runs on
  // 900 is cut to 600. From 20 s, one more wall second would then reach 620 s, far past the day's
  // 100 s.
  s = replays_->control(replay->id(), std::nullopt, 900);
  EXPECT_EQ(s->speed, 600u);
  clock_->advance(1s);  // past the end
  // With neither a play nor a speed given, control still brings the clock up to date; the check on
  // clock() below shows that the pause at the end is stored.
  s = replays_->control(replay->id(), std::nullopt, std::nullopt);
  EXPECT_EQ(s->cursor, kOpen + 100 * kSec);
  EXPECT_FALSE(s->playing);
  EXPECT_FALSE(replay->clock().playing);  // played out: stays paused
  auto unknown = replays_->control("NQZ6-R9.CME", true, std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), MarketError::unknown_instrument("NQZ6-R9.CME is no open replay"));
}

// Leaves only R2 and R10 open. Compared as bytes, the character after "NQZ6-R" decides, and "1"
// sorts before "2", so R10 is listed first.
TEST_F(ReplaysTest, ListSortsIdsAsBytes) {
  for (int i = 0; i < 10; ++i) create(make_day("NQZ6.CME", kOpen, kOpen + kMin), kOpen, 1, false);
  for (const char* id : {"NQZ6-R1.CME", "NQZ6-R3.CME", "NQZ6-R4.CME", "NQZ6-R5.CME", "NQZ6-R6.CME", "NQZ6-R7.CME",
                         "NQZ6-R8.CME", "NQZ6-R9.CME"})
    replays_->close(id);
  const auto listed = replays_->list();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].instrument, "NQZ6-R10.CME");
  EXPECT_EQ(listed[1].instrument, "NQZ6-R2.CME");
}

TEST_F(ReplaysTest, AJumpContinuesUnderTheNextIdAndKeepsAPauseOrAPlay) {
  auto paused = create(make_day("NQZ6.CME", kOpen, kOpen + 600 * kSec), kOpen, 5, false);
  // Lets go of the test's own pointer, so that the jump works on what the registry holds.
  paused.reset();
  // The same day opens under the next number with the old speed and pause, and the old id stops
  // being valid. Callers must go on with the id in the returned state.
  auto moved = replays_->jump("NQZ6-R1.CME", kOpen + 60 * kSec);
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->instrument, "NQZ6-R2.CME");
  EXPECT_FALSE(moved->playing);
  EXPECT_EQ(moved->speed, 5u);
  EXPECT_EQ(moved->cursor, kOpen + 60 * kSec);
  EXPECT_EQ(replays_->get("NQZ6-R1.CME").error(), MarketError::unknown_instrument("NQZ6-R1.CME is no open replay"));

  ASSERT_TRUE(replays_->control("NQZ6-R2.CME", true, std::nullopt));
  moved = replays_->jump("NQZ6-R2.CME", kOpen - kMin);  // before the day: its start
  EXPECT_TRUE(moved->playing);
  EXPECT_EQ(moved->cursor, kOpen);
}

// ---------------------------------------------------------------- feeds

TEST_F(ReplaysTest, APausedFeedYieldsNothingUntilPlayedAndAPrintAtTheClockWaits) {
  // The first print lies exactly at the starting clock. A print counts as played only once the
  // clock is past its time, so it comes after the first millisecond of play. The ten paused
  // seconds do not count.
  auto replay = create(make_day("NQZ6.CME", kOpen, kOpen + kMin, {kOpen, kOpen + 3 * kSec}), kOpen, 1, false);
  read_prints(replay->id());
  advance(10s);
  EXPECT_TRUE(take().empty());  // paused, and the print at the clock has not played
  replays_->control(replay->id(), true, std::nullopt);
  advance(1ms);
  EXPECT_EQ(take(), std::vector<std::string>{"print +0ms"});
  // The clock now stands at 2999 ms, one short of the second print; the next step takes it to 3049
  // ms.
  advance(2998ms);
  EXPECT_TRUE(take().empty());
  advance(50ms);
  EXPECT_EQ(take(), std::vector<std::string>{"print +3000ms"});
}

TEST_F(ReplaysTest, AtSpeed10APrintASecondAheadComesAfter100Ms) {
  auto replay = create(make_day("NQZ6.CME", kOpen, kOpen + kMin, {kOpen + kSec}), kOpen, 10, true);
  read_prints(replay->id());
  // 99 ms at 10x are 990 ms of the day, still before the print at 1000 ms.
  advance(99ms);
  EXPECT_TRUE(take().empty());
  advance(1ms);  // the print is at the clock: it waits for the next look
  advance(50ms);
  EXPECT_EQ(take(), std::vector<std::string>{"print +1000ms"});
}

TEST_F(ReplaysTest, PrintsCloseTogetherComeInOneBatch) {
  auto replay = create(make_day("NQZ6.CME", kOpen, kOpen + kMin, {kOpen + kSec, kOpen + kSec + 10'000'000}), kOpen, 1,
                       true);
  // Reads the stream directly, without the registry's feed, because the batch itself is what is
  // checked.
  ReplayPrintStream stream(*replay, clock_, 0);
  std::optional<std::vector<core::Print>> batch;
  auto body = [](ReplayPrintStream& s, std::optional<std::vector<core::Print>>& out) -> boost::asio::awaitable<void> {
    out = co_await s.next_batch();
  };
  auto task = async::spawn(io_.get_executor(), body(stream, batch), "batch");
  // Steps of 50 ms cover up to two seconds. At 1000 ms the first print is only at the clock; at
  // 1050 ms both it and the one at 1010 ms are past, so they come together.
  for (int i = 0; i < 40 && !batch; ++i) advance(50ms);
  ASSERT_TRUE(batch);
  EXPECT_EQ(batch->size(), 2u);
  // Prints go out under the replay's id, not the contract's, so they cannot be mixed up with
  // prints of the real contract.
  EXPECT_EQ(batch->front().instrument, "NQZ6-R1.CME");
  EXPECT_FALSE(batch->front().source);
}

TEST_F(ReplaysTest, ClosingEndsEveryFeed) {
  // The only print is 30 s ahead, so the reader is still waiting when the replay closes.
  auto replay = create(make_day("NQZ6.CME", kOpen, kOpen + kMin, {kOpen + 30 * kSec}), kOpen, 1, true);
  read_prints(replay->id());
  advance(100ms);
  EXPECT_FALSE(ended_);
  replay.reset();
  EXPECT_TRUE(replays_->close("NQZ6-R1.CME"));
  // The clock does not move after the close: the feed must end by being woken, not by reaching its
  // next timer.
  testing::run_ready(io_);
  EXPECT_TRUE(ended_);
  EXPECT_EQ(replays_->subscribe_prints("NQZ6-R1.CME").error(),
            MarketError::unknown_instrument("NQZ6-R1.CME is no open replay"));
}

TEST_F(ReplaysTest, ABarFeedOpenedMidMinuteHoldsWhatPlayedOfTheMinute) {
  // Two prints have played when the feed opens at 30 s and the third comes at 40 s. The first
  // event is the bar with all three: a feed counting only its own prints would show v1, and one
  // reporting the bar on opening would show v2.
  auto day = make_day("NQZ6.CME", kOpen, kOpen + 5 * kMin, {kOpen + 10 * kSec, kOpen + 20 * kSec, kOpen + 40 * kSec});
  auto replay = create(day, kOpen + 30 * kSec, 1, true);
  auto feed = replays_->subscribe_bars(replay->id(), core::Timeframe{1, core::TimeUnit::minutes});
  ASSERT_TRUE(feed);
  read(std::move(*feed), [](const BarEvent& e) {
    const auto& b = std::get<LiveBar>(e);
    return fmt::format("{} v{} {}", b.bar.t.ns, b.bar.v.to_string(), b.closed ? "closed" : "forming");
  });
  // Stops at the first event; twenty steps would reach 50 s, well past the print at 40 s.
  for (int i = 0; i < 20 && events_.empty(); ++i) advance(1s);
  EXPECT_EQ(take(), std::vector<std::string>{fmt::format("{} v3 forming", kOpen)});
}

TEST_F(ReplaysTest, ADayBarHoldsTheStoredMinutesBeforeThePrints) {
  // The day starts at 10:00, but its session bar must also hold the stored minutes from 9:30.
  // Volume is 4 + 6 + 1 = 11, the open is 90 from the first stored minute and the close 100 from
  // the print at 10:00:05.
  auto day = make_day("NQZ6.CME", ny(kTue, 10, 0), ny(kTue, 11, 0), {ny(kTue, 10, 0, 5)});
  day->stored_bars = {bar_at(ny(kTue, 9, 30), 90, 4), bar_at(ny(kTue, 9, 31), 95, 6)};
  auto replay = create(day, ny(kTue, 10, 0), 1, true);
  auto feed = replays_->subscribe_bars(replay->id(), core::Timeframe{1, core::TimeUnit::sessions});
  ASSERT_TRUE(feed);
  std::optional<core::Bar> bar;
  read(std::move(*feed), [&](const BarEvent& e) {
    bar = std::get<LiveBar>(e).bar;
    return std::string("bar");
  });
  for (int i = 0; i < 20 && !bar; ++i) advance(1s);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->v, core::ExactDecimal(11));
  EXPECT_EQ(bar->o, core::ExactDecimal(90));
  EXPECT_EQ(bar->c, core::ExactDecimal(100));
}

// ---------------------------------------------------------------- the connection

TEST_F(ReplaysTest, SearchFindsOpenIdsContainingTheTextInIdOrder) {
  for (int i = 0; i < 10; ++i) create(make_day("NQZ6.CME", kOpen, kOpen + kMin), kOpen, 1, false);
  // The text is trimmed and matched without regard to case. "NQZ6-R1.CME" comes before
  // "NQZ6-R10.CME" because "." sorts before "0", and the limit is applied after that order.
  struct Case {
    std::string text;
    std::uint32_t limit;
    std::vector<std::string> ids;
  } cases[] = {
      {" r1 ", 5, {"NQZ6-R1.CME", "NQZ6-R10.CME"}},
      {"r1", 1, {"NQZ6-R1.CME"}},
      {"es", 5, {}},
  };
  for (const auto& c : cases) {
    auto found = testing::run_task(io_, replays_->search(c.text, std::nullopt, c.limit));
    ASSERT_TRUE(found);
    std::vector<std::string> ids;
    for (const auto& i : *found) ids.push_back(i.id.str());
    EXPECT_EQ(ids, c.ids) << c.text;
  }
}

TEST_F(ReplaysTest, AQuoteHoldsTheLatestPlayedPrint) {
  auto replay = create(make_day("NQZ6.CME", kOpen, kOpen + kMin, {kOpen + 10 * kSec}), kOpen, 1, false);
  auto q = testing::run_task(io_, replays_->quote(replay->id()));
  ASSERT_TRUE(q);
  // The quote's time is the replay clock, not the time of a print. With nothing played yet there
  // is no last price, and there is no bid.
  EXPECT_EQ(q->ts.ns, kOpen);
  EXPECT_FALSE(q->last);
  EXPECT_FALSE(q->bid);
  // Plays and sets the speed in one call: 2 s at 10x put the clock at 20 s, past the print at 10
  // s.
  replays_->control(replay->id(), true, 10);
  clock_->advance(2s);
  q = testing::run_task(io_, replays_->quote(replay->id()));
  EXPECT_EQ(q->ts.ns, kOpen + 20 * kSec);
  EXPECT_EQ(q->last, core::ExactDecimal(100));
}

TEST_F(ReplaysTest, TradeHistoryEndsAtTheClock) {
  std::vector<std::int64_t> times;
  for (int i = 0; i < 300; ++i) times.push_back(kOpen + i * kSec);
  // With a print every second and the clock at 200 s, prints 0 to 199 have played and the one at
  // 200 s has not. The newest 100 therefore start at 100 s, and a range from 150 s to 250 s is cut
  // to 50 prints.
  auto replay = create(make_day("NQZ6.CME", kOpen, kOpen + 300 * kSec, times), kOpen + 200 * kSec, 1, false);
  struct Case {
    const char* name;
    std::optional<std::int64_t> from, to;
    std::optional<std::uint64_t> limit;
    std::size_t count;
    std::int64_t first;
  } cases[] = {
      {"all before the clock", std::nullopt, std::nullopt, std::nullopt, 200, kOpen},
      {"the newest 100", std::nullopt, std::nullopt, 100, 100, kOpen + 100 * kSec},
      {"to after the clock is cut there", kOpen + 150 * kSec, kOpen + 250 * kSec, std::nullopt, 50, kOpen + 150 * kSec},
  };
  for (const auto& c : cases) {
    auto rows = testing::run_task(io_, replays_->history_prints(replay->id(), c.from, c.to, c.limit));
    ASSERT_TRUE(rows) << c.name;
    ASSERT_EQ(rows->size(), c.count) << c.name;
    EXPECT_EQ(rows->front().time, c.first) << c.name;
    EXPECT_EQ(rows->back().time, kOpen + 199 * kSec) << c.name;
  }
}

TEST_F(ReplaysTest, HistoryOfTheFormingBarHoldsOnlyPlayedPrints) {
  std::vector<std::int64_t> times;
  for (int i = 0; i < 600; ++i) times.push_back(kOpen + i * kSec);
  // At seven minutes the second five-minute bar has the prints of seconds 300 to 419, which makes
  // 120. Showing more would give away trades the replay has not reached.
  auto replay = create(make_day("NQZ6.CME", kOpen, kOpen + 600 * kSec, times), kOpen + 7 * kMin, 1, false);
  BarHistoryRequest request{replay->id(), core::Timeframe{5, core::TimeUnit::minutes}, std::nullopt, std::nullopt,
                            std::nullopt};
  auto bars = testing::run_task(io_, replays_->history_bars(request));
  ASSERT_TRUE(bars);
  ASSERT_EQ(bars->bars.size(), 2u);
  EXPECT_EQ(bars->bars.back().t.ns, kOpen + 5 * kMin);
  EXPECT_EQ(bars->bars.back().v, core::ExactDecimal(120));
  EXPECT_TRUE(bars->last_bar_open);
  // One second at 600x covers more than the three minutes left, so the clock stops at the end of
  // the day, where the bar is complete with its 300 prints.
  replays_->control(replay->id(), true, 600);
  clock_->advance(1s);  // at the end of the day
  bars = testing::run_task(io_, replays_->history_bars(request));
  EXPECT_EQ(bars->bars.back().v, core::ExactDecimal(300));
  EXPECT_FALSE(bars->last_bar_open);
}

TEST_F(ReplaysTest, TheConnectionRefusesDepthAndServesOnlyOpenIds) {
  auto replay = create(make_day("NQZ6.CME", kOpen, kOpen + kMin), kOpen, 1, false);
  EXPECT_EQ(replays_->subscribe_depth(replay->id(), 10).error(),
            MarketError::unsupported("replay offers no depth for NQZ6-R1.CME"));
  MarketRouter router;
  // The router gets the registry itself as a provider, so opening or closing a replay changes what
  // it routes without another call on the router.
  install_replay_provider(router, replays_);
  auto serving = router.provider_for(replay->id());
  ASSERT_TRUE(serving);
  EXPECT_EQ((*serving)->id(), "replay");
  EXPECT_FALSE(router.provider_for("NQZ6-R2.CME"));
  EXPECT_EQ(replays_->health().message, "1 open");
  auto resolved = testing::run_task(io_, replays_->resolve_text("nqz6-r1.cme"));
  ASSERT_TRUE(resolved);
  EXPECT_EQ(resolved->str(), "NQZ6-R1.CME");
  // Case is forgiven, but the whole id is needed: the contract's symbol alone finds nothing, and
  // the error repeats the text as it was typed.
  EXPECT_EQ(testing::run_task(io_, replays_->resolve_text("nqz6")).error(), MarketError::unknown_instrument("nqz6"));
  replays_->close(replay->id());
  EXPECT_FALSE(router.provider_for(replay->id()));
}

}  // namespace
}  // namespace corvane::market
