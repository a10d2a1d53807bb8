#pragma once
// The records of the `mcp` tools: the outside MCP clients the user connects, their
// kinds and policies, and the setup snippets handed out with a new client's token.
// A client record never holds its token; only `McpAddClientOutput` (and its snippets)
// carries one. Plain values; safe to share between threads.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/time.hpp"

namespace corvane::protocol {

namespace json = core::json;

enum class McpClientKind : std::uint8_t { claude_desktop, claude_code, codex, cursor, other };
enum class McpClientPolicy : std::uint8_t { read_only, supervised };
enum class McpSnippetFormat : std::uint8_t { json, shell, toml };

// "claude-desktop", ...: the JSON text, the text kept for a stored client and the base
// of client ids.
std::string_view mcp_client_kind_text(McpClientKind kind);
// The kind whose text is exactly `text` (same case, no trimming), else none.
std::optional<McpClientKind> mcp_client_kind_from_stored(std::string_view text);
std::string_view mcp_client_policy_text(McpClientPolicy policy);
// A stored policy as a client lists: read_only only for exactly "read_only", any other
// text supervised.
McpClientPolicy mcp_client_policy_from_stored(std::string_view text);

struct McpClientInfo {
  std::string id;
  std::string name;
  McpClientKind kind = McpClientKind::other;
  McpClientPolicy policy = McpClientPolicy::supervised;
  core::Timestamp created_at;
  std::optional<core::Timestamp> last_used_at;
  friend bool operator==(const McpClientInfo&, const McpClientInfo&) = default;
};

struct McpSnippet {
  std::string label;
  std::optional<std::string> file;
  McpSnippetFormat format = McpSnippetFormat::json;
  std::string text;
  friend bool operator==(const McpSnippet&, const McpSnippet&) = default;
};

struct McpListClientsInput {};
struct McpListClientsOutput {
  std::vector<McpClientInfo> clients;
};
// The longest name of an MCP client, in characters.
inline constexpr std::size_t kMaxMcpClientNameChars = 60;

struct McpAddClientInput {
  McpClientKind kind = McpClientKind::other;
  std::optional<std::string> name;
  std::optional<McpClientPolicy> policy;
};
struct McpAddClientOutput {
  McpClientInfo client;
  std::string token;
  std::vector<McpSnippet> snippets;
};
struct McpRevokeClientInput {
  std::string id;
};
struct McpRevokeClientOutput {
  bool revoked = false;
};
struct McpSetClientPolicyInput {
  std::string id;
  McpClientPolicy policy = McpClientPolicy::supervised;
};
struct McpSetClientPolicyOutput {
  McpClientInfo client;
};
struct McpAddToClaudeDesktopInput {
  std::string id;
  std::string token;
};
struct McpAddToClaudeDesktopOutput {
  std::string path;
  std::optional<std::string> backup;
};

const core::json::Enum& json_decl(core::json::Tag<McpClientKind>);
const core::json::Enum& json_decl(core::json::Tag<McpClientPolicy>);
const core::json::Enum& json_decl(core::json::Tag<McpSnippetFormat>);
const core::json::Record& json_decl(core::json::Tag<McpClientInfo>);
const core::json::Record& json_decl(core::json::Tag<McpSnippet>);
const core::json::Record& json_decl(core::json::Tag<McpListClientsInput>);
const core::json::Record& json_decl(core::json::Tag<McpListClientsOutput>);
const core::json::Record& json_decl(core::json::Tag<McpAddClientInput>);
const core::json::Record& json_decl(core::json::Tag<McpAddClientOutput>);
const core::json::Record& json_decl(core::json::Tag<McpRevokeClientInput>);
const core::json::Record& json_decl(core::json::Tag<McpRevokeClientOutput>);
const core::json::Record& json_decl(core::json::Tag<McpSetClientPolicyInput>);
const core::json::Record& json_decl(core::json::Tag<McpSetClientPolicyOutput>);
const core::json::Record& json_decl(core::json::Tag<McpAddToClaudeDesktopInput>);
const core::json::Record& json_decl(core::json::Tag<McpAddToClaudeDesktopOutput>);

}  // namespace corvane::protocol
