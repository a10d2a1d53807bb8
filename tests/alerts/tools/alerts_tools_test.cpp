// The alerts tools as the invoker runs them: their registration order and specs, the
// one-line summaries, the reading of inputs before a handler runs, and the topic.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "alerts/alert_service_fixture.hpp"
#include "alerts/tools/alerts_module.hpp"
#include "alerts/tools/alerts_tool_specs.hpp"
#include "alerts/tools/alerts_tools.hpp"

namespace corvane::alerts {
namespace {

namespace json = core::json;

// Registers the alerts module in a tool registry and runs its tools by name with JSON text, so
// that reading the input, the handler and the summary are checked together. Each test starts with
// a fresh service and registry from SetUp, and call() takes an input through the registry to the
// tool's reply. Other tests read the specs directly or ask the module for its topic. Wording,
// order and limits are compared exactly, so a change to a tool's text or spec has to be made here
// as well.
class AlertsToolsTest : public AlertServiceFixture {
 protected:
  // The base set-up must come first, because the module is built on the service that the fixture
  // provides.
  void SetUp() override {
    AlertServiceFixture::SetUp();
    module = std::make_shared<AlertsModule>(service);
    ASSERT_TRUE(module->register_tools(registry));
  }

  // The name must be a registered tool and the input valid JSON: an EXPECT only notes a failure,
  // and the lines after it use both values regardless. A refusal by the tool comes back as the
  // result's error, for the test to judge.
  host::ToolResult<host::ToolReply> call(std::string_view tool, std::string_view input,
                                         core::Origin origin = core::Origin::user()) {
    auto t = registry.get(tool);
    EXPECT_TRUE(t) << tool;
    host::ToolContext ctx;
    ctx.origin = std::move(origin);
    auto value = json::parse(input);
    EXPECT_TRUE(value) << input;
    return run(t->run(*value, ctx));
  }

  std::shared_ptr<AlertsModule> module;
  host::ToolRegistry registry;
};

// The list is compared in order, so a tool registered earlier or later fails as surely as a
// missing one.
TEST_F(AlertsToolsTest, RegistersEightToolsInOrderWithTheirSpecs) {
  EXPECT_EQ(registry.registration_order(),
            (std::vector<std::string>{"alerts.create", "alerts.list", "alerts.update", "alerts.pause", "alerts.delete",
                                      "alerts.history", "alerts.set_discord", "alerts.test_discord"}));
  struct Row {
    std::string name;
    host::ToolRisk risk;
    bool idempotent;
    std::string label;
  };
  // Six of the eight tools share these rows; the two for Discord follow other rules and have the
  // next test to themselves.
  for (const Row& row : std::vector<Row>{{"alerts.create", host::ToolRisk::modify, false, "Creating an alert"},
                                         {"alerts.list", host::ToolRisk::read, true, "Reading alerts"},
                                         {"alerts.update", host::ToolRisk::modify, false, "Changing an alert"},
                                         {"alerts.pause", host::ToolRisk::modify, true, "Pausing an alert"},
                                         {"alerts.delete", host::ToolRisk::modify, true, "Deleting an alert"},
                                         {"alerts.history", host::ToolRisk::read, true, "Reading alert history"}}) {
    const auto& spec = registry.get(row.name)->spec();
    EXPECT_EQ(spec.risk, row.risk) << row.name;
    EXPECT_EQ(spec.idempotent, row.idempotent) << row.name;
    EXPECT_EQ(spec.activity_label, row.label) << row.name;
    EXPECT_EQ(spec.category, "alerts") << row.name;
    EXPECT_EQ(spec.timeout_ms, 30000u) << row.name;
  }
  // The size counts bytes: each ellipsis adds two beyond its one character, so 2267 + 4 * 2 =
  // 2275.
  EXPECT_EQ(alert_steps_guide.size(), 2275u);  // 2267 characters, four of them 3-byte ellipses
  const auto& create = registry.get("alerts.create")->spec().description;
  // Both searches give the same offset, so the guide stands in the description as one piece and
  // begins at those words.
  EXPECT_EQ(create.find(alert_steps_guide), create.find("Steps: each is"));
  EXPECT_TRUE(create.ends_with(" Returns the alert with its title in words; check the title says what the user asked."));
  // In the update tool the guide comes last, while in the create tool a sentence about the
  // returned title follows it.
  EXPECT_TRUE(registry.get("alerts.update")->spec().description.ends_with(alert_steps_guide));
}

TEST_F(AlertsToolsTest, TheDiscordToolsAreTheUsersOwnAndHideTheUrl) {
  const auto& set = registry.get("alerts.set_discord")->spec();
  const auto& test = registry.get("alerts.test_discord")->spec();
  EXPECT_EQ(set.title, "Set the Discord webhook");
  EXPECT_EQ(test.title, "Test the Discord webhook");
  EXPECT_EQ(set.risk, host::ToolRisk::modify);
  EXPECT_EQ(test.risk, host::ToolRisk::read);
  // Both tools are for the user alone and hidden, and they have no activity label.
  for (const auto* spec : {&set, &test}) {
    EXPECT_TRUE(spec->user_only) << spec->name;
    EXPECT_TRUE(spec->hidden) << spec->name;
    EXPECT_FALSE(spec->activity_label) << spec->name;
  }
  EXPECT_EQ(set.redact, std::vector<std::string>{"url"});
  EXPECT_TRUE(set.quiet);
  EXPECT_EQ(test.timeout_ms, 15000u);

  // The default preview would write the URL back.
  host::ToolContext ctx;
  // The preview must replace the value of `url`, since this address holds the webhook's token.
  auto shown = run(registry.get("alerts.set_discord")->preview(
      *json::parse(R"({"url":"https://discord.com/api/webhooks/1/tok_preview-secret"})"), ctx));
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, *json::parse(R"({"url":"[redacted]"})"));
  // A missing url shows as null and not as redacted, so the preview still tells whether one was
  // given.
  EXPECT_EQ(*run(registry.get("alerts.set_discord")->preview(*json::parse("{}"), ctx)), *json::parse(R"({"url":null})"));
  // The test tool takes no fields, so an unknown one is refused as invalid input.
  auto extra = call("alerts.test_discord", R"({"x":1})");
  ASSERT_FALSE(extra);
  EXPECT_EQ(extra.error().code, host::ToolErrorCode::invalid_input);
}

// One alert is created, paused, listed and deleted, so each summary depends on the calls before
// it.
TEST_F(AlertsToolsTest, Summaries) {
  auto created = call("alerts.create", R"({"instrument":"NQ","steps":[{"op":"crosses_above","target":{"kind":"value","value":21000.5}}]})");
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ(created->summary, "NQ crosses above 21000.5");
  const std::string id = created->output.as_object().find("id")->as_string();
  // The summary starts from the title but in lower case, "nq" for "NQ", and adds the new state.
  EXPECT_EQ(call("alerts.pause", R"({"id":")" + id + "\"}")->summary, "nq crosses above 21000.5 · paused");
  // The noun stays plural for any count, so one alert gives "1 alerts".
  EXPECT_EQ(call("alerts.list", "{}")->summary, "1 alerts");
  EXPECT_EQ(call("alerts.history", "{}")->summary, "0 firings");
  // A delete succeeds without a summary.
  EXPECT_EQ(call("alerts.delete", R"({"id":")" + id + "\"}")->summary, std::nullopt);
  EXPECT_EQ(call("alerts.list", "{}")->summary, "0 alerts");
}

TEST_F(AlertsToolsTest, AnInputThatDoesNotReadNeverReachesTheService) {
  // The empty steps would be refused by the service as well. The message names the field `foo`,
  // which shows that the input was turned down while being read.
  auto r = call("alerts.create", R"({"instrument":"NQ","steps":[],"foo":1})");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().code, host::ToolErrorCode::invalid_input);
  EXPECT_TRUE(r.error().message.starts_with("invalid input: unknown field `foo`")) << r.error().message;
  EXPECT_TRUE(events().empty());
}

TEST_F(AlertsToolsTest, ListFiltersAndHistoryLimits) {
  // Teaches the fake market a second symbol, so that the filter has two instruments to tell apart.
  market->typed["ES"] = "ESZ6.CME";
  ASSERT_TRUE(call("alerts.create", R"({"instrument":"NQ","steps":[{"op":"above","target":{"kind":"value","value":1}}]})"));
  ASSERT_TRUE(call("alerts.create", R"({"instrument":"ES","steps":[{"op":"above","target":{"kind":"value","value":1}}]})"));
  // Returns 0 when the call fails, after noting the failure, so the last line does not read a
  // missing reply.
  auto count = [&](std::string_view input) {
    auto r = call("alerts.list", input);
    EXPECT_TRUE(r) << input;
    return r ? r->output.as_object().find("alerts")->as_array().size() : 0;
  };
  // A blank instrument means no filter, so both alerts are listed.
  EXPECT_EQ(count(R"({"instrument":"  "})"), 2u);
  EXPECT_EQ(count(R"({"instrument":"ES"})"), 1u);
  EXPECT_EQ(count(R"({"status":"paused"})"), 0u);
  // An unknown instrument is an error and not an empty list, so a typing mistake is not taken for
  // having no alerts.
  auto unknown = call("alerts.list", R"({"instrument":"ZZ"})");
  EXPECT_EQ(unknown.error().message, "unknown instrument ZZ; try market.search_instruments");
  // With no limit given the history is 50 long; other values are brought into 1 to 500, so 0 gives
  // 1 and 10000 gives 500.
  EXPECT_EQ(history_limit(std::nullopt), 50u);
  EXPECT_EQ(history_limit(0), 1u);
  EXPECT_EQ(history_limit(10000), 500u);
}

TEST_F(AlertsToolsTest, TheTopicAnswersASnapshot) {
  auto topics = module->topics(host::ModuleContext{});
  ASSERT_EQ(topics.size(), 1u);
  EXPECT_EQ(topics[0]->name(), "alerts");
  EXPECT_EQ(topics[0]->options().capacity, 512u);
  // No past events are replayed, so the snapshot is where a new subscriber gets the present state.
  EXPECT_EQ(topics[0]->options().replay, 0u);
  auto reply = run(topics[0]->snapshot(json::Value()));
  ASSERT_TRUE(reply);
  // This is the same text that the service's own snapshot test expects, passed on as a single
  // event.
  EXPECT_EQ(reply->events, std::vector<std::string>{R"({"type":"snapshot","alerts":[],"recent":[],"discord":false})"});
}

}  // namespace
}  // namespace corvane::alerts
