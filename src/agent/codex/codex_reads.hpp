#pragma once
// What the Codex provider reads from its program and writes to it, as plain functions:
// its configuration (program, home, environment), the `env_key` lines of the user's
// `config.toml`, the server's version, the account's label, the configuration facts the
// handshake learns, the model pages, a thread's parameters and a turn's input items.
// Pure functions over values, safe from any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/provider/environment.hpp"
#include "agent/provider/session.hpp"
#include "agent/provider/settings.hpp"
#include "async/child_process.hpp"
#include "core/json/value.hpp"
#include "protocol/agent/providers.hpp"

namespace corvane::agent {

struct CodexConfig {
  std::string program;                        // run as given, never looked up here
  std::vector<std::string> args;              // placed after "app-server"
  std::filesystem::path workdir;              // the app-server's working folder
  std::optional<std::filesystem::path> home;  // CODEX_HOME; none: the program's own
  std::string client_version;                 // the runtime's version, told in the handshake
  EnvReader env;                              // the runtime's environment
};

// The program from `binaryPath`, CORVANE_CODEX_BIN or "codex"; the home from `configDir`
// or CORVANE_CODEX_HOME.
CodexConfig codex_config(const ProviderSettings& settings, std::filesystem::path workdir, std::string client_version,
                         EnvReader env);

// The names the `env_key` lines of a configuration text give, in file order, repeats
// kept. A line (trimmed) that begins with "env_key", then "=", then a name that is only
// ASCII letters, digits and "_" once trimmed and stripped of double quotes at its ends.
// No TOML is read: the table a line stands in does not matter.
std::vector<std::string> codex_env_key_names(std::string_view config_text);
// Those of the home's `config.toml` (else "~/.codex/config.toml"); none when unreadable.
std::vector<std::string> codex_env_keys(const CodexConfig& config);

// The app-server's command: "app-server" and the extra arguments, the working folder,
// the filtered environment with the configuration's `env_key` names as extra names and
// CODEX_HOME when a home is set; piped input and output, no error stream.
async::ChildCommand codex_command(const CodexConfig& config);

// From the answer to "initialize": `serverInfo.version` trimmed when not blank, else the
// version in `userAgent` after its first "/" (it must begin with a digit), else none.
std::optional<std::string> codex_server_version(const core::json::Value& answer);

// "ChatGPT · {plan}", "API key", "via {provider}" ("custom provider" without a name);
// none when the program is not signed in.
std::optional<std::string> codex_account_label(const core::json::Value& answer,
                                               const std::optional<std::string>& provider_name);

// What the handshake learns from "config/read": the user's own MCP server names (none:
// keep what was known) and the name of the configured model provider.
struct CodexConfigFacts {
  std::optional<std::vector<std::string>> mcp_servers;  // ascending
  std::optional<std::string> provider_name;
};
CodexConfigFacts read_codex_config(const core::json::Value& answer);

// One element of a "model/list" page: the model and whether it is the default.
std::optional<std::pair<protocol::AgentModel, bool>> codex_model_entry(const core::json::Value& entry);
// One page's models, hidden ones left out, the default ones first (stably).
std::vector<protocol::AgentModel> read_model_list(const core::json::Value& answer);

// The parameters of "thread/start" and "thread/resume": the thread keeps to the
// runtime's own MCP server (every other server of the user's is switched off), asks no
// approval, runs read-only with the shell, images, agents, apps, plugins and web search
// off. `model` is left out when none.
struct CodexThreadSetup {
  std::string cwd;
  std::string instructions;
  std::string mcp_url;
  std::string mcp_token;
  std::optional<std::string> model;
  std::vector<std::string> user_mcp_servers;
};
core::json::Value codex_thread_params(const CodexThreadSetup& setup);

// The input items of "turn/start" and "turn/steer": the text when not empty, then each
// image as a data URL; other attachments are not sent.
core::json::Value codex_turn_input(const TurnInput& input);

}  // namespace corvane::agent
