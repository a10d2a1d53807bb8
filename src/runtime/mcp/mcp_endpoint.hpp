#pragma once
// The MCP endpoint of the local server (`/mcp`): one JSON-RPC message per POST, at most
// one message back, no sessions, no streams, no batches. A POST of a notification or of
// an answer to the server gets 202 and no body; an unknown MCP-Protocol-Version, 400. The bearer token decides the
// caller's origin: tokens issued in memory (the analyst's agent programs) first, then
// the stored MCP clients by the SHA-256 of the token.
//
// Threading: one McpEndpoint is shared by every request; its members are safe from any
// thread (the principals map has its own mutex, held for one look-up).
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "core/json/value.hpp"
#include "core/json/value_text.hpp"
#include "core/origin.hpp"
#include "host/invoker.hpp"
#include "host/tool_registry.hpp"
#include "runtime/server/http.hpp"
#include "store/store.hpp"

namespace corvane::runtime::mcp {

namespace http = boost::beast::http;
using HttpRequest = server::Request;
using HttpResponse = server::Response;

inline constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;
inline constexpr std::string_view kServerVersion = "0.1.0";

// Tokens issued in memory (the analyst's agent programs), with the origin each stands for.
class McpPrincipals {
 public:
  // A fresh "tsk_" token for `origin` (an agent session's program); the random source's
  // failure is the error.
  std::expected<std::string, std::string> mint(core::Origin origin);
  // Forgets every token of the agent session, whatever its provider.
  void revoke_session(const core::SessionId& session);
  void insert(std::string token, core::Origin origin);
  void erase(std::string_view token);
  std::optional<core::Origin> lookup(std::string_view token) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, core::Origin, std::less<>> tokens_;
};

// A stored client that a token belongs to.
struct ClientAuth {
  core::Origin origin;
  host::OriginPolicy policy;
  bool register_approvals = false;  // first use, then at most once a minute
};

class McpClientTokens {
 public:
  virtual ~McpClientTokens() = default;
  virtual boost::asio::awaitable<std::optional<ClientAuth>> authenticate_token(std::string token) = 0;
};

// 64 lower-case hex digits.
std::string sha256_hex(std::string_view text);

// Told of every tool call that reaches the invoker.
class McpCallObserver {
 public:
  virtual ~McpCallObserver() = default;
  virtual void call_started(const core::Origin& origin, const std::string& call_id, const std::string& tool,
                            host::ToolRisk risk, const core::json::Value& arguments) = 0;
  virtual void call_finished(const core::Origin& origin, const std::string& call_id, const std::string& tool,
                             host::ToolRisk risk, const host::CallResult& outcome) = 0;
};

class McpServer {
 public:
  McpServer(std::shared_ptr<host::Invoker> invoker, std::shared_ptr<const host::ToolRegistry> registry,
            std::shared_ptr<McpCallObserver> observer, std::string version = std::string(kServerVersion));

  // The answer to one message; none for a message without "id". A tool's output goes in
  // as the text the call answered with.
  boost::asio::awaitable<std::optional<core::json::ValueText>> handle(core::json::Value message,
                                                                      core::Origin origin) const;

  // Tools the origin may see over MCP, by MCP name.
  std::map<std::string, host::ToolDescriptor> visible_tools(const core::Origin& origin) const;

 private:
  std::shared_ptr<host::Invoker> invoker_;
  std::shared_ptr<const host::ToolRegistry> registry_;
  std::shared_ptr<McpCallObserver> observer_;
  std::string version_;
};

struct McpEndpoint {
  std::shared_ptr<McpServer> server;
  std::shared_ptr<McpPrincipals> principals;
  std::shared_ptr<McpClientTokens> clients;  // may be null
  std::shared_ptr<host::Invoker> invoker;
};

// The 405 of every method but POST, with "Allow: POST".
HttpResponse method_not_allowed();

// POST /mcp; GET and DELETE answer 405 (as does any other method handed here).
// The two steps below, on a request read whole.
boost::asio::awaitable<HttpResponse> handle_mcp(const McpEndpoint& endpoint, HttpRequest request);

// The checks on the headers alone, made before the body is read: the method, no
// browser Origin, and a bearer token that resolves to the caller's origin (the
// answer to send otherwise).
boost::asio::awaitable<std::expected<core::Origin, HttpResponse>> authorize_mcp(const McpEndpoint& endpoint,
                                                                                const HttpRequest& head);
// The answer to an authorized request's JSON-RPC message: one object, or a batch (an
// array) where the request's MCP protocol version has batches (2025-03-26, also taken
// when the request names none); elsewhere a batch is refused with -32600.
boost::asio::awaitable<HttpResponse> answer_mcp(const McpEndpoint& endpoint, core::Origin origin,
                                                const HttpRequest& request);

// The tools/call result of a call answer, its output put in as the call's text.
core::json::ValueText mcp_tool_result(const host::CallResult& result);

}  // namespace corvane::runtime::mcp
