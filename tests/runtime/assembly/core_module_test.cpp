// The runtime's own views (capabilities and health) as the core module's topics answer
// them, the topics during shutdown, and tool titles.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "runtime/assembly/core_module.hpp"
#include "runtime/assembly/runtime_views.hpp"
#include "runtime/tool_title.hpp"
#include "runtime/ws_fixture.hpp"

namespace corvane::runtime {
namespace {

// These tests run the core module's topics, the runtime views and the tool titles in memory,
// without a server. Topics are asked for snapshots through a locally driven io_context, before and
// after the shared state is marked as stopping. The views are built over a real tool registry,
// topic map and temporary store, and their JSON is compared as exact text, so key order matters
// too. Titles are checked both before and after the lookup is filled.
TEST(CoreTopics, HealthAndCapabilitiesRefuseSubscribersOnceStopping) {
  // The first callback supplies the health text and the second the capabilities text.
  auto state = std::make_shared<CoreState>(
      [] { return std::optional<std::string>(R"({"providers":[],"pricesDown":false})"); },
      [] { return std::optional<std::string>(R"({"methods":[]})"); });
  CoreModule module(state);
  auto topics = module.topics({});
  boost::asio::io_context io;
  // Finds a topic by name and runs its coroutine to the end. An unknown name gives error code 0,
  // which can't be mistaken for the shutdown code -32020.
  auto snapshot = [&](std::string_view name) {
    for (auto& t : topics)
      if (t->name() == name) {
        auto f = boost::asio::co_spawn(io, t->snapshot(core::json::Value()), boost::asio::use_future);
        // A finished run() leaves the context stopped, so without the restart the next call would
        // run nothing and get() would block forever.
        io.restart();
        io.run();
        return f.get();
      }
    return host::SnapshotResult(std::unexpected(host::SnapshotError{0, "missing"}));
  };
  auto health = snapshot("health");
  ASSERT_TRUE(health.has_value());
  EXPECT_EQ(health->events, std::vector<std::string>{R"({"providers":[],"pricesDown":false})"});
  // The topics were created earlier, so they have to consult the shared state at each snapshot.
  state->set_stopping();
  for (auto name : {"health", "capabilities"}) {
    auto refused = snapshot(name);
    ASSERT_FALSE(refused.has_value()) << name;
    EXPECT_EQ(refused.error().code, -32020);
    EXPECT_EQ(refused.error().message, "the runtime is shutting down");
  }
  // Shutdown doesn't close this topic, and a missing one would have failed here as well.
  EXPECT_TRUE(snapshot("approvals").has_value());
}

// A topic that clients are not offered.
class UnlistedTopic final : public host::Topic {
 public:
  std::string name() const override { return "agent.internal"; }
  host::TopicOptions options() const override { return {64, 0}; }
  bool is_available() const override { return false; }
  boost::asio::awaitable<host::SnapshotResult> snapshot(core::json::Value) override { co_return host::SnapshotReply{}; }
};

TEST(RuntimeViews, WithoutModulesOnlyTheRuntimeItself) {
  using testing::EchoTool;
  using testing::spec;
  auto registry = std::make_shared<host::ToolRegistry>();
  ASSERT_TRUE(registry->register_tool(std::make_shared<EchoTool>(spec("test.echo", host::ToolRisk::read))));
  auto hidden = spec("test.hidden", host::ToolRisk::modify);
  hidden.hidden = true;
  // Two tools are registered but the expected toolCount is 1, because hidden tools aren't counted.
  ASSERT_TRUE(registry->register_tool(std::make_shared<EchoTool>(hidden)));
  auto topics = std::make_shared<host::TopicMap>();
  for (auto name : {"health", "capabilities", "approvals"})
    topics->emplace(name, std::make_shared<testing::StateTopic>(name));
  topics->emplace("agent.internal", std::make_shared<UnlistedTopic>());
  auto db = store::Store::open_temp();
  ASSERT_TRUE(db) << db.error().to_string();
  ASSERT_TRUE(db->migrate());
  // Fake time stands still, so the value read below matches both lastMessageAt and checkedAt.
  auto clock = std::make_shared<async::FakeClock>();
  RuntimeViews views(*db, clock, std::make_shared<host::Bus>(), registry, topics, "0.1.0");

  EXPECT_EQ(views.capabilities_text(),
            R"({"methods":["session.hello","tools.list","tools.invoke","subscribe","unsubscribe","approvals.resolve"],)"
            R"("topics":["approvals","capabilities","health"],"toolCount":1,"market":[],"intel":[],"mcp":true,)"
            R"("agents":false})");

  const auto now = std::to_string(clock->utc_now().ns);
  // Doubled braces are literal braces to fmt. The message goes in unquoted, so callers pass
  // finished JSON: null or a quoted string.
  const auto own = [&](std::string_view status, std::string_view message) {
    return fmt::format(R"({{"providers":[{{"providerId":"runtime","kind":"runtime","displayName":"Corvane runtime 0.1.0",)"
                       R"("status":"{}","latencyMs":null,"lastMessageAt":{},"message":{},"checkedAt":{}}}],)"
                       R"("pricesDown":[]}})",
                       status, now, message, now);
  };
  EXPECT_EQ(core::json::to_text(views.build_health()), own("ok", "null"));
  // A database check that fails degrades the runtime's entry; the snapshot is still built.
  auto conn = db->conn();
  ASSERT_TRUE(conn);
  ASSERT_TRUE((*conn)->execute_batch("DROP TABLE _migrations"));
  EXPECT_EQ(core::json::to_text(views.build_health()), own("degraded", R"("database unavailable")"));
}

TEST(ToolTitle, OwnTitleElseTheHumanisedName) {
  ToolTitles titles;
  EXPECT_EQ(tool_title(titles, "orders.cancel_all"), "Cancel all");  // before the fill
  titles.fill({{"chart.add_layer", "Add an indicator"}});
  // A second fill changes nothing; otherwise the loop below would see this text as the title.
  titles.fill({{"orders.cancel_all", "ignored: filled once"}});
  struct Case {
    std::string_view name, title;
  };
  // Without a stored title, the part after the dot is used, with underscores as spaces and a
  // capital first letter: chart.remove_layer gives "Remove layer". A name without a dot is used
  // whole.
  for (auto [name, title] : {Case{"orders.cancel_all", "Cancel all"}, Case{"chart.add_layer", "Add an indicator"},
                             Case{"chart.remove_layer", "Remove layer"}, Case{"plain", "Plain"}, Case{"", ""}})
    EXPECT_EQ(tool_title(titles, name), title) << name;
}

}  // namespace
}  // namespace corvane::runtime
