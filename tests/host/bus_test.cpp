/*
 * Pins down what a subscriber of the bus may rely on. A published event takes the next number of
 * its topic, counted from 1, and goes to the topic's ring and to the receivers open at that
 * moment. A subscription hands back the ring as `replay` and a receiver for what follows, so the
 * two joined give one unbroken run of numbers. Publishing returns the number, or 0 if nothing went
 * out, which is why a topic is registered before use. Typed events go the same way but carry a
 * value and write their text on demand. Filters are checked against keys alone, without a bus.
 */
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "async/task.hpp"
#include "host/bus.hpp"

namespace corvane::host {
namespace {

std::vector<std::uint64_t> seqs(const std::vector<BusEventPtr>& events) {
  std::vector<std::uint64_t> out;
  for (const auto& e : events) out.push_back(e->seq);
  return out;
}

// Both ends are included, so range(9, 40) has 32 numbers; it is empty when `from` is above `to`.
std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t to) {
  std::vector<std::uint64_t> out;
  for (auto i = from; i <= to; ++i) out.push_back(i);
  return out;
}

std::string event_text(int i) { return "{\"n\":" + std::to_string(i) + "}"; }

// The ring holds 32 of the 40 events, so the replay starts at 40 - 32 + 1 = 9. The receiver starts
// out empty and gets number 41 first, so nothing from the ring is delivered twice.
TEST(Bus, NewSubscriberGetsTheRingThenLiveEventsExactlyOnce) {
  Bus bus;
  ASSERT_TRUE(bus.register_topic("tool.calls", 1024, 32));
  for (int i = 1; i <= 40; ++i) EXPECT_EQ(bus.publish("tool.calls", EventKey::Global{}, event_text(i)), std::uint64_t(i));
  auto sub = bus.subscribe("tool.calls");
  ASSERT_TRUE(sub);
  EXPECT_EQ(seqs(sub->replay), range(9, 40));
  EXPECT_EQ(sub->replay.front()->json(), event_text(9));
  EXPECT_FALSE(sub->receiver.try_recv());
  EXPECT_EQ(bus.publish("tool.calls", EventKey::Global{}, event_text(41)), 41u);
  auto live = sub->receiver.try_recv();
  ASSERT_TRUE(live);
  // A received item is an event, a `Lagged` or a `Closed`; `std::get` throws if it is not the
  // event expected here.
  const auto& ev = std::get<BusEventPtr>(*live);
  EXPECT_EQ(ev->seq, 41u);
  EXPECT_EQ(ev->topic, "tool.calls");
  EXPECT_EQ(ev->json(), event_text(41));
}

// With a ring of 0 nothing is kept for later subscribers, but the count goes on: 1, 2, then 3
// after the subscription.
TEST(Bus, TopicWithoutRingStillNumbersItsEvents) {
  Bus bus;
  ASSERT_TRUE(bus.register_topic("approvals", 256, 0));
  EXPECT_EQ(bus.publish("approvals", EventKey::Global{}, "{}"), 1u);
  EXPECT_EQ(bus.publish("approvals", EventKey::Global{}, "{}"), 2u);
  auto sub = bus.subscribe("approvals");
  EXPECT_TRUE(sub->replay.empty());
  EXPECT_EQ(bus.publish("approvals", EventKey::Global{}, "{}"), 3u);
}

TEST(Bus, RegisteringANameTwiceFailsAndKeepsTheFirstTopic) {
  Bus bus;
  ASSERT_TRUE(bus.register_topic("cards", 512, 32));
  bus.publish("cards", EventKey::Id{"card-1"}, "{}");
  // Had this call replaced the topic, the ring would be 0 and the numbers would start again. The
  // next event getting number 2 and a replay of two events show that neither happened.
  auto again = bus.register_topic("cards", 8, 0);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "topic cards is already registered");
  EXPECT_EQ(bus.publish("cards", EventKey::Id{"card-1"}, "{}"), 2u);
  EXPECT_EQ(bus.subscribe("cards")->replay.size(), 2u);  // still the ring of 32
}

// A return of 0 means that nothing was published. The failed write lies between numbers 1 and 2,
// so subscribers do not take it for a lost event.
TEST(Bus, UnknownTopicsAndFailedSerialisationUseUpNoNumber) {
  Bus bus;
  ASSERT_TRUE(bus.register_topic("settings", 256, 4));
  bool called = false;
  EXPECT_EQ(bus.publish_with("nope", EventKey::Global{}, [&]() -> SerializeResult {
    called = true;
    return "{}";
  }), 0u);
  EXPECT_FALSE(called);  // nothing is serialised for a topic that is not there
  EXPECT_EQ(bus.publish("nope", EventKey::Global{}, "{}"), 0u);
  EXPECT_FALSE(bus.subscribe("nope"));
  EXPECT_EQ(bus.publish("settings", EventKey::Global{}, "{}"), 1u);
  // The topic exists, so the writer does run; its error is what stops the event.
  EXPECT_EQ(bus.publish_with("settings", EventKey::Global{},
                             []() -> SerializeResult { return std::unexpected("not finite"); }),
            0u);
  EXPECT_EQ(bus.publish_with("settings", EventKey::Global{}, []() -> SerializeResult { return "{}"; }), 2u);
  EXPECT_EQ(seqs(bus.subscribe("settings")->replay), range(1, 2));
}

// A full receiver loses its oldest events. With room for 4 and 10 published, 6 are missed and 7 to
// 10 remain; with capacity 0, treated as 1, 3 published leave 2 missed and number 3. Publishing
// and reading share one thread, so a publisher that waited for room would hang here.
TEST(Bus, SlowSubscriberLagsAndThePublisherNeverWaits) {
  struct Case {
    std::size_t capacity;
    int publishes;
    std::uint64_t missed;
  };
  for (const Case c : {Case{4, 10, 6}, Case{0, 3, 2}}) {  // capacity 0 behaves as 1
    SCOPED_TRACE(c.capacity);
    Bus bus;
    ASSERT_TRUE(bus.register_topic("market.quotes", c.capacity, 0));
    auto sub = bus.subscribe("market.quotes");
    for (int i = 1; i <= c.publishes; ++i) bus.publish("market.quotes", EventKey::Instrument{"ES"}, "{}");
    // The loss is reported once, ahead of the events that are left.
    auto first = sub->receiver.try_recv();
    EXPECT_EQ(std::get<async::Lagged>(*first).missed, c.missed);
    // The first event left follows directly on the missed ones, for example 7 after 6.
    std::uint64_t expect = c.missed + 1;
    while (auto r = sub->receiver.try_recv()) EXPECT_EQ(std::get<BusEventPtr>(*r)->seq, expect++);
    // Also proves that the loop reached the last event: after 10 publishes the counter stands at
    // 11.
    EXPECT_EQ(expect, std::uint64_t(c.publishes) + 1);
  }
}

TEST(Bus, DroppingTheBusEndsEveryReceiver) {
  auto bus = std::make_unique<Bus>();
  ASSERT_TRUE(bus->register_topic("health", 64, 0));
  auto sub = bus->subscribe("health");
  bus->publish("health", EventKey::Global{}, "{}");
  // The receiver outlives the bus. It first hands out the event already queued and then reports
  // `Closed`.
  bus.reset();
  EXPECT_TRUE(std::holds_alternative<BusEventPtr>(*sub->receiver.try_recv()));
  EXPECT_TRUE(std::holds_alternative<async::Closed>(*sub->receiver.try_recv()));
}

// Subscribing while another thread publishes: replay and live events meet without a
// gap or a repeat.
TEST(Bus, SubscribeDuringPublishingSeesNoGapAndNoRepeat) {
  Bus bus;
  // Room for 65536 events, more than the 20000 published, so no receiver lags; a `Lagged` item
  // would make the `std::get` below throw.
  ASSERT_TRUE(bus.register_topic("alerts", 1 << 16, 64));
  constexpr int kEvents = 20000;
  std::thread publisher([&] {
    for (int i = 0; i < kEvents; ++i) bus.publish("alerts", EventKey::Global{}, "{}");
  });
  std::vector<Subscription> subs;
  for (int i = 0; i < 50; ++i) {
    auto s = bus.subscribe("alerts");
    subs.push_back(std::move(*s));
  }
  // Joined before the receivers are drained, so the publishing is over and an empty receiver means
  // the end, not a pause.
  publisher.join();
  for (auto& s : subs) {
    std::vector<std::uint64_t> got = seqs(s.replay);
    while (auto r = s.receiver.try_recv()) got.push_back(std::get<BusEventPtr>(*r)->seq);
    if (got.empty()) continue;
    // Where a subscription starts depends on timing, but from there it must run to the last event.
    // Subscribing right after event 100, for instance, would replay 37 to 100 and receive 101
    // onwards.
    EXPECT_EQ(got, range(got.front(), kEvents));
  }
}

struct Move {
  std::string instrument;
  std::vector<int> prices;
};

// A text writer that counts its calls.
struct CountedText {
  // A pointer, so that copies of the writer add to one counter; atomic, because the text may be
  // asked for on several threads.
  std::atomic<int>* calls;
  std::string operator()(const Move& m) const {
    ++*calls;
    return "{\"instrument\":\"" + m.instrument + "\",\"n\":" + std::to_string(m.prices.size()) + "}";
  }
};

// A typed event takes its number among text events, stays in the ring as they do, and
// is read back only as its own type; its text is written once, when first asked for.
TEST(Bus, TypedEventsAreNumberedAsTextOnesAndReadBackOnlyAsTheirType) {
  Bus bus;
  ASSERT_TRUE(bus.register_topic("market.trades", 8, 4));
  std::atomic<int> calls = 0;
  EXPECT_EQ(bus.publish("market.trades", EventKey::Instrument{"ES"}, "{}"), 1u);
  EXPECT_EQ(bus.publish_typed("market.trades", EventKey::Instrument{"ES"}, Move{"ES", {1, 2, 3}}, CountedText{&calls}),
            2u);
  EXPECT_EQ(bus.publish_typed("nope", EventKey::Global{}, Move{}, CountedText{&calls}), 0u);  // not registered
  EXPECT_EQ(bus.publish("market.trades", EventKey::Instrument{"ES"}, "{}"), 3u);
  auto sub = bus.subscribe("market.trades");
  ASSERT_EQ(seqs(sub->replay), range(1, 3));
  const BusEvent& text = *sub->replay[0];
  const BusEvent& typed = *sub->replay[1];
  EXPECT_FALSE(text.has_payload());
  EXPECT_EQ(text.payload<Move>(), nullptr);
  ASSERT_TRUE(typed.has_payload());
  EXPECT_EQ(typed.payload<std::string>(), nullptr);  // another type: none, never a cast
  EXPECT_EQ(typed.payload<int>(), nullptr);
  ASSERT_NE(typed.payload<Move>(), nullptr);
  EXPECT_EQ(typed.payload<Move>()->prices, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(calls.load(), 0);  // nobody asked for the text yet
  EXPECT_EQ(typed.json(), R"({"instrument":"ES","n":3})");
  // The same address both times: the text is kept with the event, not built anew for each reader.
  EXPECT_EQ(&typed.json(), &typed.json());
  EXPECT_EQ(calls.load(), 1);
  // The record writer when no writer is given.
  EXPECT_EQ(bus.publish_typed("market.trades", EventKey::Instrument{"ES"}, std::string("a\"b")), 4u);
  auto live = sub->receiver.try_recv();
  ASSERT_TRUE(live);
  EXPECT_EQ(std::get<BusEventPtr>(*live)->json(), R"("a\"b")");
  EXPECT_EQ(*std::get<BusEventPtr>(*live)->payload<std::string>(), "a\"b");
}

// Subscribers on many threads read one typed event's text at once: it is written once
// and every one of them sees the whole of it; the payload outlives the bus.
TEST(Bus, TypedEventTextIsWrittenOnceWhenManyThreadsAskAtOnce) {
  // Declared outside the block that holds the bus: the events keep writers that point to this
  // counter, and the text is written after the bus is gone.
  std::atomic<int> calls = 0;
  constexpr int kReaders = 8;
  constexpr int kEvents = 200;
  std::vector<Subscription> subs;
  {
    Bus bus;
    // Room for exactly the 200 events published, so no reader lags although none reads before all
    // are out.
    ASSERT_TRUE(bus.register_topic("market.trades", kEvents, 0));
    for (int i = 0; i < kReaders; ++i) subs.push_back(std::move(*bus.subscribe("market.trades")));
    for (int i = 0; i < kEvents; ++i)
      bus.publish_typed("market.trades", EventKey::Instrument{"ES"}, Move{"ES", std::vector<int>(i % 7)},
                        CountedText{&calls});
  }
  // The reader threads count their mismatches here, and the main thread checks the sum once they
  // have been joined.
  std::atomic<int> wrong = 0;
  std::vector<std::thread> readers;
  // Each thread drains its own receiver, but the events behind the receivers are shared, so the
  // threads compete for the first call of `json()`. `subs` no longer changes, which keeps the
  // references valid.
  for (auto& s : subs)
    readers.emplace_back([&s, &wrong] {
      int n = 0;
      while (auto r = s.receiver.try_recv()) {
        const auto* ev = std::get_if<BusEventPtr>(&*r);
        // With the bus gone, `Closed` follows the last event. A `Lagged` would end the loop too,
        // and the count below would then fall short.
        if (!ev) break;
        // `n` is the event's place in the order of publishing, which fixes its content: at n = 8
        // the payload has 8 % 7 = 1 price.
        const std::string want = "{\"instrument\":\"ES\",\"n\":" + std::to_string(n % 7) + "}";
        if ((*ev)->json() != want || (*ev)->payload<Move>()->prices.size() != std::size_t(n % 7)) ++wrong;
        ++n;
      }
      if (n != kEvents) ++wrong;
    });
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  // 8 readers ask 1600 times in all, yet the writer runs 200 times, once per event.
  EXPECT_EQ(calls.load(), kEvents);
}

TEST(EventFilter, AcceptsOnlyKeysOfItsOwnKind) {
  using F = EventFilter;
  using K = EventKey;
  struct Case {
    const char* name;
    F filter;
    K key;
    bool accepted;
  };
  // The second number is the unit: {5, 1} and {5, 2} share the count 5 but are different
  // timeframes.
  const BarTimeframe m5{5, 1}, h1{1, 2};
  // An empty instrument set accepts nothing, while an unset origin, session or account accepts any
  // value. A filter with a session refuses a key without one. The kind counts before the text: the
  // instrument filter for "ES" refuses the id "ES".
  const Case cases[] = {
      {"all takes global", F::All{}, K::Global{}, true},
      {"all takes anything", F::All{}, K::Account{"A1"}, true},
      {"instruments: in set", F::Instruments{{"ES", "NQ"}}, K::Instrument{"NQ"}, true},
      {"instruments: empty set", F::Instruments{}, K::Instrument{"NQ"}, false},
      {"instruments: global never", F::Instruments{{"ES"}}, K::Global{}, false},
      {"instruments: other kind", F::Instruments{{"ES"}}, K::Id{"ES"}, false},
      {"bars: same", F::Bars{"ES", m5}, K::Bars{"ES", m5}, true},
      {"bars: other unit", F::Bars{"ES", m5}, K::Bars{"ES", BarTimeframe{5, 2}}, false},
      {"bars: other tf", F::Bars{"ES", m5}, K::Bars{"ES", h1}, false},
      {"depth: levels differ", F::Depth{"ES", 10}, K::Depth{"ES", 20}, false},
      {"depth: same", F::Depth{"ES", 10}, K::Depth{"ES", 10}, true},
      {"tool calls: any", F::ToolCalls{}, K::ToolCall{std::nullopt, OriginKind::agent}, true},
      {"tool calls: origin differs", F::ToolCalls{OriginKind::user, std::nullopt},
       K::ToolCall{std::nullopt, OriginKind::agent}, false},
      {"tool calls: session wanted, none", F::ToolCalls{std::nullopt, "S1"},
       K::ToolCall{std::nullopt, OriginKind::agent}, false},
      {"tool calls: session equal", F::ToolCalls{OriginKind::agent, "S1"},
       K::ToolCall{"S1", OriginKind::agent}, true},
      {"layout", F::Layout{"main"}, K::Layout{"main"}, true},
      {"account: none named takes any", F::Account{}, K::Account{"A9"}, true},
      {"account: named", F::Account{"A1"}, K::Account{"A9"}, false},
      {"id: case matters", F::Id{"card-a"}, K::Id{"card-A"}, false},
      {"id: same", F::Id{"card-a"}, K::Id{"card-a"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.filter.matches(c.key), c.accepted) << c.name;
}

}  // namespace
}  // namespace corvane::host
