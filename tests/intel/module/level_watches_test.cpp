// The per-instrument watches on a fake clock: one task per instrument shared by its
// subscriptions, the polling period, publishing only changes, the providers that leave,
// and streaming providers.
#include "intel/module/level_watches.hpp"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "intel/module/latest_answers.hpp"
#include "intel/resolver_stub.hpp"
#include "intel/scripted_provider.hpp"
#include "support/io_loop.hpp"

namespace corvane::intel {
namespace {

using namespace std::chrono_literals;
using testing::level;
using testing::ScriptedProvider;
using testing::update;

// Watches are keyed by the resolved id; nothing in these tests resolves a shorter name first.
constexpr const char* kNq = "NQZ6.CME";

struct Fixture {
  boost::asio::io_context io;
  std::shared_ptr<async::FakeClock> clock = std::make_shared<async::FakeClock>();
  std::shared_ptr<IntelHub> hub = std::make_shared<IntelHub>();
  std::shared_ptr<host::Bus> bus = std::make_shared<host::Bus>();
  std::shared_ptr<IntelService> service =
      std::make_shared<IntelService>(hub, std::make_shared<testing::ResolverStub>());
  LevelWatches watches{service, bus, clock, io.get_executor()};
  std::optional<host::Subscription> sub;

  // No module is involved, so the fixture registers the topic itself. It has to exist before the
  // subscription, and the subscription before any watch, or early events would be missed.
  Fixture() {
    EXPECT_TRUE(bus->register_topic(std::string(kLevelsTopic), 256, 0));
    sub = bus->subscribe(kLevelsTopic);
  }
  ~Fixture() { corvane::testing::run_ready(io); }

  std::shared_ptr<ScriptedProvider> add(const std::string& id, async::Duration every = 30s) {
    auto p = std::make_shared<ScriptedProvider>(id);
    p->every = every;
    EXPECT_TRUE(hub->add(p));
    return p;
  }
  // The first run lets a task that was just started reach its wait before time moves; without it
  // the wait would begin after the jump. The second run carries out what has become due. Advancing
  // by 0s therefore only runs pending work.
  void advance(async::Duration d) {
    corvane::testing::run_ready(io);
    clock->advance(d);
    corvane::testing::run_ready(io);
  }
  // What was published since the last look, as written on the bus.
  std::vector<protocol::LevelsUpdate> published() {
    // Drains the receiver, so a second call returns only newer events. Updates are parsed back
    // from the event's JSON, which tests the written form and not just the object in memory.
    std::vector<protocol::LevelsUpdate> out;
    while (auto r = sub->receiver.try_recv()) {
      auto* event = std::get_if<host::BusEventPtr>(&*r);
      if (!event) break;
      EXPECT_EQ((*event)->key, host::EventKey(host::EventKey::Instrument{kNq}));
      out.push_back(*core::json::from_text<protocol::LevelsUpdate>((*event)->json()));
    }
    return out;
  }
};

// The update helper leaves the provider to its caller, and seeds are told apart by it.
protocol::LevelsUpdate seed(const std::string& provider, std::vector<core::Level> levels, std::int64_t as_of) {
  auto u = update(std::move(levels), as_of);
  u.provider = provider;
  return u;
}

TEST(LevelWatches, SubscriptionsOfOneInstrumentShareOneTaskUntilTheLastCloses) {
  Fixture f;
  auto acme = f.add("acme", 5s);
  acme->answer(update({level("acme.classic.zero_gamma", "21500")}, 1));
  auto first = f.watches.watch(kNq, {});
  auto second = f.watches.watch(kNq, {});
  EXPECT_EQ(f.watches.subscribers(kNq), 2u);
  f.advance(5s);
  EXPECT_EQ(acme->levels_calls, 1) << "one task polls for both";
  first.reset();
  f.advance(5s);
  // Dropping one guard must not restart or stop the task the other still relies on.
  EXPECT_EQ(acme->levels_calls, 2) << "one subscription left: the task runs on";
  second.reset();
  EXPECT_EQ(f.watches.subscribers(kNq), 0u);
  f.advance(5s);
  f.advance(5s);
  EXPECT_EQ(acme->levels_calls, 2) << "the last one closed: the task is aborted";
  // Both polls brought the same answer, so only the first was published.
  EXPECT_EQ(f.published().size(), 1u);
}

TEST(LevelWatches, AFinishedTaskRestartsFromTheNewSeedsAndKeepsTheCount) {
  Fixture f;
  auto acme = f.add("acme", 5s);
  // An exception, unlike a returned error, ends the task. The guard stays open, so the subscriber
  // count outlives the task.
  acme->on_levels = [](const std::string&, std::optional<core::Timestamp>) -> IntelResult<protocol::LevelsUpdate> {
    throw std::runtime_error("provider broke");
  };
  auto first = f.watches.watch(kNq, {seed("acme", {level("acme.classic.zero_gamma", "1")}, 1)});
  f.advance(5s);  // the task fails on its first poll
  const auto answer = update({level("acme.classic.zero_gamma", "21500")}, 7);
  acme->answer(answer);
  auto second = f.watches.watch(kNq, {seed("acme", answer.levels, 7)});
  EXPECT_EQ(f.watches.subscribers(kNq), 2u);
  f.advance(5s);
  // One call is the poll that threw, the other comes from the restarted task.
  EXPECT_EQ(acme->levels_calls, 2) << "a new task polls";
  // Had the first seed, with asOf 1, been kept, the answer with asOf 7 would have counted as a
  // change and been published.
  EXPECT_TRUE(f.published().empty()) << "the new seed equals the answer: nothing changed";
}

TEST(LevelWatches, ThePeriodIsTheShortestPollRaisedTo10Milliseconds) {
  EXPECT_EQ(watch_period({30s, 5s}), 5s);
  // The floor keeps a provider with a zero period from turning the task into a busy loop. It
  // applies after the minimum is taken, so 3ms and 1s also give 10ms.
  EXPECT_EQ(watch_period({0s}), 10ms);
  EXPECT_EQ(watch_period({3ms, 1s}), 10ms);
  // With nobody to poll, the task wakes once an hour.
  EXPECT_EQ(watch_period({}), 3600s);

  Fixture f;
  auto slow = f.add("slow", 30s);
  auto quick = f.add("quick", 5s);
  auto guard = f.watches.watch(kNq, {});
  f.advance(4s);
  // A watch does not poll when it opens; the first tick comes after a full period, here 5s.
  EXPECT_EQ(quick->levels_calls + slow->levels_calls, 0);
  f.advance(1s);
  EXPECT_EQ(quick->levels_calls, 1);
  EXPECT_EQ(slow->levels_calls, 1) << "a tick asks every polled provider";
  // Time jumps from 5s to 17s, past the ticks at 10s and 15s, and a single poll follows.
  f.advance(12s);  // missed ticks are skipped, not caught up
  EXPECT_EQ(quick->levels_calls, 2);
}

TEST(LevelWatches, OnlyChangesArePublished) {
  Fixture f;
  auto acme = f.add("acme", 5s);
  auto guard = f.watches.watch(kNq, {});
  acme->answer(update({level("acme.classic.zero_gamma", "21500.5")}, 100));
  f.advance(5s);
  EXPECT_EQ(f.published().size(), 1u);
  // 21500.50 and 21500.5 differ as text but not in value, so comparing the written JSON would
  // publish a false change.
  acme->answer(update({level("acme.classic.zero_gamma", "21500.50")}, 100));
  f.advance(5s);
  EXPECT_TRUE(f.published().empty()) << "the same asOf and levels, decimals by value";
  acme->answer(update({level("acme.classic.zero_gamma", "21500.5")}, 200));
  f.advance(5s);
  auto later = f.published();
  ASSERT_EQ(later.size(), 1u) << "a later asOf alone is a change";
  EXPECT_EQ(later[0].provider, "acme");
  EXPECT_EQ(later[0].as_of, core::Timestamp{200});
  acme->fail(IntelError::unavailable("down"));
  f.advance(5s);
  EXPECT_TRUE(f.published().empty()) << "a failure publishes nothing";
}

// Subscribers need an empty update to clear the levels they still show. A provider that never
// answered has shown nothing, so its leaving is silent.
TEST(LevelWatches, AProviderThatLeavesAfterAnsweringPublishesEmptyLevelsOnce) {
  Fixture f;
  auto acme = f.add("acme", 5s);
  auto quiet = f.add("quiet", 5s);  // never answers
  acme->answer(update({level("acme.classic.zero_gamma", "21500")}, 100));
  auto guard = f.watches.watch(kNq, {});
  f.advance(5s);
  ASSERT_EQ(f.published().size(), 1u);
  f.hub->remove("acme");
  f.hub->remove("quiet");
  // No time passes: the removal itself wakes the task, which does not wait for the next tick.
  f.advance(0s);
  auto gone = f.published();
  ASSERT_EQ(gone.size(), 1u);
  EXPECT_EQ(gone[0].provider, "acme");
  EXPECT_TRUE(gone[0].levels.empty());
  // The farewell repeats the asOf of the provider's last answer instead of taking the current
  // time.
  EXPECT_EQ(gone[0].as_of, core::Timestamp{100});
  EXPECT_EQ(gone[0].instrument.str(), kNq);
  f.advance(5s);
  EXPECT_TRUE(f.published().empty());
  EXPECT_EQ(acme->levels_calls, 1);
}

TEST(LevelWatches, StreamingProvidersStreamAndOnesWhoseStreamFailsArePolled) {
  Fixture f;
  auto streaming = f.add("live", 5s);
  // Set through the pointer shared with the hub, and before the watch opens, since that is when
  // the task chooses between stream and poll.
  streaming->caps_.realtime = true;
  streaming->stream_opens = true;
  auto failing = f.add("broken", 5s);
  failing->caps_.realtime = true;  // its stream does not open
  failing->answer(update({level("broken.x.a", "1")}, 1));
  auto guard = f.watches.watch(kNq, {});
  corvane::testing::run_ready(f.io);
  // The stream opens as soon as the task runs, without waiting for a tick.
  ASSERT_EQ(streaming->feeds.size(), 1u);
  EXPECT_EQ(failing->stream_calls, 1);

  auto item = update({level("live.x.a", "2")}, 5);
  streaming->feeds[0].send(item);
  // Streamed items pass through the same change check as polled answers.
  streaming->feeds[0].send(item);  // the same again: dropped
  corvane::testing::run_ready(f.io);
  auto streamed = f.published();
  ASSERT_EQ(streamed.size(), 1u);
  EXPECT_EQ(streamed[0].provider, "live");

  f.advance(5s);
  EXPECT_EQ(failing->levels_calls, 1);
  EXPECT_EQ(streaming->levels_calls, 0) << "a streaming provider is not polled";
  // This event is the poll answer of "broken"; the live feed sent nothing new.
  EXPECT_EQ(f.published().size(), 1u);
}

TEST(LatestAnswers, SeedsAreKeptByProviderTheLaterWinning) {
  LatestAnswers answers({seed("acme", {}, 1), seed("acme", {}, 2), seed("b", {}, 3)});
  EXPECT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers.find("acme")->as_of, core::Timestamp{2});
  // Null means nothing changed: the same provider, levels and asOf are already held.
  EXPECT_EQ(answers.accept(seed("acme", {}, 2)), nullptr);
  // The argument names the providers to keep. What comes back are the dropped answers, here the
  // one of "acme", from which a farewell can be made.
  EXPECT_EQ(answers.forget_others({"b"}).size(), 1u);
  EXPECT_EQ(answers.find("acme"), nullptr);
}

}  // namespace
}  // namespace corvane::intel
