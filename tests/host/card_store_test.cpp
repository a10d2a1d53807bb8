/*
 * Checks how the card store keeps cards and announces them on its `cards` topic. An upsert stores
 * the card, then publishes its text under the card's id; a card whose text cannot be written is
 * stored all the same. At most 200 cards are held, and the first stored goes first. A snapshot
 * gives the stored card's text with a filter for that id, so a client can follow a card before it
 * exists. The topic must be registered on the bus before the upserts.
 */
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "host/card_store.hpp"

namespace corvane::host {
namespace {

Card card(std::string id, std::string symbol = "ES") {
  Card c;
  c.id = std::move(id);
  c.body = DataCoverage{.symbol = std::move(symbol), .scope = "rth", .from = "2026-01-05", .to = "2026-01-09"};
  return c;
}

// Enough of a card's text for these tests: its id and symbol.
SerializeResult write_card(const Card& c) {
  // Throws for another kind of body, so this writer fits cards made by `card` above.
  const auto& cov = std::get<DataCoverage>(c.body);
  if (cov.symbol == "unwritable") return std::unexpected("not finite");
  return "{\"id\":\"" + c.id + "\",\"symbol\":\"" + cov.symbol + "\"}";
}

struct CardStoreTest : ::testing::Test {
  // Declared before the store, which takes it in its own initialiser.
  std::shared_ptr<Bus> bus = std::make_shared<Bus>();
  CardStore store{bus, write_card};
  void SetUp() override {
    // Without the topic the cards would still be stored, but nothing would be published.
    ASSERT_TRUE(bus->register_topic(store.name(), store.options().capacity, store.options().replay));
  }
};

TEST_F(CardStoreTest, DropsCardsInFirstStoredOrder) {
  for (int i = 0; i < 201; ++i) store.upsert(card("card-" + std::to_string(i)));
  EXPECT_EQ(store.size(), 200u);
  EXPECT_FALSE(store.get("card-0"));
  EXPECT_TRUE(store.get("card-1"));
  EXPECT_TRUE(store.get("card-200"));
}

TEST_F(CardStoreTest, UpdatingAnOldCardDoesNotMakeItYounger) {
  store.upsert(card("card-a"));
  // Together with card-a this makes 200 cards, the limit, so the update below drops nothing.
  for (int i = 0; i < 199; ++i) store.upsert(card("card-" + std::to_string(i)));
  store.upsert(card("card-a", "NQ"));
  EXPECT_EQ(std::get<DataCoverage>(store.get("card-a")->body).symbol, "NQ");
  // Card 201. It pushes out card-a, because an update leaves a card in the place of its first
  // storing.
  store.upsert(card("card-new"));
  EXPECT_FALSE(store.get("card-a"));
  EXPECT_TRUE(store.get("card-0"));
}

TEST_F(CardStoreTest, EveryUpsertIsPublishedUnderTheCardId) {
  // Subscribed before the upserts, so both texts come through the receiver.
  auto sub = bus->subscribe("cards");
  store.upsert(card("card-a"));
  store.upsert(card("card-a", "NQ"));
  EXPECT_EQ(store.size(), 1u);
  EventFilter only_a = EventFilter::Id{"card-a"};
  std::vector<std::string> texts;
  while (auto r = sub->receiver.try_recv()) {
    const auto& ev = std::get<BusEventPtr>(*r);
    EXPECT_TRUE(only_a.matches(ev->key));
    texts.push_back(ev->json());
  }
  EXPECT_EQ(texts, (std::vector<std::string>{R"({"id":"card-a","symbol":"ES"})",
                                             R"({"id":"card-a","symbol":"NQ"})"}));
}

TEST_F(CardStoreTest, UnwritableCardIsStoredButNotPublished) {
  store.upsert(card("card-x", "unwritable"));
  EXPECT_TRUE(store.get("card-x"));
  EXPECT_TRUE(bus->subscribe("cards")->replay.empty());
  EXPECT_TRUE(store.snapshot_for("card-x").events.empty());
}

TEST_F(CardStoreTest, SnapshotFollowsOneCardKnownOrNot) {
  // An id without a card is no error: there are no events yet, but the filter already lets the
  // later card through.
  auto unknown = store.snapshot_for("card-later");
  EXPECT_TRUE(unknown.events.empty());
  EXPECT_TRUE(unknown.filter.matches(EventKey::Id{"card-later"}));
  EXPECT_FALSE(unknown.filter.matches(EventKey::Id{"card-other"}));
  store.upsert(card("card-later"));
  EXPECT_EQ(store.snapshot_for("card-later").events,
            std::vector<std::string>{R"({"id":"card-later","symbol":"ES"})"});
}

}  // namespace
}  // namespace corvane::host

namespace corvane::host {
namespace {

template <class T>
T run_sync(boost::asio::awaitable<T> a) {
  boost::asio::io_context io;
  // Optional, so `T` needs no default constructor; it is filled by the time `run` has no work
  // left.
  std::optional<T> out;
  boost::asio::co_spawn(io, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(a)); },
                        boost::asio::detached);
  io.run();
  return std::move(*out);
}

TEST_F(CardStoreTest, SubscriptionParametersMustNameTheCard) {
  // No parameters and a key in the wrong case are refused alike: `cardid` does not count as
  // `cardId`.
  for (const auto& params : {core::json::Value(), core::json::Value(core::json::Object{{"cardid", "card-a"}})}) {
    auto r = run_sync(store.snapshot(params));
    ASSERT_FALSE(r);
    // The JSON-RPC code for invalid params.
    EXPECT_EQ(r.error().code, -32602);
    EXPECT_EQ(r.error().message, "invalid params: missing field `cardId`");
  }
  store.upsert(card("card-a"));
  auto ok = run_sync(store.snapshot(core::json::Object{{"cardId", "card-a"}}));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->events.size(), 1u);
}

}  // namespace
}  // namespace corvane::host
