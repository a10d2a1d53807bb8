/*
 * Checks two things a host needs at start: that registering modules reports a name clash with the
 * module that caused it, and that the per-origin policy table returns independent copies. The
 * module tests build fakes from plain lists of names. Each name becomes a stub topic or tool, and
 * the registration helpers take the modules in list order and stop at a clash, so the later module
 * is the one blamed. The policy tests write a preset, read it back, then change, replace or drop
 * it, with the default policy as the answer for an origin that has no entry.
 */
#include <gtest/gtest.h>

#include "host/module.hpp"
#include "host/origin_policy.hpp"

namespace corvane::host {
namespace {

namespace json = core::json;

struct NamedTopic : Topic {
  std::string n;
  bool available = true;
  NamedTopic(std::string name, bool avail = true) : n(std::move(name)), available(avail) {}
  std::string name() const override { return n; }
  TopicOptions options() const override { return {64, 0}; }
  bool is_available() const override { return available; }
  boost::asio::awaitable<SnapshotResult> snapshot(json::Value) override { co_return SnapshotReply{}; }
};

struct FakeModule : Module {
  std::string n;
  std::vector<std::string> topic_names;
  std::vector<std::string> tool_names;
  std::string name() const override { return n; }
  std::expected<void, RegisterError> register_tools(ToolRegistry& reg) override;
  std::vector<std::shared_ptr<Topic>> topics(const ModuleContext&) override {
    std::vector<std::shared_ptr<Topic>> out;
    // The name alone decides availability: "market.depth" is built as unavailable, so a test gets
    // a registered but not offered topic by listing that name.
    for (const auto& t : topic_names) out.push_back(std::make_shared<NamedTopic>(t, t != "market.depth"));
    return out;
  }
};

struct NoTool : Tool {
  ToolSpec s;
  ToolDescriptor d;
  // The descriptor is built from `s`, so `s` must stay declared before `d`; members are
  // initialized in declaration order.
  explicit NoTool(std::string name) : s(ToolSpec::make(std::move(name), "t", ToolRisk::read)), d(ToolDescriptor::from_spec(s, {}, {})) {}
  const ToolSpec& spec() const override { return s; }
  const ToolDescriptor& descriptor() const override { return d; }
  ToolResult<void> parse_input(const json::Value&) const override { return {}; }
  ToolFuture<ToolReply> run(json::Value, ToolContext&) const override { co_return ToolReply{}; }
  ToolFuture<json::Value> preview(json::Value, ToolContext&) const override { co_return json::Value(); }
  ToolFuture<void> recheck(json::Value, ToolContext&) const override { co_return ToolResult<void>{}; }
  ToolFuture<std::optional<ToolTarget>> target(json::Value, ToolContext&) const override { co_return std::nullopt; }
};

// Defined outside the class because it needs the complete NoTool type. It returns at the first
// refusal and does not undo the tools registered before it.
std::expected<void, RegisterError> FakeModule::register_tools(ToolRegistry& reg) {
  for (const auto& t : tool_names)
    if (auto r = reg.register_tool(std::make_shared<NoTool>(t)); !r) return r;
  return {};
}

std::shared_ptr<Module> module(std::string name, std::vector<std::string> topics, std::vector<std::string> tools = {}) {
  auto m = std::make_shared<FakeModule>();
  m->n = std::move(name);
  m->topic_names = std::move(topics);
  m->tool_names = std::move(tools);
  return m;
}

TEST(ModuleStart, ADuplicateTopicNamesTheSecondModule) {
  Bus bus;
  ModuleContext ctx;
  auto r = register_module_topics(bus, {module("core", {"tool.calls"}), module("cards", {"cards"}), module("intel", {"cards"})}, ctx);
  ASSERT_FALSE(r);
  // The module named "cards" registers the topic first, so the error names "intel", the second to
  // bring it.
  EXPECT_EQ(r.error().to_string(), "topic cards of module intel: topic cards is already registered");
}

TEST(ModuleStart, ADuplicateToolNamesTheSecondModule) {
  ToolRegistry reg;
  auto r = register_module_tools(reg, {module("market", {}, {"orders.submit"}), module("broker", {}, {"orders.submit"})});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "registering the tools of module broker: tool orders.submit is already registered");
}

TEST(ModuleStart, TopicsAreRegisteredAndOfferedInNameOrder) {
  Bus bus;
  ModuleContext ctx;
  auto r = register_module_topics(
      bus, {module("core", {"tool.calls", "approvals"}), module("data", {}), module("market", {"market.quotes", "market.depth"}), module("cards", {"cards"})},
      ctx);
  ASSERT_TRUE(r);
  // Two topics from core, none from data, two from market and one from cards make five; the
  // unavailable one counts too.
  EXPECT_EQ(r->size(), 5u);
  EXPECT_TRUE(bus.has_topic("market.depth"));  // subscribable though not offered
  EXPECT_EQ(available_topics(*r), (std::vector<std::string>{"approvals", "cards", "market.quotes", "tool.calls"}));
}

TEST(OriginPolicies, StoredCopiesAndTheDefault) {
  OriginPolicies table;
  EXPECT_EQ(table.get("user"), OriginPolicy{});
  EXPECT_FALSE(table.get("agent:S15").allowed);
  table.set("agent:S15", preset_policy(AgentPreset::risk, SessionMode::auto_modify));
  auto copy = table.get("agent:S15");
  EXPECT_EQ(copy.mode, SessionMode::auto_modify);
  ASSERT_TRUE(copy.allowed);
  EXPECT_TRUE(copy.blocked.empty());
  copy.allowed->clear();
  // Clearing the list in `copy` must not reach the table, so a fresh read still has the six
  // allowed entries.
  EXPECT_EQ(table.get("agent:S15").allowed->size(), 6u);
  table.set("agent:S15", preset_policy(AgentPreset::trader, SessionMode::read_only));
  // A second `set` replaces the whole policy: the allowed list of the risk preset is gone and only
  // the trader preset's blocked entry remains.
  EXPECT_EQ(table.get("agent:S15").blocked, std::vector<std::string>{"research.open_window"});
  EXPECT_FALSE(table.get("agent:S15").allowed);
  table.drop("agent:S15");
  EXPECT_EQ(table.get("agent:S15"), OriginPolicy{});
}

TEST(OriginPolicies, OneSessionSharesOnePolicyWhateverItsProvider) {
  OriginPolicies table;
  table.set(core::Origin::agent(core::SessionId("S15"), "codex"), preset_policy(AgentPreset::quant, SessionMode::full_access));
  EXPECT_EQ(table.get(core::Origin::agent(core::SessionId("S15"), "claude-code")).mode, SessionMode::full_access);
  // An external client with the same text "S15" is a different origin and does not inherit the
  // session's policy.
  EXPECT_EQ(table.get(core::Origin::external("S15")), OriginPolicy{});
  EXPECT_EQ(table.get(core::Origin::user()), OriginPolicy{});
}

}  // namespace
}  // namespace corvane::host
