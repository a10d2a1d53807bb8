// The settings store, its tools and its topic, over a real database.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "host/bus.hpp"
#include "host/tool_registry.hpp"
#include "runtime/settings/settings_module.hpp"
#include "runtime/settings_fixture.hpp"

namespace corvane::runtime::settings::testing {
namespace {

using host::ToolErrorCode;

host::ToolContext& no_context() {
  static int storage;
  return *reinterpret_cast<host::ToolContext*>(&storage);
}

// These tests call the tools by name through a registry, and can also look at the same store
// directly through settings_. A tool's answer can therefore be checked against the store, the
// table and the bus.
class SettingsToolsTest : public SettingsTest {
 protected:
  // The base SetUp() must come first because it creates the settings_ that the tools are made
  // from. reopen() later puts a new store in settings_ but does not build the tools again, so
  // tests that reopen go on through settings_ and not through call().
  void SetUp() override {
    SettingsTest::SetUp();
    // The origin is read from caller_ at the time of the call, not from the context, so a test
    // changes who is calling by assigning caller_ between two calls.
    OriginOf origin_of = [this](host::ToolContext&) { return caller_; };
    auto [handle, tools] = SettingsTools::make(settings_);
    module_ = std::make_shared<SettingsModule>(handle, tools, origin_of);
    ASSERT_TRUE(module_->register_tools(registry_));
    host::ModuleContext ctx;
    ctx.bus = bus_;
    // The module's topics go on the same bus that the tests subscribe to. Without this step there
    // would be no "settings" topic to carry the change events.
    auto topics = host::register_module_topics(*bus_, {module_}, ctx);
    ASSERT_TRUE(topics);
  }

  // Runs the tool to its end and keeps the whole reply, for tests that check the summary or the
  // exact text of the output.
  host::ToolResult<host::ToolReply> reply(std::string_view tool, std::string_view input) {
    auto t = registry_.get(tool);
    EXPECT_TRUE(t);
    return run_sync(t->run(js(input), no_context()));
  }
  // Gives just the output, as a Value to search or compare. The error is moved across by hand
  // because the two result types differ in what they hold on success.
  host::ToolResult<Value> call(std::string_view tool, std::string_view input) {
    auto r = reply(tool, input);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(r->output);
  }

  // The user is the default caller, so safety settings can be changed unless a test picks another
  // origin.
  core::Origin caller_ = core::Origin::user();
  std::shared_ptr<host::Bus> bus_ = std::make_shared<host::Bus>();
  host::ToolRegistry registry_;
  std::shared_ptr<SettingsModule> module_;
};

TEST_F(SettingsToolsTest, GetAnswersValueDefaultFlagAndDescription) {
  auto out = call("settings.get", R"({"keys":["agent.maxStepsPerTurn"]})");
  ASSERT_TRUE(out) << out.error().message;
  const Value& info = *out->find("settings")->find("agent.maxStepsPerTurn");
  EXPECT_EQ(*info.find("key"), Value("agent.maxStepsPerTurn"));
  // Nothing is stored yet, so the value and the default are both 20.
  EXPECT_EQ(*info.find("value"), Value(20));
  EXPECT_EQ(*info.find("default"), Value(20));
  EXPECT_EQ(*info.find("userOnly"), Value(true));
  EXPECT_EQ(*info.find("description"), Value("Loop guard: maximum model steps in one agent turn."));
  EXPECT_EQ(*info.find("schema"), js(R"({"type":"integer","minimum":1,"maximum":200})"));
  EXPECT_EQ(out->find("settings")->as_object().size(), 1u);
}

TEST_F(SettingsToolsTest, GetListsEveryKeyInKeyOrder) {
  // Leaving keys out and giving null both ask for every setting. An empty list is different: it
  // asks for none, as the last check of this test shows.
  for (auto input : {"{}", R"({"keys":null})"}) {
    auto out = call("settings.get", input);
    ASSERT_TRUE(out) << out.error().message;
    const auto& all = out->find("settings")->as_object();
    // The number of known settings. Adding or removing one changes this count, the "48 settings"
    // summary and the count in the topic snapshot test.
    ASSERT_EQ(all.size(), 48u);
    EXPECT_EQ(all.begin()->first, "accounts.types");
    EXPECT_EQ((all.end() - 1)->first, "workspace.activeLayoutId");
  }
  // The answer is an object keyed by setting name, so a key asked for twice appears once.
  auto twice = call("settings.get", R"({"keys":["sounds","sounds"]})");
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->find("settings")->as_object().size(), 1u);
  EXPECT_EQ(reply("settings.get", R"({"keys":["sounds","ui.area"]})")->summary, std::optional<std::string>("2 settings"));
  auto none = call("settings.get", R"({"keys":[]})");
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->find("settings")->as_object().empty());
}

// Every key's answer is kept as text between changes: after each change (a plain key;
// the chart theme, which is stored inside appearance.theme and read back derived; another
// zone for the time zone's default) it is what the settings now write, byte for byte.
TEST_F(SettingsToolsTest, EveryKeyAnswerFollowsEachChange) {
  // The expected text, read from the store and written here without going through the tool.
  // nullopt asks for all keys.
  auto written_now = [&] {
    auto all = settings_->get_many(std::nullopt);
    EXPECT_TRUE(all);
    auto text = core::json::ValueText::write(*all);
    EXPECT_TRUE(text);
    return text->text();
  };
  auto answered = [&] {
    auto r = reply("settings.get", "{}");
    EXPECT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->summary, std::optional<std::string>("48 settings"));
    return r->output.text();
  };
  const auto first = answered();
  EXPECT_EQ(first, written_now());
  // With no change in between, a second answer must repeat the first byte for byte.
  EXPECT_EQ(answered(), first);

  struct Change {
    const char* key;
    const char* value;
    const char* read_key;  // the key whose value the change moves
  };
  const Change changes[] = {
      {"ui.area", R"("markets")", "ui.area"},
      {"appearance.chartTheme", R"({"preset":"terminal"})", "appearance.chartTheme"},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.key);
    const auto before = settings_->get(c.read_key);
    ASSERT_TRUE(call("settings.set", std::string(R"({"key":")") + c.key + R"(","value":)" + c.value + "}"));
    // Makes sure the change really moved the value. If it had not, an outdated answer would still
    // match and the checks below would prove nothing.
    ASSERT_NE(settings_->get(c.read_key), before);
    const auto after = answered();
    EXPECT_EQ(after, written_now());
    // Equal texts could both be out of date, so the answer is also parsed and its value compared
    // with what get() returns for that key.
    auto tree = core::json::parse(after);
    ASSERT_TRUE(tree);
    EXPECT_EQ(*tree->find("settings")->find(c.read_key)->find("value"), *settings_->get(c.read_key));
  }

  // The text is copied because setenv() may invalidate the pointer from getenv(). After that the
  // pointer only tells whether TZ was set at all, so that an unset variable is not restored as an
  // empty one.
  const char* old_zone = std::getenv("TZ");
  const std::string kept = old_zone ? old_zone : "";
  // Picks a zone that differs from the current one: Tokyo normally, London when the process
  // already runs in Tokyo. Otherwise the default would not move and the check would pass without
  // testing anything.
  const std::string zone = core::local_time_zone().name() == "Asia/Tokyo" ? "Europe/London" : "Asia/Tokyo";
  ::setenv("TZ", zone.c_str(), 1);
  const auto in_zone = answered();
  // The zone is put back before any assertion can leave the test, so a failure here does not carry
  // the changed zone into later tests.
  if (old_zone) ::setenv("TZ", kept.c_str(), 1);
  else ::unsetenv("TZ");
  auto tree = core::json::parse(in_zone);
  ASSERT_TRUE(tree);
  // The default follows the zone of the process, and no setting was written to cause it.
  EXPECT_EQ(*tree->find("settings")->find("display.timeZone")->find("default"), Value(zone));
}

TEST_F(SettingsToolsTest, UnknownKeysFailTheWholeCall) {
  // In the second input two known keys surround the unknown one. The call still fails as a whole,
  // and the message names the key at fault rather than the first in the list.
  for (auto input : {R"({"keys":["nope"]})", R"({"keys":["sounds","nope","ui.area"]})"}) {
    auto out = call("settings.get", input);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().code, ToolErrorCode::not_found);
    EXPECT_EQ(out.error().message, "unknown setting nope");
  }
  auto set = call("settings.set", R"({"key":"nope","value":1})");
  ASSERT_FALSE(set);
  EXPECT_EQ(set.error().code, ToolErrorCode::not_found);
  EXPECT_EQ(set.error().message, "unknown setting nope");
  // A row from an older version does not make the key known.
  put_row("Ui.Area", R"("markets")");
  // put_row() writes to the table behind the store's back, so the row can only be noticed by
  // loading again.
  reopen();
  EXPECT_FALSE(settings_->get("Ui.Area"));
  // The qualified name is needed because the local variable called set hides the fixture's
  // function.
  EXPECT_FALSE(SettingsTest::set("Ui.Area", Value("markets")));
}

TEST_F(SettingsToolsTest, SetAnswersPreviousPublishesAndSurvivesAReopen) {
  // The subscription comes before the change so that its event lands in this receiver.
  auto sub = bus_->subscribe("settings");
  ASSERT_TRUE(sub);
  auto answered = reply("settings.set", R"({"key":"ui.area","value":"markets"})");
  ASSERT_TRUE(answered) << answered.error().message;
  // previous is "desk", the default, although no row existed before. This compares parsed values,
  // which ignores member order; the check on the record's own text below covers the order.
  EXPECT_EQ(answered->output, js(R"({"key":"ui.area","value":"markets","previous":"desk"})"));
  EXPECT_EQ(answered->summary, std::optional<std::string>(R"(ui.area = "markets")"));
  // The record itself writes its fields in declared order.
  EXPECT_EQ(core::json::to_text(SettingsSetOutput{"ui.area", Value("markets"), Value("desk")}),
            R"({"key":"ui.area","value":"markets","previous":"desk"})");

  // try_recv() does not wait, so the event must already be there when the tool has answered.
  auto event = sub->receiver.try_recv();
  ASSERT_TRUE(event.has_value());
  EXPECT_EQ(std::get<host::BusEventPtr>(*event)->json(), R"({"type":"changed","key":"ui.area","value":"markets"})");

  // The row holds JSON text, so a string is stored with its quotes.
  EXPECT_EQ(row_text("ui.area"), R"("markets")");
  reopen();
  EXPECT_EQ(settings_->get("ui.area"), Value("markets"));
}

TEST_F(SettingsToolsTest, SameValueIsWrittenAndPublishedAgain) {
  auto sub = bus_->subscribe("settings");
  ASSERT_TRUE(call("settings.set", R"({"key":"ui.area","value":"journal"})"));
  auto again = call("settings.set", R"({"key":"ui.area","value":"journal"})");
  ASSERT_TRUE(again);
  EXPECT_EQ(*again->find("previous"), Value("journal"));
  // One event for each of the two calls: an unchanged value is not filtered out.
  EXPECT_TRUE(sub->receiver.try_recv().has_value());
  EXPECT_TRUE(sub->receiver.try_recv().has_value());
}

TEST_F(SettingsToolsTest, SchemaFailureNamesTheKey) {
  // One above the maximum of 200. The message is the key followed by the validator's own text, and
  // no row may be left behind.
  auto out = call("settings.set", R"({"key":"agent.maxStepsPerTurn","value":201})");
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().code, ToolErrorCode::invalid_input);
  EXPECT_EQ(out.error().message, "agent.maxStepsPerTurn: must be \u2264 200");
  EXPECT_FALSE(out.error().retryable);
  EXPECT_FALSE(row_text("agent.maxStepsPerTurn"));
  // The name has 41 characters. The message gives the path down to it after the key: member lists,
  // index 0, member name.
  auto nested = call("settings.set", R"({"key":"markets.watchlists","value":{"lists":[{"id":"a","name":"12345678901234567890123456789012345678901"}]}})");
  ASSERT_FALSE(nested);
  EXPECT_EQ(nested.error().message, "markets.watchlists: lists: [0]: name: too long");
}

TEST_F(SettingsToolsTest, SafetyKeysRefuseAgentsAndMcpClientsBeforeValidation) {
  const std::string denied =
      "risk.limits is a safety setting: only the user can change it, in Corvane's settings";
  for (const auto& origin : {agent(), mcp()}) {
    caller_ = origin;
    // The second value is not an object and would fail the schema. Getting the same refusal for
    // both shows that the origin is checked first, so the answer tells such a caller nothing about
    // the value.
    for (auto input : {R"({"key":"risk.limits","value":{"every":{"dailyLossLimit":500}}})",
                       R"({"key":"risk.limits","value":"not even an object"})"}) {
      auto out = call("settings.set", input);
      ASSERT_FALSE(out);
      EXPECT_EQ(out.error().code, ToolErrorCode::permission_denied);
      EXPECT_EQ(out.error().message, denied);
    }
  }
  caller_ = core::Origin::user();
  // The same key from the user gets past the origin check and reaches the schema, which refuses 0
  // as below 0.01.
  auto bad = call("settings.set", R"({"key":"risk.limits","value":{"every":{"dailyLossLimit":0}}})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "risk.limits: every: dailyLossLimit: must be \u2265 0.01");
  EXPECT_TRUE(call("settings.set", R"({"key":"risk.limits","value":{"accounts":{"A":{}}}})"));
  // Keys that are not safety settings are open to agents.
  caller_ = agent();
  EXPECT_TRUE(call("settings.set", R"({"key":"agent.followUp","value":"queue"})"));
}

TEST_F(SettingsToolsTest, InputsReadTheirObjectAndArrayForms) {
  struct Case {
    std::string_view tool;
    std::string_view input;
    std::string_view error;  // empty: the input reads
  };
  // An array gives the fields in declared order, so ["ui.area","desk"] is key, then value.
  // ["sounds"] fails because its first element stands for the whole keys list. A null value counts
  // as given, while a missing one is refused. settings.get can do without its one field, so "[]"
  // reads there but not for settings.set, which needs both.
  const Case cases[] = {
      {"settings.get", "{}", ""},
      {"settings.get", "[]", ""},
      {"settings.get", "[null]", ""},
      {"settings.get", R"(["sounds"])", "invalid type: string \"sounds\", expected a sequence"},
      {"settings.get", R"({"keys":"sounds"})", "invalid type: string \"sounds\", expected a sequence"},
      {"settings.get", R"({"key":["sounds"]})", "unknown field `key`, expected `keys`"},
      {"settings.set", R"({"key":"ui.area","value":null})", ""},
      {"settings.set", R"({"key":"ui.area"})", "missing field `value`"},
      {"settings.set", R"({"key":null,"value":1})", "invalid type: null, expected a string"},
      {"settings.set", R"({"key":"ui.area","value":"desk","extra":1})", "unknown field `extra`, expected `key` or `value`"},
      {"settings.set", R"(["ui.area","desk"])", ""},
      {"settings.set", "[]", "invalid length 0, expected struct SettingsSetInput with 2 elements"},
      {"settings.set", R"(["agent.maxStepsPerTurn"])", "invalid length 1, expected struct SettingsSetInput with 2 elements"},
      {"settings.set", R"(["ui.area","desk",1])", "invalid length 3, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    // Only the reading of the input is tested: no tool runs, and nothing is looked up or stored.
    auto read = registry_.get(c.tool)->parse_input(js(c.input));
    if (c.error.empty()) {
      EXPECT_TRUE(read) << c.input << ": " << read.error().message;
    } else {
      ASSERT_FALSE(read) << c.input;
      EXPECT_EQ(read.error().message, "invalid input: " + std::string(c.error)) << c.input;
    }
  }
}

TEST_F(SettingsToolsTest, PreviewChecksWithoutWriting) {
  auto t = registry_.get("settings.set");
  caller_ = agent();
  // A preview applies the same origin rule as a real call, so an agent is refused before anything
  // is changed.
  auto on = run_sync(t->preview(js(R"({"key":"trade.orderHotkeys","value":{"enabled":true}})"), no_context()));
  ASSERT_FALSE(on);
  EXPECT_EQ(on.error().code, ToolErrorCode::permission_denied);
  auto ok = run_sync(t->preview(js(R"({"key":"ui.preferences","value":{"panelOpen":true}})"), no_context()));
  ASSERT_TRUE(ok);
  // An accepted preview answers with the key and value it was given, and the missing row shows
  // that it stopped there.
  EXPECT_EQ(*ok, js(R"({"key":"ui.preferences","value":{"panelOpen":true}})"));
  EXPECT_FALSE(row_text("ui.preferences"));
}

TEST_F(SettingsToolsTest, TopicSnapshotHoldsEveryCurrentValue) {
  ASSERT_TRUE(call("settings.set", R"({"key":"ui.area","value":"copy"})"));
  // The topic is built directly over the store, so the snapshot is tested without a bus or a
  // subscriber.
  SettingsTopic topic(settings_);
  auto reply = run_sync(topic.snapshot(Value()));
  ASSERT_TRUE(reply);
  // The whole snapshot is one event. The text compared next is its first 46 characters, exactly
  // the length of the expected prefix; a longer prefix needs a larger count.
  ASSERT_EQ(reply->events.size(), 1u);
  // The tag first; the values keyed in byte order.
  EXPECT_EQ(reply->events[0].substr(0, 46), R"({"type":"snapshot","values":{"accounts.types":)");
  Value snap = js(reply->events[0]);
  EXPECT_EQ(*snap.find("type"), Value("snapshot"));
  EXPECT_EQ(snap.find("values")->as_object().size(), 48u);
  EXPECT_EQ(*snap.find("values")->find("ui.area"), Value("copy"));
  // This key was never set, so the snapshot carries defaults as well as stored values.
  EXPECT_EQ(*snap.find("values")->find("agent.maxStepsPerTurn"), Value(20));
}

}  // namespace
}  // namespace corvane::runtime::settings::testing
