#pragma once
// The analyst sessions' MCP tokens, kept in the MCP endpoint's table of tokens issued in
// memory. Threading: safe from any thread.
#include <memory>

#include "agent/session_tokens.hpp"

namespace corvane::runtime::mcp {
class McpPrincipals;
}

namespace corvane::runtime::agent {

std::shared_ptr<corvane::agent::SessionTokens> mcp_session_tokens(std::shared_ptr<mcp::McpPrincipals> principals);

}  // namespace corvane::runtime::agent
