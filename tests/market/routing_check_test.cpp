// Routing changes: when the default connection or an exchange's connection
// really moves, and which remembered resolutions survive it.
#include "market/routing_check.hpp"

#include <gtest/gtest.h>

#include "market/market_router.hpp"
#include "support/scripted_market_provider.hpp"

namespace corvane::market {
namespace {

struct Routing {
  std::vector<std::string> ids;
  std::optional<std::string> default_id;
  std::map<std::string, std::string> overrides;
  RoutingInputs inputs() const { return {ids, default_id, overrides}; }
  RoutingSnapshot snapshot() const { return RoutingSnapshot::take(inputs()); }
};

TEST(RoutingCheck, WhatCountsAsAChange) {
  struct Case {
    const char* name;
    Routing before, after;
    bool changed;
  };
  const std::vector<Case> cases = {
      {"the same default again", {{"a", "b"}, "b", {}}, {{"a", "b"}, "b", {}}, false},
      {"another default", {{"a", "b"}, "a", {}}, {{"a", "b"}, "b", {}}, true},
      {"an override naming an unregistered connection routes to the default",
       {{"a"}, std::nullopt, {}}, {{"a"}, std::nullopt, {{"CME", "zz"}}}, false},
      {"removing an override that pointed at the default",
       {{"a", "b"}, "a", {{"CME", "a"}}}, {{"a", "b"}, "a", {}}, false},
      {"an override to another registered connection",
       {{"a", "b"}, "a", {}}, {{"a", "b"}, "a", {{"CME", "b"}}}, true},
      {"a first provider with no default set", {{}, std::nullopt, {}}, {{"a"}, std::nullopt, {}}, true},
      {"a default naming an unregistered connection is none", {{"a"}, "zz", {}}, {{}, "zz", {}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RoutingSnapshot::changed(c.before.snapshot(), c.after.snapshot()), c.changed) << c.name;
}

TEST(RoutingCheck, PruningKeepsOnlyResolutionsThatStillHold) {
  const Routing before{{"a", "b"}, "a", {{"CBOT", "b"}}};
  const Routing after{{"a", "b"}, "b", {{"CBOT", "b"}}};
  std::unordered_map<std::string, ResolutionEntry> resolutions{
      {"ESZ6.CME", {"a", "CME"}},    // CME moved from a to b: gone
      {"ZNZ6.CBOT", {"b", "CBOT"}},  // CBOT routes as before: stays
      {"NQZ6.CME", {"b", "CME"}},    // CME now routes to its own connection: stays
      {"NQ", {"a", std::nullopt}},   // no exchange: gone
  };
  EXPECT_TRUE(prune_resolutions(after.inputs(), before.snapshot(), resolutions));
  EXPECT_EQ(resolutions.size(), 2u);
  EXPECT_TRUE(resolutions.contains("ZNZ6.CBOT"));
  EXPECT_TRUE(resolutions.contains("NQZ6.CME"));
  // Nothing changed: even an entry without exchange stays.
  resolutions.emplace("NQ", ResolutionEntry{"a", std::nullopt});
  EXPECT_FALSE(prune_resolutions(after.inputs(), after.snapshot(), resolutions));
  EXPECT_EQ(resolutions.size(), 3u);
}

TEST(RoutingCheck, TheRouterMovesItsSignalOnlyWhenRoutingChanged) {
  MarketRouter router;
  router.add(std::make_shared<testing::ScriptedMarketProvider>("a"));
  router.add(std::make_shared<testing::ScriptedMarketProvider>("b"));
  auto changes = router.changes();
  changes.get_and_update();
  router.remember_resolution("ESZ6.CME", "a", "CME");
  EXPECT_EQ((*router.provider_for("ESZ6.CME"))->id(), "a");
  router.set_default_connection("a");  // "a" was the first registered: no change
  EXPECT_FALSE(changes.has_changed());
  EXPECT_TRUE(router.resolution("ESZ6.CME"));
  router.set_exchange_connections({{" cme ", "b"}});  // stored trimmed and upper-cased
  EXPECT_TRUE(changes.has_changed());
  EXPECT_FALSE(router.resolution("ESZ6.CME"));
  EXPECT_FALSE(router.provider_for("ESZ6.CME"));  // two connections and nothing resolved
}

}  // namespace
}  // namespace corvane::market
