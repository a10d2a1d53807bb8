// The workspace module's registration from its catalogue: every tool in the catalogue's
// order, groups left out whole when the module lacks their store or the settings, the
// first refusal ending the module there; the window's viewport report through a real
// invoker (its burst, who may call it, the answers it clears); and the root schemas of
// records whose tools this runtime does not register.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/json/schema.hpp"
#include "host/admission.hpp"
#include "host/invoker.hpp"
#include "host/tool_registry.hpp"
#include "protocol/agent/trading_sessions.hpp"
#include "runtime/chart_stores/chart_stores.hpp"
#include "runtime/layout/workspaces/workspace_catalogue.hpp"
#include "runtime/layout/workspace_module.hpp"
#include "runtime/settings/settings.hpp"
#include "support/layout_fixture.hpp"
#include "support/quiet_observer.hpp"

namespace corvane::runtime::layout {
namespace {

using host::ToolErrorCode;

// A tool that only holds a name, to take that name in the registry first.
class Placeholder final : public host::Tool {
 public:
  // spec_ is declared before descriptor_, so it is ready when the descriptor is built from it;
  // swapping the two members would read an unbuilt spec. Both schemas stay null values, since
  // registration needs just the name here.
  explicit Placeholder(std::string name)
      : spec_(host::ToolSpec::make(std::move(name), "Placeholder", host::ToolRisk::read)),
        descriptor_(host::ToolDescriptor::from_spec(spec_, json::Value(), json::Value())) {}
  const host::ToolSpec& spec() const override { return spec_; }
  const host::ToolDescriptor& descriptor() const override { return descriptor_; }
  host::ToolResult<void> parse_input(const json::Value&) const override { return {}; }
  host::ToolFuture<host::ToolReply> run(json::Value, host::ToolContext&) const override { co_return host::ToolReply{}; }
  host::ToolFuture<json::Value> preview(json::Value, host::ToolContext&) const override { co_return json::Value(); }
  host::ToolFuture<void> recheck(json::Value, host::ToolContext&) const override { co_return host::ToolResult<void>{}; }
  host::ToolFuture<std::optional<host::ToolTarget>> target(json::Value, host::ToolContext&) const override {
    co_return std::optional<host::ToolTarget>{};
  }

 private:
  host::ToolSpec spec_;
  host::ToolDescriptor descriptor_;
};

// With no group given every entry passes. A filter drops entries without reordering the rest, so
// either result can be compared directly with a registry's registration_order().
std::vector<std::string> catalogue_names(std::optional<CatalogueGroup> only = std::nullopt) {
  std::vector<std::string> out;
  for (const auto& e : workspace_catalogue())
    if (!only || e.group == *only) out.emplace_back(e.name);
  return out;
}

class WorkspaceCatalogueTest : public LayoutFixture {
 protected:
  void SetUp() override {
    LayoutFixture::SetUp();
    s_ = start();
    // The chart gives chart.get_state a timeframe to report and the viewport reports a tile to
    // name.
    ASSERT_TRUE(edit(*s_, put_chart(chart("chart-1", "NQZ6.CME"))));
    auto loaded = settings::Settings::load(*db_, clock_, pool_);
    ASSERT_TRUE(loaded) << loaded.error().to_string();
    settings_ = *loaded;
  }
  // The module as the assembly builds it: every store and the settings.
  std::shared_ptr<WorkspaceModule> full_module() {
    // The stores have to be handed over before register_tools runs, because a group whose store is
    // missing at that moment is left out of the registry.
    auto module = std::make_shared<WorkspaceModule>(s_, std::vector<async::WatchReceiver<std::uint64_t>>{}, settings_);
    module->use_chart_stores(chart_stores::ChartStores::make(settings_, s_, nullptr));
    return module;
  }

  std::shared_ptr<LayoutService> s_;
  std::shared_ptr<settings::Settings> settings_;
};

TEST_F(WorkspaceCatalogueTest, RegistersEveryToolInTheCataloguesOrder) {
  host::ToolRegistry registry;
  ASSERT_TRUE(full_module()->register_tools(registry));
  // Comparing whole vectors checks the order as well as the names. The fixed count below catches
  // an entry lost from the catalogue itself, which would shorten both sides alike and pass this
  // line.
  EXPECT_EQ(registry.registration_order(), catalogue_names());
  EXPECT_EQ(registry.size(), 58u);
  for (const auto& e : workspace_catalogue()) {
    SCOPED_TRACE(e.name);
    const auto& spec = registry.get(e.name)->spec();
    EXPECT_EQ(spec.title, e.title);
    EXPECT_EQ(spec.description, e.description);
    // An entry's always_ask reaches admission as the spec's confirm_changes; losing it in between
    // would let an agent's change run without asking.
    EXPECT_EQ(spec.confirm_changes, e.always_ask);
    EXPECT_EQ(spec.timeout_ms, 30000u);
  }
}

TEST_F(WorkspaceCatalogueTest, GroupsWithoutTheirServiceAreLeftOut) {
  host::ToolRegistry registry;
  // Neither settings nor chart stores are given, so just the `always` group can register: 37 of
  // the 58 tools, which leaves 21 in the groups that depend on something.
  WorkspaceModule bare(s_, {});
  ASSERT_TRUE(bare.register_tools(registry));
  EXPECT_EQ(registry.registration_order(), catalogue_names(CatalogueGroup::always));
  EXPECT_EQ(registry.size(), 37u);
  // Samples from the groups left out, both those that work through the settings and those that
  // need a chart store. Registration still succeeds: a missing service is not an error.
  for (const char* absent : {"ui.show_area", "ui.show_workspace", "workspace.create", "workspace.duplicate",
                             "chart.list_templates", "chart.save_drawing_template", "chart.set_indicator_default"})
    EXPECT_FALSE(registry.get(absent)) << absent;
  // chart.add_layer stays without the preset store.
  EXPECT_TRUE(registry.get("chart.add_layer"));
}

TEST_F(WorkspaceCatalogueTest, TheFirstRefusalEndsTheModuleThere) {
  host::ToolRegistry registry;
  // Taking the name first makes the module's own chart.save_template a duplicate, which the
  // registry refuses.
  ASSERT_TRUE(registry.register_tool(std::make_shared<Placeholder>("chart.save_template")));
  auto registered = full_module()->register_tools(registry);
  ASSERT_FALSE(registered);
  EXPECT_EQ(registered.error().name, "chart.save_template");
  const auto& order = registry.registration_order();
  ASSERT_GE(order.size(), 2u);
  // Tools registered before the refusal stay: nothing is rolled back, and the last one in is the
  // catalogue entry just ahead of the refused name. The tools checked next come later in the
  // catalogue and were never tried, so the refusal is not merely skipped over.
  EXPECT_EQ(order.back(), "chart.list_templates");
  EXPECT_FALSE(registry.get("chart.apply_template"));
  EXPECT_FALSE(registry.get("workspace.create"));
}

TEST_F(WorkspaceCatalogueTest, ViewportReportsThroughTheInvoker) {
  auto registry = std::make_shared<host::ToolRegistry>();
  ASSERT_TRUE(full_module()->register_tools(*registry));
  // One invoker serves every call in this test, because the burst count and the answers kept for a
  // turn have to carry over from call to call. The fixture's clock is not advanced, so no
  // allowance comes back with time.
  auto invoker = host::Invoker::make(registry, std::make_shared<corvane::testing::QuietObserver>(), clock_, io_.get_executor());
  auto call = [&](std::string name, core::Origin origin, std::string_view input) {
    host::ToolCall c;
    c.name = std::move(name);
    c.origin = std::move(origin);
    c.input = js(input);
    // Each call is driven to its end before the next starts, so the order below is exact.
    return testing::run_task(io_, invoker->invoke(std::move(c)));
  };
  constexpr std::string_view kReport =
      R"({"tileId":"chart-1","viewport":{"from":1,"to":2,"bars":80,"reportedAt":3,"follows":true,"profiles":[]}})";

  // An agent never sees it listed and is refused it.
  const auto agent_list = registry->descriptors(true, std::nullopt, false);
  EXPECT_TRUE(std::ranges::none_of(agent_list, [](const auto& d) { return d.name == "chart.report_viewport"; }));
  // These refusals come before the user's burst, and all 20 of the user's reports still pass, so a
  // refused agent call takes nothing from the user's allowance.
  for (const auto& origin : {kAgent, kOutside}) {
    auto refused = call("chart.report_viewport", origin, kReport);
    ASSERT_FALSE(refused.ok);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code, ToolErrorCode::permission_denied) << refused.error->message;
  }

  // The agent's chart.get_state is kept for its turn; a report drops it.
  invoker->turn_guards().begin_turn(kAgent.key());
  auto timeframe = [](const host::CallResult& r) { return json::to_text(*r.output.find("chart")->find("timeframe")); };
  auto first = call("chart.get_state", kAgent, "{}");
  ASSERT_TRUE(first.ok);
  // The edit goes straight to the layout service and not through the invoker, so it leaves the
  // kept answer alone. A fresh read at this point would already say 5m.
  ASSERT_TRUE(edit(*s_, set_minutes("chart-1", 5)));
  auto again = call("chart.get_state", kAgent, "{}");
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(timeframe(again), timeframe(first)) << "kept for the turn";

  // From the user: a burst of 20 at one instant, the 21st refused.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(call("chart.report_viewport", kUser, kReport).ok) << i;
  auto over = call("chart.report_viewport", kUser, kReport);
  ASSERT_TRUE(over.error);
  EXPECT_EQ(over.error->code, ToolErrorCode::rate_limited);

  // No new turn has begun since the first read, so the changed answer comes from the reports,
  // although the user sent them and the answer was kept for the agent.
  auto fresh = call("chart.get_state", kAgent, "{}");
  ASSERT_TRUE(fresh.ok);
  EXPECT_NE(timeframe(fresh), timeframe(first)) << "the report dropped the kept answer";
  EXPECT_EQ(timeframe(fresh), "\"5m\"");
  EXPECT_TRUE(fresh.output.find("chart")->find("viewport")->is_object());
}

// An agent whose mode runs changes at once still waits for the user on the tools that
// always ask (trade.set_panel, workspace.revert); every other tool runs.
TEST(WorkspaceCatalogueAdmission, AlwaysAskToolsWaitInEveryMode) {
  // Modes are the outer loop and the catalogue the inner one, so the expected list is the same
  // pair twice, in catalogue order. A tool that asked in just one mode would break the pattern.
  std::vector<std::string> asking;
  for (const auto mode : {host::SessionMode::auto_modify, host::SessionMode::full_access}) {
    host::OriginPolicy policy;
    policy.mode = mode;
    for (const auto& e : workspace_catalogue()) {
      // User-only entries are skipped because the check below accepts just two outcomes for an
      // agent, waiting for approval or running.
      if (e.user_only) continue;
      const auto decision = host::decide(spec_of(e), kAgent, policy, {}, std::nullopt);
      if (std::holds_alternative<host::AdmitApprove>(decision)) asking.emplace_back(e.name);
      else EXPECT_TRUE(std::holds_alternative<host::AdmitRun>(decision)) << e.name;
    }
  }
  EXPECT_EQ(asking, (std::vector<std::string>{"workspace.revert", "trade.set_panel", "workspace.revert",
                                              "trade.set_panel"}));
}

TEST(WorkspaceRootSchemas, RecordsOfToolsThisRuntimeDoesNotRegister) {
  const auto status = json::schema_document<protocol::TradingSessionStatus>(json::Direction::output);
  EXPECT_EQ(*status.find("title"), json::Value("TradingSessionStatus"));
  const auto& required = status.find("required")->as_array();
  // Six required keys out of six properties: on output every field of the record is promised to be
  // there.
  EXPECT_EQ(required.size(), 6u);
  EXPECT_EQ(required.size(), status.find("properties")->as_object().size());
  const auto input = json::schema_document<protocol::TradingSessionInput>(json::Direction::input);
  std::vector<std::string> keys;
  for (const auto& [k, _] : input.as_object()) keys.push_back(k);
  // A record without fields gives a schema with neither `properties` nor `required`. The keys are
  // compared in the order the object yields them, which is alphabetical.
  EXPECT_EQ(keys, (std::vector<std::string>{"$schema", "additionalProperties", "description", "title", "type"}));
}

}  // namespace
}  // namespace corvane::runtime::layout
