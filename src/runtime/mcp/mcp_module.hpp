#pragma once
// The `mcp` module: the user's five tools for the agents connected as MCP clients (list,
// connect, revoke, set the policy, write into Claude Desktop's config). All are user-only:
// an agent never connects, widens or revokes agents. No topics, no tasks.
// Threading: the handlers are shared read-only and run on any thread.
#include <memory>
#include <optional>
#include <string>

#include "host/module.hpp"
#include "host/tool.hpp"
#include "runtime/mcp/mcp_clients.hpp"
#include "runtime/mcp/mcp_records.hpp"

namespace corvane::runtime::mcp {

class McpListClientsHandler {
 public:
  using Input = McpListClientsInput;
  using Output = McpListClientsOutput;
  explicit McpListClientsHandler(std::shared_ptr<McpClients> clients) : clients_(std::move(clients)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;

 private:
  std::shared_ptr<McpClients> clients_;
};

class McpAddClientHandler {
 public:
  using Input = McpAddClientInput;
  using Output = McpAddClientOutput;
  explicit McpAddClientHandler(std::shared_ptr<McpClients> clients) : clients_(std::move(clients)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // The new client's name; never the token.
  std::optional<std::string> summary(const Output& out) const { return out.client.name; }

 private:
  std::shared_ptr<McpClients> clients_;
};

class McpRevokeClientHandler {
 public:
  using Input = McpRevokeClientInput;
  using Output = McpRevokeClientOutput;
  explicit McpRevokeClientHandler(std::shared_ptr<McpClients> clients) : clients_(std::move(clients)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;

 private:
  std::shared_ptr<McpClients> clients_;
};

class McpSetClientPolicyHandler {
 public:
  using Input = McpSetClientPolicyInput;
  using Output = McpSetClientPolicyOutput;
  explicit McpSetClientPolicyHandler(std::shared_ptr<McpClients> clients) : clients_(std::move(clients)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;

 private:
  std::shared_ptr<McpClients> clients_;
};

class McpAddToClaudeDesktopHandler {
 public:
  using Input = McpAddToClaudeDesktopInput;
  using Output = McpAddToClaudeDesktopOutput;
  explicit McpAddToClaudeDesktopHandler(std::shared_ptr<McpClients> clients) : clients_(std::move(clients)) {}
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
  // The config file written.
  std::optional<std::string> summary(const Output& out) const { return out.path; }

 private:
  std::shared_ptr<McpClients> clients_;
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
