// The core module's runtime records during shutdown, and tool titles.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "runtime/assembly/core_module.hpp"
#include "runtime/tool_title.hpp"

namespace corvane::runtime {
namespace {

// Exercises two small parts of the core module through direct calls. Topics built on a shared
// CoreState answer from its source callbacks until it is set to stopping; from then on health and
// capabilities refuse, while approvals still answers. Tool titles come from a table that can be
// filled once, and otherwise from the tool's name.
TEST(CoreTopics, HealthAndCapabilitiesRefuseSubscribersOnceStopping) {
  auto state = std::make_shared<CoreState>();
  state->set_sources([] { return std::optional<std::string>(R"({"providers":[],"pricesDown":false})"); },
                     [] { return std::optional<std::string>(R"({"methods":[]})"); });
  CoreModule module(state);
  auto topics = module.topics({});
  boost::asio::io_context io;
  auto snapshot = [&](std::string_view name) {
    for (auto& t : topics)
      if (t->name() == name) {
        auto f = boost::asio::co_spawn(io, t->snapshot(core::json::Value()), boost::asio::use_future);
        // A run that finishes its work leaves the context stopped, so each later snapshot needs
        // this first.
        io.restart();
        io.run();
        return f.get();
      }
    // Code 0 keeps a topic that was not found apart from a refusal, which has -32020.
    return host::SnapshotResult(std::unexpected(host::SnapshotError{0, "missing"}));
  };
  auto health = snapshot("health");
  ASSERT_TRUE(health.has_value());
  EXPECT_EQ(health->events, std::vector<std::string>{R"({"providers":[],"pricesDown":false})"});
  state->set_stopping();
  for (auto name : {"health", "capabilities"}) {
    auto refused = snapshot(name);
    ASSERT_FALSE(refused.has_value()) << name;
    EXPECT_EQ(refused.error().code, -32020);
    EXPECT_EQ(refused.error().message, "the runtime is shutting down");
  }
  EXPECT_TRUE(snapshot("approvals").has_value());
}

TEST(ToolTitle, OwnTitleElseTheHumanisedName) {
  ToolTitles titles;
  EXPECT_EQ(tool_title(titles, "orders.cancel_all"), "Cancel all");  // before the fill
  titles.fill({{"chart.add_layer", "Add an indicator"}});
  // This second fill has no effect, so the title is still derived: the part after the dot,
  // underscores as spaces, first letter raised.
  titles.fill({{"orders.cancel_all", "ignored: filled once"}});
  struct Case {
    std::string_view name, title;
  };
  for (auto [name, title] : {Case{"orders.cancel_all", "Cancel all"}, Case{"chart.add_layer", "Add an indicator"},
                             Case{"chart.remove_layer", "Remove layer"}, Case{"plain", "Plain"}, Case{"", ""}})
    EXPECT_EQ(tool_title(titles, name), title) << name;
}

}  // namespace
}  // namespace corvane::runtime
