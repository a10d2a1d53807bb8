// The life of the engine's tasks: a task busy while alerts change brings itself in line
// once for all of the changes, the supervisor brings back a task that ended by its next
// tick, and a task that started before any market-data connection asks for its trade
// feed again when one comes, saying meanwhile why its alerts hear nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "alerts/alert_service_fixture.hpp"
#include "alerts/engine/alert_engine.hpp"
#include "async/notify.hpp"
#include "async/task.hpp"
#include "market/hub/market_hub.hpp"
#include "market/io/event_records.hpp"

namespace corvane::alerts {
namespace {

namespace json = core::json;

constexpr const char* kAtLevel = R"([{"op":"crosses_above","target":{"kind":"level","key":"concepts.prior_day.high"}}])";
constexpr const char* kAnyPrint =
    R"([{"subject":{"kind":"print","side":"either"},"op":"at_least","target":{"kind":"value","value":1}}])";
constexpr const char* kEvery = R"(,"repeat":"every","cooldownSecs":0)";

// Chart data without levels (the task asks again at every re-arming, so each re-arming is
// one call); the call numbered `hold_call` waits for `release`, the one numbered
// `throw_call` throws.
class CountingChartData final : public ChartDataSource {
 public:
  int level_calls = 0;
  int hold_call = 0;
  int throw_call = 0;
  async::Notify release;
  boost::asio::awaitable<LevelFeed> levels(std::string) override {
    const int call = ++level_calls;
    if (call == throw_call) throw std::runtime_error("chart data fell over");
    if (call == hold_call) co_await release.notified();
    co_return LevelFeed{};
  }
  boost::asio::awaitable<std::optional<protocol::Drawing>> drawing(std::string) override { co_return std::nullopt; }
};

class EngineTasksTest : public AlertServiceFixture {
 protected:
  static void register_feeds(host::Bus& on) {
    ASSERT_TRUE(on.register_topic("market.trades", 256, 0));
    ASSERT_TRUE(on.register_topic("market.bars", 256, 0));
  }
  static void publish_print(host::Bus& on, std::int64_t price) {
    market::TradesUpdate update;
    update.instrument = "NQZ6.CME";
    update.source.provider = "Apex · Rithmic";
    update.trades.prints.push_back(corvane::testing::print_at(kNow, price));
    on.publish_typed("market.trades", host::EventKey::Instrument{"NQZ6.CME"}, std::move(update));
  }
};

TEST_F(EngineTasksTest, TenChangesWhileATaskIsBusyMakeOneResync) {
  register_feeds(*bus);
  create(kAtLevel);
  auto chart = std::make_shared<CountingChartData>();
  chart->hold_call = 2;
  auto engine = std::make_shared<AlertEngine>(AlertEngine{service, {}, bus, clock, nullptr, chart});
  auto task = async::spawn(io.get_executor(), run_instrument(engine, "NQZ6.CME"), "alerts NQZ6.CME");
  corvane::testing::run_ready(io);
  ASSERT_EQ(chart->level_calls, 1) << "armed at start";

  create(kAtLevel);  // the task re-arms and stays busy in the levels call
  corvane::testing::run_ready(io);
  ASSERT_EQ(chart->level_calls, 2);

  std::vector<std::string> later;
  for (int i = 0; i < 10; ++i) later.push_back(create(kAtLevel).id);
  corvane::testing::run_ready(io);
  EXPECT_EQ(chart->level_calls, 2) << "still busy";
  for (const auto& id : later) EXPECT_FALSE(service->alert(id)->live.problem) << "not armed yet";

  chart->release.notify_one();
  corvane::testing::run_ready(io);
  EXPECT_EQ(chart->level_calls, 3) << "one resync for the ten changes";
  for (const auto& id : later)
    EXPECT_EQ(service->alert(id)->live.problem, "no level concepts.prior_day.high on NQZ6.CME now")
        << "the one resync saw every change";

  corvane::testing::run_ready(io);
  EXPECT_EQ(chart->level_calls, 3) << "and nothing after it";
  task.abort();
  corvane::testing::run_ready(io);
}

// A task ended (it started before `market.trades` existed, or it crashed); the supervisor
// has it back by its next tick and not before: a print before the tick fires nothing, one
// after it fires.
TEST_F(EngineTasksTest, AnEndedTaskIsBackWithinOneTick) {
  struct Case {
    const char* name;
    bool feeds_at_start;
    int throw_call;
  };
  const std::vector<Case> cases{
      {"started before market.trades existed", false, 0},
      {"crashed while arming", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto own_bus = std::make_shared<host::Bus>();
    if (c.feeds_at_start) register_feeds(*own_bus);
    auto watched = create(kAnyPrint, kEvery);
    auto chart = std::make_shared<CountingChartData>();
    chart->throw_call = c.throw_call;
    if (c.throw_call) create(kAtLevel);  // makes the task ask the chart data while arming
    auto engine = std::make_shared<AlertEngine>(AlertEngine{service, {}, own_bus, clock, nullptr, chart});
    auto supervisor = async::spawn(io.get_executor(), supervise(engine), "supervisor");
    corvane::testing::run_ready(io);
    if (c.throw_call) {
      ASSERT_EQ(chart->level_calls, 1);
    }
    if (!c.feeds_at_start) register_feeds(*own_bus);

    publish_print(*own_bus, 21000);  // no task takes it
    corvane::testing::run_ready(io);
    EXPECT_EQ(service->alert(watched.id)->fire_count, 0u);

    clock->advance(std::chrono::seconds(5));
    corvane::testing::run_ready(io);
    publish_print(*own_bus, 21010);
    ASSERT_TRUE(corvane::testing::run_until(io, [&] { return service->alert(watched.id)->fire_count >= 1; }));
    // The firing's history row is written after its count: wait for it, then check it is the only one.
    ASSERT_TRUE(corvane::testing::run_until(io, [&] {
      auto kept = run(service->history(watched.id, 50));
      return kept && !kept->empty();
    }));
    corvane::testing::run_ready(io);
    auto fires = run(service->history(watched.id, 50));
    ASSERT_TRUE(fires);
    ASSERT_EQ(fires->size(), 1u) << "only the print after the tick";
    EXPECT_EQ(fires->front().price, 21010);
    ASSERT_TRUE(run(service->pause(watched.id, true)));  // the next case watches its own alert
    supervisor.abort();
    corvane::testing::run_ready(io);
  }
}

// A restart with a saved login: the engine's task starts before the connection is
// there. It asks for the instrument's trade stream again when the connection comes, its
// alerts say why they hear nothing until the prints can come in, and a crossing after
// that fires; so does the next one after the connection was away and is back.
TEST_F(EngineTasksTest, ATaskAsksForItsTradeFeedAgainWhenAConnectionComes) {
  auto router = std::make_shared<market::MarketRouter>();
  auto provider = std::make_shared<corvane::testing::ScriptedMarketProvider>("scripted");
  provider->prints_answer = [](std::int64_t, std::int64_t) { return market::MarketResult<std::vector<core::Print>>{}; };
  market::register_market_topics(*bus);
  auto hub = market::MarketHub::create(router, bus, io.get_executor(), clock);
  auto watched = create(R"([{"op":"crosses_above","target":{"kind":"value","value":21000}}])", kEvery);
  auto engine = std::make_shared<AlertEngine>(AlertEngine{service, hub, bus, clock, nullptr, nullptr, router_routing(router)});
  auto task = async::spawn(io.get_executor(), run_instrument(engine, "NQZ6.CME"), "alerts NQZ6.CME");
  corvane::testing::run_ready(io);
  const auto problem = [&] { return service->alert(watched.id)->live.problem; };
  EXPECT_EQ(problem(), "no trade feed for NQZ6.CME now: no market-data connection is configured");

  // The connection comes, not logged in yet: the stream is asked for at once.
  provider->set_logged_in(false, *router);
  ASSERT_FALSE(router->add_provider(provider));
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return provider->print_feeds("NQZ6.CME") == 1; }));
  EXPECT_EQ(problem(), "no trade feed for NQZ6.CME now: scripted is not connected");
  provider->set_logged_in(true, *router);
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return !problem(); }));

  // The hub hands prints on in batches a few milliseconds of the clock long.
  const auto fired = [&](std::uint32_t n) {
    for (int i = 0; i < 100; ++i) {
      if (corvane::testing::run_until(io, [&] { return service->alert(watched.id)->fire_count == n; },
                                      std::chrono::milliseconds(20)))
        return true;
      clock->advance(std::chrono::milliseconds(10));
    }
    return false;
  };
  std::int64_t t = kNow;
  const auto cross = [&] {
    ASSERT_TRUE(provider->push_print("NQZ6.CME", corvane::testing::print_at(++t, 20990)));
    ASSERT_TRUE(provider->push_print("NQZ6.CME", corvane::testing::print_at(++t, 21010)));
  };
  cross();
  ASSERT_TRUE(fired(1));

  // The connection away and back: the problem while it is away, the next crossing fires.
  provider->set_logged_in(false, *router);
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return problem().has_value(); }));
  EXPECT_EQ(problem(), "no trade feed for NQZ6.CME now: scripted is not connected");
  provider->set_logged_in(true, *router);
  clock->advance(std::chrono::seconds(1));
  ASSERT_TRUE(corvane::testing::run_until(io, [&] { return !problem(); }));
  cross();
  ASSERT_TRUE(fired(2));
  EXPECT_EQ(provider->print_feeds("NQZ6.CME"), 1u) << "one stream all along";

  task.abort();
  hub->shutdown();
  corvane::testing::run_ready(io);
}

}  // namespace
}  // namespace corvane::alerts
