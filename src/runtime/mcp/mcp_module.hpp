#pragma once
// The `mcp` module: the user's five tools for the agents connected as MCP clients (list,
// connect, revoke, set the policy, write into Claude Desktop's config). All are user-only:
// an agent never connects, widens or revokes agents. No topics, no tasks.
// Threading: the handlers are shared read-only and run on any thread.
#include <memory>
#include <optional>
#include <string>

#include "host/module.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"
#include "runtime/mcp/mcp_clients.hpp"
#include "runtime/mcp/mcp_records.hpp"

namespace corvane::runtime::mcp {

template <class In, class Out>
using McpHandler = host::ServiceHandler<McpClients, In, Out>;

class McpListClientsHandler : public McpHandler<McpListClientsInput, McpListClientsOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

class McpAddClientHandler : public McpHandler<McpAddClientInput, McpAddClientOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // The new client's name; never the token.
  std::optional<std::string> summary(const Output& out) const { return out.client.name; }
};

class McpRevokeClientHandler : public McpHandler<McpRevokeClientInput, McpRevokeClientOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

class McpSetClientPolicyHandler : public McpHandler<McpSetClientPolicyInput, McpSetClientPolicyOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

class McpAddToClaudeDesktopHandler : public McpHandler<McpAddToClaudeDesktopInput, McpAddToClaudeDesktopOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // The config file written.
  std::optional<std::string> summary(const Output& out) const { return out.path; }
};

class McpModule final : public host::Module {
 public:
  explicit McpModule(std::shared_ptr<McpClients> clients) : clients_(std::move(clients)) {}
  std::string name() const override { return "mcp"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;

 private:
  std::shared_ptr<McpClients> clients_;
};

}  // namespace corvane::runtime::mcp
