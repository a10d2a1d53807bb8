// What the Codex provider reads from its program and its configuration file, and what
// it writes into a thread's parameters and a turn's input.
#include "agent/codex/codex_reads.hpp"

#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "core/json/json.hpp"

namespace corvane::agent {
namespace {

namespace json = core::json;

// Text that is not JSON fails the test and names itself, yet a default Value still comes back, so
// the remaining cases of a table run instead of reading an empty result.
json::Value parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v) << text;
  return v ? std::move(*v) : json::Value();
}

// The value may be quoted or bare, and the spaces and carriage return around it are dropped. A
// hyphen in the name, a missing equals sign, a leading # or an empty value gives no name. Names
// keep file order and duplicates: two tables that both name A give {"A", "A"}, while env_keys is a
// different key and adds nothing.
TEST(CodexReadsTest, EnvKeyLinesName) {
  const struct {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"env_key = \"MY_PROVIDER_KEY\"\n", {"MY_PROVIDER_KEY"}},
      {"  env_key=OTHER_1  \r\n", {"OTHER_1"}},
      {"env_key = \"MY-KEY\"\n", {}},
      {"env_key \"MY_KEY\"\n", {}},
      {"# env_key = \"MY_KEY\"\n", {}},
      {"env_key = \"\"\n", {}},
      {"[model_providers.a]\nenv_key = \"A\"\n[model_providers.b]\nenv_key = \"A\"\nenv_keys = [\"B\"]\n", {"A", "A"}},
  };
  for (const auto& c : cases) EXPECT_EQ(codex_env_key_names(c.text), c.names) << c.text;
}

TEST(CodexReadsTest, TheAppServerGetsItsHomesKeysButNoBrokerSecret) {
  // The process id in the path keeps test processes running at the same time out of each other's
  // directory.
  const auto home = std::filesystem::temp_directory_path() / ("corvane-codex-reads-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before codex_config reads it.
  std::ofstream(home / "config.toml") << "model_provider = \"local\"\n[model_providers.local]\nname = \"Local\"\n"
                                         "env_key = \"FAKE_CODEX_KEY\"\nenv_key = \"RITHMIC_PASSWORD\"\nenv_key = \"HOME\"\n";
  // RITHMIC_PASSWORD has a value here on purpose: its absence from the expected environment then
  // proves that it was filtered out, not merely unset.
  auto env = [](const std::string& name) -> std::optional<std::string> {
    if (name == "HOME" || name == "FAKE_CODEX_KEY" || name == "RITHMIC_PASSWORD") return "v-" + name;
    return std::nullopt;
  };
  ProviderSettings settings;
  settings.config_dir = home.string();
  settings.args = {"--flag"};
  // The configuration file has to exist until this line is done; the directory is removed only
  // afterwards.
  const auto cmd = codex_command(codex_config(settings, "/data/agents/cwd", "0.1.0", env));
  std::filesystem::remove_all(home);
  EXPECT_EQ(cmd.program, "codex");
  EXPECT_EQ(cmd.args, (std::vector<std::string>{"app-server", "--flag"}));
  EXPECT_EQ(cmd.cwd, std::filesystem::path("/data/agents/cwd"));
  // HOME stands here once although the file names it too, and CODEX_HOME carries the configured
  // directory.
  const EnvPairs expected{{"HOME", "v-HOME"}, {"FAKE_CODEX_KEY", "v-FAKE_CODEX_KEY"}, {"CODEX_HOME", home.string()}};
  EXPECT_EQ(cmd.env, expected);
  EXPECT_EQ(cmd.in, async::ChildStream::pipe);
  EXPECT_EQ(cmd.out, async::ChildStream::pipe);
  EXPECT_EQ(cmd.err, async::ChildStream::none);
}

// A serverInfo version wins once trimmed; a blank one falls back to the user agent, where the
// version runs from the slash to the next space, so "client/2.0.1 (Linux)" gives 2.0.1.
// "client/beta" gives none. The rows with parentheses need the j delimiter, because their )" would
// otherwise end the raw string.
TEST(CodexReadsTest, ServerVersion) {
  const struct {
    const char* answer;
    std::optional<std::string> version;
  } cases[] = {
      {R"({"serverInfo":{"version":" 1.9.0 "},"userAgent":"client/2.0.1"})", "1.9.0"},
      {R"j({"serverInfo":{"version":"  "},"userAgent":"client/2.0.1 (Linux)"})j", "2.0.1"},
      {R"j({"userAgent":"codex_cli_rs/0.40.0-alpha.1+build (Windows)"})j", "0.40.0-alpha.1+build"},
      {R"({"userAgent":"client/beta"})", std::nullopt},
      {R"({"userAgent":"client"})", std::nullopt},
      {R"({"userAgent":3})", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(codex_server_version(parse(c.answer)), c.version) << c.answer;
}

// The provider name counts only when the account is null and requiresOpenaiAuth is false: an API
// key account stays "API key" even with "Local" given, and a null account that requires the
// sign-in has no label.
TEST(CodexReadsTest, AccountLabel) {
  const struct {
    const char* answer;
    std::optional<std::string> provider;
    std::optional<std::string> label;
  } cases[] = {
      {R"({"account":{"type":"chatgpt","planType":"plus"}})", std::nullopt, "ChatGPT \u00b7 plus"},
      {R"({"account":{"type":"chatgpt"}})", std::nullopt, "ChatGPT \u00b7 signed in"},
      {R"({"account":{"type":"apiKey"},"requiresOpenaiAuth":false})", "Local", "API key"},
      {R"({"account":null,"requiresOpenaiAuth":false})", "Local", "via Local"},
      {R"({"account":null,"requiresOpenaiAuth":false})", std::nullopt, "via custom provider"},
      {R"({"account":null,"requiresOpenaiAuth":true})", "Local", std::nullopt},
      {R"({"account":{"type":"other"}})", std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(codex_account_label(parse(c.answer), c.provider), c.label) << c.answer;
}

// Server names come out sorted, zeta before github in the input but after it in the result. The
// provider's name is found by using model_provider as the key into model_providers.
TEST(CodexReadsTest, ConfigFacts) {
  auto facts = read_codex_config(parse(
      R"({"config":{"mcp_servers":{"zeta":{},"github":{}},"model_provider":"local","model_providers":{"local":{"name":"Local"}}}})"));
  EXPECT_EQ(facts.mcp_servers, (std::vector<std::string>{"github", "zeta"}));
  EXPECT_EQ(facts.provider_name, "Local");
  // An array of servers gives no list at all, which differs from an empty list, and "x" has no
  // entry among the providers, so there is no name.
  facts = read_codex_config(parse(R"({"mcp_servers":[],"model_provider":"x","model_providers":{"local":{"name":"L"}}})"));
  EXPECT_EQ(facts.mcp_servers, std::nullopt);
  EXPECT_EQ(facts.provider_name, std::nullopt);
  EXPECT_EQ(read_codex_config(json::Value()).mcp_servers, std::nullopt);
}

// The id is used only when model is absent: a model of 5 rejects the entry even though "m4" is
// there. A missing or empty display name falls back to the model's id, and an empty description
// becomes none, but an empty default effort stays "". Efforts may be strings or objects with
// reasoningEffort; the 3 and the object without that key are skipped.
TEST(CodexReadsTest, ModelEntries) {
  using protocol::AgentEffort;
  const struct {
    const char* entry;
    std::optional<protocol::AgentModel> model;
  } cases[] = {
      {R"({"id":"m1"})", protocol::AgentModel{"m1", "m1", std::nullopt, {}, std::nullopt}},
      {R"({"model":"m2","id":"x","displayName":"","description":"","defaultReasoningEffort":""})",
       protocol::AgentModel{"m2", "m2", std::nullopt, {}, ""}},
      {R"({"model":"m3","displayName":"Model 3","description":"Fast","supportedReasoningEfforts":["low",{"reasoningEffort":"high"},3,{"x":"y"}],"defaultReasoningEffort":"high"})",
       protocol::AgentModel{"m3", "Model 3", "Fast", {AgentEffort{"low", "Low"}, AgentEffort{"high", "High"}}, "high"}},
      {R"({"model":5,"id":"m4"})", std::nullopt},
      {R"("m5")", std::nullopt},
  };
  for (const auto& c : cases) {
    // Only the first part of the result, the model, is compared; wrapping it in an optional lets
    // unreadable entries match nullopt.
    auto read = codex_model_entry(parse(c.entry));
    EXPECT_EQ(read ? std::optional(read->first) : std::nullopt, c.model) << c.entry;
  }
}

// Both flags count only as the boolean true: "yes" does not hide d and 1 does not make e the
// default. Moving c to the front leaves a, d and e in their order.
TEST(CodexReadsTest, APageDropsHiddenModelsAndPutsTheDefaultFirst) {
  const auto page = parse(
      R"({"data":[{"id":"a"},{"id":"b","hidden":true},{"id":"c","isDefault":true},{"id":"d","hidden":"yes"},{"id":"e","isDefault":1}]})");
  std::vector<std::string> ids;
  for (const auto& m : read_model_list(page)) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"c", "a", "d", "e"}));
  EXPECT_TRUE(read_model_list(parse(R"({"data":{}})")).empty());
}

TEST(CodexReadsTest, ThreadParametersKeepTheThreadToTheRuntimesTools) {
  // With no model set, the expected parameters have no "model" key. The list names corvane as well
  // as github, but only github is switched off, since corvane is the entry that carries the
  // runtime's own tools.
  CodexThreadSetup setup{"/data/agents/cwd", "Be brief", "http://127.0.0.1:5/mcp", "tsk_1", std::nullopt,
                         {"corvane", "github"}};
  // The whole object is compared, so adding or dropping a parameter fails here. Names such as
  // "features.shell_tool" are single keys containing a dot, not nested objects.
  EXPECT_EQ(codex_thread_params(setup), parse(R"({
    "approvalPolicy":"never","cwd":"/data/agents/cwd","developerInstructions":"Be brief","sandbox":"read-only",
    "config":{
      "mcp_servers":{"corvane":{"url":"http://127.0.0.1:5/mcp","http_headers":{"Authorization":"Bearer tsk_1"},
                                "default_tools_approval_mode":"approve","tool_timeout_sec":120}},
      "features.shell_tool":false,"features.unified_exec":false,"features.view_image":false,
      "features.multi_agent":false,"features.apps":false,"features.plugins":false,
      "web_search":"disabled","shell_environment_policy.inherit":"core","mcp_servers.github.enabled":false}})"));
  setup.model = "gpt-6-astra";
  EXPECT_EQ(*codex_thread_params(setup).find("model"), json::Value("gpt-6-astra"));
}

TEST(CodexReadsTest, TurnInputSendsTextAndImagesOnly) {
  auto attachment = [](AttachmentContent content, std::string mime, std::string bytes) {
    ResolvedAttachment a;
    a.content = content;
    a.mime_type = std::move(mime);
    a.bytes = std::make_shared<const std::string>(std::move(bytes));
    return a;
  };
  // The two lengths cover both forms of base64 ending: "ab" becomes "YWI=" with padding and "abc"
  // becomes "YWJj" without. The empty text adds no item of its own.
  TurnInput two_images{"", {attachment(AttachmentContent::image, "image/png", "ab"),
                            attachment(AttachmentContent::image, "image/jpeg", "abc")}};
  EXPECT_EQ(codex_turn_input(two_images), parse(R"([{"type":"image","url":"data:image/png;base64,YWI="},
                                                    {"type":"image","url":"data:image/jpeg;base64,YWJj"}])"));
  // A PDF without text leaves an empty array, not null.
  TurnInput pdf{"", {attachment(AttachmentContent::pdf, "application/pdf", "%PDF")}};
  EXPECT_EQ(codex_turn_input(pdf), json::Value::array());
  // The text attachment adds nothing; only the turn's own text is sent.
  TurnInput text{"Hi", {attachment(AttachmentContent::text, "text/plain", "x")}};
  EXPECT_EQ(codex_turn_input(text), parse(R"([{"type":"text","text":"Hi","text_elements":[]}])"));
}

}  // namespace
}  // namespace corvane::agent
