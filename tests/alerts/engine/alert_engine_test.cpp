// The engine's work on one instrument: arming alerts from the service, judging prints,
// handing firings to the service (stored, published, recorded), and the expiry sweep.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <string>
#include <vector>

#include "alerts/alert_service_fixture.hpp"
#include "alerts/engine/alert_engine.hpp"
#include "async/task.hpp"
#include "market/io/event_records.hpp"

namespace corvane::alerts {
namespace {

using core::Timestamp;
namespace json = core::json;

// Each pair is a time in nanoseconds and a price. The provider set here is the text a firing later
// carries as its source.
market::TradesUpdate trades(std::vector<std::pair<std::int64_t, std::int64_t>> prints) {
  market::TradesUpdate u;
  u.instrument = "NQZ6.CME";
  u.source.provider = "Apex · Rithmic";
  for (auto [t, price] : prints) u.trades.prints.push_back(corvane::testing::print_at(t, price));
  return u;
}

class AlertEngineTest : public AlertServiceFixture {
 protected:
  // Keeps the events whose text starts with the given type, so it relies on "type" being the first
  // key. events() hands over what came since the last call, so events of other types are lost here
  // and a second call sees only newer ones.
  std::vector<std::string> of_type(std::string_view type) {
    std::vector<std::string> out;
    for (auto& e : events())
      if (e.find("{\"type\":\"" + std::string(type) + "\"") == 0) out.push_back(std::move(e));
    return out;
  }
};

// The first print at 21000 puts the alert below its target of 21050, and the second at 21060
// crosses it. The firing reports the print's price, not the target's.
TEST_F(AlertEngineTest, APrintAcrossTheTargetFiresOnce) {
  auto alert = create(R"([{"op":"crosses_above","target":{"kind":"value","value":21050}}])");
  InstrumentState state;
  state.instrument = "NQZ6.CME";
  resync(state, *service);
  ASSERT_EQ(state.armed.size(), 1u);
  // Drops the events of the creation, so that what is read below comes from the prints.
  events();
  const std::int64_t t = kNow + 3 * 60 * 1'000'000'000LL + 27'500'000'000LL;  // 15:03:27.5
  run(handle_prints(state, *service, trades({{t, 21000}, {t + 1, 21060}})));
  auto fired = of_type("fired");
  ASSERT_EQ(fired.size(), 1u);
  auto fire = json::from_text<io::AlertsEvent>(fired[0]);
  ASSERT_TRUE(fire);
  const auto& f = std::get<io::AlertFired>(*fire).fire;
  EXPECT_EQ(f.price, 21060);
  EXPECT_EQ(f.target, 21050);
  EXPECT_EQ(f.source, "Apex · Rithmic");
  // The bar time is the start of the minute: 15:03:27.5 goes back to 15:03:00.
  EXPECT_EQ(f.bar_time, Timestamp{kNow + 3 * 60 * 1'000'000'000LL});
  // A step that judges the price leaves the size unset, unlike the print step in the next test.
  EXPECT_FALSE(f.size);
  auto now = service->alert(alert.id);
  EXPECT_EQ(now->status, io::AlertStatus::triggered);
  EXPECT_EQ(now->fire_count, 1u);

  // The service marks the alert triggered, but the engine's armed set follows at the next resync.
  resync(state, *service);  // a triggered alert is no longer armed
  run(handle_prints(state, *service, trades({{t + 2, 21070}})));
  EXPECT_TRUE(of_type("fired").empty());
  EXPECT_EQ(run(service->history(alert.id, 50))->size(), 1u);
}

// With a print as the subject the target of 1 is compared with the print's size, not its price of
// 21000. at_least is no crossing, so a single print is enough to fire.
TEST_F(AlertEngineTest, APrintFiringCarriesItsSizeAndSide) {
  create(R"([{"subject":{"kind":"print","side":"ask"},"op":"at_least","target":{"kind":"value","value":1}}])");
  InstrumentState state;
  state.instrument = "NQZ6.CME";
  resync(state, *service);
  events();
  run(handle_prints(state, *service, trades({{kNow, 21000}})));
  auto fired = of_type("fired");
  ASSERT_EQ(fired.size(), 1u);
  const auto f = std::get<io::AlertFired>(*json::from_text<io::AlertsEvent>(fired[0])).fire;
  EXPECT_EQ(f.size, 1.0);
  EXPECT_EQ(f.side, io::FlowSide::ask);
  EXPECT_EQ(f.price, 21000);
}

// The 201 firings are stamped kNow to kNow + 200. The history comes newest first, so its last
// entry is kNow + 1 once the oldest has gone. The fire count still counts all 201.
TEST_F(AlertEngineTest, AFiringKeepsTheLatest200) {
  auto alert = create(R"([{"op":"above","target":{"kind":"value","value":1}}])", R"(,"repeat":"every","cooldownSecs":0)");
  for (int i = 0; i < 201; ++i) {
    advance_ns(1000);
    AlertHit hit{Timestamp{kNow + i}, std::nullopt, 2, 1};
    ASSERT_TRUE(run(service->record_fire(alert.id, hit, 2, 1, "src")));
  }
  // Asking for 500 shows that the 200 comes from what is kept and not from the caller's limit.
  auto kept = run(service->history(alert.id, 500));
  ASSERT_EQ(kept->size(), 200u);
  EXPECT_EQ(kept->back().at, Timestamp{kNow + 1});
  EXPECT_EQ(service->alert(alert.id)->fire_count, 201u);
}

// The expiry time itself counts as due: at kNow + 10 the alert set for + 10 expires and the one
// for + 11 stays. A paused alert is left paused even though its time has come.
TEST_F(AlertEngineTest, TheSweepExpiresActiveAlertsDueNow) {
  auto due = create(R"([{"op":"above","target":{"kind":"value","value":1}}])",
                    ",\"expiresAt\":" + std::to_string(kNow + 10));
  auto later = create(R"([{"op":"above","target":{"kind":"value","value":1}}])",
                      ",\"expiresAt\":" + std::to_string(kNow + 11));
  auto paused = create(R"([{"op":"above","target":{"kind":"value","value":1}}])",
                       ",\"expiresAt\":" + std::to_string(kNow + 10));
  ASSERT_TRUE(run(service->pause(paused.id, true)));
  // The clock is moved along with the time given to the sweep, so both stand at kNow + 10.
  advance_ns(10);
  run(sweep_expiries(*service, Timestamp{kNow + 10}));
  EXPECT_EQ(service->alert(due.id)->status, io::AlertStatus::expired);
  EXPECT_EQ(service->alert(later.id)->status, io::AlertStatus::active);
  EXPECT_EQ(service->alert(paused.id)->status, io::AlertStatus::paused);
}

TEST_F(AlertEngineTest, ResyncKeepsAnUnchangedAlertsMemory) {
  auto alert = create(R"([{"op":"crosses_above","target":{"kind":"value","value":21050}}])");
  InstrumentState state;
  state.instrument = "NQZ6.CME";
  resync(state, *service);
  run(handle_prints(state, *service, trades({{kNow, 21000}})));
  // A crossing needs the side of an earlier print. If a resync wiped this memory, the next print
  // above 21050 would have nothing to cross from.
  ASSERT_EQ(state.armed.at(alert.id).state.sides, std::vector<eval::StepSide>{eval::StepSide::below});
  resync(state, *service);
  EXPECT_EQ(state.armed.at(alert.id).state.sides, std::vector<eval::StepSide>{eval::StepSide::below});
  // A changed alert is armed afresh, seeded from the last print.
  ASSERT_TRUE(run(service->update(io::AlertsUpdateInput{.id = alert.id, .price = 20000.0}, core::Origin::user())));
  resync(state, *service);
  // The last print, 21000, is above the new price of 20000, so the fresh state starts on the above
  // side without waiting for another print.
  EXPECT_EQ(state.armed.at(alert.id).state.sides, std::vector<eval::StepSide>{eval::StepSide::above});
}

}  // namespace
}  // namespace corvane::alerts

namespace corvane::alerts {
namespace {

// The supervisor over a bus that carries `market.trades`: one task per watched
// instrument, each taking only the events keyed by its own instrument text.
TEST_F(AlertEngineTest, TheSupervisorRunsOneTaskPerInstrument) {
  // Both topics have to exist before the supervisor starts, since an instrument's task ends when
  // it finds one missing, as the next test shows.
  ASSERT_TRUE(bus->register_topic("market.trades", 256, 0));
  ASSERT_TRUE(bus->register_topic("market.bars", 256, 0));
  const std::string any_print = R"([{"subject":{"kind":"print","side":"either"},"op":"at_least","target":{"kind":"value","value":1}}])";
  auto nq = create(any_print);
  // The alert is created for "ES" but is expected to fire on prints of ESZ6.CME, so the service
  // has to turn the short name into the contract's text.
  auto es = run(service->create(
      [&] {
        auto in = input(any_print);
        in.instrument = "ES";
        return in;
      }(),
      core::Origin::user()));
  ASSERT_TRUE(es);
  auto engine = std::make_shared<AlertEngine>(AlertEngine{service, {}, bus, clock});
  auto supervisor = async::spawn(io.get_executor(), supervise(engine), "supervisor");
  // Lets the supervisor start its tasks before anything is published, so that they are there to
  // take the events.
  corvane::testing::run_ready(io);
  events();

  // The key decides which task gets the event; the update's own instrument text is set to match it
  // in the calls below.
  const auto publish = [&](std::string key, std::string instrument) {
    auto update = trades({{kNow, 21000}});
    update.instrument = instrument;
    bus->publish_typed("market.trades", host::EventKey::Instrument{std::move(key)}, std::move(update));
  };
  publish("NQZ6.CME-RITHMIC", "NQZ6.CME-RITHMIC");  // another instrument text: no task takes it
  publish("NQZ6.CME", "NQZ6.CME");
  publish("ESZ6.CME", "ESZ6.CME");
  std::vector<std::string> fired;
  // of_type uses up the events it reads, so the firings are collected across polls instead of
  // counted anew each time.
  ASSERT_TRUE(corvane::testing::run_until(io, [&] {
    for (auto& e : of_type("fired")) fired.push_back(std::move(e));
    return fired.size() >= 2;
  }));
  // One more round after the second firing gives a wrong third one the chance to show up before
  // the count is checked.
  corvane::testing::run_ready(io);
  for (auto& e : of_type("fired")) fired.push_back(std::move(e));
  EXPECT_EQ(fired.size(), 2u);
  EXPECT_EQ(service->alert(nq.id)->fire_count, 1u);
  EXPECT_EQ(service->alert(es->id)->fire_count, 1u);
  supervisor.abort();
  // Runs the executor again so that the aborted tasks can finish before the fixture is torn down.
  corvane::testing::run_ready(io);
}

TEST_F(AlertEngineTest, ATaskEndsWithoutItsTradesOrBarsTopic) {
  create();
  struct Case {
    const char* name;
    std::vector<const char*> topics;
    std::size_t warnings;
  };
  const std::vector<Case> cases{
      {"no market.trades: one warning", {}, 1},
      {"no market.bars: silently", {"market.trades"}, 0},
  };
  for (const auto& c : cases) {
    // A bus of its own gives each case just the topics it lists.
    auto own_bus = std::make_shared<host::Bus>();
    for (const char* t : c.topics) ASSERT_TRUE(own_bus->register_topic(t, 16, 0));
    std::ostringstream logged;
    auto logger = std::make_shared<spdlog::logger>("engine", std::make_shared<spdlog::sinks::ostream_sink_mt>(logged));
    // With the bare message as the pattern, a logged message is one line, so counting newlines
    // counts warnings.
    logger->set_pattern("%v");
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(logger);
    auto engine = std::make_shared<AlertEngine>(AlertEngine{service, {}, own_bus, clock});
    run(run_instrument(engine, "NQZ6.CME"));  // returns: the task ended
    // The sink writes into the local stream by reference, so the old logger has to be back before
    // that stream goes out of scope.
    spdlog::set_default_logger(previous);
    const std::string text = logged.str();
    std::size_t lines = 0;
    for (char ch : text) lines += ch == '\n';
    EXPECT_EQ(lines, c.warnings) << c.name << ": " << text;
    if (c.warnings) { EXPECT_NE(text.find("alerts: no market.trades topic; nothing is evaluated"), std::string::npos); }
  }
}

}  // namespace
}  // namespace corvane::alerts
