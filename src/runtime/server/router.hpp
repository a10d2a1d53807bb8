#pragma once
// The router of the local HTTP server: exact paths with the methods each
// serves, a fallback for every other path, the Host check in front of
// everything and the security headers on every answer.
//
// A path that is listed but not served with the request's method answers 405
// with an `allow` header, unless the path has its own handler for every other
// method. HEAD on a GET route runs the GET handler and sends its headers only. The WebSocket entry /ws and the MCP endpoint /mcp are
// added by their own handlers through add(); an upgrading handler answers a
// Reply with a take-over continuation (see http.hpp).
//
// Requests are decided in two steps so that no body byte is read for a request
// that will be refused: admit() looks at the headers alone (Host, the method,
// the declared length, and a route's own gate such as a token check) and
// either refuses or names the handler with the most body bytes it takes;
// respond() then runs that handler on the whole request.
//
// Threading: built once, then read-only; route() is safe from any thread and
// each request runs on its own connection's task.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "async/blocking.hpp"
#include "runtime/runtime_state.hpp"
#include "runtime/server/http.hpp"

namespace corvane::runtime::server {

using Handler = std::function<boost::asio::awaitable<Reply>(Request& request)>;

// A request's query: each key with its decoded value ("+" a space; a key given twice
// keeps the last value).
using Query = std::map<std::string, std::string>;
// The query of an origin-form target (none: an empty query); none when the target does
// not read, an escape is broken, or a key or value is not UTF-8.
std::optional<Query> read_query(std::string_view target);
using QueryHandler = std::function<boost::asio::awaitable<Reply>(Query query)>;

// Body bytes a route that reads no body still takes (and drops).
inline constexpr std::uint64_t kNoBodyLimit = 64 * 1024;

// What the headers of a request decide: a refusal to answer at once (the
// connection then closes, its body unread), or the handler for the whole
// request and the most body bytes it takes.
struct Admission {
  std::optional<Reply> refusal;
  Handler handler;
  std::uint64_t body_limit = kNoBodyLimit;

  static Admission refuse(Reply reply) {
    Admission a;
    a.refusal = std::move(reply);
    return a;
  }
  static Admission accept(Handler handler, std::uint64_t body_limit) {
    Admission a;
    a.handler = std::move(handler);
    a.body_limit = body_limit;
    return a;
  }
};

// A route's check on the headers alone (an Origin, a bearer token); `head`
// has no body yet.
using Gate = std::function<boost::asio::awaitable<Admission>(const Request& head)>;

class Router {
 public:
  // `port` is the bound port that Host headers must name.
  explicit Router(std::uint16_t port) : port_(port) {}

  // A handler that needs no check before its body: it takes up to `body_limit` body bytes.
  void add(std::string path, http::verb method, Handler handler, std::uint64_t body_limit = kNoBodyLimit);
  void add_gated(std::string path, http::verb method, Gate gate);
  // A handler of the request's query alone; a query that does not read is answered 400
  // {"error":"invalid query"} before the handler runs.
  void add_query(std::string path, http::verb method, QueryHandler handler);
  // The handler of every method `path` does not serve, in place of the router's 405
  // (HEAD gets its headers only).
  void add_other_methods(std::string path, Handler handler);
  void set_fallback(Handler handler) { fallback_ = std::move(handler); }

  // The decision on a request's headers. `declared` is its Content-Length, if any.
  boost::asio::awaitable<Admission> admit(const Request& head, std::optional<std::uint64_t> declared) const;
  // The answer of an admitted request, security headers included (a take-over
  // sets them on its own handshake answer).
  boost::asio::awaitable<Reply> respond(const Admission& admission, Request& request) const;
  // A refusal from admit(), made ready to send; the connection closes after it.
  void finish_refusal(Reply& reply, const Request& head) const;

  // Both steps on a request read whole.
  boost::asio::awaitable<Reply> route(Request& request) const;

 private:
  std::uint16_t port_;
  struct Route {
    std::vector<std::pair<http::verb, Gate>> methods;
    Handler other_methods;  // none: the router's 405
  };
  std::map<std::string, Route, std::less<>> routes_;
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
