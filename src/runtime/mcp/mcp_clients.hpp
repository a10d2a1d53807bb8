#pragma once
// The user's own MCP clients (Claude Desktop, Claude Code, Codex, Cursor, others): each
// with an id, a name, a kind, a policy and a bearer token that is shown once and kept
// only as its SHA-256. The registry keeps the connected clients in memory, stores them in
// `mcp_clients`, and resolves the bearer token of every MCP request to its client.
//
// Threading: safe from any thread. The list is under one reader-writer lock, held for
// one look-up or change and never across a wait, a store call or a log line; store
// calls and file work run on the blocking pool.
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "host/tool.hpp"
#include "runtime/mcp/mcp_endpoint.hpp"
#include "runtime/mcp/mcp_records.hpp"
#include "runtime/mcp/setup_snippets.hpp"
#include "store/store.hpp"

namespace corvane::host {
class Invoker;
}

namespace corvane::runtime::mcp {

inline constexpr std::size_t kMaxClientNameChars = protocol::kMaxMcpClientNameChars;

class McpClients final : public McpClientTokens {
 public:
  // Loads the clients in force (by creation, then id); blocks on the store, so call it on
  // the blocking pool. `pool` must outlive the registry.
  static std::expected<std::shared_ptr<McpClients>, std::string> load(
      store::Store store, async::BlockingPool& pool, std::shared_ptr<async::Clock> clock, StdioLaunch launch,
      std::optional<std::filesystem::path> claude_desktop_config);

  // Once the invoker exists: a revoke then closes the client's pending approvals.
  void attach_invoker(std::weak_ptr<host::Invoker> invoker);

  // The operations hand their arguments to coroutines as moved values (a temporary
  // passed straight to a coroutine is mishandled by g++ 12).
  boost::asio::awaitable<host::ToolResult<McpAddClientOutput>> add_client(McpAddClientInput input) {
    return add_client_impl(std::move(input));
  }
  McpListClientsOutput list_clients() const;
  boost::asio::awaitable<host::ToolResult<McpRevokeClientOutput>> revoke(std::string id) {
    return revoke_impl(std::move(id));
  }
  boost::asio::awaitable<host::ToolResult<McpSetClientPolicyOutput>> set_policy(std::string id,
                                                                               McpClientPolicy policy) {
    return set_policy_impl(std::move(id), policy);
  }
  boost::asio::awaitable<host::ToolResult<McpAddToClaudeDesktopOutput>> add_to_claude_desktop(std::string id,
                                                                                            std::string token) {
    return add_to_claude_desktop_impl(std::move(id), std::move(token));
  }

  // The client whose token this is, with its policy; notes the use (in the store at most
  // once a minute) and asks for the approvals' registration at most once a minute.
  boost::asio::awaitable<std::optional<ClientAuth>> authenticate_token(std::string token) override {
    return authenticate_impl(std::move(token));
  }

  const StdioLaunch& launch() const { return launch_; }

 private:
  struct Record {
    McpClientInfo info;
    std::string token_hash;
    std::optional<core::Timestamp> last_noted_at;
    std::optional<core::Timestamp> last_registered_at;
  };

  McpClients(store::Store store, async::BlockingPool& pool, std::shared_ptr<async::Clock> clock, StdioLaunch launch,
             std::optional<std::filesystem::path> claude_desktop_config, std::vector<Record> records)
      : store_(std::move(store)),
        pool_(&pool),
        clock_(std::move(clock)),
        launch_(std::move(launch)),
        claude_desktop_config_(std::move(claude_desktop_config)),
        records_(std::move(records)) {}

  boost::asio::awaitable<host::ToolResult<McpAddClientOutput>> add_client_impl(McpAddClientInput input);
  boost::asio::awaitable<host::ToolResult<McpRevokeClientOutput>> revoke_impl(std::string id);
  boost::asio::awaitable<host::ToolResult<McpSetClientPolicyOutput>> set_policy_impl(std::string id,
                                                                                    McpClientPolicy policy);
  boost::asio::awaitable<host::ToolResult<McpAddToClaudeDesktopOutput>> add_to_claude_desktop_impl(
      std::string id, std::string token);
  boost::asio::awaitable<std::optional<ClientAuth>> authenticate_impl(std::string token);

  // The record with this id whose token hash is `hash` (compared in constant time).
  bool token_matches(const std::string& id, const std::string& hash) const;

  store::Store store_;
  async::BlockingPool* pool_;
  std::shared_ptr<async::Clock> clock_;
  StdioLaunch launch_;
  std::optional<std::filesystem::path> claude_desktop_config_;
  std::weak_ptr<host::Invoker> invoker_;  // set once before serving
  mutable std::shared_mutex mutex_;
  std::vector<Record> records_;  // under mutex_
  std::shared_ptr<std::mutex> edit_mutex_ = std::make_shared<std::mutex>();  // one config edit at a time
};

}  // namespace corvane::runtime::mcp
