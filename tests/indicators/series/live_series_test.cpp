// The live series: the registry of one task per key, and the task over a real bus, a
// scripted bar history, a scripted hub and a fake clock.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <variant>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "async/clock.hpp"
#include "async/notify.hpp"
#include "core/json/json.hpp"
#include "indicators/frame_fixture.hpp"
#include "support/io_loop.hpp"
#include "indicators/cache/frame_entry.hpp"
#include "indicators/cache/series_cache.hpp"
#include "indicators/series/live_series.hpp"
#include "indicators/series/series_tasks.hpp"
#include "indicators/series/series_topic.hpp"
#include "market/hub/footprint_stream.hpp"
#include "market/io/event_records.hpp"

namespace corvane::indicators {
namespace {

using namespace testing;

const core::Timeframe kMinute{1, core::TimeUnit::minutes};

// ---- The registry --------------------------------------------------------------------

boost::asio::awaitable<void> test_series(bool crash) {
  // Thrown inside the coroutine, so the failure ends the spawned task and does not come out of the
  // spawn call.
  if (crash) throw std::runtime_error("a job failed");
  // Nobody else can reach this object to signal it, so the task stays suspended until it is
  // cancelled.
  async::Notify never;
  co_await never.notified();
}

struct Registry : ::testing::Test {
  boost::asio::io_context io;
  int spawned = 0;
  bool crash_next = false;
  // The count rises when the registry asks for a task, before the task runs, so a test can check
  // it without draining. std::exchange clears the crash flag, so only the next task fails and its
  // replacement lives.
  std::shared_ptr<SeriesTasks> tasks = SeriesTasks::create([this](const FrameKey&, EntryPtr) {
    ++spawned;
    return async::spawn(io.get_executor(), test_series(std::exchange(crash_next, false)), "test series");
  });
  FrameKey key{"NQZ6.CME", kMinute, 0};
  EntryPtr entry = std::make_shared<FrameEntry>(key, minute_spec());

  void drain() {
    // poll() returns once nothing is ready and may leave the context stopped, so each round
    // restarts it. Several rounds let handlers posted by earlier handlers run as well.
    for (int i = 0; i < 5; ++i) {
      io.restart();
      io.poll();
    }
  }
  void TearDown() override {
    // Drops the registry first, then runs what that leaves queued while the context still exists.
    tasks.reset();
    drain();
  }
};

TEST_F(Registry, TwoFollowersShareOneTaskAndTheSecondReleaseStopsAndRemovesIt) {
  auto first = tasks->acquire(key, entry);
  auto second = tasks->acquire(key, entry);
  drain();
  EXPECT_EQ(spawned, 1);
  EXPECT_EQ(tasks->followers(key), 2u);
  // Letting go of the handle is the release; with one follower left the task has to keep running.
  first.reset();
  drain();
  EXPECT_TRUE(tasks->running(key));
  second.reset();
  drain();
  EXPECT_EQ(tasks->size(), 0u);
  EXPECT_FALSE(tasks->running(key));
  // Another key is a task of its own.
  auto other = tasks->acquire(FrameKey{"NQZ6.CME", kMinute, 1}, entry);
  EXPECT_EQ(spawned, 2);
}

TEST_F(Registry, ACrashedTaskRestartsOnAcquireWithItsCountCarried) {
  crash_next = true;
  auto first = tasks->acquire(key, entry);
  drain();
  // The crash ends the task but not the follower's claim: the count stays at 1, and the next
  // acquire starts a new task and raises it to 2.
  EXPECT_FALSE(tasks->running(key));
  EXPECT_EQ(tasks->followers(key), 1u);
  auto second = tasks->acquire(key, entry);
  drain();
  EXPECT_EQ(spawned, 2);
  EXPECT_TRUE(tasks->running(key));
  EXPECT_EQ(tasks->followers(key), 2u);
  // This handle was taken for the crashed task, yet its release lowers the shared count and leaves
  // the replacement running for the second follower.
  first.reset();
  EXPECT_EQ(tasks->followers(key), 1u);
  EXPECT_TRUE(tasks->running(key));
}

TEST_F(Registry, AReleaseAfterTheRegistryIsGoneDoesNothing) {
  auto follow = tasks->acquire(key, entry);
  // The order is the point of the test: the registry goes first, so the handle's release runs with
  // nothing left to release from.
  tasks.reset();
  drain();
  follow.reset();  // must not touch the registry
  SUCCEED();
}

// ---- The task ------------------------------------------------------------------------

class ScriptedReader : public BarReader {
 public:
  // Twenty one-minute bars from `t0`, so the newest opens at t0 + 19 minutes and a bar at t0 + 20
  // minutes is new to the frame.
  std::vector<FrameBar> history = bars(20);
  std::atomic<int> reads{0};
  std::mutex mutex;
  std::vector<TimeBarRequest> requests;
  boost::asio::awaitable<ToolResult<std::string>> resolve_source(const FrameKey&) override { co_return "conn-a"; }
  boost::asio::awaitable<ToolResult<TimeBars>> read_time_bars(const TimeBarRequest& r) override {
    {
      std::lock_guard lock(mutex);
      requests.push_back(r);
    }
    // Counted after the request is stored, so a test that sees the count rise finds the request in
    // the list.
    ++reads;
    TimeBars out{"conn-a", {}};
    // Both ends of the range are inclusive, and an absent end leaves that side open.
    for (const auto& b : history)
      if ((!r.from || b.time >= *r.from) && (!r.to || b.time <= *r.to)) out.bars.push_back(b);
    // Over the limit, the oldest bars go: of 20 matching bars with a limit of 5, the first 15 are
    // erased and the newest 5 returned.
    if (out.bars.size() > r.limit) out.bars.erase(out.bars.begin(), out.bars.end() - static_cast<std::ptrdiff_t>(r.limit));
    co_return out;
  }
};

class Recorder : public SeriesPublisher {
 public:
  // Mutable because publish() is const in the interface yet has to record the update under the
  // lock.
  mutable std::mutex mutex;
  mutable std::vector<SeriesUpdate> updates;
  void publish(std::string_view, std::string_view, const SeriesUpdate& u) const override {
    std::lock_guard lock(mutex);
    updates.push_back(u);
  }
  std::size_t count() const {
    std::lock_guard lock(mutex);
    return updates.size();
  }
};

// The hub's streams as holds the test can count.
class ScriptedMarket : public LiveMarket {
 public:
  std::atomic<int> bars_held{0}, footprints_held{0}, trades_held{0};
  std::shared_ptr<void> subscribe(const market::StreamKey& key) override {
    // Any kind other than footprint and bars is counted as trades.
    std::atomic<int>* n = key.kind == market::StreamKind::footprint ? &footprints_held
                          : key.kind == market::StreamKind::bars    ? &bars_held
                                                                    : &trades_held;
    ++*n;
    // A shared_ptr built from null with a deleter still runs that deleter when its last copy goes,
    // so the count falls exactly on release. The deleter points into this object, which therefore
    // has to outlive the holds.
    return std::shared_ptr<void>(nullptr, [n](void*) { --*n; });
  }
  bool still_filling(const std::string&) override { return false; }
  // Optional so that a market without print state can be scripted: when empty, watch_instrument()
  // gives no receiver.
  std::optional<async::WatchSender<std::uint64_t>> past{std::in_place, 0};
  std::atomic<int> watched{0};
  std::optional<async::WatchReceiver<std::uint64_t>> watch_instrument(const std::string&) override {
    if (!past) return std::nullopt;
    ++watched;
    return past->subscribe();
  }
};

// Wires the live task to a real bus and cache with scripted ends. Tests change the members first
// and spawn afterwards, because sources() copies the shared pointers at the moment of the spawn.
struct Live : ::testing::Test {
  boost::asio::io_context io;
  async::BlockingPool pool{2};
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();
  std::shared_ptr<ScriptedReader> reader = std::make_shared<ScriptedReader>();
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<ScriptedMarket> market = std::make_shared<ScriptedMarket>();
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  // The cache has a fake clock of its own, set 400 minutes after `t0`, so the history and the bars
  // the tests publish, at most 30 minutes in, all lie in its past.
  std::shared_ptr<SeriesCache> cache = SeriesCache::create(
      {&pool, nullptr, SeriesCache::kBudget, recorder, reader, nullptr,
       std::make_shared<async::FakeClock>(core::Timestamp{t0 + 400 * kMin})});
  // Holds four messages, so a test can make a receiver lag by sending more. Only the sender is
  // kept, and resetting the optional closes the channel.
  std::optional<async::Sender<std::string>> changes = async::make_broadcast<std::string>(4).first;
  std::vector<std::string> refreshed;
  std::shared_ptr<ProbeStudy> study = std::make_shared<ProbeStudy>();

  std::vector<async::TaskHandle<void>> running;

  void TearDown() override {
    // Aborting only asks the tasks to stop; settling afterwards lets them unwind while the context
    // and the scripted parts still exist.
    for (auto& t : running) t.abort();
    settle();
  }
  // The live task of `e`, aborted when the test ends.
  async::TaskHandle<void>& spawn(EntryPtr e) {
    // The handle is stored for TearDown and a reference into the vector is returned. Another spawn
    // may move the elements, so a test that keeps the reference spawns just once.
    running.push_back(spawn_live_series(io.get_executor(), sources(), std::move(e)));
    return running.back();
  }

  Live() {
    (void)bus->register_topic("market.bars", 4, 0);
    (void)bus->register_topic("market.footprint", 4, 0);
    // No pause between updates by default; the throttling test sets its own interval.
    study->interval = std::chrono::nanoseconds(0);
  }

  LiveSources sources() {
    LiveSources s;
    s.cache = cache;
    s.bus = bus;
    s.market = market;
    s.clock = clock;
    // Asked for when the task subscribes: once the sender is gone there is nothing to subscribe to
    // and the answer is empty.
    s.indicator_changes = [this]() -> std::optional<async::Receiver<std::string>> {
      if (!changes) return std::nullopt;
      return changes->subscribe();
    };
    // Records which indicator the task asked to refresh and does no work, so the tests see the
    // request alone.
    s.refresh = [this](EntryPtr, std::string ref) -> boost::asio::awaitable<void> {
      refreshed.push_back(std::move(ref));
      co_return;
    };
    return s;
  }

  // An entry of the key with the history read in and one wanted series of the probe.
  EntryPtr followed(FrameKey key) {
    auto e = cache->frame_entry(key, minute_spec());
    // The history is read before the task exists, so the tests start from a known frame of 20 rows
    // and can tell later reads apart.
    run(cache->fill_frame(e, true));
    run(cache->extend_back(e, BackWant::Bars(20)));
    e->frame.want_series("s1", params(), testing::key("probe"), study);
    (void)e->frame.series_snapshot("s1", std::nullopt);
    return e;
  }

  // Polls until `done` holds or the rounds run out, about 0.4 seconds of sleep at 2000 rounds.
  // Running out is no failure in itself, so callers check the condition again afterwards. The
  // sleep gives the pool's threads time to finish.
  void pump(const std::function<bool()>& done, int rounds = 2000) {
    for (int i = 0; i < rounds && !done(); ++i) {
      io.restart();
      io.poll();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  void settle() {
    // A fixed wait of 200 rounds, at least 40 ms, for checks that something did not happen and so
    // have no condition to wait for.
    pump([] { return false; }, 200);
  }
  template <class T>
  T run(boost::asio::awaitable<T> a) {
    return ::corvane::testing::run_task(io, std::move(a));
  }

  market::BarUpdate bar(std::int64_t t, double close, bool closed) {
    market::BarUpdate u;
    u.instrument = "NQZ6.CME";
    u.tf = kMinute;
    // One price fills all four price fields, so a case is told by its time and close alone.
    u.bar = market::CompactBar{core::Timestamp(t), close, close, close, close, 1, std::nullopt};
    u.closed = closed;
    // The same source name the scripted reader answers with.
    u.source = core::DataSource{"conn-a"};
    return u;
  }
  // A bar event as the hub publishes it (typed), or a text alone, which carries no bar.
  void publish_bar(const std::string& instrument, core::Timeframe tf, std::variant<market::BarUpdate, std::string> event) {
    // The event key carries the instrument and timeframe under which the bar is published; the
    // cases pass these separately from the bar, so key and bar can disagree.
    const host::EventKey key = host::EventKey::Bars{instrument, {tf.count, static_cast<std::uint8_t>(tf.unit)}};
    if (auto* typed = std::get_if<market::BarUpdate>(&event)) bus->publish_typed("market.bars", key, std::move(*typed));
    else bus->publish("market.bars", key, std::get<std::string>(std::move(event)));
  }
  std::size_t rows(const EntryPtr& e) {
    // The entry is passed as a parameter, which the coroutine frame keeps, and the rows are
    // counted under the entry's lock because the live task changes them.
    return run([](EntryPtr e) -> boost::asio::awaitable<std::size_t> {
      auto guard = co_await e->lock.lock();
      co_return e->frame.rows.size();
    }(e));
  }
};

TEST_F(Live, BarEventsOfItsKeyGoIntoTheFrameAndOthersAreSkipped) {
  auto e = followed(FrameKey{"NQZ6.CME", kMinute, 0});
  auto& task = spawn(e);
  settle();
  EXPECT_EQ(market->bars_held, 1);
  EXPECT_EQ(e->live_tasks.load(), 1u);
  const std::int64_t next = t0 + 20 * kMin;
  // `rows` is the count expected after the event. The cases share one frame and run in order: four
  // events leave 20 rows, the fifth adds one, and the sixth, at the same time, replaces that bar
  // and leaves 21.
  struct Case {
    const char* what;
    std::string instrument;
    core::Timeframe tf;
    std::variant<market::BarUpdate, std::string> event;
    std::size_t rows;
  };
  const Case cases[] = {
      {"another timeframe", "NQZ6.CME", core::Timeframe{5, core::TimeUnit::minutes}, bar(next, 50, false), 20},
      {"another instrument", "ESZ6.CME", kMinute, bar(next, 50, false), 20},
      {"the bar's text alone", "NQZ6.CME", kMinute, core::json::to_text(bar(next, 50, false)), 20},
      {"not JSON", "NQZ6.CME", kMinute, std::string("["), 20},
      {"its own bar", "NQZ6.CME", kMinute, bar(next, 50, false), 21},
      {"the same bar again", "NQZ6.CME", kMinute, bar(next, 51, true), 21},
  };
  for (const Case& c : cases) {
    publish_bar(c.instrument, c.tf, c.event);
    settle();
    EXPECT_EQ(rows(e), c.rows) << c.what;
  }
  pump([&] { return recorder->count() > 0; });
  // Fatal on purpose: back() on an empty list below would be undefined behaviour.
  ASSERT_GT(recorder->count(), 0u);
  EXPECT_EQ(recorder->updates.back().key, "s1");
  // Ending the task has to give back what it took: its place in `live_tasks` and its hold on the
  // bar stream.
  task.abort();
  settle();
  EXPECT_EQ(e->live_tasks.load(), 0u);
  EXPECT_EQ(market->bars_held, 0);
}

TEST_F(Live, WithoutAFootprintTopicBarsStillUpdateTheFrame) {
  // Replaced before spawn() so that sources() hands the task this bus, which knows no footprint
  // topic.
  bus = std::make_shared<host::Bus>();
  (void)bus->register_topic("market.bars", 4, 0);
  auto e = followed(FrameKey{"NQZ6.CME", kMinute, 0});
  spawn(e);
  settle();
  publish_bar("NQZ6.CME", kMinute, bar(t0 + 20 * kMin, 50, false));
  pump([&] { return rows(e) == 21u; });
  EXPECT_EQ(rows(e), 21u);
}

TEST_F(Live, ARegularHoursKeyFillsOnClosedBarsOnlyAndAPrintBarKeyTakesNoBars) {
  auto rth = followed(FrameKey{"NQZ6.CME", kMinute, 1});
  auto prints = cache->frame_entry(FrameKey{"NQZ6.CME", core::PrintBars{core::PrintBarsKind::tick, 100}, 0},
                                   minute_spec());
  spawn(rth);
  spawn(prints);
  settle();
  EXPECT_EQ(market->trades_held, 1);  // the print-bar key holds the instrument's prints
  // Taken after settling, so reads made at the start of the tasks do not count as an answer to the
  // events below.
  const int before = reader->reads;
  publish_bar("NQZ6.CME", kMinute, bar(t0 + 20 * kMin, 50, false));
  settle();
  // An open bar neither triggers a read nor enters the regular-hours frame; the closed bar below
  // leads to a read of the history instead of being merged from the event.
  EXPECT_EQ(reader->reads, before);
  EXPECT_EQ(rows(rth), 20u);
  publish_bar("NQZ6.CME", kMinute, bar(t0 + 20 * kMin, 50, true));
  pump([&] { return reader->reads > before; });
  EXPECT_GT(reader->reads, before);
  EXPECT_EQ(rows(prints), 0u);
}

TEST_F(Live, ALagQueuesTheWholeSpanOnceAndReadsItAgain) {
  auto e = followed(FrameKey{"NQZ6.CME", kMinute, 0});
  {
    std::lock_guard lock(reader->mutex);
    // Drops the requests made while the frame was filled, so the count below sees only what the
    // live task asks for.
    reader->requests.clear();
  }
  spawn(e);
  // More events than the topic holds, before the task reads any.
  for (int i = 0; i < 10; ++i) publish_bar("NQZ6.CME", kMinute, bar(t0 + 30 * kMin, 9, false));
  // Ten events went into a topic that holds four, without the context being run in between, so the
  // task finds the older ones gone.
  pump([&] { return reader->reads > 0 && reader->requests.size() >= 2; });
  settle();
  std::lock_guard lock(reader->mutex);
  // A request starting at the first bar is one for the whole span. One is expected however many
  // events were lost, since a single read makes up for them all.
  const auto span = std::count_if(reader->requests.begin(), reader->requests.end(), [](const TimeBarRequest& r) {
    return r.from == t0;
  });
  EXPECT_EQ(span, 1);
}

TEST_F(Live, TheFootprintStreamIsHeldExactlyWhilePrintsAreWanted) {
  auto e = followed(FrameKey{"NQZ6.CME", kMinute, 0});
  auto flow = std::make_shared<ProbeStudy>();
  // This study needs prints, unlike the probe already wanted, so adding it is the one thing that
  // can call for the footprint stream.
  flow->need = PrintNeed::prints();
  flow->names = {"d"};
  spawn(e);
  settle();
  EXPECT_EQ(market->footprints_held, 0);
  // The want is changed under the entry's lock, like any other access to the frame, and the
  // notification comes after the lock is released. run() finishes the coroutine within this
  // statement, so capturing by reference holds.
  run([&]() -> boost::asio::awaitable<void> {
    auto guard = co_await e->lock.lock();
    e->frame.want_series("s2", params("delta"), testing::key("flow"), flow);
  }());
  // Wakes the task to compare its holds with the series now wanted.
  e->changed.notify_one();
  pump([&] { return market->footprints_held == 1; });
  EXPECT_EQ(market->footprints_held, 1);
  // The hub's print state is watched from then on; a change reads the missing flow again.
  EXPECT_EQ(market->watched, 1);
  const auto generation = [&] {
    return run([](EntryPtr e) -> boost::asio::awaitable<std::uint64_t> {
      auto guard = co_await e->lock.lock();
      co_return e->frame.generation;
    }(e));
  };
  const std::uint64_t before = generation();
  // Raising the watched number is the whole signal. A higher generation shows that the frame was
  // changed in response.
  market->past->modify([](std::uint64_t& n) { ++n; });
  pump([&] { return generation() > before; });
  EXPECT_GT(generation(), before);
  run([&]() -> boost::asio::awaitable<void> {
    auto guard = co_await e->lock.lock();
    e->frame.unwant_series("s2");
  }());
  e->changed.notify_one();
  pump([&] { return market->footprints_held == 0; });
  EXPECT_EQ(market->footprints_held, 0);
  // A footprint lag is ignored: the frame is not read again for it.
  const int reads = reader->reads;
  for (int i = 0; i < 10; ++i)
    bus->publish("market.footprint", host::EventKey(host::EventKey::Id{"NQZ6.CME 1m 1"}), "{}");
  settle();
  EXPECT_LE(reader->reads, reads + 1);  // the changed signal's fill at most
}

TEST_F(Live, CustomChangesRefreshTheFrameAndAClosedChannelLeavesTheTaskInert) {
  auto e = followed(FrameKey{"NQZ6.CME", kMinute, 0});
  auto& task = spawn(e);
  settle();
  changes->send("ci_a");
  pump([&] { return !refreshed.empty(); });
  // A change that arrives in order is passed on by its own name.
  EXPECT_EQ(refreshed, (std::vector<std::string>{"ci_a"}));
  // Missed announcements: every series of the frame, by its own indicator.
  for (int i = 0; i < 6; ++i) changes->send("ci_b");
  pump([&] { return refreshed.size() >= 2; });
  settle();
  ASSERT_GE(refreshed.size(), 2u);
  // Six sends overflow the channel of four, so the lost names are unknown. The task then refreshes
  // by the wanted series' own indicator, and `sma` appears where `ci_b` might be expected.
  EXPECT_EQ(refreshed[1], "sma");
  // Closes the channel. The task is expected to stay alive but idle: the bar published next does
  // not enter the frame, and the handle does not report an end.
  changes.reset();
  settle();
  publish_bar("NQZ6.CME", kMinute, bar(t0 + 20 * kMin, 50, false));
  settle();
  EXPECT_EQ(rows(e), 20u);
  EXPECT_FALSE(task.is_finished());
}

TEST_F(Live, TheDueJobPublishesAThrottledUpdate) {
  auto e = followed(FrameKey{"NQZ6.CME", kMinute, 0});
  // Set before the spawn, so the first update already falls under the 300 ms throttle.
  study->interval = std::chrono::milliseconds(300);
  spawn(e);
  settle();
  // The time of the newest bar in the history, so this changes a row and adds none.
  publish_bar("NQZ6.CME", kMinute, bar(t0 + 19 * kMin, 70, false));
  pump([&] { return recorder->count() > 0; }, 5000);
  const std::size_t first = recorder->count();
  ASSERT_GT(first, 0u);
  // A second change of the newest bar right away is held back, then published when due.
  publish_bar("NQZ6.CME", kMinute, bar(t0 + 19 * kMin, 71, false));
  settle();
  // 5000 rounds sleep for at least a second, well beyond the 300 ms interval. No further event is
  // published, so the second change has to come out on its own.
  pump([&] { return recorder->count() > first; }, 5000);
  EXPECT_GT(recorder->count(), first);
}

// ---- The series start ----------------------------------------------------------------

TEST(SeriesStart, CoverageOfAWant) {
  struct Case {
    const char* what;
    std::size_t rows;
    HistoryStart start;
    BackWant want;
    bool covered;
  };
  const std::int64_t first = t0;
  // The frame's first bar opens at `t0`. A want is met by enough bars, by a first bar at or before
  // the wanted time, or by knowing that the history reaches no further or far enough: with a reach
  // of 5 minutes back, 1 minute back is covered, but not the reverse. At 50,000 bars a frame
  // covers any want, even one 1000 minutes older than its first bar.
  const Case cases[] = {
      {"enough bars", 1500, HistoryStart::Unknown(), BackWant::Bars(1500), true},
      {"fewer bars", 1499, HistoryStart::Unknown(), BackWant::Bars(1500), false},
      {"fewer bars, history complete", 10, HistoryStart::Complete(), BackWant::Bars(1500), true},
      {"50,000 bars cover any want", 50'000, HistoryStart::Unknown(), BackWant::Since(first - 1000 * kMin), true},
      {"first bar at the time", 10, HistoryStart::Unknown(), BackWant::Since(first), true},
      {"older time, unknown reach", 10, HistoryStart::Unknown(), BackWant::Since(first - kMin), false},
      {"older time, reach known", 10, HistoryStart::From(first - 5 * kMin), BackWant::Since(first - kMin), true},
      {"older than the known reach", 10, HistoryStart::From(first - kMin), BackWant::Since(first - 5 * kMin), false},
      {"older time, complete", 10, HistoryStart::Complete(), BackWant::Since(first - 500 * kMin), true},
  };
  for (const Case& c : cases) {
    BarFrame f = frame_with(c.rows);
    f.history_start = c.start;
    EXPECT_EQ(frame_covers(f, c.want), c.covered) << c.what;
  }
}

// ---- The series key ------------------------------------------------------------------

TEST(SeriesKey, PrintBarsAreAllHoursAndEveryMemberCounts) {
  // Each variant below is a copy of these parameters with one member changed, so a key equal to
  // `base` would mean that member is left out of the key.
  SeriesParams p = params("sma");
  p.tf = kMinute;
  const std::string base = series_key(p, "NQZ6.CME");
  EXPECT_TRUE(base.starts_with("series:"));
  // Seven characters of "series:" and 64 more, a fixed length whatever the parameters hold.
  EXPECT_EQ(base.size(), 7u + 64u);
  SeriesParams pb = p;
  pb.print_bars = core::PrintBars{core::PrintBarsKind::tick, 377};
  SeriesParams pb_rth = pb;
  pb_rth.session = market::SessionFilter::rth;
  // Print bars have no session, so asking for regular hours must not split one series into two
  // keys; for time bars the same change gives another key.
  EXPECT_EQ(series_key(pb, "NQZ6.CME"), series_key(pb_rth, "NQZ6.CME"));
  SeriesParams rth = p;
  rth.session = market::SessionFilter::rth;
  SeriesParams pinned = p;
  pinned.version = 3;
  SeriesParams inputs = p;
  inputs.inputs = InputValues{{"length", core::json::Value(3)}};
  for (const auto& other : {rth, pinned, inputs, pb}) EXPECT_NE(series_key(other, "NQZ6.CME"), base);
  EXPECT_NE(series_key(p, "ESZ6.CME"), base);
  // The key has to repeat for equal parameters, since followers of one series find each other by
  // it.
  EXPECT_EQ(series_key(p, "NQZ6.CME"), base);
}

}  // namespace
}  // namespace corvane::indicators
