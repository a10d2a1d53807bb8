/*
 * Turns settings and environment into a configuration, and that into the parts of a launch: the
 * child command, its argument list and the text of its MCP configuration. The parts are built
 * separately and the caller joins them: the MCP text must be in the file whose path goes to the
 * argument list. The configuration's extra arguments are added neither to the command nor to the
 * list.
 */
#include "agent/claude/claude_command.hpp"

#include "core/json/json.hpp"
#include "core/json/value.hpp"

namespace corvane::agent {

namespace {

// Everything but the MCP server's tools is refused, and no hook of the user's runs.
constexpr const char* kClaudeSettings =
    R"({"disableAllHooks":true,"permissions":{"deny":["Bash","Read","Edit","Write","NotebookEdit","Glob","Grep","WebFetch","WebSearch"]}})";

}  // namespace

ClaudeConfig claude_config(const ProviderSettings& settings, std::filesystem::path cwd, std::filesystem::path sessions,
                           EnvReader env) {
  ClaudeConfig c;
  c.program = resolve_command(env, settings, "CORVANE_CLAUDE_BIN", "claude");
  c.home = resolve_home(env, settings, "CORVANE_CLAUDE_CONFIG_DIR");
  c.args = settings.args;
  // The whole text becomes one element, the program; it is not split at spaces into arguments.
  if (auto installer = env_text(env, "CORVANE_CLAUDE_INSTALLER")) c.installer = {*installer};
  c.cwd = std::move(cwd);
  c.sessions = std::move(sessions);
  // Moved last, because the lookups above still read it.
  c.env = std::move(env);
  return c;
}

async::ChildCommand claude_command(const ClaudeConfig& config) {
  async::ChildCommand cmd;
  cmd.env = agent_child_env(config.env);
  if (config.home) cmd.env.emplace_back("CLAUDE_CONFIG_DIR", config.home->string());
  cmd.env.emplace_back("DISABLE_AUTOUPDATER", "1");
  cmd.env.emplace_back("CLAUDE_CODE_AUTO_CONNECT_IDE", "0");
  cmd.env.emplace_back("CLAUDE_CODE_IDE_SKIP_AUTO_INSTALL", "1");
  cmd.env.emplace_back("ENABLE_CLAUDEAI_MCP_SERVERS", "false");
  // Resolved once the child's environment is complete, because the lookup goes by that environment
  // as well as the runtime's.
  cmd.program = resolve_program(config.env, config.program, cmd.env);
  return cmd;
}

// Each value must directly follow its option as its own element. With a model and an effort the
// list has 25 + 2 + 2 + 2 = 31 elements; with neither, 27.
std::vector<std::string> claude_args(const std::string& mcp_config_path, const std::string& system_prompt,
                                     const std::optional<std::string>& model, const std::optional<std::string>& effort,
                                     const std::string& claude_session_id, bool resume) {
  std::vector<std::string> a{"-p",
                             "--input-format",
                             "stream-json",
                             "--output-format",
                             "stream-json",
                             "--verbose",
                             "--include-partial-messages",
                             "--thinking",
                             "adaptive",
                             "--thinking-display",
                             "summarized",
                             "--tools",
                             "",
                             "--disable-slash-commands",
                             "--strict-mcp-config",
                             "--mcp-config",
                             mcp_config_path,
                             "--permission-mode",
                             "dontAsk",
                             "--allowedTools",
                             "mcp__corvane__*",
                             "--settings",
                             kClaudeSettings,
                             "--append-system-prompt",
                             system_prompt};
  if (model) {
    a.emplace_back("--model");
    a.push_back(*model);
  }
  if (effort) {
    a.emplace_back("--effort");
    a.push_back(*effort);
  }
  // The same id serves both cases: it names a new conversation or picks the existing one to
  // continue.
  a.emplace_back(resume ? "--resume" : "--session-id");
  a.push_back(claude_session_id);
  return a;
}

std::string claude_mcp_config(const std::string& url, const std::string& token) {
  namespace json = core::json;
  json::Value server = json::Value::object();
  server["headers"]["Authorization"] = json::Value("Bearer " + token);
  server["type"] = json::Value("http");
  server["url"] = json::Value(url);
  json::Value doc = json::Value::object();
  // This key is the server name inside the "mcp__corvane__*" pattern of the allowed tools;
  // changing one without the other would leave the server's tools refused. The returned text holds
  // the token in clear.
  doc["mcpServers"]["corvane"] = std::move(server);
  return json::to_text(doc);
}

}  // namespace corvane::agent
