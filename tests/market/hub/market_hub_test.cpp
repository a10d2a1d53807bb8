#include "market/hub/market_hub.hpp"

#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "core/rolling_bar.hpp"
#include "market/hub/footprint_stream.hpp"
#include "market/hub/market_retry.hpp"
#include "host/invoker.hpp"
#include "market/module/market_topics.hpp"
#include "market/orderflow/big_trades_tool.hpp"
#include "support/io_loop.hpp"
#include "store/test_dir.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

using testing::print_at;

class MarketHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    router_->add_provider(provider_);
    register_market_topics(*bus_);
    hub_ = MarketHub::create(router_, bus_, io_.get_executor(), clock_);
  }
  void TearDown() override {
    if (hub_) hub_->shutdown();
    testing::run_ready(io_);
  }
  // The texts published on a topic since the subscription was made.
  std::vector<std::string> drain(host::Subscription& sub) {
    std::vector<std::string> out;
    while (auto r = sub.receiver.try_recv())
      if (auto* e = std::get_if<0>(&*r)) out.push_back((*e)->json());
    return out;
  }

  boost::asio::io_context io_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  std::shared_ptr<MarketRouter> router_ = std::make_shared<MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> provider_ =
      std::make_shared<testing::ScriptedMarketProvider>("scripted");
  std::shared_ptr<MarketHub> hub_;

  // Saved prints on disk for the hub: a tick store in a fresh directory and its writer,
  // kept until after TearDown has ended the recordings.
  struct Disk {
    store::testing::TestDir dir;
    std::shared_ptr<store::TickStore> ticks;
    async::BlockingPool pool{2};
    std::shared_ptr<SavedTrades> prints;
  };
  Disk& use_disk() {
    disk_ = std::make_unique<Disk>();
    auto opened = store::TickStore::open(disk_->dir.path());
    EXPECT_TRUE(opened) << opened.error().to_string();
    disk_->ticks = std::make_shared<store::TickStore>(std::move(*opened));
    disk_->prints = SavedTrades::start(disk_->ticks, disk_->pool);
    hub_->set_print_store(disk_->prints);
    return *disk_;
  }
  std::unique_ptr<Disk> disk_;

  // The spans asked of the connection, from the n-th request on.
  std::vector<std::pair<std::int64_t, std::int64_t>> asked_from(std::size_t n) {
    std::lock_guard lock(provider_->mutex_for_tests());
    const auto& all = provider_->prints_asked;
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(n, all.size())), all.end()};
  }

  // Lets a tenth of a second pass in steps of 10 ms: enough for a batch of prints to
  // be handed on and a backfill waiting for the recording's first print to see it.
  void pass_100ms() {
    for (int i = 0; i < 10; ++i) {
      clock_->advance(std::chrono::milliseconds(10));
      testing::run_ready(io_);
    }
  }

  // One turn of a stream task: what is ready runs, `ms` pass, what that woke runs.
  void step(int ms = 25) {
    testing::run_ready(io_);
    clock_->advance(std::chrono::milliseconds(ms));
    testing::run_ready(io_);
  }
};

// The runtime stops its task threads soon after the hub's stop. A stream task still
// waiting then would hold the router, and through it the connections and their feeds,
// in a cycle with its own wait: once stop has answered, and before any other handler
// has run, neither the stream tasks nor the tasks they started beside them (the trade
// batcher's pump, the feed readers, the print saver's ticks) hold the router. Nothing
// lingers past the stop either: not the bar stream's print subscription, released as
// that stream ended, nor the subscriptions released before (passive or not) or after
// it; and the stopped hub refuses every new subscriber.
TEST_F(MarketHubTest, StopAnswersOnceNoStreamTaskHoldsTheRouterAndNothingLingers) {
  use_disk();  // the trade stream's print saver runs too
  const auto bars = StreamKey::bars("NQZ6.CME", core::Timeframe{1, core::TimeUnit::minutes});
  std::vector<HubStreamGuard> guards;
  for (const auto& key : {StreamKey::quotes("NQZ6.CME"), StreamKey::trades("NQZ6.CME"), StreamKey::book("NQZ6.CME"), bars})
    guards.push_back(*hub_->subscribe(key));
  (void)*hub_->subscribe_with_wait(StreamKey::quotes("ESZ6.CME"), false);  // released at once, lingering
  (void)*hub_->subscribe_with_wait(StreamKey::quotes("YMZ6.CBOT"), true);
  auto held = *hub_->subscribe_with_wait(StreamKey::quotes("RTYZ6.CME"), false);
  testing::run_ready(io_);
  for (const auto& key : {StreamKey::trades("NQZ6.CME"), bars, StreamKey::quotes("ESZ6.CME")})
    ASSERT_TRUE(hub_->registry()->running(key));
  testing::run_task(io_, hub_->stop());
  EXPECT_EQ(clock_->sleepers(), 0u);
  held = HubSubscription();  // released after the stop: let go at once
  EXPECT_EQ(clock_->sleepers(), 0u);
  EXPECT_TRUE(hub_->registry()->entries.empty());

  const std::vector<std::pair<const char*, MarketResult<HubStreamGuard>>> refused = [&] {
    std::vector<std::pair<const char*, MarketResult<HubStreamGuard>>> out;
    out.emplace_back("quotes", hub_->subscribe(StreamKey::quotes("NQZ6.CME")));
    out.emplace_back("depth, through its book", hub_->subscribe(StreamKey::depth("NQZ6.CME", 5)));
    out.emplace_back("bars, with their prints", hub_->subscribe(bars));
    out.emplace_back("passive trades", hub_->subscribe(StreamKey::trades("NQZ6.CME"), true));
    return out;
  }();
  for (const auto& [what, answer] : refused) {
    ASSERT_FALSE(answer.has_value()) << what;
    EXPECT_EQ(answer.error(), MarketError::unavailable(std::string(kHubStoppedText))) << what;
  }
  auto lingering = hub_->subscribe_with_wait(StreamKey::trades("NQZ6.CME"), false);
  ASSERT_FALSE(lingering.has_value());
  EXPECT_EQ(lingering.error().kind, MarketError::Kind::unavailable);
  EXPECT_TRUE(hub_->record_instruments({"NQZ6.CME"}).empty());
  testing::run_ready(io_);
  EXPECT_TRUE(hub_->registry()->entries.empty());
  EXPECT_EQ(clock_->sleepers(), 0u);

  std::weak_ptr<MarketRouter> router = router_;
  guards.clear();
  hub_.reset();
  router_.reset();
  EXPECT_TRUE(router.expired());
}

TEST_F(MarketHubTest, OneTaskPerKeyWhateverTheSubscriberCount) {
  auto key = StreamKey::quotes("NQZ6.CME");
  std::vector<HubStreamGuard> guards;
  for (int i = 0; i < 5; ++i) guards.push_back(*hub_->subscribe(key));
  testing::run_ready(io_);
  auto registry = hub_->registry();
  EXPECT_EQ(registry->subscribers(key), 5u);
  EXPECT_EQ(registry->entries.size(), 1u);
  auto sub = *bus_->subscribe(kQuotesTopic);
  core::Quote q;
  q.instrument = *core::InstrumentId::parse("NQZ6.CME");
  ASSERT_TRUE(provider_->push_quote("NQZ6.CME", q));
  testing::run_ready(io_);
  EXPECT_EQ(drain(sub).size(), 1u);  // one event for all five subscribers
  guards.resize(1);
  EXPECT_TRUE(registry->running(key));
  guards.clear();
  EXPECT_EQ(registry->subscribers(key), 0u);
  EXPECT_FALSE(registry->running(key));
  // A different instrument text is a different key.
  auto a = hub_->subscribe(StreamKey::quotes("NQ"));
  auto b = hub_->subscribe(StreamKey::quotes("NQZ6.CME"));
  EXPECT_EQ(registry->entries.size(), 2u);
}

// Quotes the connection dropped reach the bus as a gap marker just before the quote
// that followed them, so every window subscribed to that instrument sees the gap.
TEST_F(MarketHubTest, QuotesDroppedUpstreamLeaveAGapMarkerBeforeTheNextQuote) {
  auto guard = *hub_->subscribe(StreamKey::quotes("NQZ6.CME"));
  testing::run_ready(io_);
  auto sub = *bus_->subscribe(kQuotesTopic);
  core::Quote q;
  q.instrument = *core::InstrumentId::parse("NQZ6.CME");
  ASSERT_TRUE(provider_->push_quote("NQZ6.CME", q));
  testing::run_ready(io_);
  provider_->drop_quotes(3);
  ASSERT_TRUE(provider_->push_quote("NQZ6.CME", q));
  testing::run_ready(io_);
  std::vector<bool> gaps;
  while (auto r = sub.receiver.try_recv())
    if (auto* e = std::get_if<0>(&*r)) gaps.push_back((*e)->gap);
  EXPECT_EQ(gaps, (std::vector<bool>{false, true, false}));
}

// The recorded set keeps one trades subscription per listed text and follows the list.
TEST_F(MarketHubTest, TheRecordedSetFollowsItsList) {
  using Texts = std::vector<std::string>;
  auto registry = hub_->registry();
  const auto trades = [](const char* i) { return StreamKey::trades(i); };
  // Sorted, a repeat counted once, texts that differ in case apart.
  EXPECT_EQ(hub_->record_instruments({"NQZ6.CME", "ESZ6.CME", "NQZ6.CME", "nqz6.CME"}),
            (Texts{"ESZ6.CME", "NQZ6.CME", "nqz6.CME"}));
  testing::run_ready(io_);
  EXPECT_EQ(registry->subscribers(trades("NQZ6.CME")), 1u);
  EXPECT_TRUE(registry->running(trades("nqz6.CME")));
  // Left out of the list: recording stops unless a chart still watches.
  auto chart = hub_->subscribe(trades("ESZ6.CME"));
  EXPECT_EQ(hub_->record_instruments({"NQZ6.CME"}), (Texts{"NQZ6.CME"}));
  EXPECT_TRUE(registry->running(trades("ESZ6.CME")));
  EXPECT_FALSE(registry->running(trades("nqz6.CME")));
  // The same list again keeps the subscription it has.
  EXPECT_EQ(hub_->record_instruments({"NQZ6.CME"}), (Texts{"NQZ6.CME"}));
  EXPECT_EQ(registry->subscribers(trades("NQZ6.CME")), 1u);
  EXPECT_TRUE(hub_->record_instruments({}).empty());
  EXPECT_FALSE(registry->running(trades("NQZ6.CME")));
  // An instrument nothing serves is left out, and tried again on the next call.
  ASSERT_TRUE(router_->remove_provider("scripted"));
  EXPECT_TRUE(hub_->record_instruments({"NQZ6.CME"}).empty());
  router_->add_provider(provider_);
  EXPECT_EQ(hub_->record_instruments({"NQZ6.CME"}), (Texts{"NQZ6.CME"}));
}

TEST_F(MarketHubTest, DepthStartsBookAndItsDropStopsBoth) {
  auto depth = hub_->subscribe(StreamKey::depth("NQZ6.CME", 5));
  ASSERT_TRUE(depth) << depth.error().to_string();
  auto registry = hub_->registry();
  EXPECT_TRUE(registry->running(StreamKey::book("NQZ6.CME")));
  EXPECT_EQ(provider_->depth_levels_asked, 10u);  // the connection's own depth, at most 100
  auto sub = *bus_->subscribe(kDepthTopic);
  testing::run_ready(io_);
  BookSnapshot book;
  book.bids = {{core::Price(core::ExactDecimal(100)), core::Qty(core::ExactDecimal(3)), std::nullopt}};
  book.ts = core::Timestamp{5};
  ASSERT_TRUE(provider_->push_depth("NQZ6.CME", book));
  testing::run_ready(io_);
  auto events = drain(sub);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("\"seq\":1,\"kind\":\"snapshot\""), std::string::npos) << events[0];
  // A late subscriber's first view is the book published last.
  EXPECT_EQ(hub_->current_depth("NQZ6.CME", 5), events[0]);
  EXPECT_EQ(hub_->current_depth("NQZ6.CME", 6), std::nullopt);
  // A quiet book sends a heartbeat a second after the publish, with the same seq.
  clock_->advance(std::chrono::milliseconds(25));
  testing::run_ready(io_);
  clock_->advance(std::chrono::seconds(1));
  testing::run_ready(io_);
  events = drain(sub);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("\"seq\":1,\"kind\":\"heartbeat\""), std::string::npos) << events[0];

  depth->release();
  EXPECT_FALSE(registry->running(StreamKey::depth("NQZ6.CME", 5)));
  testing::run_ready(io_);  // the aborted depth task drops its book guard
  EXPECT_FALSE(registry->running(StreamKey::book("NQZ6.CME")));
  EXPECT_EQ(hub_->current_depth("NQZ6.CME", 5), std::nullopt);  // its slot went with it
}

// The Book stream ends by abort when its last Depth stream goes; the book it kept must
// not outlive it, or the next Depth stream of the instrument would start from it.
TEST_F(MarketHubTest, AnAbortedBookStreamLeavesNoBookBehind) {
  auto depth = hub_->subscribe(StreamKey::depth("NQZ6.CME", 5));
  ASSERT_TRUE(depth) << depth.error().to_string();
  testing::run_ready(io_);
  BookSnapshot book;
  book.bids = {{core::Price(core::ExactDecimal(100)), core::Qty(core::ExactDecimal(3)), std::nullopt}};
  ASSERT_TRUE(provider_->push_depth("NQZ6.CME", book));
  testing::run_ready(io_);
  auto live = hub_->instrument_state("NQZ6.CME");
  ASSERT_TRUE(live);
  auto watching = live->book.subscribe();
  ASSERT_TRUE(std::holds_alternative<OpenBook>(watching.get()));
  depth->release();
  testing::run_ready(io_);
  EXPECT_FALSE(hub_->registry()->running(StreamKey::book("NQZ6.CME")));
  EXPECT_TRUE(watching.has_changed());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(watching.get_and_update()));
  EXPECT_EQ(live->book_bytes.load(), 0u);
}

TEST_F(MarketHubTest, DepthOnAConnectionWithoutDepthStartsNothing) {
  provider_->caps_.depth_levels.reset();
  auto depth = hub_->subscribe(StreamKey::depth("NQZ6.CME", 5));
  ASSERT_FALSE(depth);
  EXPECT_EQ(depth.error().to_string(), "unsupported: scripted offers no depth for NQZ6.CME");
  EXPECT_TRUE(hub_->registry()->entries.empty());
}

TEST_F(MarketHubTest, The33rdLiveStateEvictsTheLeastRecentlyUsedUnheldOne) {
  std::vector<std::shared_ptr<InstrumentLive>> held;
  for (int i = 0; i < 32; ++i) {
    auto live = hub_->ensure_live_state(fmt::format("I{}", i), false);
    live->push({print_at(1, 1)});  // holds a print, so the clean-up pass keeps it
    if (i != 3 && i != 7) held.push_back(live);
  }
  (void)hub_->instrument_state("I3");  // I3 is now younger than I7
  EXPECT_EQ(hub_->live_state_count(), 32u);
  hub_->ensure_live_state("I32", false);
  EXPECT_EQ(hub_->live_state_count(), 32u);
  EXPECT_EQ(hub_->instrument_state("I7"), nullptr);
  EXPECT_NE(hub_->instrument_state("I3"), nullptr);
  // With every state held the map grows past the limit.
  held.push_back(hub_->instrument_state("I3"));
  held.push_back(hub_->instrument_state("I32"));
  hub_->ensure_live_state("I33", false);
  EXPECT_EQ(hub_->live_state_count(), 33u);
}

// At the limit, with every other state held: which idle state the 33rd instrument
// drops, by the kept marks (passive or not) and the age of the idle ones.
TEST_F(MarketHubTest, EvictionTakesUnkeptIdleStatesFirstThenTheOldest) {
  struct Idle {
    const char* name;
    bool passive;
  };
  struct Case {
    std::vector<Idle> idle;  // oldest first
    bool caller_passive;
    const char* dropped;
  };
  const Case cases[] = {
      {{{"A", true}, {"B", true}}, false, "A"},
      {{{"A", false}, {"B", true}}, false, "B"},
      {{{"A", false}, {"B", true}}, true, "B"},
      {{{"A", false}}, false, "A"},
  };
  for (const auto& c : cases) {
    auto hub = MarketHub::create(router_, bus_, io_.get_executor(), clock_);
    std::vector<std::shared_ptr<InstrumentLive>> held;
    for (const auto& i : c.idle) hub->ensure_live_state(i.name, i.passive)->push({print_at(1, 1)});
    for (std::size_t i = c.idle.size(); i < 32; ++i) {
      held.push_back(hub->ensure_live_state(fmt::format("H{}", i), false));
      held.back()->push({print_at(1, 1)});
    }
    hub->ensure_live_state("NEW", c.caller_passive);
    for (const auto& i : c.idle) {
      EXPECT_EQ(hub->instrument_state(i.name) == nullptr, std::string_view(c.dropped) == i.name)
          << i.name << " with the caller " << (c.caller_passive ? "passive" : "kept");
    }
    EXPECT_EQ(hub->live_state_count(), 32u);
    hub->shutdown();
    testing::run_ready(io_);
  }
}

TEST_F(MarketHubTest, APassiveCallerNeverEvictsAWantedState) {
  std::vector<std::shared_ptr<InstrumentLive>> held;
  for (int i = 0; i < 32; ++i) {
    auto live = hub_->ensure_live_state(fmt::format("I{}", i), false);
    live->push({print_at(1, 1)});
    if (i != 0) held.push_back(live);
  }
  hub_->ensure_live_state("P", true);
  EXPECT_NE(hub_->instrument_state("I0"), nullptr);
  EXPECT_EQ(hub_->live_state_count(), 33u);
}

TEST_F(MarketHubTest, TradesAreNumberedAndAConnectMidBatchSplitsTheEvent) {
  auto trades = hub_->subscribe(StreamKey::trades("NQZ6.CME"));
  ASSERT_TRUE(trades);
  auto sub = *bus_->subscribe(kTradesTopic);
  testing::run_ready(io_);
  for (int i = 0; i < 3; ++i) provider_->push_print("NQZ6.CME", print_at(1000 + i, 100 + i));
  testing::run_ready(io_);
  clock_->advance(std::chrono::milliseconds(25));
  testing::run_ready(io_);
  auto events = drain(sub);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0],
            R"({"instrument":"NQZ6.CME","seq":3,"trades":[[1000,100,1,1],[1001,101,1,1],[1002,102,1,1]],)"
            R"("aggressorSource":"exchange","source":{"provider":"scripted"},"segment":1})");

  provider_->push_print("NQZ6.CME", print_at(2000, 1));
  provider_->push_print("NQZ6.CME", FeedConnected{"other"});
  provider_->push_print("NQZ6.CME", print_at(2001, 2));
  testing::run_ready(io_);
  clock_->advance(std::chrono::milliseconds(25));
  testing::run_ready(io_);
  events = drain(sub);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].find(R"("seq":4,"trades":[[2000,1,1,1]])"), std::string::npos) << events[0];
  EXPECT_NE(events[0].find(R"("provider":"scripted"},"segment":1})"), std::string::npos) << events[0];
  EXPECT_NE(events[1].find(R"("seq":5,"trades":[[2001,2,1,1]])"), std::string::npos) << events[1];
  EXPECT_NE(events[1].find(R"("provider":"other"},"segment":2})"), std::string::npos) << events[1];

  // A disconnect stops the recording; the next connect begins a new epoch.
  auto live = hub_->instrument_state("NQZ6.CME");
  provider_->push_print("NQZ6.CME", FeedDisconnected{});
  testing::run_ready(io_);
  clock_->advance(std::chrono::milliseconds(25));
  testing::run_ready(io_);
  EXPECT_FALSE(live->recording_coverage());
  EXPECT_TRUE(drain(sub).empty());  // a batch without prints publishes nothing
}

TEST_F(MarketHubTest, PrintsLeavingTheTapeStayRecordedAndAnEndedRecordingKeepsThem) {
  auto live = hub_->ensure_live_state("NQZ6.CME", false);
  live->start_keeping();
  const auto epoch = live->begin_recording("scripted");
  std::vector<core::Print> batch;
  for (int i = 0; i < 100'001; ++i) batch.push_back(print_at(1'000 + i, 1));
  live->push(batch);
  {
    std::lock_guard lock(live->recorded_mutex);
    EXPECT_EQ(live->recorded.open_chunk.size(), 1u);  // the recording's first print left the ring
  }
  auto read = live->recorded_prints("NQZ6.CME", 1'000, 1'003, std::nullopt);
  ASSERT_EQ(read.prints.size(), 3u);
  EXPECT_EQ(read.prints.front().time, 1'000);
  EXPECT_EQ(read.start, std::optional<std::int64_t>(1'000));
  EXPECT_EQ(read.seq, 100'001u);
  EXPECT_EQ(live->recorded_prints("NQZ6.CME", std::nullopt, std::nullopt, 5).prints.front().time, 100'996);
  live->end_recording(epoch);
  EXPECT_FALSE(live->recording_coverage());
  // Ended: every print is in the older segment, the ring adds nothing.
  read = live->recorded_prints("NQZ6.CME", std::nullopt, std::nullopt, std::nullopt);
  ASSERT_EQ(read.prints.size(), 100'001u);
  EXPECT_EQ(read.prints.back().time, 101'000);
  // Prints of no recording leave the ring unkept.
  live->push(batch);
  std::lock_guard lock(live->recorded_mutex);
  EXPECT_EQ(live->recorded.older->count, 100'001u);
}

TEST_F(MarketHubTest, TheTradeStreamSavesSettledPrintsEachTickAndTheRestAtItsEnd) {
  auto& disk = use_disk();
  auto& shared = disk.ticks;
  auto& prints = disk.prints;
  const auto key = saved_series_key("scripted", "NQZ6.CME");
  auto covered = [&] {
    prints->drain();
    return *shared->covered_spans(key.tick(), 0, 1'000'000);
  };
  auto trades = hub_->subscribe(StreamKey::trades("NQZ6.CME"));
  ASSERT_TRUE(trades);
  testing::run_ready(io_);
  for (int i = 0; i < 3; ++i) provider_->push_print("NQZ6.CME", print_at(1'000 + i, 100));
  testing::run_ready(io_);
  clock_->advance(std::chrono::milliseconds(25));
  testing::run_ready(io_);
  EXPECT_TRUE(covered().empty());
  clock_->advance(std::chrono::milliseconds(250));
  testing::run_ready(io_);
  EXPECT_EQ(covered(), (std::vector<store::TimeSpan>{{1'000, 1'002}}));  // the newest moment waits
  // The backfill of the session before (refused here) reads the disk on the pool; it
  // ends before the feed does, so that no pool job is still out while the steps below
  // count on what they run.
  ASSERT_TRUE(testing::run_until(io_, [&] { return !hub_->is_backfilling("NQZ6.CME"); }));
  // The feed ends: the follow stream reports the gap (and subscribes again), which ends
  // the recording once its batch goes out.
  provider_->end_feeds("NQZ6.CME");
  testing::run_ready(io_);
  clock_->advance(std::chrono::milliseconds(25));
  testing::run_ready(io_);
  EXPECT_EQ(covered(), (std::vector<store::TimeSpan>{{1'000, 1'003}}));
  EXPECT_EQ(shared->read_blocks(key.tick(), 0, 1'000'000)->size(), 3u);
  // The contract is kept by a pool job of its own, which the saver's drain does not wait for.
  EXPECT_TRUE(testing::run_until(io_, [&] { return shared->contract(key.tick()).value().has_value(); }));
}

TEST_F(MarketHubTest, LiveBarsCarryTheirClosedFlag) {
  auto bars = hub_->subscribe(StreamKey::bars("NQZ6.CME", core::Timeframe{1, core::TimeUnit::minutes}));
  ASSERT_TRUE(bars) << bars.error().to_string();
  auto sub = *bus_->subscribe(kBarsTopic);
  testing::run_ready(io_);
  core::Bar bar;
  bar.t = core::Timestamp{60'000'000'000};
  provider_->push_bar("NQZ6.CME", LiveBar{bar, false});
  provider_->push_bar("NQZ6.CME", LiveBar{bar, true});
  testing::run_ready(io_);
  auto events = drain(sub);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].find(R"("closed":false)"), std::string::npos) << events[0];
  EXPECT_NE(events[1].find(R"("closed":true)"), std::string::npos) << events[1];
  // The bar stream's lingering trades subscription ends with its linger.
  *bars = HubStreamGuard();
  testing::run_ready(io_);
  clock_->advance(MarketHub::kLinger);
  testing::run_ready(io_);
}

TEST_F(MarketHubTest, NoLiveStateIsNeitherFillingNorBackfilling) {
  EXPECT_FALSE(hub_->is_filling("NQZ6.CME"));
  EXPECT_FALSE(hub_->is_backfilling("NQZ6.CME"));
  auto live = hub_->ensure_live_state("NQZ6.CME", false);
  {
    std::lock_guard lock(live->older_mutex);
    live->older.status = OlderReadRunning{0, 1};
  }
  EXPECT_TRUE(hub_->is_backfilling("NQZ6.CME"));
  EXPECT_FALSE(hub_->is_filling("NQZ6.CME"));
  {
    std::lock_guard lock(live->older_mutex);
    live->older.status = OlderReadWaiting{0, {}};
  }
  EXPECT_TRUE(hub_->is_filling("NQZ6.CME"));
}

TEST(UncoveredSpans, RefusedTimeCutsGapsButShortUntouchedGapsStay) {
  constexpr std::int64_t kSec = 1'000'000'000;
  const std::int64_t h3 = 3 * 3'600 * kSec;
  struct Case {
    const char* name;
    std::vector<store::TimeSpan> wanted, covered, expect;
  };
  const std::vector<Case> cases = {
      {"a refusal leaving half a second", {{0, h3}}, {{0, h3 - kSec / 2}}, {}},
      {"an untouched gap shorter than a second", {{0, kSec / 2}}, {{kSec, 2 * kSec}}, {{0, kSec / 2}}},
      {"a refusal in the middle", {{0, 10 * kSec}}, {{2 * kSec, 9 * kSec + 1}}, {{0, 2 * kSec}}},
  };
  for (const auto& c : cases) EXPECT_EQ(uncovered_spans(c.wanted, c.covered), c.expect) << c.name;
}

// Runs a prints read to its end on the test's loop.
PrintsRead read_now(boost::asio::io_context& io, MarketHub& hub, std::optional<std::int64_t> from,
                    std::optional<std::int64_t> to) {
  auto out = std::make_shared<std::optional<MarketResult<PrintsRead>>>();
  auto body = [](MarketHub& h, std::optional<std::int64_t> f, std::optional<std::int64_t> t,
                 std::shared_ptr<std::optional<MarketResult<PrintsRead>>> o) -> boost::asio::awaitable<void> {
    *o = co_await h.read_prints_for("NQZ6.CME", f, t, std::nullopt);
  };
  async::spawn(io.get_executor(), body(hub, from, to, out), "read").detach();
  testing::run_ready(io);
  EXPECT_TRUE(out->has_value() && **out);
  return out->has_value() && **out ? std::move(***out) : PrintsRead{};
}

std::vector<std::int64_t> times_of(const PrintsRead& r) {
  std::vector<std::int64_t> out;
  for (const auto& p : r.prints) out.push_back(p.time);
  return out;
}

TEST_F(MarketHubTest, APrintsReadTheRecordingCoversNeedsNothingElse) {
  provider_->contract_answer = [] { return MarketResult<void>(std::unexpected(MarketError::unavailable("no"))); };
  auto live = hub_->ensure_live_state("NQZ6.CME", false);
  live->start_keeping();
  const auto epoch = live->begin_recording("scripted");
  live->push({print_at(1'000, 1), print_at(1'001, 1), print_at(1'002, 1)});
  auto read = read_now(io_, *hub_, 1'000, 2'000);
  EXPECT_EQ(times_of(read), (std::vector<std::int64_t>{1'000, 1'001, 1'002}));
  EXPECT_TRUE(read.gaps.empty());
  EXPECT_FALSE(read.filling);
  EXPECT_EQ(read.seq, 3u);
  // Before the recording, with no saved days: the time before it is a gap (every
  // moment counts without a contract).
  read = read_now(io_, *hub_, 500, 2'000);
  EXPECT_EQ(read.prints.size(), 3u);
  EXPECT_EQ(read.gaps, (std::vector<store::TimeSpan>{{500, 1'000}}));
  EXPECT_FALSE(read.filling);
  // While the backfill of the recording runs, that gap is being filled.
  {
    std::lock_guard lock(live->recorded_mutex);
    live->recorded.backfill_mark = epoch;
  }
  read = read_now(io_, *hub_, 500, 2'000);
  EXPECT_EQ(read.gaps, (std::vector<store::TimeSpan>{{500, 1'000}}));
  EXPECT_TRUE(read.filling);
  read = read_now(io_, *hub_, 1'000, 2'000);  // no gap: nothing to wait for
  EXPECT_FALSE(read.filling);
}

TEST_F(MarketHubTest, AnUnrecordedReadPutsTheConnectionsPrintsBeforeTheRingAndLatePrintsLast) {
  provider_->contract_answer = [] { return MarketResult<void>(std::unexpected(MarketError::unavailable("no"))); };
  auto live = hub_->ensure_live_state("NQZ6.CME", false);  // recording flag never set
  live->begin_recording("scripted");
  live->push({print_at(1'000, 1), print_at(1'001, 1)});
  provider_->prints_answer = [&](std::int64_t, std::int64_t) {
    live->push({print_at(1'002, 1)});  // arrives while the connection answers
    return MarketResult<std::vector<core::Print>>(std::vector<core::Print>{print_at(500, 2), print_at(900, 2)});
  };
  auto read = read_now(io_, *hub_, 0, 5'000);
  EXPECT_EQ(times_of(read), (std::vector<std::int64_t>{500, 900, 1'000, 1'001, 1'002}));
  EXPECT_TRUE(read.gaps.empty());
  EXPECT_FALSE(read.filling);
  EXPECT_EQ(read.seq, 3u);
  std::lock_guard lock(provider_->mutex_for_tests());
  // Only the span before the ring's part of the recording is asked.
  EXPECT_EQ(provider_->prints_asked, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 1'000}}));
}

TEST_F(MarketHubTest, APrintsReadOfAnUnrecordedInstrumentFallsBackToTheRing) {
  provider_->contract_answer = [] { return MarketResult<void>(std::unexpected(MarketError::unavailable("no"))); };
  auto live = hub_->ensure_live_state("NQZ6.CME", false);  // recording flag never set
  live->begin_recording("scripted");
  live->push({print_at(1'000, 1), print_at(1'001, 1)});
  // The connection keeps no print history: the ring stands in and the time before it
  // is a gap.
  auto read = read_now(io_, *hub_, 0, 5'000);
  EXPECT_EQ(times_of(read), (std::vector<std::int64_t>{1'000, 1'001}));
  EXPECT_EQ(read.gaps, (std::vector<store::TimeSpan>{{0, 1'000}}));
  EXPECT_FALSE(read.filling);
}

TEST_F(MarketHubTest, SavedDaysStandWhereTheyCoverAndRecordedPrintsFillTheRest) {
  auto& ticks = use_disk().ticks;
  auto live = hub_->ensure_live_state("NQZ6.CME", false);
  live->start_keeping();
  const auto ended = live->begin_recording("scripted");
  live->push({print_at(600, 7), print_at(850, 7)});
  live->end_recording(ended);  // kept, but not joined to the next recording
  live->begin_recording("scripted");
  live->push({print_at(1'000, 1)});
  const std::vector<store::StoredPrint> saved{
      {500, core::ExactDecimal(2), core::ExactDecimal(1), core::Aggressor::buy, core::AggressorSource::exchange, {}},
      {600, core::ExactDecimal(2), core::ExactDecimal(1), core::Aggressor::buy, core::AggressorSource::exchange, {}}};
  ASSERT_TRUE(ticks->save_prints({"scripted", "NQZ6.CME"},
                                 core::trade_date(core::SessionCalendar::cme_globex, core::Timestamp{400}), saved, 400,
                                 800));
  auto out = std::make_shared<std::optional<MarketResult<PrintsRead>>>();
  auto body = [](MarketHub& h, std::shared_ptr<std::optional<MarketResult<PrintsRead>>> o) -> boost::asio::awaitable<void> {
    *o = co_await h.read_prints_for("NQZ6.CME", 0, 2'000, std::nullopt);
  };
  async::spawn(io_.get_executor(), body(*hub_, out), "read").detach();
  for (int i = 0; i < 200 && !out->has_value(); ++i) {  // the disk read runs on the pool
    testing::run_ready(io_);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(out->has_value() && **out);
  const auto& read = ***out;
  EXPECT_EQ(times_of(read), (std::vector<std::int64_t>{500, 600, 850, 1'000}));
  EXPECT_EQ(read.prints[1].price.to_string(), "2");  // the saved print at 600, not the recorded one
  EXPECT_EQ(read.prints[2].price.to_string(), "7");
}

TEST_F(MarketHubTest, AnOpenEndedReadRightAfterTheFeedStartedWaitsFiftyMilliseconds) {
  auto live = hub_->ensure_live_state("NQZ6.CME", false);
  live->begin_recording("scripted");
  {
    std::lock_guard lock(live->started_mutex);
    live->trades_started_at = clock_->now();
  }
  auto out = std::make_shared<std::optional<MarketResult<PrintsRead>>>();
  auto body = [](MarketHub& h, std::shared_ptr<std::optional<MarketResult<PrintsRead>>> o) -> boost::asio::awaitable<void> {
    *o = co_await h.read_prints_for("NQZ6.CME", std::nullopt, std::nullopt, std::nullopt);
  };
  async::spawn(io_.get_executor(), body(*hub_, out), "read").detach();
  testing::run_ready(io_);
  EXPECT_FALSE(out->has_value());
  clock_->advance(std::chrono::milliseconds(50));
  testing::run_ready(io_);
  EXPECT_TRUE(out->has_value());
  // With `to` given nothing waits.
  (void)read_now(io_, *hub_, std::nullopt, 5'000);
}

TEST_F(MarketHubTest, TheBackfillTakesSavedPrintsFirstThenAsksHalfHoursBackToTheOpen) {
  constexpr std::int64_t kMin = 60'000'000'000;
  const std::int64_t t0 = 1'784'732'400'000'000'000;  // Wednesday 2026-07-22 15:00 UTC
  const std::int64_t open = t0 - 17 * 60 * kMin;        // 18:00 New York the evening before
  auto& ticks = use_disk().ticks;
  std::vector<store::StoredPrint> saved;
  for (int i = 0; i < 4; ++i)
    saved.push_back({t0 - 120 * kMin + i * 30 * kMin, core::ExactDecimal(3), core::ExactDecimal(1), core::Aggressor::buy,
                     core::AggressorSource::exchange, std::nullopt});
  ASSERT_TRUE(ticks->save_prints({"scripted", "NQZ6.CME"},
                                 core::trade_date(core::SessionCalendar::cme_globex, core::Timestamp{t0}), saved,
                                 t0 - 120 * kMin, t0));
  provider_->prints_answer = [](std::int64_t, std::int64_t to) {
    return MarketResult<std::vector<core::Print>>(std::vector<core::Print>{print_at(to - 1, 5)});
  };
  auto trades = hub_->subscribe(StreamKey::trades("NQZ6.CME"));
  ASSERT_TRUE(trades);
  testing::run_ready(io_);
  provider_->push_print("NQZ6.CME", print_at(t0, 1));
  testing::run_ready(io_);
  clock_->advance(std::chrono::milliseconds(25));
  testing::run_ready(io_);
  auto live = hub_->instrument_state("NQZ6.CME");
  ASSERT_TRUE(live);
  auto backfilling = [&] {
    std::lock_guard lock(live->recorded_mutex);
    return live->recorded.backfill_mark.has_value();
  };
  EXPECT_TRUE(backfilling());
  for (int i = 0; i < 3'000 && backfilling(); ++i) {  // the saved reads run on the pool
    clock_->advance(std::chrono::milliseconds(10));
    testing::run_ready(io_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_FALSE(backfilling());
  // The backfill's asks, within this session. Once it has ended, the big-trade model's
  // read of the sessions before may start a read of their older prints too (on a busy
  // machine its refresh comes late enough to find the backfill ended): not counted here.
  std::vector<std::pair<std::int64_t, std::int64_t>> asked;
  {
    std::lock_guard lock(provider_->mutex_for_tests());
    std::copy_if(provider_->prints_asked.begin(), provider_->prints_asked.end(), std::back_inserter(asked),
                 [open](const auto& span) { return span.first >= open; });
  }
  ASSERT_EQ(asked.size(), 30u);  // the 15 hours the saved stretch left, half an hour each
  EXPECT_EQ(asked.front(), std::pair(t0 - 150 * kMin, t0 - 120 * kMin));
  EXPECT_EQ(asked.back().first, open);
  for (std::size_t i = 1; i < asked.size(); ++i) EXPECT_EQ(asked[i].second, asked[i - 1].first);  // newest first
  auto coverage = live->recording_coverage();
  ASSERT_TRUE(coverage);
  EXPECT_EQ(coverage->start, open);
  EXPECT_FALSE(coverage->backfilling);
  const auto read = live->recorded_prints("NQZ6.CME", open, t0 + 1, std::nullopt);
  EXPECT_EQ(read.prints.size(), 4u + 30u + 1u);
}

// A prints read that took the recording's state before a trade stream began, and sees
// the stream once its saved-days read is back, finds the stream's backfill running and
// starts no read of older prints beside it (their tick replays would mix).
TEST_F(MarketHubTest, AReadOverlappingAStreamsStartClaimsNoOlderReadBesideItsBackfill) {
  constexpr std::int64_t kMin = 60'000'000'000;
  const std::int64_t t0 = 1'784'732'400'000'000'000;  // Wednesday 2026-07-22 15:00 UTC
  auto& disk = use_disk();
  std::vector<store::StoredPrint> saved;
  for (int i = 0; i < 2; ++i)
    saved.push_back({t0 - 120 * kMin + i * 30 * kMin, core::ExactDecimal(3), core::ExactDecimal(1), core::Aggressor::buy,
                     core::AggressorSource::exchange, std::nullopt});
  ASSERT_TRUE(disk.ticks->save_prints({"scripted", "NQZ6.CME"},
                                      core::trade_date(core::SessionCalendar::cme_globex, core::Timestamp{t0}), saved,
                                      t0 - 120 * kMin, t0 - 60 * kMin));
  auto claims = std::make_shared<std::vector<store::TimeSpan>>();
  hub_->set_older_reads([claims](std::shared_ptr<InstrumentLive>, const SavedSeries&, store::TimeSpan span) {
    claims->push_back(span);
  });
  // Both pool threads are held, so the read's saved-days read waits until the stream runs.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  for (int i = 0; i < 2; ++i) boost::asio::post(disk.pool.executor(), [released] { released.wait(); });
  auto live = hub_->ensure_live_state("NQZ6.CME", false);
  live->start_keeping();  // kept by an earlier stream
  auto out = std::make_shared<std::optional<MarketResult<PrintsRead>>>();
  auto body = [](MarketHub& h, std::shared_ptr<std::optional<MarketResult<PrintsRead>>> o,
                 std::int64_t to) -> boost::asio::awaitable<void> {
    *o = co_await h.read_prints_for("NQZ6.CME", to - 120 * 60'000'000'000, to, std::nullopt);
  };
  async::spawn(io_.get_executor(), body(*hub_, out, t0), "read").detach();
  testing::run_ready(io_);
  auto trades = hub_->subscribe(StreamKey::trades("NQZ6.CME"));
  ASSERT_TRUE(trades);
  testing::run_ready(io_);
  ASSERT_EQ(live->trades_starts.load(), 1u);
  release.set_value();
  for (int i = 0; i < 3'000 && !out->has_value(); ++i) {
    testing::run_ready(io_);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(out->has_value());
  ASSERT_TRUE(**out);
  EXPECT_FALSE((**out)->gaps.empty());  // the hour after the saved one is missing
  EXPECT_TRUE(claims->empty()) << claims->size() << " older reads claimed";
}

namespace backfill {
constexpr std::int64_t kMin = 60'000'000'000;
constexpr std::int64_t kOpen = 1'784'671'200'000'000'000;  // 18:00 New York, Tuesday 2026-07-21
constexpr std::int64_t kStart = kOpen + 45 * kMin;          // the recording's first print
}  // namespace backfill

TEST_F(MarketHubTest, TheBackfillGivesWayToForegroundReadsUnlessTheInstrumentHasAFootprint) {
  using namespace backfill;
  // The router's foreground count at each request.
  auto counts_seen = std::make_shared<std::vector<std::uint64_t>>();
  auto& counts = *counts_seen;
  provider_->prints_answer = [counts_seen, router = router_.get()](std::int64_t, std::int64_t to) {
    counts_seen->push_back(router->foreground_reads().count());
    return MarketResult<std::vector<core::Print>>(std::vector<core::Print>{print_at(to - 1, 5)});
  };
  auto start_recording = [&](const std::string& instrument) {
    auto trades = hub_->subscribe(StreamKey::trades(instrument));
    EXPECT_TRUE(trades);
    testing::run_ready(io_);
    auto first = print_at(kStart, 1);
    first.instrument = instrument;
    provider_->push_print(instrument, first);
    pass_100ms();
    return trades;
  };
  auto user_read = router_->foreground_reads().enter();

  // No footprint stream: nothing is asked while the user's read runs.
  auto nq = hub_->ensure_live_state("NQZ6.CME", false);
  auto past = nq->past_changed.subscribe();
  auto nq_trades = start_recording("NQZ6.CME");
  EXPECT_TRUE(counts.empty());
  EXPECT_TRUE(hub_->is_backfilling("NQZ6.CME"));
  EXPECT_FALSE(past.has_changed());
  user_read.release();
  testing::run_ready(io_);
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{0, 0}));  // two pieces back to the open
  EXPECT_FALSE(hub_->is_backfilling("NQZ6.CME"));
  EXPECT_TRUE(past.has_changed());

  // A footprint stream: the backfill does not wait, raises the count once for the
  // whole attempt and lowers it at the end.
  counts.clear();
  user_read = router_->foreground_reads().enter();
  auto es = hub_->ensure_live_state("ESZ6.CME", false);
  es->footprint_streams = 1;
  auto es_trades = start_recording("ESZ6.CME");
  EXPECT_EQ(counts, (std::vector<std::uint64_t>{2, 2}));
  EXPECT_FALSE(hub_->is_backfilling("ESZ6.CME"));
  EXPECT_EQ(router_->foreground_reads().count(), 1u);
}

TEST_F(MarketHubTest, TheBackfillEndsAtTheFirstPrintOfTheRecordingToTheMicrosecond) {
  using namespace backfill;
  provider_->prints_answer = [](std::int64_t, std::int64_t) {
    return MarketResult<std::vector<core::Print>>(std::vector<core::Print>{});
  };
  auto trades = hub_->subscribe(StreamKey::trades("NQZ6.CME"));
  ASSERT_TRUE(trades);
  testing::run_ready(io_);
  clock_->advance(std::chrono::milliseconds(300));  // the first print comes 0.3 s into the wait
  testing::run_ready(io_);
  provider_->push_print("NQZ6.CME", print_at(kStart + 1'999, 1));
  pass_100ms();
  std::lock_guard lock(provider_->mutex_for_tests());
  ASSERT_EQ(provider_->prints_asked.size(), 2u);
  EXPECT_EQ(provider_->prints_asked[0], std::pair(kStart + 1'000 - 30 * kMin, kStart + 1'000));
  EXPECT_EQ(provider_->prints_asked[1], std::pair(kOpen, kStart + 1'000 - 30 * kMin));
}

TEST_F(MarketHubTest, WithoutAFirstPrintTheBackfillEndsAfterTheQuoteCappedAtTheSessionsClose) {
  using namespace backfill;
  constexpr std::int64_t kHour = 60 * kMin;
  provider_->prints_answer = [](std::int64_t, std::int64_t) {
    return MarketResult<std::vector<core::Print>>(std::vector<core::Print>{});
  };
  struct Case {
    const char* instrument;
    std::int64_t quote;
    std::int64_t end;    // of the newest piece
    std::int64_t open;   // the start of the oldest piece
    std::size_t pieces;
  };
  const std::vector<Case> cases = {
      // A quote during the session: 1,000 ns later, rounded down to the microsecond.
      {"NQZ6.CME", kStart + 123'456, kStart + 124'000, kOpen, 2},
      // A quote on Saturday: the Friday session (Thursday 18:00 to Friday 17:00 New
      // York), whole.
      {"ESZ6.CME", kOpen + 86 * kHour, kOpen + 71 * kHour, kOpen + 48 * kHour, 46},
  };
  std::vector<HubStreamGuard> guards;
  for (const auto& c : cases) {
    provider_->quote_time = core::Timestamp{c.quote};
    const auto before = asked_from(0).size();
    auto trades = hub_->subscribe(StreamKey::trades(c.instrument));
    ASSERT_TRUE(trades);
    guards.push_back(std::move(*trades));
    for (int i = 0; i < 12; ++i) pass_100ms();  // no print within the second
    EXPECT_FALSE(hub_->is_backfilling(c.instrument)) << c.instrument;
    const auto asked = asked_from(before);
    ASSERT_EQ(asked.size(), c.pieces) << c.instrument;
    EXPECT_EQ(asked.front(), std::pair(c.end - 30 * kMin, c.end)) << c.instrument;
    EXPECT_EQ(asked.back().first, c.open) << c.instrument;
  }
}

TEST_F(MarketHubTest, ARefusedSpanIsSkippedThisSessionAndANewRefusalRemembered) {
  using namespace backfill;
  constexpr std::int64_t kSec = 1'000'000'000;
  auto& ticks = use_disk().ticks;
  const auto this_session = core::recent_sessions(core::SessionCalendar::cme_globex, core::now_ns(), 1).back().open.ns;
  struct Case {
    const char* instrument;
    bool refused_this_session;
    std::int64_t refused_to;  // a refusal of [open, refused_to)
    bool asked;               // the connection refuses whatever it is asked
    std::pair<std::int64_t, std::int64_t> span;  // what is asked
  };
  const std::vector<Case> cases = {
      // Half a second left: not worth a request.
      {"NQZ6.CME", true, kStart - kSec / 2, false, {}},
      // A whole second left: that second is asked, not the refused part before it.
      {"ESZ6.CME", true, kStart - kSec, true, {kStart - kSec, kStart}},
      // Refused before this session: counts for nothing, the newest half hour is asked.
      {"YMZ6.CME", false, kStart, true, {kStart - 30 * kMin, kStart}},
  };
  std::vector<HubStreamGuard> guards;
  for (const auto& c : cases) {
    const store::TickKey key{"scripted", c.instrument};
    ASSERT_TRUE(ticks->put_refusal(key, kOpen, c.refused_to, c.refused_this_session ? core::now_ns().ns : 0));
    const auto asked_before = asked_from(0).size();
    auto trades = hub_->subscribe(StreamKey::trades(c.instrument));
    ASSERT_TRUE(trades);
    guards.push_back(std::move(*trades));
    testing::run_ready(io_);
    auto first = print_at(kStart, 1);
    first.instrument = c.instrument;
    provider_->push_print(c.instrument, first);
    testing::run_ready(io_);
    for (int i = 0; i < 3'000 && hub_->is_backfilling(c.instrument); ++i) {  // the disk work runs on the pool
      clock_->advance(std::chrono::milliseconds(10));
      testing::run_ready(io_);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(hub_->is_backfilling(c.instrument)) << c.instrument;
    const auto asked = asked_from(asked_before);
    using Spans = std::vector<std::pair<std::int64_t, std::int64_t>>;
    EXPECT_EQ(asked, c.asked ? Spans{c.span} : Spans{}) << c.instrument;
    // A refusal by the connection is remembered for exactly the span it was asked.
    std::vector<store::TimeSpan> refused;
    for (int i = 0; i < 500; ++i) {  // written in the background
      auto rows = ticks->refusals(key, kOpen, this_session);
      ASSERT_TRUE(rows);
      refused = *rows;
      if (!c.asked || refused.size() == (c.refused_this_session ? 2u : 1u)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (c.asked) {
      ASSERT_FALSE(refused.empty()) << c.instrument;
      EXPECT_EQ(refused.back(), store::TimeSpan(c.span)) << c.instrument;
    } else {
      EXPECT_EQ(refused, (std::vector<store::TimeSpan>{{kOpen, c.refused_to}})) << c.instrument;
    }
  }
}

TEST_F(MarketHubTest, AFullBatchIsHandedOnAtOnce) {
  auto trades = hub_->subscribe(StreamKey::trades("NQZ6.CME"));
  auto sub = *bus_->subscribe(kTradesTopic);
  testing::run_ready(io_);
  for (int i = 0; i < 4097; ++i) provider_->push_print("NQZ6.CME", print_at(i, 1));
  testing::run_ready(io_);
  auto events = drain(sub);
  ASSERT_EQ(events.size(), 1u);  // 4096 without waiting; the last one waits for its 25 ms
  EXPECT_NE(events[0].find(R"("seq":4096,)"), std::string::npos);
  clock_->advance(std::chrono::milliseconds(25));
  testing::run_ready(io_);
  EXPECT_EQ(drain(sub).size(), 1u);
}

TEST_F(MarketHubTest, RetriesWaitOneTwoFourEightSecondsWhileLoggedIn) {
  int calls = 0;
  std::function<boost::asio::awaitable<MarketResult<int>>()> call = [&]() -> boost::asio::awaitable<MarketResult<int>> {
    ++calls;
    co_return std::unexpected(MarketError::unavailable("busy"));
  };
  auto task = async::spawn(io_.get_executor(), retry_unavailable<int>(*router_, "NQZ6.CME", *clock_, call), "retry");
  testing::run_ready(io_);
  for (int pause : {1, 2, 4, 8}) {
    ASSERT_EQ(clock_->next_deadline(), clock_->now() + std::chrono::seconds(pause));
    clock_->advance(std::chrono::seconds(pause));
    testing::run_ready(io_);
  }
  EXPECT_TRUE(task.is_finished());
  EXPECT_EQ(calls, 5);
}

TEST_F(MarketHubTest, ALoggedOutConnectionIsWaitedForWithoutUsingAnAttempt) {
  provider_->set_logged_in(false, *router_);
  int calls = 0;
  std::function<boost::asio::awaitable<MarketResult<int>>()> call = [&]() -> boost::asio::awaitable<MarketResult<int>> {
    if (++calls == 1) co_return std::unexpected(MarketError::unavailable("logged out"));
    co_return 7;
  };
  auto answer = std::make_shared<std::optional<MarketResult<int>>>();
  auto body = [](MarketRouter& r, async::Clock& c, decltype(call) f,
                 std::shared_ptr<std::optional<MarketResult<int>>> out) -> boost::asio::awaitable<void> {
    *out = co_await retry_unavailable<int>(r, "NQZ6.CME", c, f);
  };
  auto task = async::spawn(io_.get_executor(), body(*router_, *clock_, call, answer), "retry");
  testing::run_ready(io_);
  clock_->advance(std::chrono::seconds(2));  // polls every 500 ms meanwhile
  testing::run_ready(io_);
  EXPECT_EQ(calls, 1);
  provider_->set_logged_in(true, *router_);
  testing::run_ready(io_);
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ(**answer, 7);
  EXPECT_EQ(calls, 2);
}

TEST_F(MarketHubTest, APassiveSubscriptionLingersAMinuteAndAFifthPushesTheOldestOut) {
  auto registry = hub_->registry();
  std::vector<StreamKey> keys;
  for (int i = 0; i < 5; ++i) keys.push_back(StreamKey::quotes(fmt::format("I{}", i)));
  for (auto& key : keys) {
    auto sub = hub_->subscribe_with_wait(key, true);
    ASSERT_TRUE(sub);
  }  // each released at once
  testing::run_ready(io_);
  EXPECT_FALSE(registry->running(keys[0]));
  for (int i = 1; i < 5; ++i) EXPECT_TRUE(registry->running(keys[i]));
  clock_->advance(std::chrono::seconds(60));
  testing::run_ready(io_);
  for (auto& key : keys) EXPECT_FALSE(registry->running(key));
}

// A connection's health carries the hub's note: a bar catch-up after a reconnect says
// the gap is filling; an instrument's silence counts only while its market is open, so
// 45 s without data in a market that opened 10 s ago is no silence; a connection that
// is down keeps its own record.
TEST_F(MarketHubTest, HealthNotesAGapBeingFilledAndASilenceWhileTheMarketIsOpen) {
  using namespace backfill;
  using core::HealthStatus;
  constexpr std::int64_t kSec = 1'000'000'000;
  const auto health = [&](std::int64_t checked_at) {
    provider_->health_time = core::Timestamp{checked_at};
    return hub_->provider_health(*provider_);
  };
  // A plain pointer: the clock holding a sleeper that holds the provider must not be
  // held by the provider in turn.
  provider_->history_wait = [clock = clock_.get()]() -> boost::asio::awaitable<void> {
    co_await clock->sleep_for(std::chrono::seconds(1));
  };
  auto bars = hub_->subscribe(StreamKey::bars("NQZ6.CME", core::Timeframe{1, core::TimeUnit::minutes}));
  ASSERT_TRUE(bars) << bars.error().to_string();
  testing::run_ready(io_);
  core::Bar bar;
  bar.t = core::Timestamp{kOpen};
  provider_->push_bar("NQZ6.CME", LiveBar{bar, false});
  provider_->push_bar("NQZ6.CME", FeedConnected{"scripted"});
  testing::run_ready(io_);  // the bars missed while the feed was down are being read
  auto h = health(kOpen + 10 * kSec);
  EXPECT_EQ(h.status, HealthStatus::degraded);
  EXPECT_EQ(h.message, "Reconnected. Filling the gap.");
  clock_->advance(std::chrono::seconds(1));
  testing::run_ready(io_);
  h = health(kOpen + 10 * kSec);
  EXPECT_EQ(h.status, HealthStatus::ok);
  EXPECT_EQ(h.message, std::nullopt);

  clock_->advance(std::chrono::seconds(44));  // 45 s since the last bar
  struct Case {
    const char* what;
    std::int64_t checked_at;
    HealthStatus status;
    std::optional<std::string> message;
  };
  const std::vector<Case> cases = {
      {"open for 10 s", kOpen + 10 * kSec, HealthStatus::ok, std::nullopt},
      {"open for 45 s", kOpen + 45 * kSec, HealthStatus::degraded, "No data for 45 seconds. Reconnecting."},
      {"closed", kOpen - 30 * kSec, HealthStatus::ok, std::nullopt},
  };
  for (const auto& c : cases) {
    h = health(c.checked_at);
    EXPECT_EQ(h.status, c.status) << c.what;
    EXPECT_EQ(h.message, c.message) << c.what;
  }
  provider_->set_logged_in(false, *router_);
  h = health(kOpen + 45 * kSec);
  EXPECT_EQ(h.status, HealthStatus::disconnected);
  EXPECT_EQ(h.message, std::nullopt);
  // The bar stream's lingering trades subscription ends with its linger.
  provider_->history_wait = nullptr;
  *bars = HubStreamGuard();
  testing::run_ready(io_);
  clock_->advance(MarketHub::kLinger);
  testing::run_ready(io_);
}

// Footprint events: the forming bar in full after a load, its changes of the next
// 25 ms as one partial event, a closing print's bar at once, then the new bar in full.
TEST_F(MarketHubTest, FootprintBarsGoOutClosedAtOnceAndTheFormingBarFullThenInParts) {
  provider_->spec_.tick_size = core::Price(core::ExactDecimal::from_scaled(25, 2));
  auto sub = *bus_->subscribe(kFootprintTopic);
  const auto key = StreamKey::footprint("NQZ6.CME", core::Timeframe{1, core::TimeUnit::minutes}, 0);
  auto guard = hub_->subscribe(key);
  ASSERT_TRUE(guard) << guard.error().to_string();
  EXPECT_TRUE(hub_->registry()->running(StreamKey::trades("NQZ6.CME")));
  for (int i = 0; i < 4; ++i) step(25);  // the first load, which waits for the feed's first prints
  EXPECT_TRUE(drain(sub).empty());       // no print, no bar
  EXPECT_FALSE(hub_->current_footprint(key));
  auto live = hub_->instrument_state("NQZ6.CME");
  EXPECT_EQ(live->footprint_streams.load(), 1u);

  const std::int64_t t0 = 1'767'225'600'000'000'000;  // the fake clock's start, a minute boundary
  auto sell = print_at(t0 + 2, 100);
  sell.aggressor = core::Aggressor::sell;
  provider_->push_print("NQZ6.CME", print_at(t0 + 1, 100));
  provider_->push_print("NQZ6.CME", sell);
  step(25);
  step(25);
  auto events = drain(sub);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0],
            R"({"instrument":"NQZ6.CME","tf":"1m","bar":{"t":1767225600000000000,"row":0.25,"cells":[[100,1,1,2]],)"
            R"("poc":100,"volume":2,"delta":0,"deltaHigh":1,"deltaLow":0,"aggressorSource":"exchange"},)"
            R"("closed":false,"partial":false,"seq":2,"source":{"provider":"scripted"}})");
  EXPECT_EQ(hub_->current_footprint(key), events[0]);

  provider_->push_print("NQZ6.CME", print_at(t0 + 3, 101));
  provider_->push_print("NQZ6.CME", print_at(t0 + 4, 101));
  step(25);
  step(25);
  events = drain(sub);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find(R"("cells":[[101,0,2,2]],"poc":100,"volume":4,"delta":2,)"), std::string::npos) << events[0];
  EXPECT_NE(events[0].find(R"("closed":false,"partial":true,"seq":4,)"), std::string::npos) << events[0];
  step(25);
  EXPECT_TRUE(drain(sub).empty());  // nothing changed, nothing sent

  // A print of the next minute closes the bar at once; the new bar follows in full.
  provider_->push_print("NQZ6.CME", print_at(t0 + 60'000'000'000, 102));
  step(25);
  events = drain(sub);
  ASSERT_GE(events.size(), 1u);
  EXPECT_NE(events[0].find(R"("cells":[[100,1,1,2],[101,0,2,2]],)"), std::string::npos) << events[0];
  EXPECT_NE(events[0].find(R"("closed":true,"partial":false,"seq":5,)"), std::string::npos) << events[0];
  step(25);
  for (const auto& e : drain(sub)) events.push_back(e);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[1].find(R"({"t":1767225660000000000,"row":0.25,"cells":[[102,0,1,1]],)"), std::string::npos)
      << events[1];
  EXPECT_NE(events[1].find(R"("closed":false,"partial":false,"seq":5,)"), std::string::npos) << events[1];

  guard = MarketResult<HubStreamGuard>{};
  testing::run_ready(io_);
  EXPECT_FALSE(hub_->current_footprint(key));  // the slot goes with its stream
  EXPECT_EQ(live->footprint_streams.load(), 0u);
  EXPECT_FALSE(hub_->registry()->running(StreamKey::trades("NQZ6.CME")));
}

// A batch of a new recording is not folded: the forming bar is rebuilt from the
// recording, under the new connection.
TEST_F(MarketHubTest, AFootprintOfANewRecordingIsRebuiltFromTheRecording) {
  provider_->spec_.tick_size = core::Price(core::ExactDecimal(1));
  auto sub = *bus_->subscribe(kFootprintTopic);
  const auto key = StreamKey::footprint("NQZ6.CME", core::Timeframe{5, core::TimeUnit::minutes}, 4);
  auto guard = hub_->subscribe(key);
  ASSERT_TRUE(guard);
  for (int i = 0; i < 4; ++i) step();
  const std::int64_t t0 = 1'767'225'600'000'000'000;
  provider_->push_print("NQZ6.CME", print_at(t0 + 1, 100));
  step();
  step();
  provider_->push_print("NQZ6.CME", FeedConnected{"other"});
  provider_->push_print("NQZ6.CME", print_at(t0 + 2, 100));
  for (int i = 0; i < 4; ++i) step();
  auto events = drain(sub);
  ASSERT_FALSE(events.empty());
  // The row is the tick size times four; both prints are in the rebuilt bar.
  EXPECT_NE(events.back().find(R"("row":4,"cells":[[100,0,2,2]],)"), std::string::npos) << events.back();
  EXPECT_NE(events.back().find(R"("partial":false,"seq":2,"source":{"provider":"other"}})"), std::string::npos)
      << events.back();
}

// A receiver more than 1024 batches behind rebuilds the forming bar from the recording;
// the bar that closed meanwhile goes out from the reload.
TEST_F(MarketHubTest, ALaggingFootprintIsRebuiltAndPublishesWhatClosedMeanwhile) {
  provider_->spec_.tick_size = core::Price(core::ExactDecimal(1));
  auto sub = *bus_->subscribe(kFootprintTopic);
  auto guard = hub_->subscribe(StreamKey::footprint("NQZ6.CME", core::Timeframe{1, core::TimeUnit::minutes}, 1));
  ASSERT_TRUE(guard);
  for (int i = 0; i < 4; ++i) step();
  const std::int64_t t0 = 1'767'225'600'000'000'000;
  provider_->push_print("NQZ6.CME", print_at(t0 + 1, 100));
  step();
  step();
  ASSERT_EQ(drain(sub).size(), 1u);  // the forming bar
  // 1100 batches arrive while the task does not run: 600 in this minute, 500 in the next.
  auto live = hub_->instrument_state("NQZ6.CME");
  for (int i = 0; i < 1100; ++i) {
    std::vector<core::Print> one{print_at(t0 + (i < 600 ? 2 + i : 60'000'000'000 + i), 100)};
    const auto pushed = live->push(one);
    live->prints.send(std::make_shared<const PrintBatch>(PrintBatch{"scripted", one, pushed.last_seq, pushed.epoch}));
  }
  step();
  step();
  const auto events = drain(sub);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_NE(events[0].find(R"({"t":1767225600000000000,"row":1,"cells":[[100,0,601,601]],)"), std::string::npos)
      << events[0];
  EXPECT_NE(events[0].find(R"("closed":true,"partial":false,"seq":1101,)"), std::string::npos) << events[0];
  EXPECT_NE(events[1].find(R"({"t":1767225660000000000,"row":1,"cells":[[100,0,500,500]],)"), std::string::npos)
      << events[1];
  EXPECT_NE(events[1].find(R"("closed":false,"partial":false,"seq":1101,)"), std::string::npos) << events[1];
}

// The walk over a span reads it chunk by chunk, in time order, and gives up at a second
// that holds more prints than one read may take.
TEST_F(MarketHubTest, FoldingPrintsWalksTheSpanInOrderAndStopsAtAnOverfullSecond) {
  provider_->contract_answer = [] { return MarketResult<void>(std::unexpected(MarketError::unavailable("no"))); };
  auto live = hub_->ensure_live_state("NQZ6.CME", false);
  live->start_keeping();
  live->begin_recording("scripted");
  constexpr std::int64_t kHour = 3'600'000'000'000;
  live->push({print_at(1'000, 1), print_at(kHour + 5, 2), print_at(3 * kHour, 3)});
  const auto fold = [&](std::int64_t from, std::int64_t to, std::vector<std::int64_t>& times) {
    auto out = std::make_shared<std::optional<MarketResult<PrintsFold>>>();
    std::function<void(const core::Print&)> step = [&times](const core::Print& p) { times.push_back(p.time); };
    auto body = [](MarketHub& h, std::shared_ptr<InstrumentLive> l, std::int64_t f, std::int64_t t,
                   std::function<void(const core::Print&)> st,
                   std::shared_ptr<std::optional<MarketResult<PrintsFold>>> o) -> boost::asio::awaitable<void> {
      *o = co_await fold_prints(h, std::move(l), "NQZ6.CME", f, t, false, std::move(st));
    };
    async::spawn(io_.get_executor(), body(*hub_, live, from, to, step, out), "fold").detach();
    testing::run_ready(io_);
    EXPECT_TRUE(out->has_value());
    return out->value_or(std::unexpected(MarketError::unavailable("not done")));
  };
  std::vector<std::int64_t> times;
  auto folded = fold(1'000, 3 * kHour + 1, times);
  ASSERT_TRUE(folded) << folded.error().text;
  EXPECT_EQ(times, (std::vector<std::int64_t>{1'000, kHour + 5, 3 * kHour}));
  EXPECT_EQ(folded->seq, 3u);
  EXPECT_FALSE(folded->incomplete);

  std::vector<core::Print> crowd(kFoldReadLimit, print_at(4 * kHour, 4));
  live->push(crowd);
  times.clear();
  folded = fold(3 * kHour, 5 * kHour, times);
  ASSERT_FALSE(folded);
  EXPECT_EQ(folded.error(), MarketError::unavailable(fmt::format("more than 250000 prints of NQZ6.CME within a second at {}",
                                                                 core::Timestamp{4 * kHour})));
  EXPECT_EQ(times, (std::vector<std::int64_t>{3 * kHour}));  // what came before stays folded
}

// Without a contract the task ends at once: nothing published, no slot, and its Trades
// stream released.
TEST_F(MarketHubTest, AFootprintWithoutAContractEndsAndLetsItsTradesGo) {
  provider_->contract_answer = [] { return MarketResult<void>(std::unexpected(MarketError::unsupported("no"))); };
  auto sub = *bus_->subscribe(kFootprintTopic);
  const auto key = StreamKey::footprint("NQZ6.CME", core::Timeframe{1, core::TimeUnit::minutes}, 1);
  auto guard = hub_->subscribe(key);
  ASSERT_TRUE(guard);
  testing::run_ready(io_);
  EXPECT_FALSE(hub_->registry()->running(key));
  EXPECT_FALSE(hub_->registry()->running(StreamKey::trades("NQZ6.CME")));
  EXPECT_EQ(hub_->registry()->subscribers(key), 1u);  // the entry waits for the next join
  EXPECT_FALSE(hub_->current_footprint(key));
  provider_->push_print("NQZ6.CME", print_at(1'767'225'600'000'000'001, 100));
  clock_->advance(std::chrono::milliseconds(50));
  testing::run_ready(io_);
  EXPECT_TRUE(drain(sub).empty());
}

TEST_F(MarketHubTest, AFootprintNeedsPrintsWithAKnownAggressorSide) {
  provider_->caps_.aggressor_source.reset();
  auto guard = hub_->subscribe(StreamKey::footprint("NQZ6.CME", core::Timeframe{}, 1));
  ASSERT_FALSE(guard);
  EXPECT_EQ(guard.error().to_string(), "unsupported: scripted offers no footprint for NQZ6.CME");
  EXPECT_TRUE(hub_->registry()->entries.empty());  // not even the trades stream
}

// ---- Big trades on the live stream, in the test week ----

namespace live_big {
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kMin = 60'000 * kMs;
constexpr std::int64_t kNow = 1'797'433'200'000'000'000;  // Wednesday 2026-12-16 15:00 UTC
constexpr auto kCal = core::SessionCalendar::cme_globex;

core::Print buy(std::int64_t t, std::int64_t size, const char* price, std::optional<std::uint32_t> order) {
  auto p = print_at(t);
  p.size = core::Qty(core::ExactDecimal(size));
  p.price = *core::parse_decimal_text(price);
  p.order_key = order;
  return p;
}
}  // namespace live_big

class LiveBigTradesTest : public MarketHubTest {
 protected:
  void SetUp() override {
    clock_ = std::make_shared<async::FakeClock>(core::Timestamp{live_big::kNow});
    auto& spec = provider_->spec_;
    spec.root = "NQ";
    spec.tick_size = *core::parse_decimal_text("0.25");
    spec.multiplier = core::ExactDecimal(20);
    spec.qty_step = core::ExactDecimal(1);
    spec.price_decimals = 2;
    spec.sessions = live_big::kCal;
    provider_->instrument_answer = [](core::InstrumentId id) -> MarketResult<core::Instrument> {
      core::Instrument i;
      i.id = id;
      i.symbol = std::string(id.symbol());
      i.asset_class = core::AssetClass::future;
      return i;
    };
    MarketHubTest::SetUp();
  }

  // The five whole sessions before the current one, 100 events each, one a minute from
  // the open: 5 of 60 lots, 11 of 30, 27 of 15 and the rest single lots. On 500 minutes
  // with an event the tiers are the 5th, 16th and 43rd largest: High 60, Medium 30, Low 15.
  std::vector<core::Print> five_sessions() {
    std::vector<core::Print> out;
    int k = 0;
    for (const auto& date : {core::CalendarDate(2026, 12, 9), core::CalendarDate(2026, 12, 10),
                             core::CalendarDate(2026, 12, 11), core::CalendarDate(2026, 12, 14),
                             core::CalendarDate(2026, 12, 15)}) {
      const auto session = core::session(live_big::kCal, date);
      EXPECT_TRUE(session);
      for (int i = 0; i < 100; ++i, ++k) {
        const std::int64_t size = k < 5 ? 60 : k < 16 ? 30 : k < 43 ? 15 : 1;
        out.push_back(live_big::buy(session->open.ns + i * live_big::kMin, size, "21000", std::nullopt));
      }
    }
    return out;
  }

  // What the bus carries on "market.trades" while `ms` pass in steps of 25 ms.
  std::vector<std::string> trades_for(host::Subscription& sub, int ms) {
    std::vector<std::string> out;
    for (int passed = 0; passed < ms; passed += 25) {
      step(25);
      for (auto& e : drain(sub)) out.push_back(std::move(e));
    }
    return out;
  }
};

// Five trailing sessions give the model its cuts; one buyer order's prints over 3 ms past
// the High cut, then quiet: the batch goes out without big trades, and once the chain has
// been quiet for the 5 ms chain window and the 150 ms release, one event without prints
// carries the big trade as market.get_big_trades finds it, numbered by its first print.
// A subscriber joining later finds it in the snapshot. A new connection restarts the
// chain: the same order's prints on either side of it do not join.
TEST_F(LiveBigTradesTest, ABigOrderGoesOutOnceItsChainIsQuietWithItsTierAndNumber) {
  namespace json = core::json;
  using live_big::buy;
  using live_big::kMs;
  auto trades = hub_->subscribe(StreamKey::trades("NQZ6.CME"));
  ASSERT_TRUE(trades) << trades.error().to_string();
  auto sub = *bus_->subscribe(kTradesTopic);
  testing::run_ready(io_);
  auto live = hub_->instrument_state("NQZ6.CME");
  const auto history = five_sessions();
  live->push(history);
  const auto first_live = history.size() + 1;

  const std::int64_t t0 = live_big::kNow - live_big::kMin;
  BigTradeModelLoad load;
  load.provider = "scripted";
  load.instrument = "NQZ6.CME";
  load.time = t0;
  load.calendar = live_big::kCal;
  load.floors = BigTradeFloors::for_contract(std::nullopt, provider_->spec_);
  auto model = testing::run_task(io_, load_big_trade_model(*hub_, load));
  ASSERT_TRUE(model) << model.error().to_string();
  ASSERT_TRUE((*model)->cuts);
  EXPECT_EQ(*(*model)->cuts, (BigTradeCuts{core::ExactDecimal(15), core::ExactDecimal(30), core::ExactDecimal(60)}));

  for (int i = 0; i < 4; ++i)
    provider_->push_print("NQZ6.CME", buy(t0 + i * kMs, 20, i == 0 ? "21000" : i < 3 ? "21000.25" : "21000.5", 77));
  auto events = trades_for(sub, 1'000);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].find("bigTrades"), std::string::npos) << events[0];
  auto released = json::from_text<TradesUpdate>(events[1]);
  ASSERT_TRUE(released) << released.error().to_string();
  EXPECT_TRUE(released->trades.prints.empty());
  EXPECT_EQ(released->seq, first_live + 3) << "the tape's last number";
  ASSERT_TRUE(released->big_trades);
  ASSERT_EQ(released->big_trades->size(), 1u);
  const BigTrade big = released->big_trades->front();
  EXPECT_EQ(big.tier, BigTradeTier::high);
  EXPECT_EQ(big.side, core::Aggressor::buy);
  EXPECT_EQ(big.seq, first_live);
  EXPECT_EQ(big.size, core::ExactDecimal(80));
  EXPECT_NE(events[1].find(R"("side":"buy","size":80,"price":21000.25,"firstPrice":21000,"lastPrice":21000.5,)"),
            std::string::npos)
      << events[1];

  // The same trade as the tool reads it over its span, but numbered and without outcome.
  host::ToolContext ctx;
  ctx.started_at = clock_->utc_now();
  GetBigTradesInput input;
  input.instrument = "NQZ6.CME";
  input.from = core::Timestamp{t0};
  input.to = core::Timestamp{t0 + 1'000 * kMs};
  auto tool = testing::run_task(io_, GetBigTradesHandler(hub_).run(input, ctx));
  ASSERT_TRUE(tool) << tool.error().message;
  ASSERT_EQ(tool->trades.size(), 1u);
  auto expected = tool->trades.front();
  expected.seq = first_live;
  expected.outcome.reset();
  EXPECT_EQ(big, expected);

  // A late subscriber: the snapshot carries what the live state holds.
  std::shared_ptr<host::Topic> topic;
  for (auto& t : market_topics(hub_))
    if (t->name() == kTradesTopic) topic = t;
  ASSERT_TRUE(topic);
  auto snapshot = testing::run_task(io_, topic->snapshot(*json::parse(R"({"instruments":["NQZ6.CME"]})")));
  ASSERT_TRUE(snapshot) << snapshot.error().message;
  ASSERT_EQ(snapshot->events.size(), 1u);
  auto joined = json::from_text<TradesUpdate>(snapshot->events[0]);
  ASSERT_TRUE(joined) << joined.error().to_string();
  EXPECT_EQ(joined->big_trades, std::optional(std::vector{big}));

  // 40 lots of one order before a new connection and 40 after: nothing joins across it,
  // so only the 40 after it go out (Medium), numbered by their own first print.
  const std::int64_t t1 = t0 + 10'000 * kMs;
  provider_->push_print("NQZ6.CME", buy(t1, 40, "21001", 78));
  provider_->push_print("NQZ6.CME", FeedConnected{"scripted"});
  provider_->push_print("NQZ6.CME", buy(t1 + kMs, 40, "21001", 78));
  events = trades_for(sub, 1'000);
  ASSERT_EQ(events.size(), 3u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(events[i].find("bigTrades"), std::string::npos) << events[i];
  released = json::from_text<TradesUpdate>(events[2]);
  ASSERT_TRUE(released && released->big_trades);
  ASSERT_EQ(released->big_trades->size(), 1u);
  EXPECT_EQ(released->big_trades->front().size, core::ExactDecimal(40));
  EXPECT_EQ(released->big_trades->front().tier, BigTradeTier::medium);
  EXPECT_EQ(released->big_trades->front().seq, first_live + 5);
  EXPECT_EQ(released->segment, 2u);
  EXPECT_EQ(live->latest_big_trades().size(), 2u);
}

TEST(RollingBar, FoldsEndedMinutesAndClosesTheBarAPrintLeaves) {
  auto minutes = std::make_shared<std::vector<core::Bar>>();
  const std::int64_t open = 1'767'225'600'000'000'000;  // a five-minute boundary
  auto px = [](std::int64_t v) { return core::Price(core::ExactDecimal(v)); };
  auto qty = [](std::int64_t v) { return core::Qty(core::ExactDecimal(v)); };
  minutes->push_back({core::Timestamp{open}, px(10), px(12), px(9), px(11), qty(5), std::nullopt});
  core::RollingBar bar{minutes, 0, core::SessionCalendar::crypto24x7, 5, core::BucketUnit::minutes, std::nullopt};
  // The minute has not ended by the print: not folded yet.
  EXPECT_TRUE(bar.advance(core::Timestamp{open + 30'000'000'000}, px(13), qty(1), core::Aggressor::buy).empty());
  EXPECT_EQ(bar.next_minute, 0u);
  EXPECT_EQ(bar.partial->o, px(13));
  // A print in the next bucket closes the partial bar before it is added.
  auto closed = bar.advance(core::Timestamp{open + 300'000'000'000}, px(20), qty(2), core::Aggressor::sell);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].t.ns, open);
  EXPECT_EQ(bar.partial->t.ns, open + 300'000'000'000);
  EXPECT_EQ(bar.partial->v, qty(2));
  EXPECT_EQ(bar.partial->bv, qty(0));
}

}  // namespace
}  // namespace corvane::market
