#include "runtime/assembly/front_doors.hpp"

#include "runtime/server/origin.hpp"
#include "runtime/ws/ws_connection.hpp"

namespace corvane::runtime {

namespace {

// The handler of an admitted /ws request: the WebSocket handshake, then the connection task.
server::Handler upgrade_to_ws(std::shared_ptr<ws::WsRuntime> ws, boost::asio::any_io_executor pool, bool proven) {
  return [ws, pool, proven](server::Request&) -> boost::asio::awaitable<server::Reply> {
    server::Reply::TakeOver take_over = [ws, pool, proven](boost::beast::tcp_stream stream, server::Request req,
                                                           server::ConnectionSlot slot) {
      return ws::accept_and_run(ws, pool, std::move(stream), std::move(req), proven, std::move(slot));
    };
    co_return server::Reply::upgrade(std::move(take_over));
  };
}

}  // namespace

void add_front_doors(server::Router& router, std::shared_ptr<const RuntimeState> state,
                     std::shared_ptr<ws::WsRuntime> ws, std::shared_ptr<mcp::McpEndpoint> mcp,
                     boost::asio::any_io_executor pool) {
  router.add_gated("/ws", server::http::verb::get,
                   [state, ws, pool](const server::Request& head) -> boost::asio::awaitable<server::Admission> {
                     auto check = server::check_origin(*state, head);
                     if (!check.accepted)
                       co_return server::Admission::refuse(server::refusal_response(check.token_refused));
                     co_return server::Admission::accept(upgrade_to_ws(ws, pool, check.bearer), server::kNoBodyLimit);
                   });
  router.add_gated("/mcp", server::http::verb::post,
                   [mcp](const server::Request& head) -> boost::asio::awaitable<server::Admission> {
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
