#pragma once
// How Claude Code is started: its configuration (fixed when the provider is built), the
// command every Claude Code child shares (program, filtered environment, the Claude Code
// variables), the argument list of a conversation run and the per-session MCP
// configuration that gives the program the runtime's own MCP server and nothing else.
// Pure functions over plain values, safe from any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "agent/provider/environment.hpp"
#include "agent/provider/settings.hpp"
#include "async/child_process.hpp"

namespace corvane::agent {

struct ClaudeConfig {
  std::string program;                       // "claude", a path, or what the settings name
  std::optional<std::filesystem::path> home;  // CLAUDE_CONFIG_DIR; none: the program's own
  std::vector<std::string> args;             // extra launch arguments
  std::vector<std::string> installer;        // program first; empty: none on this computer
  std::filesystem::path cwd;                 // conversations' working folder
  std::filesystem::path sessions;            // their MCP configuration files
  EnvReader env;                              // the runtime's environment
};

// From the provider's settings and the runtime's environment: the program from
// `binaryPath`, CORVANE_CLAUDE_BIN or "claude"; the home from `configDir` or
// CORVANE_CLAUDE_CONFIG_DIR; the installer from CORVANE_CLAUDE_INSTALLER alone (the
// vendor's installer is a downloaded script, which the runtime never runs unchecked).
ClaudeConfig claude_config(const ProviderSettings& settings, std::filesystem::path cwd, std::filesystem::path sessions,
                           EnvReader env);

// The program (a bare name looked up on the child's PATH, then ~/.local/bin) with the
// filtered environment and CLAUDE_CONFIG_DIR (when a home is set), DISABLE_AUTOUPDATER=1,
// CLAUDE_CODE_AUTO_CONNECT_IDE=0, CLAUDE_CODE_IDE_SKIP_AUTO_INSTALL=1 and
// ENABLE_CLAUDEAI_MCP_SERVERS=false; no arguments, folder or streams chosen yet.
async::ChildCommand claude_command(const ClaudeConfig& config);

// The fixed 25 arguments of a conversation run, then the model, the effort and the
// session to start or resume.
std::vector<std::string> claude_args(const std::string& mcp_config_path, const std::string& system_prompt,
                                     const std::optional<std::string>& model, const std::optional<std::string>& effort,
                                     const std::string& claude_session_id, bool resume);

// {"mcpServers":{"corvane":{"headers":{"Authorization":"Bearer …"},"type":"http","url":…}}},
// compact, keys ascending.
std::string claude_mcp_config(const std::string& url, const std::string& token);

}  // namespace corvane::agent
