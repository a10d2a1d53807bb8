/*
 * Opens the loopback listener with the secrets its requests are checked against, then builds the
 * WebSocket and MCP entrances over one shared invoker and tool registry. The order is
 * open_local_server, make_front_doors, add_front_doors, since each takes what the one before made.
 * On the router both paths are gated: a check on the request head decides first, and only an
 * admitted request gets a handler and a body limit.
 */
#include "runtime/assembly/front_doors.hpp"

#include <boost/asio/ip/address_v4.hpp>
#include <fmt/format.h>

#include "core/generated_id.hpp"
#include "core/private_files.hpp"
#include "core/version.hpp"
#include "runtime/assembly/announce.hpp"

#include "runtime/server/origin.hpp"
#include "runtime/ws/ws_connection.hpp"

namespace corvane::runtime {

using boost::asio::ip::tcp;

namespace {

// The handler of an admitted /ws request: the WebSocket handshake, then the connection task.
server::Handler upgrade_to_ws(std::shared_ptr<ws::WsRuntime> ws, boost::asio::any_io_executor pool, bool proven) {
  // Works in two stages: the handler only answers with an upgrade reply, and the callback inside
  // it later receives the stream, the request and the connection slot, all moved on to the
  // WebSocket task. `proven` was settled at admission and is carried along unchanged.
  return [ws, pool, proven](server::Request&) -> boost::asio::awaitable<server::Reply> {
    server::Reply::TakeOver take_over = [ws, pool, proven](boost::beast::tcp_stream stream, server::Request req,
                                                           server::ConnectionSlot slot) {
      return ws::accept_and_run(ws, pool, std::move(stream), std::move(req), proven, std::move(slot));
    };
    co_return server::Reply::upgrade(std::move(take_over));
  };
}

std::expected<tcp::acceptor, std::string> bind_listener(boost::asio::any_io_executor ex, std::uint16_t port) {
  tcp::acceptor acceptor(ex);
  tcp::endpoint endpoint(boost::asio::ip::address_v4::loopback(), port);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  // Each step runs only if the one before succeeded, so `ec` still holds the first failure for the
  // message. The address option has to be set before bind, which is where it takes effect.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(fmt::format("binding 127.0.0.1:{}: {}", port, ec.message()));
  return acceptor;
}

}  // namespace

std::expected<LocalServer, std::string> open_local_server(boost::asio::any_io_executor executor,
                                                          LocalServerParts parts) {
  // Binding comes first: a taken port returns here, before the data directory is touched or a
  // launch link removed.
  auto listener = bind_listener(executor, parts.port);
  if (!listener) return std::unexpected(listener.error());
  LocalServer out{std::move(*listener), std::make_shared<RuntimeState>(), std::nullopt};
  auto& state = *out.state;
  // Read back from the socket rather than copied from the parts: when port 0 was asked for, only
  // the listener knows the number the system picked.
  state.port = out.listener.local_endpoint().port();
  state.review_origins = std::move(parts.review_origins);
  state.ui_dir = std::move(parts.ui_dir);
  state.version = std::string(core::kVersion);

  // Without a data directory `discovery_dir` stays none, and the runtime then neither writes nor
  // removes a discovery file.
  if (parts.data_dir) {
    if (auto made = core::make_private_dir(*parts.data_dir); !made)
      return std::unexpected("protecting " + parts.data_dir->string() + ": " + made.error().message());
    remove_launch_link(*parts.data_dir);
    out.discovery_dir = *parts.data_dir;
  }

  auto token = core::random_token("tss_");
  if (!token) return std::unexpected(token.error());
  state.token = std::move(*token);

  auto tickets = TicketStore::create(std::move(parts.launch_ticket_writer));
  if (!tickets) return std::unexpected(tickets.error());
  state.tickets = std::move(*tickets);
  return out;
}

// `registry` and `invoker` are copied because both doors use them; members needed once are moved
// out of `parts`. A tool call thus meets the same registry and call pipeline whichever door it
// came through.
FrontDoors make_front_doors(FrontDoorParts parts) {
  auto ws_runtime = std::make_shared<ws::WsRuntime>();
  ws_runtime->token = parts.state->token;
  ws_runtime->server_version = parts.state->version;
  ws_runtime->registry = parts.registry;
  ws_runtime->invoker = parts.invoker;
  ws_runtime->bus = std::move(parts.bus);
  ws_runtime->topics = std::move(parts.topics);
  ws_runtime->clock = std::move(parts.clock);
  ws_runtime->note_client = std::move(parts.note_client);
  ws_runtime->default_layout_id = "default";
  ws_runtime->environment = std::move(parts.environment);
  // The store that came with the session token in the state, shared and not copied, so a ticket
  // issued through one holder is known to the other.
  ws_runtime->tickets = parts.state->tickets;
  ws_runtime->shutdown.emplace(std::move(parts.shutdown));
  ws_runtime->capabilities = std::move(parts.capabilities);

  auto mcp_endpoint = std::make_shared<mcp::McpEndpoint>();
  mcp_endpoint->invoker = parts.invoker;
  mcp_endpoint->principals = std::make_shared<mcp::McpPrincipals>();
  mcp_endpoint->clients = std::move(parts.mcp_clients);
  mcp_endpoint->server = std::make_shared<mcp::McpServer>(parts.invoker, parts.registry, std::move(parts.call_observer));
  return {std::move(ws_runtime), std::move(mcp_endpoint)};
}

// The handlers capture shared pointers by value, so what they use stays alive as long as the
// router keeps them.
void add_front_doors(server::Router& router, std::shared_ptr<const RuntimeState> state,
                     std::shared_ptr<ws::WsRuntime> ws, std::shared_ptr<mcp::McpEndpoint> mcp,
                     boost::asio::any_io_executor pool) {
  router.add_gated("/ws", server::http::verb::get,
                   [state, ws, pool](const server::Request& head) -> boost::asio::awaitable<server::Admission> {
                     // The origin is checked on the head alone, before any handshake;
                     // `token_refused` picks the refusal sent.
                     auto check = server::check_origin(*state, head);
                     if (!check.accepted)
                       co_return server::Admission::refuse(server::refusal_response(check.token_refused));
                     // `check.bearer` becomes the connection's `proven` flag. An upgraded
                     // connection carries a stream of messages and no request body, hence no body
                     // limit.
                     co_return server::Admission::accept(upgrade_to_ws(ws, pool, check.bearer), server::kNoBodyLimit);
                   });
  router.add_gated("/mcp", server::http::verb::post,
                   [mcp](const server::Request& head) -> boost::asio::awaitable<server::Admission> {
                     // Authorisation yields the caller's origin or a finished error response. The
                     // origin is moved into the handler, so the answer is given for exactly the
                     // caller that was admitted.
                     auto origin = co_await mcp::authorize_mcp(*mcp, head);
                     if (!origin) co_return server::Admission::refuse(server::Reply(std::move(origin.error())));
                     server::Handler answer = [mcp, origin = std::move(*origin)](
                                                  server::Request& request) -> boost::asio::awaitable<server::Reply> {
                       co_return server::Reply(co_await mcp::answer_mcp(*mcp, origin, request));
                     };
                     co_return server::Admission::accept(std::move(answer), mcp::kMaxBodyBytes);
                   });
  // Every other method gets the endpoint's own 405, whose Allow names POST alone.
  router.add_other_methods("/mcp", [](server::Request&) -> boost::asio::awaitable<server::Reply> {
    co_return server::Reply(mcp::method_not_allowed());
  });
}

}  // namespace corvane::runtime
