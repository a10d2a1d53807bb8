// A replay's prints through the hub: a read of its prints taken while the trade
// stream's feed has not handed out what the replay clock already passed (the feed
// sleeps between wakes, its batches wait before they are published) must not hold
// those prints, since they come again live. Read plus later live batches hold each
// print of the day once.
#include <gtest/gtest.h>

#include "core/calendar.hpp"
#include "market/hub/market_hub.hpp"
#include "market/market_router.hpp"
#include "market/replay/replays.hpp"
#include "support/io_loop.hpp"

namespace corvane::market {
namespace {

using namespace std::chrono_literals;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kMin = 60'000 * kMs;
const core::CalendarDate kTue(2026, 12, 15);
const std::int64_t kOpen = core::local_time_ns(core::new_york_zone(), kTue, 9, 30).ns;
constexpr int kPrints = 200;  // one every 10 ms from the open

std::shared_ptr<ReplayDay> ten_ms_day() {
  auto d = std::make_shared<ReplayDay>();
  d->contract = "NQZ6.CME";
  d->source = "rithmic";
  d->trade_date = kTue;
  d->from = kOpen;
  d->to = kOpen + kMin;
  d->spans = {{d->from, d->to}};
  d->calendar = core::SessionCalendar::cme_equity_index;
  d->instrument.symbol = "NQZ6";
  for (int i = 0; i < kPrints; ++i)
    d->prints.push_back({kOpen + i * 10 * kMs, core::ExactDecimal(100 + i), core::ExactDecimal(1), core::Aggressor::buy,
                         core::AggressorSource::exchange, std::nullopt});
  return d;
}

class ReplaySnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_replay_provider(*router_, replays_);
    register_market_topics(*bus_);
    hub_ = MarketHub::create(router_, bus_, io_.get_executor(), clock_);
  }
  void TearDown() override {
    if (hub_) hub_->shutdown();
    testing::run_ready(io_);
  }
  void pass(std::chrono::milliseconds d) {
    for (auto left = d; left > 0ms; left -= 5ms) {
      testing::run_ready(io_);
      clock_->advance(5ms);
    }
    testing::run_ready(io_);
  }

  boost::asio::io_context io_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  std::shared_ptr<MarketRouter> router_ = std::make_shared<MarketRouter>();
  std::shared_ptr<Replays> replays_ = std::make_shared<Replays>(nullptr, nullptr, clock_, nullptr);
  std::shared_ptr<MarketHub> hub_;
};

TEST_F(ReplaySnapshotTest, AReadAndTheLaterLiveBatchesHoldEachPrintOnce) {
  struct Case {
    const char* name;
    std::int64_t start;              // the replay's start, past this many ms of prints
    std::chrono::milliseconds wait;  // from subscribing to the read
  } cases[] = {
      {"read at once: the feed is behind by nothing", 35, 0ms},
      {"the clock passed one print the feed still sleeps on", 35, 10ms},
      {"the clock passed several prints", 35, 45ms},
      {"the first batch waits to be published", 0, 60ms},
      {"the tape holds batches, the clock is ahead of them", 35, 300ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto replay = replays_->create(ten_ms_day(), kOpen + c.start * kMs, 1, true);
    ASSERT_TRUE(replay);
    const std::string id = (*replay)->id();
    auto guard = hub_->subscribe(StreamKey::trades(id));
    ASSERT_TRUE(guard);
    auto live = hub_->instrument_state(id);
    ASSERT_TRUE(live);
    auto batches = live->prints.subscribe();
    pass(c.wait);

    std::optional<MarketResult<PrintsRead>> read;
    auto body = [](std::shared_ptr<MarketHub> hub, std::string id,
                   std::optional<MarketResult<PrintsRead>>& out) -> boost::asio::awaitable<void> {
      auto r = co_await hub->read_prints_for(id, std::nullopt, std::nullopt, std::nullopt);
      out.emplace(std::move(r));
    };
    auto task = async::spawn(io_.get_executor(), body(hub_, id, read), "read");
    for (int i = 0; i < 100 && !read; ++i) pass(5ms);
    ASSERT_TRUE(read && *read) << (read ? read->error().to_string() : "the read did not end");
    const auto& snapshot = **read;
    pass(500ms);

    std::vector<std::int64_t> seen;
    for (const auto& p : snapshot.prints) seen.push_back(p.time);
    while (auto r = batches.try_recv()) {
      auto* batch = std::get_if<0>(&*r);
      ASSERT_TRUE(batch) << "the test fell behind the prints channel";
      if ((*batch)->last_seq <= snapshot.seq) continue;  // already in the read
      for (const auto& p : (*batch)->prints) seen.push_back(p.time);
    }
    std::vector<std::int64_t> day;
    for (std::size_t i = 0; i < seen.size() && i < kPrints; ++i) day.push_back(kOpen + static_cast<std::int64_t>(i) * 10 * kMs);
    EXPECT_EQ(seen, day);
    EXPECT_GE(seen.size(), static_cast<std::size_t>((c.start + c.wait.count() + 400) / 10));

    guard = std::unexpected(MarketError::unavailable(""));
    replays_->close(id);
    pass(100ms);
  }
}

}  // namespace
}  // namespace corvane::market
