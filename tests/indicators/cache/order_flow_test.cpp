/*
 * Drives the order-flow loading of SeriesCache and checks which bar opens are asked for, in what
 * order, and what reaches the frame. The fixture fills one frame entry with two five-bar sessions
 * and gives the cache a scripted reader. A test sets the reader's hooks, runs load_order_flow or
 * refresh_recent_flow to its end on the test's own thread, then inspects the recorded requests and
 * the rows. The hooks are consulted at each read, so they have to be in place before the run that
 * should see them.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include "indicators/frame_fixture.hpp"
#include "indicators/cache/series_cache.hpp"

namespace corvane::indicators {
namespace {

using namespace testing;

// An order-flow read the test scripts: answers every asked open with a footprint unless
// told otherwise, and records what was asked.
class ScriptedFlows : public FlowReader {
 public:
  // One entry per read, in call order. It keeps growing over several runs in one test, so later
  // counts include the earlier reads.
  std::vector<FlowRequest> asked;
  std::function<ToolResult<BarFlows>(const FlowRequest&, std::size_t call)> answer;
  // Runs after the request is recorded and before the answer is built, which lets a test change
  // the frame while a read is in flight.
  std::function<void()> during_read;

  boost::asio::awaitable<ToolResult<BarFlows>> read_bar_flows(const FlowRequest& r) override {
    asked.push_back(r);
    if (during_read) during_read();
    // The request is already in asked, hence the minus one: the first read is call 0.
    if (answer) co_return answer(r, asked.size() - 1);
    co_return covered(r, 0);
  }
  // Builds an answer parallel to r.opens whose first entries, as many as remaining says, are
  // empty. With five opens and remaining 3, slots 0 to 2 are nullopt and slots 3 and 4 carry a
  // footprint. Passing r.opens.size() covers nothing.
  static BarFlows covered(const FlowRequest& r, std::size_t remaining) {
    BarFlows b;
    b.remaining = remaining;
    for (std::size_t i = 0; i < r.opens.size(); ++i)
      b.flows.push_back(i < remaining ? std::nullopt
                                      : std::optional<RowExtras>(RowExtras{BarFootprint{1, 1, 1, 1}, std::nullopt}));
    return b;
  }
};

struct OrderFlow : ::testing::Test {
  boost::asio::io_context io;
  // Declared before cache, which is given a raw pointer to it, so the fixture lets go of the cache
  // first and the pool after it.
  async::BlockingPool pool{4};
  std::shared_ptr<ScriptedFlows> flows = std::make_shared<ScriptedFlows>();
  std::shared_ptr<SeriesCache> cache = SeriesCache::create(
      {&pool, nullptr, SeriesCache::kBudget, nullptr, nullptr, nullptr,
       std::make_shared<async::FakeClock>(core::Timestamp{t0}), flows});
  FrameKey key{"NQ", core::Timeframe{1, core::TimeUnit::minutes}, 0};
  EntryPtr entry = cache->frame_entry(key, minute_spec());
  // Shared with the wanted series, so a test can change the study's need through this pointer
  // after setup.
  std::shared_ptr<ProbeStudy> study = std::make_shared<ProbeStudy>();

  // Two sessions of marked bars: 5 on 6 January, 5 on 7 January, and a study needing prints.
  OrderFlow() {
    // The reset has to precede the batch: the batch carries the frame's status, and one taken
    // before a reset would make it stale.
    entry->frame.reset("conn-a");
    std::vector<FrameBar> in = bars(5);
    for (const auto& b : bars(5, t0 + 24 * 60 * kMin)) in.push_back(b);
    entry->frame.apply_history_batch(kMinTime, kMaxTime, in, entry->frame.status());
    study->need = PrintNeed::prints();
    entry->frame.want_series("s1", params(), key_of(), study);
  }
  static StudyKey key_of() { return testing::key("vwap"); }

  // Runs a coroutine to its end by polling io on the calling thread, giving up after 20,000
  // rounds, which is at least two seconds of sleeping. An exception from the coroutine is rethrown
  // by the completion handler and leaves through io.poll().
  void run(boost::asio::awaitable<void> a) {
    bool done = false;
    boost::asio::co_spawn(io, std::move(a), [&](std::exception_ptr e) {
      if (e) std::rethrow_exception(e);
      done = true;
    });
    for (int i = 0; i < 20'000 && !done; ++i) {
      // The context stops whenever it runs out of ready work, for instance while the coroutine
      // waits on the pool. Without the restart, later polls would return at once and never resume
      // it.
      io.restart();
      io.poll();
      if (!done) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_TRUE(done);
  }
  std::size_t with_footprint() const {
    std::size_t n = 0;
    for (const auto& r : entry->frame.rows.rows()) n += r.footprint ? 1 : 0;
    return n;
  }
};

TEST_F(OrderFlow, UncoveredTimesAreAskedAgainExactly) {
  // The first read leaves its three oldest opens uncovered. They are asked for again before the
  // older session, giving reads of 5, 3 and 5 opens.
  flows->answer = [](const FlowRequest& r, std::size_t call) { return ScriptedFlows::covered(r, call == 0 ? 3 : 0); };
  run(cache->load_order_flow(entry, std::nullopt, kMinTime));
  ASSERT_EQ(flows->asked.size(), 3u);  // newest session, its 3 oldest again, the older session
  EXPECT_EQ(flows->asked[0].opens.size(), 5u);
  EXPECT_EQ(flows->asked[1].opens,
            (std::vector<std::int64_t>(flows->asked[0].opens.begin(), flows->asked[0].opens.begin() + 3)));
  EXPECT_EQ(with_footprint(), 10u);
  for (const auto& r : entry->frame.rows.rows()) EXPECT_FALSE(r.mark);
}

TEST_F(OrderFlow, OneFailingGroupIsLoggedOnceAndTheOthersApplied) {
  auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(16);
  auto logger = std::make_shared<spdlog::logger>("corvane_indicators::cache", sink);
  logger->set_level(spdlog::level::debug);
  // register_logger throws on a name that is already registered, so an existing logger has to be
  // dropped first.
  spdlog::drop("corvane_indicators::cache");
  spdlog::register_logger(logger);
  flows->answer = [](const FlowRequest& r, std::size_t call) -> ToolResult<BarFlows> {
    // Call 0 is the newest session, rows 5 to 9; the older session, rows 0 to 4, is still read and
    // applied.
    if (call == 0) return std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::unavailable, "feed down"});
    return ScriptedFlows::covered(r, 0);
  };
  run(cache->load_order_flow(entry, std::nullopt, kMinTime));
  // Unregisters the capturing logger so that later tests don't log into this sink.
  spdlog::drop("corvane_indicators::cache");
  const auto lines = sink->last_formatted();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("indicators: order flow unread"), std::string::npos);
  EXPECT_NE(lines[0].find("error=feed down"), std::string::npos);
  EXPECT_EQ(with_footprint(), 5u);
  EXPECT_TRUE(entry->frame.rows.rows()[0].footprint);
  EXPECT_FALSE(entry->frame.rows.rows()[9].footprint);  // the newest session failed
}

TEST_F(OrderFlow, AResetDropsTheBatchesAndFailedReadsStillRaiseThePrintStudies) {
  flows->during_read = [this] {
    // Succeeds only if the entry's lock is free while the read is outstanding.
    auto guard = entry->lock.try_lock();
    ASSERT_TRUE(guard);
    const FrameStatus s = entry->frame.status();
    entry->frame.reset("conn-a");
    const auto again = bars(3);
    // The reset raised the revision by one, so the replacement bars are stamped with s.revision +
    // 1 to be accepted. The flow being read still belongs to the old revision.
    entry->frame.apply_history_batch(kMinTime, kMaxTime, again, FrameStatus{s.source, s.revision + 1, 0});
    // Fires once; otherwise the next read would reset the frame again.
    flows->during_read = nullptr;
  };
  run(cache->load_order_flow(entry, std::nullopt, kMinTime));
  EXPECT_EQ(entry->frame.rows.size(), 3u);
  EXPECT_EQ(with_footprint(), 0u);

  flows->answer = [](const FlowRequest&, std::size_t) -> ToolResult<BarFlows> {
    return std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::unavailable, "down"});
  };
  StudySlot& slot = entry->frame.studies.at(key_of());
  // Clears what the first run left on the slot, so that a last_run seen afterwards must come from
  // the second run, in which every read fails.
  slot.change_level = 0;
  slot.last_run.reset();
  run(cache->load_order_flow(entry, std::nullopt, kMinTime));
  EXPECT_TRUE(slot.last_run);  // raised to level 2, so the job's pass ran it as due
}

TEST_F(OrderFlow, NothingIsReadWithoutAHubANeedOrForPrintBars) {
  // This cache is created without a flow reader, so the call just has to finish.
  auto bare = SeriesCache::create({&pool, nullptr, SeriesCache::kBudget, nullptr});
  auto e = bare->frame_entry(key, minute_spec());
  e->frame = frame_with(3);
  e->frame.want_series("s1", params(), key_of(), study);
  run(bare->load_order_flow(e, std::nullopt, kMinTime));

  study->need = PrintNeed::none();
  run(cache->load_order_flow(entry, std::nullopt, kMinTime));

  const FrameKey ticks{"NQ", core::PrintBars{core::PrintBarsKind::tick, 10}, 0};
  auto p = cache->frame_entry(ticks, BarSpec{core::PrintBars{core::PrintBarsKind::tick, 10}, false,
                                             core::SessionCalendar::us_equities});
  // The need is passed explicitly because this entry has no wanted series to derive it from. That
  // leaves the bar kind as the reason for not reading.
  run(cache->load_order_flow(p, PrintNeed::prints(), kMinTime));
  run(cache->refresh_recent_flow(p, kMinTime));
  EXPECT_TRUE(flows->asked.empty());
}

TEST_F(OrderFlow, AReadCoveringNoneOfItsTimesEndsTheGroup) {
  // Nothing is covered, so asking again would repeat the same request forever; the group has to
  // stop after one read.
  flows->answer = [](const FlowRequest& r, std::size_t) { return ScriptedFlows::covered(r, r.opens.size()); };
  run(cache->load_order_flow(entry, std::nullopt, kMinTime));
  EXPECT_EQ(flows->asked.size(), 2u);  // once per session
  run(cache->refresh_recent_flow(entry, kMinTime));
  EXPECT_EQ(flows->asked.size(), 3u);
}

TEST_F(OrderFlow, RecentFlowIsReadFromTheStartAndAppliedAsTheNewest) {
  flows->answer = [](const FlowRequest& r, std::size_t call) { return ScriptedFlows::covered(r, call == 0 ? 2 : 0); };
  entry->frame.studies.at(key_of()).change_level = 0;
  // The first open of the second session. Two of its five bars are left over by the first read and
  // asked for again, while the five older bars stay without a footprint.
  const std::int64_t start = t0 + 24 * 60 * kMin;
  run(cache->refresh_recent_flow(entry, start));
  ASSERT_EQ(flows->asked.size(), 2u);
  EXPECT_EQ(flows->asked[0].opens.front(), start);
  EXPECT_EQ(flows->asked[0].opens.size(), 5u);
  EXPECT_EQ(flows->asked[1].opens.size(), 2u);
  EXPECT_EQ(with_footprint(), 5u);
}

}  // namespace
}  // namespace corvane::indicators
