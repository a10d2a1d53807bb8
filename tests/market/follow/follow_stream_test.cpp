// Follow streams over scripted connections on a fake clock: re-subscription after an
// ended feed, after silence inside a trading segment and on a routing move; the retry
// waits; what the reader is told (gap, source) and what it is not.
#include "market/follow/follow_stream.hpp"

#include <gtest/gtest.h>

#include "async/task.hpp"
#include "core/calendar.hpp"
#include "market/replay/replays.hpp"
#include "support/io_loop.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

using namespace std::chrono_literals;
using testing::print_at;

constexpr const char* kNq = "NQZ6.CME";

core::Timestamp ny(int y, unsigned m, unsigned d, unsigned h, unsigned min, unsigned s = 0) {
  auto t = core::local_time_ns(core::new_york_zone(), core::CalendarDate(y, m, d), h, min);
  return core::Timestamp{t.ns + std::int64_t{s} * 1'000'000'000};
}

class FollowStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a_->spec_.sessions = core::SessionCalendar::cme_equity_index;
    b_->spec_.sessions = core::SessionCalendar::cme_equity_index;
    // Tuesday, an hour into the evening segment.
    a_->health_time = ny(2026, 12, 15, 19, 0);
    router_->add_provider(a_);
  }
  void TearDown() override {
    reader_.reset();
    testing::run_ready(io_);
  }

  // Reads the stream in the background into `events`: "print <t>", "gap", "source <id>".
  void read(FeedPtr<PrintEvent> feed) {
    auto body = [](FeedPtr<PrintEvent> feed, std::vector<std::string>& out, bool& ended) -> boost::asio::awaitable<void> {
      while (auto e = co_await feed->next()) {
        if (auto* p = std::get_if<core::Print>(&*e)) out.push_back("print " + std::to_string(p->time));
        else if (std::holds_alternative<FeedDisconnected>(*e)) out.push_back("gap");
        else out.push_back("source " + std::get<FeedConnected>(*e).source);
      }
      ended = true;
    };
    reader_.emplace(async::spawn(io_.get_executor(), body(std::move(feed), events_, ended_), "reader"));
    testing::run_ready(io_);
  }
  void follow() {
    auto feed = follow_trades({router_, clock_}, kNq);
    ASSERT_TRUE(feed) << feed.error().to_string();
    read(std::move(*feed));
  }
  void advance(std::chrono::nanoseconds d) {
    clock_->advance(d);
    testing::run_ready(io_);
  }
  std::vector<std::string> take() { return std::exchange(events_, {}); }
  // The time to the next wake-up on the clock.
  std::optional<std::chrono::nanoseconds> next_wait() const {
    auto at = clock_->next_deadline();
    if (!at) return std::nullopt;
    return *at - clock_->now();
  }

  boost::asio::io_context io_;
  std::shared_ptr<async::FakeClock> clock_ = std::make_shared<async::FakeClock>();
  std::shared_ptr<MarketRouter> router_ = std::make_shared<MarketRouter>();
  std::shared_ptr<testing::ScriptedMarketProvider> a_ = std::make_shared<testing::ScriptedMarketProvider>("a");
  std::shared_ptr<testing::ScriptedMarketProvider> b_ = std::make_shared<testing::ScriptedMarketProvider>("b");
  std::vector<std::string> events_;
  bool ended_ = false;
  std::optional<async::AbortOnDrop<void>> reader_;
};

TEST_F(FollowStreamTest, AFirstSubscriptionThatFailsIsTheBuildersAnswer) {
  auto none = follow_trades({std::make_shared<MarketRouter>(), clock_}, kNq);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().to_string(), "unavailable: no market-data connection is configured");
  a_->caps_.depth_levels.reset();
  auto depth = follow_depth({router_, clock_}, kNq);
  ASSERT_FALSE(depth);
  EXPECT_EQ(depth.error(), MarketError::unsupported("a offers no depth for NQZ6.CME"));
  // With depth, at most 100 levels are asked for.
  a_->caps_.depth_levels = 400;
  EXPECT_TRUE(follow_depth({router_, clock_}, kNq));
  EXPECT_EQ(a_->depth_levels_asked, 100u);
}

TEST_F(FollowStreamTest, RecordsPassThroughAndAnEndedFeedIsSubscribedAgain) {
  follow();
  ASSERT_TRUE(a_->push_print(kNq, print_at(1)));
  testing::run_ready(io_);
  EXPECT_EQ(take(), (std::vector<std::string>{"print 1"}));  // no source for the first subscription
  // A connection that ends its feeds at once without data: gap and source in turn, each
  // wait longer than the one before, since only a record sets the attempts back.
  a_->end_feeds(kNq);
  testing::run_ready(io_);
  EXPECT_EQ(take(), (std::vector<std::string>{"gap", "source a"}));
  for (auto wait : {100ms, 200ms, 400ms}) {
    a_->end_feeds(kNq);
    testing::run_ready(io_);
    EXPECT_EQ(take(), std::vector<std::string>{"gap"});
    EXPECT_EQ(next_wait(), std::chrono::nanoseconds(wait));
    advance(wait);
    EXPECT_EQ(take(), std::vector<std::string>{"source a"});
  }
  ASSERT_TRUE(a_->push_print(kNq, print_at(2)));
  testing::run_ready(io_);
  a_->end_feeds(kNq);
  testing::run_ready(io_);
  EXPECT_EQ(take(), (std::vector<std::string>{"print 2", "gap", "source a"}));
}

// A replay's stream ends with the replay: after one gap, with no retry.
TEST_F(FollowStreamTest, TheStreamOfAClosedReplayEnds) {
  auto replays = std::make_shared<Replays>(nullptr, nullptr, clock_, nullptr);
  install_replay_provider(*router_, replays);
  auto day = std::make_shared<ReplayDay>();
  day->contract = "NQZ6.CME";
  day->calendar = core::SessionCalendar::cme_equity_index;
  const std::int64_t t0 = ny(2026, 12, 15, 10, 0).ns;
  day->from = t0;
  day->to = t0 + 60'000'000'000;
  day->prints.push_back({t0 + 1'000'000'000, core::ExactDecimal(1), core::ExactDecimal(1), core::Aggressor::buy,
                         core::AggressorSource::exchange, std::nullopt});
  ASSERT_TRUE(replays->create(day, t0, 1, true));
  auto feed = follow_trades({router_, clock_}, "NQZ6-R1.CME");
  ASSERT_TRUE(feed) << feed.error().to_string();
  read(std::move(*feed));
  advance(1100ms);
  EXPECT_EQ(take(), std::vector<std::string>{"print " + std::to_string(t0 + 1'000'000'000)});
  EXPECT_TRUE(replays->close("NQZ6-R1.CME"));
  testing::run_ready(io_);
  EXPECT_TRUE(ended_);
  EXPECT_EQ(take(), std::vector<std::string>{"gap"});
}

TEST_F(FollowStreamTest, RetriesWaitLongerUpToThirtySecondsAndARoutingChangeCutsTheWait) {
  follow();
  ASSERT_TRUE(router_->remove_provider("a"));
  testing::run_ready(io_);
  EXPECT_EQ(take(), std::vector<std::string>{"gap"});
  // The attempt right after the gap fails at once; then 0.1 s doubling to 30 s.
  std::vector<std::chrono::nanoseconds> waits;
  for (int i = 0; i < 12; ++i) {
    auto wait = next_wait();
    ASSERT_TRUE(wait);
    waits.push_back(*wait);
    advance(*wait);
  }
  EXPECT_EQ(waits, (std::vector<std::chrono::nanoseconds>{100ms, 200ms, 400ms, 800ms, 1600ms, 3200ms, 6400ms, 12800ms,
                                                          25600ms, 30s, 30s, 30s}));
  EXPECT_TRUE(take().empty());  // failures are never told
  router_->add_provider(a_);
  testing::run_ready(io_);
  EXPECT_EQ(take(), std::vector<std::string>{"source a"});
  EXPECT_EQ(follow_retry_delay(0), 0ns);
}

TEST_F(FollowStreamTest, ARoutingMoveSwitchesConnectionsAtOnceAndOtherChangesTellNothing) {
  router_->add_provider(b_);
  router_->remember_resolution(kNq, "a", "CME");
  b_->instrument_answer = [](core::InstrumentId id) -> MarketResult<core::Instrument> {
    core::Instrument i;
    i.id = id;
    i.exchange = "CME";
    return i;
  };
  follow();
  // A change that leaves the instrument on its connection.
  router_->set_exchange_overrides({{"CBOT", "b"}});
  testing::run_ready(io_);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(a_->print_feeds(kNq), 1u);
  // The exchange now comes from b: gap, then at once b's subscription.
  router_->set_exchange_overrides({{"CME", "b"}});
  testing::run_ready(io_);
  EXPECT_EQ(take(), (std::vector<std::string>{"gap", "source b"}));
  EXPECT_FALSE(a_->push_print(kNq, print_at(4)));  // a's subscription is closed
  ASSERT_TRUE(b_->push_print(kNq, print_at(5)));
  testing::run_ready(io_);
  EXPECT_EQ(take(), std::vector<std::string>{"print 5"});
}

TEST_F(FollowStreamTest, ASubscriptionWithoutRecordsIsNeverStale) {
  follow();
  advance(1h);
  EXPECT_TRUE(take().empty());
  EXPECT_FALSE(clock_->next_deadline());
}

// The silence check against the serving connection's health time.
struct SilenceCase {
  const char* name;
  core::Timestamp checked_at;
  bool readable_contract;
  // What follows 30 s and then 60 s of silence after the last record.
  std::vector<std::string> after_30s;
  std::vector<std::string> after_60s;
};

TEST_F(FollowStreamTest, SilenceCountsOnlyInsideAnOpenSegment) {
  const std::vector<SilenceCase> cases{
      {"open an hour ago", ny(2026, 12, 15, 19, 0), true, {"gap", "source a"}, {}},
      {"closed (Saturday)", ny(2026, 12, 19, 12, 0), true, {}, {}},
      // The segment opened 10 s ago: the next check comes 30 s after it opened.
      {"opened 10 s ago", ny(2026, 12, 15, 18, 0, 10), true, {}, {"gap", "source a"}},
      {"contract unreadable", ny(2026, 12, 19, 12, 0), false, {"gap", "source a"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    a_->health_time = c.checked_at;
    if (c.readable_contract) a_->contract_answer = nullptr;
    else a_->contract_answer = [] { return MarketResult<void>(std::unexpected(MarketError::unavailable("down"))); };
    follow();
    ASSERT_TRUE(a_->push_print(kNq, print_at(1)));
    testing::run_ready(io_);
    take();
    advance(30s);
    EXPECT_EQ(take(), c.after_30s);
    if (c.name == std::string("opened 10 s ago")) { EXPECT_EQ(next_wait(), 20s); }
    a_->health_time = core::Timestamp{c.checked_at.ns + 30'000'000'000};
    advance(30s);
    EXPECT_EQ(take(), c.after_60s);
    reader_.reset();
    testing::run_ready(io_);
  }
  // The market stays closed for hours: a check every 30 s and nothing else.
  a_->contract_answer = nullptr;
  a_->health_time = ny(2026, 12, 19, 12, 0);
  follow();
  ASSERT_TRUE(a_->push_print(kNq, print_at(1)));
  testing::run_ready(io_);
  take();
  for (int i = 0; i < 240; ++i) advance(30s);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(next_wait(), 30s);
}

// A read that fails ends the subscription as an ended feed does.
TEST_F(FollowStreamTest, AFeedThatFailsIsSubscribedAgain) {
  follow();
  ASSERT_TRUE(a_->push_print(kNq, print_at(1)));
  testing::run_ready(io_);
  a_->break_feeds(kNq);
  testing::run_ready(io_);
  EXPECT_EQ(take(), (std::vector<std::string>{"print 1", "gap", "source a"}));
  ASSERT_TRUE(a_->push_print(kNq, print_at(2)));
  testing::run_ready(io_);
  EXPECT_EQ(take(), std::vector<std::string>{"print 2"});
}

// The silence timer is set once and finds the deadline that the records have moved.
TEST_F(FollowStreamTest, ARecordInsideTheSilenceMovesTheCheckOn) {
  follow();
  ASSERT_TRUE(a_->push_print(kNq, print_at(1)));
  testing::run_ready(io_);
  advance(20s);
  ASSERT_TRUE(a_->push_print(kNq, print_at(2)));
  testing::run_ready(io_);
  EXPECT_EQ(next_wait(), 10s) << "one timer, still at the first record's deadline";
  advance(10s);
  EXPECT_EQ(take(), (std::vector<std::string>{"print 1", "print 2"}));
  EXPECT_EQ(next_wait(), 20s) << "set again for 30 s after the second record";
  EXPECT_EQ(clock_->sleepers(), 1u);
  advance(20s);
  EXPECT_EQ(take(), (std::vector<std::string>{"gap", "source a"}));
  EXPECT_FALSE(clock_->next_deadline()) << "the new subscription has no record yet";
}

TEST_F(FollowStreamTest, TheQuoteKindHandsOutQuotesAlone) {
  auto feed = follow_quotes({router_, clock_}, kNq);
  ASSERT_TRUE(feed);
  std::vector<std::string> got;
  auto body = [](FeedPtr<core::Quote> feed, std::vector<std::string>& out) -> boost::asio::awaitable<void> {
    while (auto q = co_await feed->next()) out.push_back(q->source ? q->source->provider : "?");
  };
  async::AbortOnDrop<void> reading(async::spawn(io_.get_executor(), body(std::move(*feed), got), "quotes"));
  testing::run_ready(io_);
  core::Quote q;
  q.instrument = *core::InstrumentId::parse(kNq);
  ASSERT_TRUE(a_->push_quote(kNq, q));
  testing::run_ready(io_);
  a_->end_feeds(kNq);
  testing::run_ready(io_);
  ASSERT_TRUE(a_->push_quote(kNq, q));
  testing::run_ready(io_);
  EXPECT_EQ(got, (std::vector<std::string>{"a", "a"}));
}

// Quotes the connection dropped are counted to the quote that came after them, through
// the router's stamp and the follower's queue.
TEST_F(FollowStreamTest, QuotesDroppedUpstreamAreToldWithTheNextQuote) {
  auto feed = follow_quotes({router_, clock_}, kNq);
  ASSERT_TRUE(feed);
  std::vector<std::uint64_t> dropped;
  auto body = [](FeedPtr<core::Quote> feed, std::vector<std::uint64_t>& out) -> boost::asio::awaitable<void> {
    while (co_await feed->next()) out.push_back(feed->take_dropped());
  };
  async::AbortOnDrop<void> reading(async::spawn(io_.get_executor(), body(std::move(*feed), dropped), "quotes"));
  testing::run_ready(io_);
  core::Quote q;
  q.instrument = *core::InstrumentId::parse(kNq);
  ASSERT_TRUE(a_->push_quote(kNq, q));
  testing::run_ready(io_);
  a_->drop_quotes(7);
  ASSERT_TRUE(a_->push_quote(kNq, q));
  testing::run_ready(io_);
  ASSERT_TRUE(a_->push_quote(kNq, q));
  testing::run_ready(io_);
  EXPECT_EQ(dropped, (std::vector<std::uint64_t>{0, 7, 0}));
}

}  // namespace
}  // namespace corvane::market
