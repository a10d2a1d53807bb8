#pragma once
// How an outside MCP client starts Corvane's stdio bridge (`corvane-runtime mcp-stdio`,
// the token in CORVANE_MCP_TOKEN), and the ready-to-paste setup built from it for each
// kind of client. The server's name in every client's configuration is "corvane".
// Pure functions over plain values; safe from any thread.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/mcp/mcp_records.hpp"
#include "runtime/mcp/ordered_json.hpp"

namespace corvane::runtime::mcp {

struct StdioLaunch {
  std::string command;
  std::vector<std::string> args;
  friend bool operator==(const StdioLaunch&, const StdioLaunch&) = default;
};

// The program's own path; "mcp-stdio"; then "--data-dir" and the runtime's data directory
// unless it is the one the bridge finds by itself (`bridge_default`, compared component by
// component).
StdioLaunch stdio_launch(const std::optional<std::filesystem::path>& program,
                         const std::optional<std::filesystem::path>& data_dir,
                         const std::optional<std::filesystem::path>& bridge_default);

// {"command", "args", "env": {"CORVANE_MCP_TOKEN"}} in that order.
OrderedJson mcp_server_entry(const StdioLaunch& launch, std::string_view token);
// Exactly one snippet for the kind.
std::vector<McpSnippet> mcp_setup_snippets(McpClientKind kind, const StdioLaunch& launch, std::string_view token);

// A word safe for a POSIX shell: unchanged when made only of ASCII letters, digits and
// "_-./:=@%+,", else in single quotes ('' for the empty word).
std::string shell_quote(std::string_view word);
// A TOML basic string.
std::string toml_string(std::string_view text);

}  // namespace corvane::runtime::mcp
