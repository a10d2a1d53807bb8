#pragma once
// The two front doors of the local server: the window's WebSocket (`/ws`) and the MCP
// endpoint (`/mcp`), added to the router by the runtime's assembly.
//
// Threading: call before the server starts; the handlers are then safe from any thread.
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "host/invoker.hpp"
#include "runtime/mcp/mcp_endpoint.hpp"
#include "runtime/runtime_state.hpp"
#include "runtime/server/router.hpp"
#include "runtime/ws/ws_runtime.hpp"

namespace corvane::runtime {

// `/ws` (GET): the Origin and optional bearer checks, then the upgrade; a request that
// proved the token with its bearer header starts proven. `/mcp`: POST runs the
// endpoint, GET and DELETE answer 405.
void add_front_doors(server::Router& router, std::shared_ptr<const RuntimeState> state,
                     std::shared_ptr<ws::WsRuntime> ws, std::shared_ptr<mcp::McpEndpoint> mcp,
                     boost::asio::any_io_executor pool);

}  // namespace corvane::runtime
