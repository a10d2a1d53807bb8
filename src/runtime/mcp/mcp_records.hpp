#pragma once
// The protocol's records of the `mcp` tools, named in this namespace, and the module's
// own rules on them: a kind's default client name and how a stored client lists.
#include <string_view>

#include "protocol/mcp.hpp"
#include "store/mcp_clients_repo.hpp"

namespace corvane::runtime::mcp {

using protocol::McpAddClientInput;
using protocol::McpAddClientOutput;
using protocol::McpAddToClaudeDesktopInput;
using protocol::McpAddToClaudeDesktopOutput;
using protocol::McpClientInfo;
using protocol::McpClientKind;
using protocol::McpClientPolicy;
using protocol::McpListClientsInput;
using protocol::McpListClientsOutput;
using protocol::McpRevokeClientInput;
using protocol::McpRevokeClientOutput;
using protocol::McpSetClientPolicyInput;
using protocol::McpSetClientPolicyOutput;
using protocol::McpSnippet;
using protocol::McpSnippetFormat;

// "Claude Desktop", "Claude Code", "Codex", "Cursor", "MCP client".
std::string_view client_kind_default_name(McpClientKind kind);

// A stored client as it lists: a kind text that names no kind lists as `other`, and any
// policy text but exactly "read_only" as `supervised`.
McpClientInfo client_info(const store::McpClientRow& row);

}  // namespace corvane::runtime::mcp
