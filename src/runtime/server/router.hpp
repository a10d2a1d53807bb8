#pragma once
// The router of the local HTTP server: exact paths with the methods each
// serves, a fallback for every other path, the Host check in front of
// everything and the security headers on every answer.
//
// A path that is listed but not served with the request's method answers 405
// with an `allow` header. HEAD on a GET route runs the GET handler and sends
// its headers only. The WebSocket entry /ws and the MCP endpoint /mcp are
// added by their own handlers through add(); an upgrading handler answers a
// Reply with a take-over continuation (see http.hpp).
//
// Threading: built once, then read-only; route() is safe from any thread and
// each request runs on its own connection's task.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "async/blocking.hpp"
#include "runtime/runtime_state.hpp"
#include "runtime/server/http.hpp"

namespace corvane::runtime::server {

using Handler = std::function<boost::asio::awaitable<Reply>(Request& request)>;

class Router {
 public:
  // `port` is the bound port that Host headers must name.
  explicit Router(std::uint16_t port) : port_(port) {}

  void add(std::string path, http::verb method, Handler handler);
  void set_fallback(Handler handler) { fallback_ = std::move(handler); }

  // The answer to one request, security headers included (a take-over sets
  // them on its own handshake answer).
  boost::asio::awaitable<Reply> route(Request& request) const;

 private:
  boost::asio::awaitable<Reply> dispatch(Request& request) const;

  std::uint16_t port_;
  std::map<std::string, std::vector<std::pair<http::verb, Handler>>, std::less<>> routes_;
  Handler fallback_;
};

// 200 {"status":"ok","version":V}.
Response healthz(const RuntimeState& state);

// Adds routes of a later area (the WebSocket entry /ws, the MCP endpoint
// /mcp, the sign-in callback) to the router being built.
using RouteInstaller = std::function<void(Router& router)>;

// The runtime's router: /healthz, the installers' routes and / (GET), then
// the fallback (the interface files under `ui_dir` when set, else 404). File
// reads run on `blocking`, which must outlive the router.
std::shared_ptr<Router> make_router(std::shared_ptr<const RuntimeState> state, async::BlockingPool& blocking,
                                    const std::vector<RouteInstaller>& installers = {});

}  // namespace corvane::runtime::server
