/*
 * Adapts the MCP endpoint's table of principals to the token interface of the analyst code,
 * forwarding to the shared table and keeping no list of its own.
 */
#include "runtime/agent/mcp_session_tokens.hpp"

#include "runtime/mcp/mcp_endpoint.hpp"

namespace corvane::runtime::agent {

namespace {

class McpSessionTokens final : public corvane::agent::SessionTokens {
 public:
  explicit McpSessionTokens(std::shared_ptr<mcp::McpPrincipals> principals) : principals_(std::move(principals)) {}
  std::expected<std::string, std::string> mint(core::Origin origin) override { return principals_->mint(std::move(origin)); }
  // Minting takes a whole origin but revoking only its session id, so callers need not keep the
  // token.
  void revoke(const core::SessionId& session) override { principals_->revoke_session(session); }

 private:
  std::shared_ptr<mcp::McpPrincipals> principals_;
};

}  // namespace

std::shared_ptr<corvane::agent::SessionTokens> mcp_session_tokens(std::shared_ptr<mcp::McpPrincipals> principals) {
  return std::make_shared<McpSessionTokens>(std::move(principals));
}

}  // namespace corvane::runtime::agent
