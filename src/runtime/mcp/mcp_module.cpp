/*
 * Adapters between the host's tool registry and the McpClients service: a handler's coroutine
 * passes its input to one service method and returns what that method gives back as the tool's
 * output. Registration builds one handler per tool around the module's single clients_ pointer, so
 * the tools all work on the same service object. The run bodies check nothing themselves, so rules
 * on ids, policies and tokens have to live in the service.
 */
#include "runtime/mcp/mcp_module.hpp"

namespace corvane::runtime::mcp {

// The one handler that awaits nothing: list_clients is a plain call, so it runs to its end on the
// thread that runs this coroutine.
host::ToolFuture<McpListClientsOutput> McpListClientsHandler::run(Input, host::ToolContext&) const {
  co_return service_->list_clients();
}

host::ToolFuture<McpAddClientOutput> McpAddClientHandler::run(Input input, host::ToolContext&) const {
  // The copy lives in the coroutine's frame, so the awaited call works through it and not through
  // `this`, which a suspended coroutine does not keep alive. The other awaiting handlers do the
  // same.
  auto clients = service_;
  co_return co_await clients->add_client(std::move(input));
}

host::ToolFuture<McpRevokeClientOutput> McpRevokeClientHandler::run(Input input, host::ToolContext&) const {
  auto clients = service_;
  co_return co_await clients->revoke(std::move(input.id));
}

host::ToolFuture<McpSetClientPolicyOutput> McpSetClientPolicyHandler::run(Input input, host::ToolContext&) const {
  auto clients = service_;
  co_return co_await clients->set_policy(std::move(input.id), input.policy);
}

host::ToolFuture<McpAddToClaudeDesktopOutput> McpAddToClaudeDesktopHandler::run(Input input,
                                                                                host::ToolContext&) const {
  auto clients = service_;
  co_return co_await clients->add_to_claude_desktop(std::move(input.id), std::move(input.token));
}

std::expected<void, host::RegisterError> McpModule::register_tools(host::ToolRegistry& registry) {
  using host::ToolRisk;
  using host::ToolSpec;
  // The specs below all go through this helper, which sets the user-only mark in one place; a tool
  // added with a bare ToolSpec::make would lack it.
  auto spec = [](std::string name, std::string title, ToolRisk risk, std::string description) {
    return ToolSpec::make(std::move(name), std::move(title), risk).with_description(std::move(description)).with_user_only();
  };
  // The last spec also names "token" for redaction, because that tool's input carries the bearer
  // token itself.
  std::shared_ptr<host::Tool> tools[] = {
      host::make_tool(
          spec("mcp.list_clients", "List connected agents", ToolRisk::read,
               "The user's own agents connected to Corvane as MCP clients (Claude Desktop, Claude Code, Codex, "
               "Cursor\u2026): each one's name, kind, policy and when it was connected and last used. Never a token."),
          std::make_shared<const McpListClientsHandler>(clients_)),
      host::make_tool(
          spec("mcp.add_client", "Connect an agent", ToolRisk::modify,
               "Connects one of the user's own agents (Claude Desktop, Claude Code, Codex, Cursor or another MCP "
               "client) to Corvane: a bearer token, shown this once and kept only as its hash, and ready-to-use "
               "setup for that client carrying it. It runs Supervised unless told Read only."),
          std::make_shared<const McpAddClientHandler>(clients_)),
      host::make_tool(spec("mcp.revoke_client", "Revoke an agent", ToolRisk::modify,
                           "Disconnects one of the user's agents: its token is refused from its next request."),
                      std::make_shared<const McpRevokeClientHandler>(clients_)),
      host::make_tool(
          spec("mcp.set_client_policy", "Set what an agent may do", ToolRisk::modify,
               "Sets one of the user's connected agents to Read only (it reads; changes and orders are not even "
               "listed to it) or Supervised (a change asks the user first; an order is a draft the user approves), "
               "from its next call."),
          std::make_shared<const McpSetClientPolicyHandler>(clients_)),
      host::make_tool(
          spec("mcp.add_to_claude_desktop", "Add to Claude Desktop", ToolRisk::modify,
               "Puts a just-connected client's entry (mcpServers.corvane) into Claude Desktop's config file, "
               "keeping everything else in it, after copying the file to a backup beside it. Only when the user "
               "asks.")
              .with_redact({"token"}),
          std::make_shared<const McpAddToClaudeDesktopHandler>(clients_)),
  };
  // Stops at the first refusal and returns its error. Nothing is rolled back: if the third tool is
  // refused, the first two have already been registered and the last two are never offered.
  for (auto& tool : tools)
    if (auto ok = registry.register_tool(std::move(tool)); !ok) return ok;
  return {};
}

}  // namespace corvane::runtime::mcp
