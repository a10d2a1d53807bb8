/*
 * Tests the frame cache from its storage up to the jobs that run on its entries. CacheStore is
 * checked directly with entries of made-up sizes, which shows the budget, the eviction order and
 * the exemption of entries in use. SeriesCache is then driven through a polled io_context and a
 * thread pool: run_frame_job takes a permit and the entry's lock, runs the job on the frame,
 * reports the new size and publishes what is due. Several jobs are also called directly on a bare
 * BarFrame, where no locking is involved.
 */
#include "indicators/cache/series_cache.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include "core/json/json.hpp"
#include "indicators/frame_fixture.hpp"

namespace corvane::indicators {
namespace {

using namespace testing;

// Keys differ by minute count in most tests, which lets minutes_of name the evicted entries by a
// single number.
FrameKey nq(std::uint32_t minutes = 1, std::uint8_t session = 0) {
  return FrameKey{"NQ", core::Timeframe{minutes, core::TimeUnit::minutes}, session};
}

// Makes an entry that claims a size without holding any bars. Passed straight to insert, it has no
// other owner afterwards and is therefore idle; a test that keeps the pointer keeps the entry in
// use.
EntryPtr sized(const FrameKey& k, std::uint64_t size) {
  auto e = std::make_shared<FrameEntry>(k, minute_spec());
  e->size = size;
  return e;
}

// Keeps the order of eviction, which the callers compare. std::get throws for a print-bar key, so
// this is for timeframe keys.
std::vector<std::uint32_t> minutes_of(const Evicted& ev) {
  std::vector<std::uint32_t> out;
  for (const auto& [k, _] : ev) out.push_back(std::get<core::Timeframe>(k.bars).count);
  return out;
}

TEST(CacheStore, IdleEntriesUpToTheBudgetStayAndOneByteMoreEvictsTheOldest) {
  CacheStore store(100, 7);
  EXPECT_TRUE(store.insert(nq(1), sized(nq(1), 60)).empty());
  EXPECT_TRUE(store.insert(nq(2), sized(nq(2), 40)).empty());
  // 60 + 40 equals the budget of 100 exactly, and the limit is inclusive.
  EXPECT_EQ(store.total(), 100u);
  auto e3 = sized(nq(3), 0);
  EXPECT_TRUE(store.insert(nq(3), e3).empty());
  // Changing the size does not tell the store anything; update_size below picks it up. By then the
  // entry is idle, the sum is 101, and dropping the oldest entry of 60 leaves 41.
  e3->size = 1;
  e3.reset();
  EXPECT_EQ(minutes_of(store.update_size(nq(3))), std::vector<std::uint32_t>({1}));
  EXPECT_EQ(store.total(), 41u);
}

TEST(CacheStore, EntriesInUseNeitherCountNorGo) {
  CacheStore store(100, 7);
  auto big = sized(nq(1), 1'000);
  store.insert(nq(1), big);  // held here: in use
  // The held entry of 1,000 is left out of the comparison, so the two idle ones make 100 and fit.
  EXPECT_TRUE(store.insert(nq(2), sized(nq(2), 50)).empty());
  EXPECT_TRUE(store.insert(nq(3), sized(nq(3), 50)).empty());
  EXPECT_EQ(store.count(), 3u);
  big.reset();  // now idle and over the budget
  // Once released, the sum is 1,100. Evicting the oldest brings it down to 100, so the other two
  // stay.
  EXPECT_EQ(minutes_of(store.evict_over_budget()), std::vector<std::uint32_t>({1}));
}

TEST(CacheStore, LookupsRestampAndSizeReportsDoNot) {
  CacheStore store(100, 7);
  store.insert(nq(1), sized(nq(1), 50));
  store.insert(nq(2), sized(nq(2), 50));
  ASSERT_TRUE(store.lookup(nq(1)));  // 2 is now the oldest
  EXPECT_TRUE(store.update_size(nq(1)).empty());
  // 50 + 50 + 10 is 110, so one entry has to go, and the lookup has made that entry 2 rather than
  // 1.
  EXPECT_EQ(minutes_of(store.insert(nq(3), sized(nq(3), 10))), std::vector<std::uint32_t>({2}));
  EXPECT_FALSE(store.lookup(nq(9)));
}

TEST(CacheStore, InsertingOverAKeyReturnsTheOldEntryFirst) {
  CacheStore store(100, 7);
  auto old = sized(nq(1), 10);
  store.insert(nq(1), old);
  store.insert(nq(2), sized(nq(2), 95));
  // The replaced entry is returned although the test still holds it. The new 10 plus 95 then
  // exceeds 100, so entry 2 follows as a real eviction and only the replacement is left.
  const Evicted ev = store.insert(nq(1), sized(nq(1), 10));
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].second, old);
  EXPECT_EQ(std::get<core::Timeframe>(ev[1].first.bars).count, 2u);
  EXPECT_EQ(store.count(), 1u);
  EXPECT_EQ(store.total(), 10u);
  // A removed key's size report is still an eviction check.
  EXPECT_TRUE(store.remove(nq(1)));
  EXPECT_FALSE(store.remove(nq(1)));
}

TEST(SeriesCache, KeysAndEntries) {
  async::BlockingPool pool(1);
  auto cache = SeriesCache::create({&pool, nullptr, 100, nullptr});
  auto a = cache->frame_entry(nq(1), minute_spec());
  BarSpec other = minute_spec();
  other.rth_only = true;
  // A spec only matters when the entry is created. A caller with a different spec for an existing
  // key gets the entry as it stands.
  EXPECT_EQ(cache->frame_entry(nq(1), other), a);  // the second spec is ignored
  EXPECT_FALSE(a->frame.rows.spec().rth_only);
  EXPECT_NE(cache->frame_entry(nq(1, 1), minute_spec()), a);  // the session byte separates keys
  const FrameKey ticks{"NQ", core::PrintBars{core::PrintBarsKind::tick, 1}, 0};
  const FrameKey minutes{"NQ", core::Timeframe{1, core::TimeUnit::seconds}, 0};
  // One-tick and one-second bars both have a count of 1, so the kind of bar has to be part of the
  // key as well.
  EXPECT_NE(cache->frame_entry(ticks, minute_spec()), cache->frame_entry(minutes, minute_spec()));
  // The repeated request for nq(1) added nothing: the four are nq(1), nq(1, 1), the tick key and
  // the one-second key.
  EXPECT_EQ(cache->store_totals().second, 4u);
}

TEST(SeriesCache, ANewEntrySurvivesItsOwnInsertAndGoesWhenReleasedOversized) {
  async::BlockingPool pool(1);
  auto cache = SeriesCache::create({&pool, nullptr, 100, nullptr});
  auto idle = cache->frame_entry(nq(1), minute_spec());
  idle->size = 150;
  // The pointer is moved in because a copy kept here would leave the entry in use and exempt it
  // from eviction.
  cache->release_frame(std::move(idle));  // over the budget alone: evicted at its release
  EXPECT_EQ(cache->store_totals(), (std::pair<std::uint64_t, std::size_t>{0, 0}));

  CacheStore store(100, 7);
  // Five times the budget, but held by the caller during the insert, so a new entry is not evicted
  // before its creator can use it.
  auto mine = sized(nq(2), 500);
  EXPECT_TRUE(store.insert(nq(2), mine).empty());
  EXPECT_EQ(store.count(), 1u);
}

TEST(ObjectsResult, EmptyListsCost104PlusTheirJsonText) {
  const auto r = ObjectsResult::make({}, {});
  // The text for three empty lists is 35 characters long, which makes the size 139.
  EXPECT_EQ(r.size, 104 + core::json::to_text(protocol::IndicatorObjects{}).size());
  EXPECT_EQ(r.text, R"({"lines":[],"labels":[],"boxes":[]})");
}

// ---- jobs

class RecordingPublisher : public SeriesPublisher {
 public:
  void publish(std::string_view instrument, std::string_view provider, const SeriesUpdate& u) const override {
    // Jobs of different entries can publish at the same time, so appends are serialised. The
    // members are mutable because publish is const in the interface.
    std::lock_guard lock(mutex_);
    sent.push_back({std::string(instrument), std::string(provider), u});
  }
  struct Sent {
    std::string instrument, provider;
    SeriesUpdate update;
  };
  mutable std::mutex mutex_;
  mutable std::vector<Sent> sent;
};

// A context driven by the test, and a pool the jobs run on.
struct Jobs {
  boost::asio::io_context io;
  // More threads than the four permits, so a measured peak of four comes from the limiter and not
  // from the pool. It is declared before cache, which is given a raw pointer to it.
  async::BlockingPool pool{8};
  std::shared_ptr<RecordingPublisher> publisher = std::make_shared<RecordingPublisher>();
  std::shared_ptr<SeriesCache> cache = SeriesCache::create({&pool, nullptr, SeriesCache::kBudget, publisher});

  template <class F>
  void until(F done) {
    for (int i = 0; i < 20'000 && !done(); ++i) {
      io.restart();
      io.poll();
      if (!done()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_TRUE(done());
  }
  template <class T>
  void start(boost::asio::awaitable<T> a, std::atomic<int>* done = nullptr, std::exception_ptr* failure = nullptr) {
    boost::asio::co_spawn(io, std::move(a), [done, failure](std::exception_ptr e, auto&&...) {
      // Stored before the counter goes up, so whoever sees done can already read the failure.
      if (failure) *failure = e;
      if (done) ++*done;
    });
  }
};

TEST(FrameJobs, AtMostFourRunAtOnceAndOneEntrysJobsTakeTurns) {
  Jobs j;
  std::atomic<int> running{0}, peak{0}, started{0}, done{0};
  std::atomic<bool> open{false};
  auto blocker = [&](BarFrame&, const JobContext&) {
    ++started;
    const int now = ++running;
    // Raises peak to now unless another thread has already recorded more. A failed exchange
    // reloads seen, so the condition is checked against the fresh value.
    for (int seen = peak.load(); seen < now && !peak.compare_exchange_weak(seen, now);) {
    }
    while (!open) std::this_thread::sleep_for(std::chrono::microseconds(50));
    --running;
  };
  std::vector<EntryPtr> entries;
  for (std::uint32_t i = 1; i <= 5; ++i) entries.push_back(j.cache->frame_entry(nq(i), minute_spec()));
  entries.push_back(entries[0]);  // a second job for the first entry
  for (auto& e : entries) j.start(j.cache->run_frame_job(e, blocker), &done);
  // Waits for the four that get in; the fifth entry and the second job of the first entry are
  // still queued. They can't proceed until open is set, since the running jobs spin on it.
  j.until([&] { return started == 4; });
  j.io.restart();
  j.io.poll();  // every task that can move on has
  EXPECT_EQ(started, 4);
  EXPECT_EQ(j.cache->permits()->available(), 0u);
  open = true;
  j.until([&] { return done == 6; });
  EXPECT_EQ(peak, 4);
  EXPECT_EQ(j.cache->permits()->available(), 4u);
}

TEST(FrameJobs, OneEntrysJobsNeverOverlap) {
  Jobs j;
  auto entry = j.cache->frame_entry(nq(), minute_spec());
  std::atomic<int> inside{0}, overlap{0}, done{0};
  auto job = [&](BarFrame& f, const JobContext&) {
    if (++inside > 1) ++overlap;
    // live_seq moves on with each applied bar, so each job writes a minute of its own. Six rows at
    // the end mean that no job read a value another was still changing.
    f.apply_live_bar(bar(t0 + static_cast<std::int64_t>(f.live_seq) * kMin, 1), true);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    --inside;
  };
  for (int i = 0; i < 6; ++i) j.start(j.cache->run_frame_job(entry, job), &done);
  j.until([&] { return done == 6; });
  EXPECT_EQ(overlap, 0);
  EXPECT_EQ(entry->frame.rows.size(), 6u);
}

TEST(FrameJobs, AStaleBatchLeavesTheBarsReportsTheSizeAndStillPublishes) {
  Jobs j;
  auto entry = j.cache->frame_entry(nq(), minute_spec());
  entry->frame = frame_with(3);
  auto study = std::make_shared<ProbeStudy>();
  entry->frame.want_series("s1", params(), key("a"), study);
  // Takes the update already due for the new series, so that the one published later can only stem
  // from the reset.
  entry->frame.collect_updates(Instant{});
  entry->frame.corrections = {{t0, t0 + kMin}};
  // Taken before the reset below. The source name stays the same, so it is the revision that makes
  // this status stale.
  const FrameStatus stale = entry->frame.status();
  entry->frame.reset("rithmic");
  const auto now = bars(2, t0, 40);
  entry->frame.apply_bars(kMinTime, kMaxTime, now, nullptr, std::nullopt, 2);
  // Set again after the reset, to show that a stale batch doesn't clear a correction even though
  // its range covers it.
  entry->frame.corrections = {{t0, t0 + kMin}};
  std::atomic<int> done{0};
  // Six bars closing at 900 against the two at 40, plus a complete history start and a settled
  // mark. None of these may reach the frame.
  ApplyHistoryBatch batch{stale, t0, t0 + 5 * kMin, bars(6, t0, 900), HistoryStart::Complete(), t0 + 5 * kMin};
  j.start(j.cache->run_frame_job(entry, std::move(batch)), &done);
  j.until([&] { return done == 1; });
  ASSERT_EQ(entry->frame.rows.size(), 2u);
  EXPECT_EQ(entry->frame.rows.rows()[0].close, 40);
  EXPECT_EQ(entry->frame.corrections.size(), 1u);
  EXPECT_FALSE(entry->frame.settled_mark);
  EXPECT_EQ(entry->frame.history_start, HistoryStart::Unknown());
  EXPECT_EQ(entry->size.load(), entry->frame.size_bytes());
  // The total includes this entry although the test holds it; being in use only exempts an entry
  // from the budget check.
  EXPECT_EQ(j.cache->store_totals().first, entry->frame.size_bytes());
  ASSERT_EQ(j.publisher->sent.size(), 1u);  // the reset made a whole resend due
  EXPECT_EQ(j.publisher->sent[0].instrument, "NQ");
  EXPECT_EQ(j.publisher->sent[0].provider, "rithmic");
  EXPECT_EQ(j.publisher->sent[0].update.payload->replaces, SeriesPayload::Replaces::all);
}

TEST(FrameJobs, AFailureIsRethrownAfterTheSizeReportWithLockAndPermitBack) {
  Jobs j;
  auto entry = j.cache->frame_entry(nq(), minute_spec());
  std::atomic<int> done{0};
  std::exception_ptr failure;
  // Grows the frame before throwing, so the job leaves a changed size behind that the store still
  // has to learn about.
  auto failing = [](BarFrame& f, const JobContext&) {
    f.reset("rithmic");
    const auto in = bars(100);
    f.apply_bars(kMinTime, kMaxTime, in, nullptr, std::nullopt, 2);
    throw std::runtime_error("job fault");
  };
  j.start(j.cache->run_frame_job(entry, failing), &done, &failure);
  j.until([&] { return done == 1; });
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), std::runtime_error);
  EXPECT_GT(entry->size.load(), 0u);
  EXPECT_EQ(j.cache->store_totals().first, entry->size.load());
  // Fails if the exception path kept the entry's lock; the permit is checked in the same way
  // below.
  EXPECT_TRUE(entry->lock.try_lock());
  EXPECT_EQ(j.cache->permits()->available(), 4u);
}

TEST(FrameJobs, AClosedLimiterLetsJobsRunWithoutAPermit) {
  Jobs j;
  // Closed before the job starts. A closed limiter must not leave jobs waiting forever, so the job
  // has to complete all the same.
  j.cache->permits()->close();
  auto entry = j.cache->frame_entry(nq(), minute_spec());
  std::atomic<int> done{0};
  j.start(j.cache->run_frame_job(entry, PublishDue{}), &done);
  j.until([&] { return done == 1; });
}

TEST(FrameJobs, CorrectedSpansAndCatchUps) {
  BarFrame f = frame_with(3);
  const JobContext ctx{nullptr, "NQ", Instant{}};
  // Both copies of the corrected span are removed, while the longer span with the same start
  // stays, so spans are matched on both ends.
  f.corrections = {{t0, t0 + kMin}, {t0, t0 + 2 * kMin}, {t0, t0 + kMin}};
  ApplyCorrectedSpan{f.status(), t0, t0 + kMin, bars(2, t0, 5)}(f, ctx);
  EXPECT_EQ(f.corrections, (std::vector<std::pair<std::int64_t, std::int64_t>>{{t0, t0 + 2 * kMin}}));
  EXPECT_EQ(f.rows.rows()[0].close, 5);

  BarFrame big = frame_with(62'501);
  const FrameStatus stale{std::string("other"), big.revision, 0};
  // The status names another source, so the batch is stale: it sets no settled mark, yet the frame
  // is still trimmed to 50,000 rows.
  ApplyCatchUp{stale, t0, {}, t0}(big, ctx);
  EXPECT_EQ(big.rows.size(), 50'000u);
  EXPECT_FALSE(big.settled_mark);

  BarFrame g = frame_with(3);
  // The frame has minutes 0, 1 and 2. Replacing from minute 1 with a single bar also drops minute
  // 2, which leaves two rows.
  ApplyCatchUp{g.status(), t0 + kMin, bars(1, t0 + kMin, 70), t0 + kMin}(g, ctx);
  EXPECT_EQ(g.rows.size(), 2u);  // everything from `from` on is replaced
  EXPECT_EQ(g.settled_mark, t0 + kMin);
}

TEST(FrameJobs, ComputeRangeCutsTheNewestLimitRows) {
  BarFrame f = frame_with(2'000);
  auto study = std::make_shared<ProbeStudy>();
  const JobContext ctx{nullptr, "NQ", Instant{}};
  struct Case {
    std::optional<std::int64_t> from, to;
    std::size_t first, count;
  };
  // With 2,000 rows and a limit of 500, the first case starts at 2,000 - 500 = 1,500. The second
  // has only rows 1,899 to 1,999, which is 101 and under the limit. The third ends before the
  // first bar and still gives an answer, with no times in it.
  const Case cases[] = {{std::nullopt, std::nullopt, 1'500, 500},
                        {t0 + 1'899 * kMin, std::nullopt, 1'899, 101},
                        {std::nullopt, t0 - kMin, 0, 0}};
  for (const auto& c : cases) {
    auto out = ComputeRange{key("a"), study, c.from, c.to, 500}(f, ctx);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->first, "rithmic");
    ASSERT_EQ(out->second.times.size(), c.count);
    // front() on an empty vector is undefined, so the empty case skips this check.
    if (c.count) { EXPECT_EQ(out->second.times.front(), t0 + static_cast<std::int64_t>(c.first) * kMin); }
  }
}

TEST(FrameJobs, SnapshotsWithoutAStartCoverTheNewest1500Rows) {
  // 1,000 rows fit whole and start at row 0; with 5,000 the start is 5,000 - 1,500 = 3,500.
  for (const auto& [rows, first] : {std::pair<std::size_t, std::size_t>{1'000, 0}, {5'000, 3'500}}) {
    BarFrame f = frame_with(rows);
    f.want_series("s1", params(), key("a"), std::make_shared<ProbeStudy>());
    auto [provider, answer] = SnapshotSeries{"s1", std::nullopt}(f, JobContext{nullptr, "NQ", Instant{}});
    ASSERT_TRUE(answer);
    EXPECT_EQ(provider, "rithmic");
    EXPECT_EQ(answer->payload->times.front(), t0 + static_cast<std::int64_t>(first) * kMin);
  }
  BarFrame f = frame_with(3);
  // An unknown series key gives an empty answer and does not throw.
  EXPECT_FALSE((SnapshotSeries{"none", std::nullopt}(f, JobContext{}).second));
}

TEST(FrameJobs, HistoryStartsMerge) {
  struct Case {
    HistoryStart frame, batch, out;
  };
  // Of two known starts the earlier wins, Complete beats everything in either position, and
  // Unknown never replaces a known value.
  const Case cases[] = {
      {HistoryStart::From(50), HistoryStart::From(100), HistoryStart::From(50)},
      {HistoryStart::From(100), HistoryStart::From(50), HistoryStart::From(50)},
      {HistoryStart::From(50), HistoryStart::Complete(), HistoryStart::Complete()},
      {HistoryStart::Complete(), HistoryStart::From(50), HistoryStart::Complete()},
      {HistoryStart::Unknown(), HistoryStart::From(50), HistoryStart::From(50)},
      {HistoryStart::From(50), HistoryStart::Unknown(), HistoryStart::From(50)},
      {HistoryStart::Complete(), HistoryStart::Unknown(), HistoryStart::Complete()},
  };
  for (const auto& c : cases) {
    BarFrame f(minute_spec());
    f.history_start = c.frame;
    f.merge_history_start(c.batch);
    EXPECT_EQ(f.history_start, c.out);
  }
}

TEST(SeriesHold, ReleasesInPlaceOutsideTheRuntimeAndOnATaskInside) {
  Jobs j;
  auto entry = j.cache->frame_entry(nq(), minute_spec());
  auto study = std::make_shared<ProbeStudy>();
  entry->frame.want_series("s1", params(), key("a"), study);
  // Wanting the same series twice counts two subscribers, one for each hold dropped below.
  entry->frame.want_series("s1", params(), key("a"), study);
  { SeriesHold hold("s1", entry, &j.io); }
  EXPECT_EQ(entry->frame.wanted.at("s1").subscribers, 1u);
  // The lambda captures nothing and takes its state as parameters, which are copied into the
  // coroutine frame and so outlive the call. The pointers refer to locals of the test, which waits
  // for the coroutine.
  auto inside = [](EntryPtr e, boost::asio::io_context* io, bool* removed_at_drop) -> boost::asio::awaitable<void> {
    { SeriesHold hold("s1", e, io); }
    *removed_at_drop = !e->frame.wanted.contains("s1");
    co_return;
  };
  // Starts as true, so the false expected at the end proves that the coroutine wrote it.
  bool removed_at_drop = true;
  std::atomic<int> done{0};
  j.start(inside(entry, &j.io, &removed_at_drop), &done);
  // Waiting for done alone is not enough: the release runs as a separate task and may come after
  // the coroutine has finished.
  j.until([&] { return done == 1 && !entry->frame.wanted.contains("s1"); });
  EXPECT_FALSE(removed_at_drop);
}

TEST(FrameEntry, CustomSeriesListsOnlyScriptedIndicators) {
  Jobs j;
  auto entry = j.cache->frame_entry(nq(), minute_spec());
  auto study = std::make_shared<ProbeStudy>();
  entry->frame.want_series("native", params(), key("a"), study);
  // The same study object serves both series, so the listing has to tell them apart by key and
  // parameters, not by the study.
  entry->frame.want_series("custom", params("ci_x"), StudyKey{"ci_x", CustomStudyKind{"ci_x", 3}}, study);
  std::vector<CustomSeries> got;
  std::atomic<int> done{0};
  auto read = [](EntryPtr e, std::vector<CustomSeries>* out) -> boost::asio::awaitable<void> {
    *out = co_await e->custom_series();
  };
  j.start(read(entry, &got), &done);
  j.until([&] { return done == 1; });
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].series_key, "custom");
  EXPECT_EQ(got[0].instrument, "NQ");
}

}  // namespace
}  // namespace corvane::indicators
