#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "async/task.hpp"
#include "host/card_store.hpp"
#include "host/subscription_pump.hpp"

namespace corvane::host {
namespace {

using boost::asio::awaitable;

// "seq:data" of each delivery, until `n` deliveries or the end.
std::vector<std::string> take(SubscriptionPump& pump, std::size_t n) {
  boost::asio::io_context io;
  std::vector<std::string> out;
  auto body = [](SubscriptionPump& p, std::vector<std::string>& o, std::size_t count) -> awaitable<void> {
    while (o.size() < count) {
      auto d = co_await p.next();
      if (!d) {
        o.push_back("end");
        co_return;
      }
      o.push_back(std::to_string(d->seq) + ":" + std::string(d->data()));
    }
  };
  auto h = async::spawn(io.get_executor(), body(pump, out, n));
  io.poll();  // runs what is ready, waits for nothing
  h.abort();
  io.restart();
  io.poll();
  return out;
}

struct PumpTest : ::testing::Test {
  Bus bus;
  void SetUp() override { ASSERT_TRUE(bus.register_topic("cards", 4, 8)); }
  void publish(const std::string& id, const std::string& text) { bus.publish("cards", EventKey::Id{id}, text); }
  SnapshotReply reply_for(const std::string& id, std::vector<std::string> state = {}) {
    SnapshotReply r;
    r.filter = EventFilter::Id{id};
    r.events = std::move(state);
    return r;
  }
};

TEST_F(PumpTest, StateThenFilteredReplayThenLiveNumberedBySubscription) {
  publish("card-a", "a1");
  publish("card-b", "b1");
  publish("card-a", "a2");
  SubscriptionPump pump("cards", "s1", *bus.subscribe("cards"), reply_for("card-a", {"state"}), true);
  publish("card-b", "b2");
  publish("card-a", "a3");
  EXPECT_EQ(take(pump, 4), (std::vector<std::string>{"0:state", "1:a1", "2:a2", "3:a3"}));
}

// Events published between the subscription and the state's reading are in the state
// already: they are skipped until the first one that is not, and none after it is.
TEST_F(PumpTest, LiveEventsTheStateCoversAreSkippedUpToTheFirstNewOne) {
  auto subscription = *bus.subscribe("cards");
  publish("card-a", "2");
  publish("card-b", "0");
  publish("card-a", "3");
  publish("card-a", "1");  // not covered once a newer one went through
  auto reply = reply_for("card-a", {"state"});
  reply.covered = [](const BusEvent& e) { return std::stoi(e.json()) <= 2; };
  SubscriptionPump pump("cards", "s1", std::move(subscription), std::move(reply), false);
  EXPECT_EQ(take(pump, 3), (std::vector<std::string>{"0:state", "1:3", "2:1"}));
}

TEST_F(PumpTest, WithoutReplayOnlyLiveEvents) {
  publish("card-a", "a1");
  SubscriptionPump pump("cards", "s1", *bus.subscribe("cards"), reply_for("card-a"), false);
  publish("card-a", "a2");
  EXPECT_EQ(take(pump, 1), (std::vector<std::string>{"1:a2"}));
}

TEST_F(PumpTest, LagSkipsOneNumberOrIsAnsweredWithResync) {
  for (bool with_resync : {false, true}) {
    SCOPED_TRACE(with_resync);
    auto reply = reply_for("card-a");
    if (with_resync) reply.resync = [] { return std::optional<std::string>("fresh"); };
    SubscriptionPump pump("cards", "s1", *bus.subscribe("cards"), std::move(reply), false);
    for (int i = 1; i <= 6; ++i) publish("card-a", "x" + std::to_string(i));  // capacity 4: two missed
    if (with_resync) {
      // The state replaces what was missed and what was still queued.
      EXPECT_EQ(take(pump, 1), (std::vector<std::string>{"0:fresh"}));
      publish("card-a", "after");
      EXPECT_EQ(take(pump, 1), (std::vector<std::string>{"1:after"}));
    } else {
      EXPECT_EQ(take(pump, 4), (std::vector<std::string>{"2:x3", "3:x4", "4:x5", "5:x6"}));
    }
  }
}

// A publisher that laps the receiver again between the lag notice and the next receive
// (a busy bus, a preempted forwarder), and a gap marker right after a lag: each run of
// losses with no delivery between is one gap, one skipped number.
TEST_F(PumpTest, LagsInARowSkipOneNumber) {
  // Capacity 4, so six publications lap a receiver that has taken a1.
  {
    SCOPED_TRACE("lapped again during the lag notice");
    SubscriptionPump pump("cards", "s1", *bus.subscribe("cards"), reply_for("card-a"), false);
    publish("card-a", "a1");
    EXPECT_EQ(take(pump, 1), (std::vector<std::string>{"1:a1"}));
    int lags = 0;
    pump.on_lag([&](std::uint64_t) {
      if (++lags == 1)
        for (int i = 1; i <= 6; ++i) publish("card-a", "y" + std::to_string(i));
    });
    for (int i = 1; i <= 6; ++i) publish("card-a", "x" + std::to_string(i));
    EXPECT_EQ(take(pump, 1), (std::vector<std::string>{"3:y3"}));
    EXPECT_EQ(lags, 2);
  }
  {
    SCOPED_TRACE("the oldest event left after the lap is a gap marker");
    SubscriptionPump pump("cards", "s2", *bus.subscribe("cards"), reply_for("card-a"), false);
    publish("card-a", "a1");
    EXPECT_EQ(take(pump, 1), (std::vector<std::string>{"1:a1"}));
    int lags = 0;
    pump.on_lag([&](std::uint64_t) { ++lags; });
    publish("card-a", "x1");
    publish("card-a", "x2");
    EXPECT_GT(bus.publish_gap("cards", EventKey::Id{"card-a"}), 0u);
    for (int i = 3; i <= 5; ++i) publish("card-a", "x" + std::to_string(i));
    EXPECT_EQ(take(pump, 1), (std::vector<std::string>{"3:x3"}));
    EXPECT_EQ(lags, 2);
  }
}

// A publisher's own loss reaches the subscribers of that key as a lag, and only them; a
// subscriber that came later never sees it (the marker stays out of the replay ring).
TEST_F(PumpTest, GapMarkerIsALagForItsKeyOnly) {
  std::vector<std::uint64_t> lags;
  SubscriptionPump a("cards", "s1", *bus.subscribe("cards"), reply_for("card-a"), true);
  a.on_lag([&](std::uint64_t dropped) { lags.push_back(dropped); });
  SubscriptionPump b("cards", "s2", *bus.subscribe("cards"), reply_for("card-b"), true);
  publish("card-a", "a1");
  EXPECT_GT(bus.publish_gap("cards", EventKey::Id{"card-a"}), 0u);
  publish("card-a", "a2");
  publish("card-b", "b1");
  EXPECT_EQ(take(a, 2), (std::vector<std::string>{"1:a1", "3:a2"}));
  EXPECT_EQ(lags, (std::vector<std::uint64_t>{0}));
  EXPECT_EQ(take(b, 1), (std::vector<std::string>{"1:b1"}));
  SubscriptionPump late("cards", "s3", *bus.subscribe("cards"), reply_for("card-a"), true);
  EXPECT_EQ(take(late, 2), (std::vector<std::string>{"1:a1", "2:a2"}));
  EXPECT_EQ(bus.publish_gap("nope", EventKey::Id{"card-a"}), 0u);
}

TEST_F(PumpTest, ResyncWithoutTextFallsBackToTheGap) {
  auto reply = reply_for("card-a");
  reply.resync = [] { return std::optional<std::string>(); };
  SubscriptionPump pump("cards", "s1", *bus.subscribe("cards"), std::move(reply), false);
  for (int i = 1; i <= 5; ++i) publish("card-a", "x" + std::to_string(i));
  EXPECT_EQ(take(pump, 1), (std::vector<std::string>{"2:x2"}));
}

TEST(OpenSubscription, UnknownTopicBadParamsAndAKnownCard) {
  auto bus = std::make_shared<Bus>();
  auto cards = std::make_shared<CardStore>(bus);
  ASSERT_TRUE(bus->register_topic("cards", 512, 32));
  std::map<std::string, std::shared_ptr<Topic>, std::less<>> topics;
  topics.emplace("cards", cards);
  Card c;
  c.id = "card-a";
  cards->upsert(c);

  boost::asio::io_context io;
  std::vector<std::string> out;
  auto body = [](decltype(topics)& ts, Bus& b, std::vector<std::string>& o) -> awaitable<void> {
    auto unknown = co_await open_subscription(ts, b, "nope", "s1", core::json::Value(), false);
    o.push_back(std::to_string(unknown.error().code) + " " + unknown.error().message);
    auto bad = co_await open_subscription(ts, b, "cards", "s2", core::json::Value(), false);
    o.push_back(std::to_string(bad.error().code) + " " + bad.error().message);
    core::json::Value params = core::json::Object{{"cardId", "card-a"}};
    auto ok = co_await open_subscription(ts, b, "cards", "s3", std::move(params), true);
    auto first = co_await ok->next();  // the card as it stands
    auto second = co_await ok->next();  // the replayed version
    o.push_back(std::to_string(first->seq) + " " + std::to_string(second->seq));
  };
  async::spawn(io.get_executor(), body(topics, *bus, out));
  io.poll();
  EXPECT_EQ(out, (std::vector<std::string>{"-32003 unknown topic nope", "-32602 invalid params: missing field `cardId`",
                                           "0 1"}));
}

TEST(EventNotification, EmbedsTheEventTextAsItIs) {
  EXPECT_EQ(event_notification("tool.calls", 3, "sub \"1\"", R"({"phase":"started"})"),
            R"({"jsonrpc":"2.0","method":"event","params":{"topic":"tool.calls","seq":3,"subscriptionId":"sub \"1\"","data":{"phase":"started"}}})");
}

}  // namespace
}  // namespace corvane::host
