/*
 * Drives the filling of cached frames over scripted sources that count reads, so a test can tell a
 * needless read from a needed one. A fill settles the frame's source first and starts the frame
 * over when that changed; it then re-reads corrected spans and the tail, or rebuilds print bars.
 * Older bars come from separate backward extensions, so the tests usually fill once and extend
 * before checking anything. Later tests send correction notices, which queue spans on the matching
 * frames for a following fill to read again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "async/clock.hpp"
#include "indicators/frame_fixture.hpp"
#include "indicators/cache/cache_messages.hpp"
#include "indicators/cache/series_cache.hpp"

namespace corvane::indicators {
namespace {

using namespace testing;

// A bar history the test fills: answers the bars of a span (the newest `limit`), counts the
// reads and can fail them.
class ScriptedReader : public BarReader {
 public:
  // Changing this between fills plays a switch of the serving connection, since both the resolved
  // source and the answered bars carry it.
  std::string source = "conn-a";
  std::vector<FrameBar> history;
  std::vector<TimeBarRequest> reads;
  std::optional<host::ToolErrorInfo> fail;
  // Runs while a read is under way, after it is recorded and before its answer is built, so a test
  // can change the frame in between.
  std::function<void()> during_read;

  boost::asio::awaitable<ToolResult<std::string>> resolve_source(const FrameKey&) override { co_return source; }
  boost::asio::awaitable<ToolResult<TimeBars>> read_time_bars(const TimeBarRequest& r) override {
    // Recorded before the failure check, so a failing read counts too.
    reads.push_back(r);
    if (during_read) during_read();
    if (fail) co_return std::unexpected(*fail);
    TimeBars out{source, {}};
    // Both ends of the span are inclusive, which is why a read for older bars must end one
    // nanosecond before the oldest bar held.
    for (const auto& b : history)
      if ((!r.from || b.time >= *r.from) && (!r.to || b.time <= *r.to)) out.bars.push_back(b);
    // Drops from the front to keep the newest bars, which relies on the history being in ascending
    // time order. With 300 bars and a limit of 100, the first 200 go and the answer starts at t0 +
    // 200 minutes.
    if (out.bars.size() > r.limit) out.bars.erase(out.bars.begin(), out.bars.end() - static_cast<std::ptrdiff_t>(r.limit));
    co_return out;
  }
};

// Stands in for the builder of print bars. The build count becomes the first bar's close, so a
// test can read from the rows which build they came from: a close of 2 means the second build.
class ScriptedPrintBars : public PrintBarSource {
 public:
  int builds = 0;
  bool complete = true;
  std::optional<host::ToolErrorInfo> fail;
  boost::asio::awaitable<ToolResult<PrintBarLoad>> build(const FrameKey&, std::int64_t) override {
    ++builds;
    if (fail) co_return std::unexpected(*fail);
    co_return PrintBarLoad{bars(5, t0, builds), std::nullopt, true, complete};
  }
};

// Member order matters: the cache is created from the pool, readers and clock declared above it,
// and the entry from the cache and key. The clock stands at t0 + 400 minutes, well past the last
// of the 300 one-minute bars at t0 + 299.
struct Fill : ::testing::Test {
  boost::asio::io_context io;
  async::BlockingPool pool{4};
  std::shared_ptr<ScriptedReader> reader = std::make_shared<ScriptedReader>();
  std::shared_ptr<ScriptedPrintBars> printer = std::make_shared<ScriptedPrintBars>();
  std::int64_t now_ns = t0 + 400 * kMin;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>(core::Timestamp{now_ns});
  std::shared_ptr<SeriesCache> cache =
      SeriesCache::create({&pool, nullptr, SeriesCache::kBudget, nullptr, reader, printer, clock});
  FrameKey key{"NQ", core::Timeframe{1, core::TimeUnit::minutes}, 0};
  EntryPtr entry = cache->frame_entry(key, minute_spec());

  Fill() { reader->history = bars(300); }

  template <class T>
  T run(boost::asio::awaitable<T> a) {
    std::optional<T> out;
    std::exception_ptr failure;
    boost::asio::co_spawn(io, std::move(a), [&](std::exception_ptr e, T v) {
      // On an exception the value passed along is just a default one, so the failure is kept and
      // rethrown before the value is used.
      failure = e;
      out.emplace(std::move(v));
    });
    for (int i = 0; i < 20'000 && !out; ++i) {
      // A context that ran out of work is stopped, and polling it again does nothing until it is
      // restarted.
      io.restart();
      io.poll();
      if (!out) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    if (failure) std::rethrow_exception(failure);
    EXPECT_TRUE(out);
    return std::move(*out);
  }
  ToolResult<void> fill(bool force, EntryPtr e = nullptr) { return run(cache->fill_frame(e ? e : entry, force)); }
  ToolResult<std::optional<std::int64_t>> back(BackWant w, EntryPtr e = nullptr) {
    return run(cache->extend_back(e ? e : entry, w));
  }
};

TEST_F(Fill, ANewEntrysFirstFillReadsNothing) {
  for (bool force : {false, true}) {
    auto e = cache->frame_entry(FrameKey{"ES", key.bars, 0}, minute_spec());
    // Each pass needs an entry that was never filled. ES was filled in the first pass, so the
    // forced pass uses CL.
    if (force) e = cache->frame_entry(FrameKey{"CL", key.bars, 0}, minute_spec());
    ASSERT_TRUE(fill(force, e));
    EXPECT_EQ(e->frame.revision, 1u);
    EXPECT_EQ(e->frame.source, "conn-a");
    EXPECT_EQ(e->frame.rows.size(), 0u);
  }
  EXPECT_TRUE(reader->reads.empty());
}

TEST_F(Fill, AChangedSourceStartsOverAndRefillsBackToTheOldOldestBar) {
  ASSERT_TRUE(fill(false));
  ASSERT_TRUE(back(BackWant::Bars(100)));
  ASSERT_EQ(entry->frame.rows.size(), 100u);
  const std::int64_t old_oldest = entry->frame.rows.rows()[0].time;
  // Planted to show that starting over also drops queued corrections: the rows they refer to are
  // gone and the refill reads that span anyway.
  entry->frame.corrections = {{old_oldest, old_oldest + kMin}};
  reader->source = "conn-b";
  reader->reads.clear();
  ASSERT_TRUE(fill(false));
  // One read restores the frame: it begins at the old oldest bar, t0 + 200 minutes, and has no
  // end, so the same 100 bars return under the new source.
  ASSERT_EQ(reader->reads.size(), 1u);
  EXPECT_EQ(reader->reads[0].from, old_oldest);
  EXPECT_FALSE(reader->reads[0].to);
  EXPECT_EQ(entry->frame.revision, 2u);
  EXPECT_EQ(entry->frame.source, "conn-b");
  EXPECT_EQ(entry->frame.rows.rows()[0].time, old_oldest);
  EXPECT_EQ(entry->frame.rows.size(), 100u);
  EXPECT_TRUE(entry->frame.corrections.empty());
}

TEST_F(Fill, PrintBarFramesAreRebuiltOnASourceChangeOrAForce) {
  const FrameKey ticks{"NQ", core::PrintBars{core::PrintBarsKind::tick, 100}, 0};
  auto e = cache->frame_entry(ticks, BarSpec{core::PrintBars{core::PrintBarsKind::tick, 100}, false,
                                             core::SessionCalendar::us_equities});
  ASSERT_TRUE(fill(false, e));
  EXPECT_EQ(printer->builds, 1);
  EXPECT_EQ(e->frame.history_start, HistoryStart::Complete());
  EXPECT_EQ(e->frame.rows.size(), 5u);
  ASSERT_TRUE(fill(false, e));
  EXPECT_EQ(printer->builds, 1);
  EXPECT_EQ(e->frame.revision, 1u);  // the same source starts nothing over
  printer->complete = false;  // a build that dropped bars or met a gap
  ASSERT_TRUE(fill(true, e));
  EXPECT_EQ(printer->builds, 2);
  EXPECT_EQ(e->frame.revision, 1u);
  EXPECT_EQ(e->frame.rows.rows()[0].close, 2);  // replaced whole by the new build
  EXPECT_FALSE(e->frame.prints_complete);
  EXPECT_TRUE(reader->reads.empty());
  // A changed source and a failing build: the frame stays empty under the new source.
  reader->source = "conn-b";
  // The source change empties the frame before the build is tried, so a failure leaves no rows of
  // the old source behind under the new name.
  printer->fail = host::ToolErrorInfo{host::ToolErrorCode::unavailable, "prints unread"};
  auto failed = fill(false, e);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "prints unread");
  EXPECT_EQ(e->frame.source, "conn-b");
  EXPECT_EQ(e->frame.rows.size(), 0u);
  // Time-bar entries are not print-bar filled.
  EXPECT_TRUE(run(cache->fill_print_bars(entry)));
  // Print-bar keys are never read from the bar history.
  auto refused = run(cache->read_bars(TimeBarRequest{std::nullopt, std::nullopt, 10, ticks}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, host::ToolErrorCode::internal);
  EXPECT_EQ(refused.error().message, cache_messages::kPrintBarsNotRead);
}

TEST_F(Fill, WithoutAHubPrintBarsAreUnsupported) {
  // The null after the reader is the print bar source, the one dependency this fill cannot do
  // without.
  auto bare = SeriesCache::create({&pool, nullptr, SeriesCache::kBudget, nullptr, reader, nullptr, {}});
  const FrameKey ticks{"NQ", core::PrintBars{core::PrintBarsKind::tick, 100}, 0};
  auto e = bare->frame_entry(ticks, BarSpec{core::PrintBars{core::PrintBarsKind::tick, 100}, false,
                                            core::SessionCalendar::us_equities});
  auto r = run(bare->fill_frame(e, true));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, host::ToolErrorCode::unsupported);
  EXPECT_EQ(r.error().message, "print bars need the market hub");
}

TEST_F(Fill, TheTailIsReReadOnlyWhenForcedAndSettled) {
  ASSERT_TRUE(fill(false));
  ASSERT_TRUE(back(BackWant::Bars(100)));
  ASSERT_TRUE(entry->frame.settled_mark);
  const std::int64_t settled = *entry->frame.settled_mark;
  // Clearing the record here leaves only the reads of the fills under test; the extension above
  // made its own.
  reader->reads.clear();
  ASSERT_TRUE(fill(false));
  EXPECT_TRUE(reader->reads.empty());

  // The plain number and the fake clock must move together, because the expected settled mark
  // below is worked out from the number while the cache reads the clock.
  now_ns += 10 * kMin;
  clock->advance(std::chrono::nanoseconds{10 * kMin});
  ASSERT_TRUE(fill(true));
  ASSERT_EQ(reader->reads.size(), 1u);
  // The re-read starts at the mark taken before the clock moved, so bars that could still change
  // at that time are read again; the mark then advances to fit t0 + 410 minutes.
  EXPECT_EQ(reader->reads[0].from, settled);
  EXPECT_FALSE(reader->reads[0].to);
  EXPECT_EQ(reader->reads[0].limit, 50'000u);
  EXPECT_EQ(entry->frame.settled_mark, last_settled_bar_open(now_ns, minute_spec()));

  // The mark is where a tail read starts. Without one, even a forced fill has nothing to read
  // from.
  entry->frame.settled_mark.reset();
  reader->reads.clear();
  ASSERT_TRUE(fill(true));
  EXPECT_TRUE(reader->reads.empty());
}

TEST_F(Fill, AFailingCorrectedSpanReadKeepsItAndPutsThePendingFlagBack) {
  ASSERT_TRUE(fill(false));
  ASSERT_TRUE(back(BackWant::Bars(100)));
  // With no settled mark there is no tail read, so the failure below can come only from reading
  // the corrected spans.
  entry->frame.settled_mark.reset();
  const std::int64_t a = entry->frame.rows.rows()[10].time, b = entry->frame.rows.rows()[20].time;
  entry->frame.corrections = {{a, a + kMin}, {b, b + kMin}};
  // A fill takes this flag down when it starts on the pending work. After a failure it must be up
  // again, or the next fill would not know that a catch-up is still owed.
  entry->catch_up_pending = true;
  reader->fail = host::ToolErrorInfo{host::ToolErrorCode::unavailable, "down"};
  auto r = fill(false);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "down");
  EXPECT_EQ(entry->frame.corrections.size(), 2u);
  EXPECT_TRUE(entry->catch_up_pending);
  reader->fail.reset();
  ASSERT_TRUE(fill(false));
  EXPECT_TRUE(entry->frame.corrections.empty());
  EXPECT_FALSE(entry->catch_up_pending);
}

TEST_F(Fill, ARequestOnAFollowedFrameSkipsTheTailUnlessPending) {
  ASSERT_TRUE(fill(false));
  ASSERT_TRUE(back(BackWant::Bars(100)));
  entry->live_tasks = 1;
  reader->reads.clear();
  // Passes false, because a frame with a live task is kept current by that task and a request need
  // not force the tail.
  ASSERT_TRUE(fill(entry->live_tasks == 0));
  EXPECT_TRUE(reader->reads.empty());
  // The pending flag overrides that: the tail is read once although the fill is not forced.
  entry->catch_up_pending = true;
  ASSERT_TRUE(fill(entry->live_tasks == 0));
  EXPECT_EQ(reader->reads.size(), 1u);
}

TEST_F(Fill, ExtendingBack) {
  ASSERT_TRUE(fill(false));
  // An empty frame reads the newest bars with no end and sets the settled mark.
  ASSERT_TRUE(back(BackWant::Bars(100)));
  ASSERT_EQ(reader->reads.size(), 1u);
  EXPECT_FALSE(reader->reads[0].to);
  EXPECT_EQ(reader->reads[0].limit, 100u);
  EXPECT_EQ(entry->frame.rows.rows()[0].time, t0 + 200 * kMin);
  EXPECT_TRUE(entry->frame.settled_mark);

  // One row of the walk back in time. The read count is cumulative over the test, the limit is
  // that of the newest read and is left empty where no read is expected, and the reach is the
  // frame's history start afterwards.
  struct Step {
    BackWant want;
    std::size_t reads;
    std::optional<std::uint64_t> limit;
    HistoryStart reach;
  };
  // The steps build on each other, so their order matters. Going from 100 to 120 bars asks for the
  // missing 20. Reaching back to t0 + 150 minutes asks for up to 50,000 - 120 = 49,880 bars and
  // gets 30, making 150. Wanting 400 then asks for 250 and gets 150; an answer shorter than the
  // limit means the history has no more, so the reach becomes complete and even 10,000 bars cause
  // no further read.
  const Step steps[] = {
      {BackWant::Bars(100), 1, std::nullopt, HistoryStart::From(t0 + 200 * kMin)},
      {BackWant::Bars(120), 2, 20, HistoryStart::From(t0 + 180 * kMin)},
      {BackWant::Since(t0 + 190 * kMin), 2, std::nullopt, HistoryStart::From(t0 + 180 * kMin)},
      {BackWant::Since(t0 + 150 * kMin), 3, 49'880, HistoryStart::From(t0 + 150 * kMin)},
      {BackWant::Bars(400), 4, 250, HistoryStart::Complete()},  // 150 older bars are left
      {BackWant::Bars(10'000), 4, std::nullopt, HistoryStart::Complete()},
  };
  for (const auto& s : steps) {
    ASSERT_TRUE(back(s.want));
    ASSERT_EQ(reader->reads.size(), s.reads);
    if (s.limit) { EXPECT_EQ(reader->reads.back().limit, *s.limit); }
    EXPECT_EQ(entry->frame.history_start, s.reach);
  }
  EXPECT_EQ(entry->frame.rows.size(), 300u);
  // The last read ended just before the oldest bar held at that point, so no bar was fetched
  // twice.
  EXPECT_EQ(reader->reads.back().to, t0 + 150 * kMin - 1);
}

TEST_F(Fill, AnEmptySinceReadMarksTheReachAndAFullFrameReadsNothing) {
  // The history starts 100 minutes after t0, so asking back to t0 finds no older bars.
  reader->history = bars(50, t0 + 100 * kMin);
  ASSERT_TRUE(fill(false));
  ASSERT_TRUE(back(BackWant::Bars(50)));
  ASSERT_TRUE(back(BackWant::Since(t0)));
  // The reach moves to t0 although the first row is still at t0 + 100 minutes. Recording the empty
  // span is what lets the repeated request below go without a read.
  EXPECT_EQ(entry->frame.history_start, HistoryStart::From(t0));
  const auto reads = reader->reads.size();
  ASSERT_TRUE(back(BackWant::Since(t0)));
  EXPECT_EQ(reader->reads.size(), reads);

  auto full = cache->frame_entry(FrameKey{"ES", key.bars, 0}, minute_spec());
  {
    full->frame.reset("conn-a");
    // 50,000 rows is the most a frame holds, so there is no room to extend.
    const auto many = bars(50'000);
    full->frame.apply_bars(kMinTime, kMaxTime, many, nullptr, std::nullopt, 2);
  }
  for (const BackWant w : {BackWant::Bars(60'000), BackWant::Since(kMinTime)}) {
    auto r = back(w, full);
    ASSERT_TRUE(r);
    // The answer is the oldest bar held, not the time asked for, which tells the caller how far
    // the frame really goes.
    EXPECT_EQ(*r, t0);
  }
  EXPECT_EQ(reader->reads.size(), reads);
}

TEST_F(Fill, AResetDuringTheReadWins) {
  ASSERT_TRUE(fill(false));
  reader->during_read = [this] {
    // Taking the lock here works only if the cache does not hold it across the read. The reset
    // needs it, as another task changing the frame would.
    auto guard = entry->lock.try_lock();
    ASSERT_TRUE(guard);
    entry->frame.reset("conn-b");
  };
  // The extension still succeeds, but its bars were read for the frame as it was before the reset,
  // so they are dropped and no settled mark is set.
  ASSERT_TRUE(back(BackWant::Bars(100)));
  EXPECT_EQ(entry->frame.rows.size(), 0u);
  EXPECT_EQ(entry->frame.source, "conn-b");
  EXPECT_FALSE(entry->frame.settled_mark);
}

TEST_F(Fill, ReachExtendsBackToTheAskedBarWithinTheCap) {
  struct Case {
    const char* name;
    std::size_t history;
    std::int64_t from;
    std::optional<std::int64_t> answer;
    std::size_t rows;
  };
  // The answer is the later of the asked time and the oldest bar that can be held. In the third
  // case 50,100 bars exist and the cap keeps the newest 50,000, so the oldest 100 are cut and the
  // answer is t0 + 100 minutes.
  const Case cases[] = {
      {"older than the history", 300, t0 - 1'000 * kMin, t0, 300},
      {"inside the history", 300, t0 + 100 * kMin, t0 + 100 * kMin, 200},
      {"past the cap", 50'100, t0, t0 + 100 * kMin, 50'000},
      {"no bars", 0, t0, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    reader->history = bars(c.history);
    reader->reads.clear();
    // The case name serves as the instrument, which gives each case a frame of its own.
    auto e = cache->frame_entry(FrameKey{c.name, key.bars, 0}, minute_spec());
    auto r = run(cache->reach(e, c.from));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, c.answer);
    EXPECT_EQ(e->frame.rows.size(), c.rows);
    // A later `from` reads nothing further back (only the tail from the settled mark, as the
    // frame has no series task) and answers that `from`.
    const auto reads = reader->reads.size();
    if (c.rows > 0) {
      const auto settled = e->frame.settled_mark;
      ASSERT_TRUE(settled);
      // For the 300-bar histories this time lies beyond the last bar, yet it is returned
      // unchanged: the answer is bounded by the oldest bar held, not by the newest.
      auto later = run(cache->reach(e, t0 + 40'000 * kMin));
      ASSERT_TRUE(later);
      EXPECT_EQ(*later, t0 + 40'000 * kMin);
      ASSERT_EQ(reader->reads.size(), reads + 1);
      EXPECT_EQ(reader->reads.back().from, settled);
      EXPECT_FALSE(reader->reads.back().to);
    }
  }
}

// ---- corrected spans

TEST_F(Fill, CorrectionsMarkTheFramesOfTheirSourceAndBaseResolution) {
  using core::TimeUnit;
  const auto tf = [](std::uint32_t n, TimeUnit u) { return core::Timeframe{n, u}; };
  const core::PrintBars ticks{core::PrintBarsKind::tick, 10};
  struct Frame {
    const char* name;
    FrameKey key;
    std::string source;
  };
  // Each frame differs from the 5-minute one in something the matching looks at: bar length, kind
  // of bar, source or instrument. The lower-case entry shows that instrument names are compared
  // exactly.
  const std::vector<Frame> frames = {
      {"5m", {"NQ", tf(5, TimeUnit::minutes), 0}, "conn-a"},
      {"1h", {"NQ", tf(1, TimeUnit::hours), 0}, "conn-a"},
      {"30s", {"NQ", tf(30, TimeUnit::seconds), 0}, "conn-a"},
      {"1D", {"NQ", tf(1, TimeUnit::sessions), 0}, "conn-a"},
      {"ticks", {"NQ", ticks, 0}, "conn-a"},
      {"15m other source", {"NQ", tf(15, TimeUnit::minutes), 0}, "conn-b"},
      {"5m other instrument", {"ES", tf(5, TimeUnit::minutes), 0}, "conn-a"},
      {"5m lower case", {"nq", tf(5, TimeUnit::minutes), 0}, "conn-a"},
  };
  std::vector<EntryPtr> entries;
  for (const auto& f : frames) {
    auto e = cache->frame_entry(f.key, BarSpec{f.key.bars, false, core::SessionCalendar::us_equities});
    // Sets the source directly, so that the frame can be matched by a notice without a fill or a
    // read.
    e->frame.reset(f.source);
    // Minute rows from the 09:30 open (where the hourly bars align); day rows at midnight.
    std::vector<FrameBar> in = bars(300, t0 - 30 * kMin);
    if (f.key.bars == decltype(f.key.bars)(tf(1, TimeUnit::sessions))) in = {bar(ny(2026, 1, 6, 0, 0), 1)};
    e->frame.apply_bars(kMinTime, kMaxTime, in, nullptr, std::nullopt, 2);
    entries.push_back(e);
  }
  struct Notice {
    core::Timeframe tf;
    std::int64_t from, to;
    std::vector<const char*> marked;
  };
  // A notice marks frames built from bars of its resolution, not frames of the same length:
  // one-minute corrections reach the 5-minute and hourly frames, one-second ones the 30-second
  // frame, and session ones the daily frame. Corrections of 5-minute or hourly bars mark nothing
  // here, even where a frame has that very length.
  const Notice notices[] = {
      {tf(1, TimeUnit::minutes), t0 + 12 * kMin, t0 + 13 * kMin, {"5m", "1h"}},
      {tf(1, TimeUnit::seconds), t0 + 12 * kMin, t0 + 12 * kMin + 1'000'000'000, {"30s"}},
      {tf(1, TimeUnit::sessions), ny(2026, 1, 6, 0, 0), ny(2026, 1, 7, 0, 0), {"1D"}},
      {tf(5, TimeUnit::minutes), t0 + 10 * kMin, t0 + 15 * kMin, {}},
      {tf(1, TimeUnit::hours), t0, t0 + 60 * kMin, {}},
  };
  for (const auto& n : notices) {
    SCOPED_TRACE(core::Timeframe(n.tf).count);
    // Queued spans stay until a fill reads them, so they are cleared to keep one notice from
    // counting towards the next.
    for (auto& e : entries) e->frame.corrections.clear();
    const HistoryCorrection c{"conn-a", "NQ", n.tf, n.from, n.to};
    run([&]() -> boost::asio::awaitable<int> {
      co_await cache->mark_corrected(c);
      co_await cache->mark_corrected(c);  // twice: queued once
      co_return 0;
    }());
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const bool want = std::find_if(n.marked.begin(), n.marked.end(), [&](const char* m) {
                          return std::string(m) == frames[i].name;
                        }) != n.marked.end();
      EXPECT_EQ(entries[i]->frame.corrections.size(), want ? 1u : 0u) << frames[i].name;
    }
  }
  // The 5-minute frame's span of a 1-minute correction is aligned to its bars.
  const HistoryCorrection c{"conn-a", "NQ", tf(1, TimeUnit::minutes), t0 + 12 * kMin, t0 + 13 * kMin};
  entries[0]->frame.corrections.clear();
  run([&]() -> boost::asio::awaitable<int> {
    co_await cache->mark_corrected(c);
    co_return 0;
  }());
  ASSERT_EQ(entries[0]->frame.corrections.size(), 1u);
  // Both values are bar opens. The corrected minute, t0 + 12 to t0 + 13, lies inside the bar that
  // opens at t0 + 10, so the first and last bar to read again are the same one.
  EXPECT_EQ(entries[0]->frame.corrections[0], std::pair(t0 + 10 * kMin, t0 + 10 * kMin));
}

TEST_F(Fill, ACorrectionOutsideTheBarsStillDropsWindowsAndSignals) {
  entry->frame.reset("conn-a");
  const auto in = bars(10);
  entry->frame.apply_bars(kMinTime, kMaxTime, in, nullptr, std::nullopt, 2);
  // An opening window that starts an hour before the first row. The correction below falls between
  // that start and the rows, so it touches no bar but may have changed what the window was read
  // from.
  entry->frame.rows.timed()[t0 - 60 * kMin] = TimedWindow{{}, t0 + kMin, t0};
  const HistoryCorrection before{"conn-a", "NQ", core::Timeframe{1, core::TimeUnit::minutes}, t0 - 30 * kMin,
                                 t0 - 20 * kMin};
  bool woke = false;
  run([&]() -> boost::asio::awaitable<int> {
    co_await cache->mark_corrected(before);
    // The wait begins after the marking is done, so it ends only if the signal is kept for a later
    // waiter.
    co_await entry->changed.notified();
    woke = true;
    co_return 0;
  }());
  EXPECT_TRUE(woke);
  EXPECT_TRUE(entry->frame.corrections.empty());
  EXPECT_TRUE(entry->frame.rows.timed().empty());
  // Missed corrections: every frame over its whole span.
  run([&]() -> boost::asio::awaitable<int> {
    co_await cache->mark_corrected(std::nullopt);
    co_return 0;
  }());
  // The ten bars open from t0 to t0 + 9 minutes, and the queued span ends at the last bar's open.
  // The two missed-notice arguments, source and instrument, are unknown here, hence the whole
  // span.
  EXPECT_EQ(entry->frame.corrections, (std::vector<std::pair<std::int64_t, std::int64_t>>{{t0, t0 + 9 * kMin}}));
}

TEST_F(Fill, TheBarUpdateListenerNeedsAHistoryAndEndsWithTheCache) {
  // Without a history there are no notices to listen to, so no task is started.
  EXPECT_FALSE(SeriesCache::start_bar_updates(cache, nullptr, io.get_executor()));
  auto clock = std::make_shared<async::FakeClock>();
  auto history = std::make_shared<market::HistoryContext>(nullptr, clock, pool);
  auto task = SeriesCache::start_bar_updates(cache, history, io.get_executor());
  ASSERT_TRUE(task);
  entry->frame.reset("conn-a");
  const auto in = bars(10);
  entry->frame.apply_bars(kMinTime, kMaxTime, in, nullptr, std::nullopt, 2);
  // Lets the newly started listener run up to its wait before the first notice is sent.
  io.restart();
  io.poll();
  history->notify({"conn-a", "NQ", core::Timeframe{1, core::TimeUnit::minutes}, t0 + 2 * kMin, t0 + 3 * kMin});
  // The notice is handled by the listener's own coroutine, so the queue fills only after some
  // polling; the bound keeps a lost notice from hanging the test.
  for (int i = 0; i < 1000 && entry->frame.corrections.empty(); ++i) {
    io.restart();
    io.poll();
  }
  EXPECT_EQ(entry->frame.corrections.size(), 1u);
  // Dropping the cache ends the listener at its next notice.
  const EntryPtr kept = entry;
  // The entry is kept through the second pointer so that its corrections can still be checked once
  // the cache is gone. The listener must not own the cache itself, or this reset would not end it.
  entry.reset();
  cache.reset();
  // The listener is asleep until a notice arrives, so one more is needed for it to find the cache
  // gone and finish.
  history->notify({"conn-a", "NQ", core::Timeframe{1, core::TimeUnit::minutes}, t0, t0 + kMin});
  for (int i = 0; i < 1000 && !task->is_finished(); ++i) {
    io.restart();
    io.poll();
  }
  EXPECT_TRUE(task->is_finished());
  // Still the one span from the first notice: the second woke the listener but was not applied.
  EXPECT_EQ(kept->frame.corrections.size(), 1u);
}

}  // namespace
}  // namespace corvane::indicators
