// The product events of finished calls: which tools give one, and what each property
// reads from the call's input.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "runtime/telemetry/tool_events.hpp"

namespace corvane::runtime::telemetry {
namespace {

using core::json::Value;

// Each row makes a call record with just a tool, an input, an origin and a status, and compares
// the whole set of properties, so an extra one fails as well as a missing one.
TEST(ToolEvents, TheTableReadsValuesPresenceAndCounts) {
  struct Case {
    std::string tool;
    std::string input;
    core::Origin origin;
    host::ToolCallStatus status;
    std::optional<std::string> event;  // none: no event
    std::string properties;
  };
  const auto user = core::Origin::user();
  // Only an agent's calls name a provider, which is why the rows with this origin alone expect
  // agent_provider.
  const auto codex = core::Origin::agent(core::SessionId("ses_1"), "codex");
  // The bracket shows the presence rule: null gives false, an object gives true and a missing
  // field gives no property. A value of the wrong type is left out, as with the instrument 7 or
  // followers that are no list, while a list of three gives 3. Empty notes still count as present.
  // An input that is not an object still gives the event, with its fixed scope.
  const Case cases[] = {
      {"orders.submit", R"({"instrument":"NQZ6.CME","orderType":"limit","tif":"day","bracket":null,"qty":2})", user,
       host::ToolCallStatus::ok, "order placed",
       R"({"origin":"user","outcome":"ok","instrument":"NQZ6.CME","orderType":"limit","tif":"day","bracket":false})"},
      {"orders.submit", R"({"instrument":"NQZ6.CME","orderType":"market","tif":"day"})", user,
       host::ToolCallStatus::error, "order placed",
       R"({"origin":"user","outcome":"error","instrument":"NQZ6.CME","orderType":"market","tif":"day"})"},
      {"orders.submit", R"({"instrument":7,"orderType":"stop","tif":"gtc","bracket":{"stopTicks":8}})", codex,
       host::ToolCallStatus::denied, "order placed",
       R"({"origin":"agent","outcome":"denied","agent_provider":"codex","orderType":"stop","tif":"gtc","bracket":true})"},
      {"orders.cancel_all", R"({})", codex, host::ToolCallStatus::ok, "order cancelled",
       R"({"origin":"agent","outcome":"ok","agent_provider":"codex","scope":"all"})"},
      {"copy.create", R"({"followers":[{},{},{}],"enabled":true})", user, host::ToolCallStatus::ok,
       "copy group created", R"({"origin":"user","outcome":"ok","followers":3,"enabled":true})"},
      {"copy.create", R"({"followers":"all"})", user, host::ToolCallStatus::ok, "copy group created",
       R"({"origin":"user","outcome":"ok"})"},
      {"journal.update_trade", R"({"reviewed":"yes","notes":"","rating":null})", core::Origin::external("mcp_1"),
       host::ToolCallStatus::pending_approval, "journal trade reviewed",
       R"({"origin":"external","outcome":"pending_approval","notes":true,"rating":false,"reviewed":"yes"})"},
      {"orders.cancel", R"([1,2])", user, host::ToolCallStatus::ok, "order cancelled",
       R"({"origin":"user","outcome":"ok","scope":"one"})"},
      {"chart.get_state", R"({})", user, host::ToolCallStatus::ok, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    host::ToolCallRecord record;
    record.tool = c.tool;
    record.input = *core::json::parse(c.input);
    record.origin = c.origin;
    record.status = c.status;
    auto got = tool_event(record);
    // This must stop the test on a mismatch, because the lines below read both optionals.
    ASSERT_EQ(got.has_value(), c.event.has_value()) << c.tool << " " << c.input;
    if (!got) continue;
    EXPECT_EQ(got->name, *c.event);
    EXPECT_EQ(got->properties, *core::json::parse(c.properties)) << c.tool << " " << c.input;
  }
}

}  // namespace
}  // namespace corvane::runtime::telemetry
