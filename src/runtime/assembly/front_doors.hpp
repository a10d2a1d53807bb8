#pragma once
// The local server and its two front doors: the bound listener with the state the
// requests are checked against (port, session token, launch tickets), the window's
// WebSocket (`/ws`) and the MCP endpoint (`/mcp`), added to the router by the runtime's
// assembly.
//
// Threading: call before the server starts; the handlers are then safe from any thread.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "host/invoker.hpp"
#include "runtime/launch_tickets.hpp"
#include "runtime/mcp/mcp_clients.hpp"
#include "runtime/mcp/mcp_endpoint.hpp"
#include "runtime/runtime_state.hpp"
#include "runtime/server/router.hpp"
#include "runtime/ws/ws_runtime.hpp"

namespace corvane::runtime {

struct LocalServer {
  boost::asio::ip::tcp::acceptor listener;  // bound to 127.0.0.1, not yet served
  std::shared_ptr<RuntimeState> state;
  // Where discovery.json is written once serving starts; none without a data directory.
  std::optional<std::filesystem::path> discovery_dir;
};

struct LocalServerParts {
  std::uint16_t port = 0;  // 0: the system picks a free port
  std::optional<std::filesystem::path> data_dir;
  std::vector<std::string> review_origins;
  std::optional<std::filesystem::path> ui_dir;
  LaunchTicketWriter launch_ticket_writer;
};

// Binds 127.0.0.1:`port` ("binding 127.0.0.1:P: ..."), makes the data directory private
// and removes a launch link left behind, and draws the session token and the ticket store.
std::expected<LocalServer, std::string> open_local_server(boost::asio::any_io_executor executor,
                                                          LocalServerParts parts);

struct FrontDoorParts {
  std::shared_ptr<const RuntimeState> state;
  std::shared_ptr<const host::ToolRegistry> registry;
  std::shared_ptr<host::Invoker> invoker;
  std::shared_ptr<host::Bus> bus;
  std::shared_ptr<const host::TopicMap> topics;
  std::shared_ptr<async::Clock> clock;
  // `session.hello`'s environment, capabilities, and the client a window names.
  std::function<core::json::Value()> environment;
  std::function<ws::RuntimeCapabilities()> capabilities;
  std::function<void(std::string_view name, std::optional<std::string_view> version)> note_client;
  async::WatchReceiver<bool> shutdown;
  std::shared_ptr<mcp::McpClients> mcp_clients;
  std::shared_ptr<mcp::McpCallObserver> call_observer;  // told of every MCP tool call; may be null
};

struct FrontDoors {
  std::shared_ptr<ws::WsRuntime> ws;
  std::shared_ptr<mcp::McpEndpoint> mcp;
};

FrontDoors make_front_doors(FrontDoorParts parts);

// `/ws` (GET): the Origin and optional bearer checks, then the upgrade; a request that
// proved the token with its bearer header starts proven. `/mcp`: POST runs the
// endpoint, GET and DELETE answer 405.
void add_front_doors(server::Router& router, std::shared_ptr<const RuntimeState> state,
                     std::shared_ptr<ws::WsRuntime> ws, std::shared_ptr<mcp::McpEndpoint> mcp,
                     boost::asio::any_io_executor pool);

}  // namespace corvane::runtime
