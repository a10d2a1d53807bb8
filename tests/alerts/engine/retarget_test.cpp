// Alerts follow the chosen market data: a group whose serving connection is not the one
// chosen for its exchange moves onto today's contract as the chosen connection names it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "alerts/alert_service_fixture.hpp"
#include "alerts/engine/alert_engine.hpp"
#include "alerts/engine/retarget.hpp"
#include "async/task.hpp"
#include "market/io/event_records.hpp"

namespace corvane::alerts {
namespace {

// Routing from a script: who serves what, what is chosen per exchange, what the chosen
// connection calls the contract.
class ScriptedRouting final : public AlertRouting {
 public:
  // An instrument missing here makes serving_connection answer unknown_instrument, so clearing the
  // map is how a test makes a group's connection unknown.
  std::map<std::string, std::string> serving;  // instrument -> connection id
  std::map<std::string, std::string> chosen;   // exchange -> connection id
  // A connection id missing here stands for one that is not connected: resolve_on_connection then
  // answers unavailable.
  std::map<std::string, std::string> named;    // connection id -> instrument text it resolves
  bool contracts = true;
  // Counted before the lookup, so an attempt that fails counts too.
  int resolves = 0;
  // Not owned: the sender has to outlive every use of this routing, and null makes changes()
  // answer that there is no signal.
  async::WatchSender<std::uint64_t>* signal = nullptr;  // the routing's change signal, when there is one

  boost::asio::awaitable<market::MarketResult<market::ProviderIdentity>> serving_connection(std::string i) override {
    auto it = serving.find(i);
    if (it == serving.end()) co_return std::unexpected(market::MarketError::unknown_instrument(i));
    co_return market::ProviderIdentity{it->second, it->second + " name"};
  }
  // Every instrument text gets the same December future on CME with only the id differing, which
  // is why the tests choose connections under the key "CME" alone.
  boost::asio::awaitable<market::MarketResult<core::Instrument>> contract(std::string i) override {
    if (!contracts) co_return std::unexpected(market::MarketError::unknown_instrument(i));
    core::Instrument c;
    c.id = *core::InstrumentId::parse(i);
    c.symbol = "NQZ6";
    c.exchange = "CME";
    c.root = "NQ";
    c.asset_class = core::AssetClass::future;
    c.expiry = core::CalendarDate{2026, 12, 18};
    co_return c;
  }
  std::optional<market::ProviderIdentity> connection_for_exchange(std::string_view exchange) const override {
    auto it = chosen.find(std::string(exchange));
    if (it == chosen.end()) return std::nullopt;
    return market::ProviderIdentity{it->second, it->second + " name"};
  }
  boost::asio::awaitable<market::MarketResult<std::optional<core::InstrumentId>>> resolve_on_connection(
      std::string id, core::ExchangeContract) override {
    ++resolves;
    auto it = named.find(id);
    if (it == named.end()) co_return std::unexpected(market::MarketError::unavailable(id + " is not connected"));
    co_return core::InstrumentId::parse(it->second).value();
  }
  // Only rithmic-a has a display name. Any other id gets nullopt, which the firing test uses to
  // reach the fallback to the id itself.
  std::optional<std::string> connection_name(std::string_view id) const override {
    if (id == "rithmic-a") return "Apex";
    return std::nullopt;
  }
  std::optional<async::WatchReceiver<std::uint64_t>> changes() const override {
    if (!signal) return std::nullopt;
    return signal->subscribe();
  }
};

class RetargetTest : public AlertServiceFixture {
 protected:
  // The starting point has rithmic-a serving NQZ6.CME and rithmic-b calling the same contract
  // NQZ6.CME-RITHMIC. Nothing is chosen for CME yet, so a test sets the choice it is about.
  void SetUp() override {
    AlertServiceFixture::SetUp();
    routing.serving["NQZ6.CME"] = "rithmic-a";
    routing.named["rithmic-b"] = "NQZ6.CME-RITHMIC";
  }
  ScriptedRouting routing;
};

TEST_F(RetargetTest, OneConnectionForEveryExchangeChangesNothing) {
  auto alert = create();
  routing.chosen["CME"] = "rithmic-a";
  // Takes the events of the creation away, so the check at the end sees only what retarget
  // publishes.
  events();
  run(retarget(*service, routing));
  EXPECT_EQ(service->alert(alert.id)->instrument.str(), "NQZ6.CME");
  // The serving connection is already the chosen one, so the pass ends before it asks any
  // connection for its name of the contract.
  EXPECT_EQ(routing.resolves, 0);
  EXPECT_TRUE(events().empty());
}

TEST_F(RetargetTest, AGroupMovesToTheChosenConnectionsContract) {
  auto root = create();  // typed " NQ ": its symbol is the root
  // The second alert is created with the full contract text, so its symbol equals its instrument.
  // Both alerts sit on NQZ6.CME and move in the same pass, yet their symbols are treated
  // differently.
  auto in = input(kCross);
  in.instrument = "NQZ6.CME";
  auto contract = run(service->create(std::move(in), core::Origin::user()));
  ASSERT_TRUE(contract);
  routing.chosen["CME"] = "rithmic-b";
  events();
  // Without this second the creation time would equal the clock's time, and the updated_at check
  // would pass even if the move left it alone.
  advance_ns(1'000'000'000);
  run(retarget(*service, routing));

  const auto moved_root = service->alert(root.id);
  EXPECT_EQ(moved_root->instrument.str(), "NQZ6.CME-RITHMIC");
  EXPECT_EQ(moved_root->symbol, root.symbol) << "a root symbol stays";
  EXPECT_EQ(moved_root->updated_at, clock->utc_now());
  const auto moved_contract = service->alert(contract->id);
  EXPECT_EQ(moved_contract->instrument.str(), "NQZ6.CME-RITHMIC");
  EXPECT_EQ(moved_contract->symbol, "NQZ6.CME-RITHMIC") << "a symbol that was the instrument follows it";
  std::size_t changed = 0;
  for (const auto& e : events())
    if (e.find(R"({"type":"changed")") == 0) ++changed;
  EXPECT_EQ(changed, 2u);

  // Once there, the next pass finds the group where it belongs.
  routing.serving["NQZ6.CME-RITHMIC"] = "rithmic-b";
  // The serving entry set just before matters: without it the new text would be an unknown
  // instrument, and the silence would come from a failed lookup instead of a matching connection.
  run(retarget(*service, routing));
  EXPECT_TRUE(events().empty());
}

TEST_F(RetargetTest, GroupsTheRoutingCannotPlaceStay) {
  auto alert = create();
  struct Case {
    const char* name;
    std::function<void()> setup;
  };
  const std::vector<Case> cases{
      {"no contract", [&] { routing.contracts = false; routing.chosen["CME"] = "rithmic-b"; }},
      {"no connection chosen", [&] { routing.chosen.clear(); }},
      {"the chosen connection is not connected", [&] { routing.chosen["CME"] = "rithmic-c"; }},
      {"the chosen connection names the same text",
       [&] {
         routing.chosen["CME"] = "rithmic-b";
         routing.named["rithmic-b"] = "NQZ6.CME";
       }},
      {"the group's connection is unknown", [&] { routing.serving.clear(); }},
  };
  for (const auto& c : cases) {
    c.setup();
    events();
    run(retarget(*service, routing));
    EXPECT_EQ(service->alert(alert.id)->instrument.str(), "NQZ6.CME") << c.name;
    EXPECT_TRUE(events().empty()) << c.name;
  }
}

TEST_F(RetargetTest, TheSupervisorMovesAlertsAtStartAndOnEveryRoutingChange) {
  // The supervisor starts instrument tasks, and a task started before market.trades exists ends at
  // once, so the topics come first.
  ASSERT_TRUE(bus->register_topic("market.trades", 64, 0));
  ASSERT_TRUE(bus->register_topic("market.bars", 64, 0));
  auto first = create();
  async::WatchSender<std::uint64_t> signal{0};
  // A copy of the fixture's routing: from here on changes have to go to `shared`, as the engine
  // does not see those made to `routing`.
  auto shared = std::make_shared<ScriptedRouting>(routing);
  // Set before the supervisor is spawned, so that changes() has a receiver to give it.
  shared->signal = &signal;
  shared->chosen["CME"] = "rithmic-b";
  auto engine = std::make_shared<AlertEngine>(AlertEngine{service, {}, bus, clock});
  engine->routing = shared;
  auto supervisor = async::spawn(io.get_executor(), supervise(engine), "supervisor");
  const auto on = [&](const std::string& id, const std::string& instrument) {
    return corvane::testing::run_until(io, [&] { return service->alert(id)->instrument.str() == instrument; });
  };
  EXPECT_TRUE(on(first.id, "NQZ6.CME-RITHMIC")) << "moved at start";

  // Back on the first connection, the next alert stays until the routing changes.
  shared->serving["NQZ6.CME-RITHMIC"] = "rithmic-b";
  // With rithmic-a chosen again, an alert created on NQZ6.CME is already where it belongs, so
  // `later` starts settled.
  shared->chosen["CME"] = "rithmic-a";
  shared->named["rithmic-a"] = "NQZ6.CME";
  auto later = create();
  corvane::testing::run_ready(io);
  EXPECT_EQ(service->alert(later.id)->instrument.str(), "NQZ6.CME");
  // The map is a plain field and changing it wakes nobody; the send does. The new choice has to be
  // in place first, because the pass that the signal starts reads it.
  shared->chosen["CME"] = "rithmic-b";
  signal.send(1);
  EXPECT_TRUE(on(later.id, "NQZ6.CME-RITHMIC")) << "moved on the routing's change";
  // The abort needs another run of the loop to take effect, and that has to happen while `signal`
  // is still alive.
  supervisor.abort();
  corvane::testing::run_ready(io);
}

TEST_F(RetargetTest, AFiringNamesItsConnectionByItsDisplayName) {
  const std::vector<std::pair<std::string, std::string>> cases{{"rithmic-a", "Apex"}, {"rithmic-z", "rithmic-z"}};
  for (const auto& [source, label] : cases) {
    // A new alert per round, with a step that a single print meets. The first round's alert still
    // exists in the second, so the history is asked for by this alert's id.
    auto alert = create(R"([{"subject":{"kind":"print","side":"either"},"op":"at_least","target":{"kind":"value","value":1}}])");
    InstrumentState state;
    state.instrument = "NQZ6.CME";
    state.routing = std::make_shared<ScriptedRouting>(routing);
    // The state starts empty and learns of the alert here; prints handled before this would find
    // nothing to fire.
    resync(state, *service);
    events();
    market::TradesUpdate update;
    update.instrument = "NQZ6.CME";
    update.source.provider = source;
    update.trades.prints.push_back(corvane::testing::print_at(kNow));
    run(handle_prints(state, *service, update));
    auto fires = run(service->history(alert.id, 1));
    ASSERT_TRUE(fires && fires->size() == 1u) << source;
    EXPECT_EQ(fires->front().source, label) << source;
  }
}

}  // namespace
}  // namespace corvane::alerts
