/*
 * Turns a stored client row into the record the tools return, and gives each client kind its
 * default name.
 */
#include "runtime/mcp/mcp_records.hpp"

#include <array>

namespace corvane::runtime::mcp {

// The kind's numeric value is the index, so the names must stay in the enum's order, and a new
// kind needs its name here or the read runs past the array.
std::string_view client_kind_default_name(McpClientKind kind) {
  static constexpr std::array<std::string_view, 5> kNames = {"Claude Desktop", "Claude Code", "Codex", "Cursor",
                                                             "MCP client"};
  return kNames[static_cast<std::size_t>(kind)];
}

McpClientInfo client_info(const store::McpClientRow& row) {
  McpClientInfo info;
  info.id = row.client_id;
  info.name = row.name;
  info.kind = protocol::mcp_client_kind_from_stored(row.kind).value_or(McpClientKind::other);
  info.policy = protocol::mcp_client_policy_from_stored(row.policy);
  info.created_at = core::Timestamp(row.created_at);
  // A client that was never used keeps last_used_at unset.
  if (row.last_used_at) info.last_used_at = core::Timestamp(*row.last_used_at);
  return info;
}

}  // namespace corvane::runtime::mcp
