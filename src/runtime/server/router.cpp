/*
 * Turns a request into an answer through a table from exact path to the gates of its methods.
 * make_router() fills the table first; after that admit() picks a gate from the headers and gets
 * an Admission from it, and respond() runs the handler that the Admission holds. A refusal goes
 * through finish_refusal() instead. route() chains these steps for a request whose body is already
 * in memory.
 */
#include "runtime/server/router.hpp"

#include <boost/beast/http/field.hpp>
#include <boost/url/parse.hpp>

#include "core/system_tools.hpp"
#include "runtime/server/origin.hpp"
#include "runtime/server/ui_files.hpp"

namespace corvane::runtime::server {
namespace asio = boost::asio;

void Router::add(std::string path, http::verb method, Handler handler, std::uint64_t body_limit) {
  // A plain handler is wrapped in a gate that accepts every request, so admit() has one kind of
  // route to deal with.
  add_gated(std::move(path), method,
            [handler = std::move(handler), body_limit](const Request&) -> asio::awaitable<Admission> {
              co_return Admission::accept(handler, body_limit);
            });
}

void Router::add_gated(std::string path, http::verb method, Gate gate) {
  // Entries are appended without a check for duplicates. When a path gets the same method twice,
  // the later one wins, because the loop in admit() keeps the last match.
  routes_[std::move(path)].methods.emplace_back(method, std::move(gate));
}

std::optional<Query> read_query(std::string_view target) {
  auto url = boost::urls::parse_origin_form(target);
  if (!url) return std::nullopt;
  Query query;
  for (const auto param : url->params()) {
    // Skips pieces that are wholly empty. A piece such as "=x" has a value and is kept under the
    // empty key.
    if (param.key.empty() && !param.has_value) continue;  // "?", "a=1&&b=2"
    std::string key = param.key;
    std::string value = param.has_value ? std::string(param.value) : std::string();
    // Text that the lossy conversion changes was not valid UTF-8, so the whole query is refused
    // rather than passed on altered.
    if (core::utf8_lossy(key) != key || core::utf8_lossy(value) != value) return std::nullopt;
    query.insert_or_assign(std::move(key), std::move(value));
  }
  return query;
}

void Router::add_query(std::string path, http::verb method, QueryHandler handler) {
  add(std::move(path), method, [handler = std::move(handler)](Request& request) -> asio::awaitable<Reply> {
    auto query = read_query(std::string_view(request.target().data(), request.target().size()));
    if (!query) co_return Reply(error_response(http::status::bad_request, "invalid query"));
    co_return co_await handler(std::move(*query));
  });
}

void Router::add_other_methods(std::string path, Handler handler) {
  routes_[std::move(path)].other_methods = std::move(handler);
}

namespace {

// HEAD on a GET route: the GET answer's headers, with the length its body would have.
Handler head_of(Handler get) {
  return [get = std::move(get)](Request& request) -> asio::awaitable<Reply> {
    Reply reply = co_await get(request);
    if (!reply.take_over) {
      // The order matters: the size is taken before the body is cleared, then set by hand. A
      // 5-byte body leaves "Content-Length: 5" with nothing behind it, and respond() keeps that
      // length because one is already present.
      reply.response.prepare_payload();
      auto length = reply.response.body().size();
      reply.response.body().clear();
      reply.response.content_length(length);
    }
    co_return reply;
  };
}

Reply method_not_allowed(const std::vector<std::pair<http::verb, Gate>>& served) {
  std::string allow;
  // HEAD is listed after GET because admit() serves it from the GET gate: a path with GET and POST
  // yields "GET, HEAD, POST".
  for (const auto& [method, gate] : served) {
    if (!allow.empty()) allow += ", ";
    allow += std::string(http::to_string(method));
    if (method == http::verb::get) allow += ", HEAD";
  }
  Response res{http::status::method_not_allowed, 11};
  res.set(http::field::allow, allow);
  res.prepare_payload();
  return Reply(std::move(res));
}

}  // namespace

asio::awaitable<Admission> Router::admit(const Request& head, std::optional<std::uint64_t> declared) const {
  // Two Host headers could name two different sites to two different readers.
  if (head.count(http::field::host) > 1)
    co_return Admission::refuse(error_response(http::status::bad_request, "more than one Host header"));
  // Runs before the route lookup, so a request with a foreign or absent Host gets 403 whether or
  // not its path exists.
  auto host = head.find(http::field::host);
  if (host == head.end() || !host_allowed(std::string_view(host->value().data(), host->value().size()), port_))
    co_return Admission::refuse(error_response(http::status::forbidden, "host not allowed"));

  std::string_view target(head.target().data(), head.target().size());
  // Without a "?" find() gives npos and substr() takes the whole target. The path is compared as
  // sent, with no percent-decoding.
  std::string_view path = target.substr(0, target.find('?'));
  Admission admission;
  auto route = routes_.find(path);
  if (route == routes_.end()) {
    if (fallback_)
      admission = Admission::accept(fallback_, kNoBodyLimit);
    else
      admission = Admission::accept([](Request&) -> asio::awaitable<Reply> { co_return Reply(not_found()); },
                                    kNoBodyLimit);
  } else {
    const Gate* gate = nullptr;
    const Gate* get = nullptr;
    // Finds the gate for the request's own method and the GET gate in one pass. A route with its
    // own HEAD entry therefore uses that before the GET one.
    for (const auto& [method, g] : route->second.methods) {
      if (method == head.method()) gate = &g;
      if (method == http::verb::get) get = &g;
    }
    const Handler& other = route->second.other_methods;
    if (gate != nullptr) {
      admission = co_await (*gate)(head);
    } else if (get != nullptr && head.method() == http::verb::head) {
      admission = co_await (*get)(head);
      // The GET gate's checks apply to HEAD too; a refusal has no handler to wrap.
      if (!admission.refusal) admission.handler = head_of(std::move(admission.handler));
    } else if (other) {
      admission = Admission::accept(head.method() == http::verb::head ? head_of(other) : other, kNoBodyLimit);
    } else {
      co_return Admission::refuse(method_not_allowed(route->second.methods));
    }
  }
  // A length equal to the limit passes: with 64 KiB, 65536 is accepted and 65537 gets 413. Without
  // a declared length nothing is compared here, and the limit goes back to the caller in the
  // Admission.
  if (!admission.refusal && declared && *declared > admission.body_limit)
    co_return Admission::refuse(error_response(http::status::payload_too_large, "request too large"));
  co_return admission;
}

void Router::finish_refusal(Reply& reply, const Request& head) const {
  // Recomputing a length that is already set would spoil a HEAD answer, whose body is empty but
  // whose length is not.
  if (!reply.response.has_content_length() && !reply.response.chunked()) reply.response.prepare_payload();
  set_security_headers(reply.response);
  reply.response.version(head.version());
  // The body may still be unread on the connection, where its bytes would be taken for the next
  // request if the connection were reused.
  reply.response.keep_alive(false);
}

asio::awaitable<Reply> Router::respond(const Admission& admission, Request& request) const {
  // Needs an Admission without a refusal, as a refused one has an empty handler. The Admission
  // must stay alive until the reply is there, because a lambda coroutine's captures live in the
  // closure, not in its frame.
  Reply reply = co_await admission.handler(request);
  if (!reply.take_over) {
    if (!reply.response.has_content_length() && !reply.response.chunked()) reply.response.prepare_payload();
    set_security_headers(reply.response);
    reply.response.version(request.version());
    reply.response.keep_alive(request.keep_alive());
  }
  co_return reply;
}

asio::awaitable<Reply> Router::route(Request& request) const {
  // The body is already here, so its real size stands in for the declared length.
  auto admission = co_await admit(request, request.body().size());
  if (admission.refusal) {
    Reply reply = std::move(*admission.refusal);
    finish_refusal(reply, request);
    co_return reply;
  }
  co_return co_await respond(admission, request);
}

Response healthz(const RuntimeState& state) {
  core::json::Value body = core::json::Value::object();
  body["status"] = "ok";
  body["version"] = core::json::Value(state.version);
  return json_response(http::status::ok, body);
}

std::shared_ptr<Router> make_router(std::shared_ptr<const RuntimeState> state, async::BlockingPool& blocking,
                                    const std::vector<RouteInstaller>& installers) {
  auto router = std::make_shared<Router>(state->port);
  router->add("/healthz", http::verb::get, [state](Request&) -> asio::awaitable<Reply> {
    co_return Reply(healthz(*state));
  });
  // Installers run after /healthz and before "/", so an installer's GET on /healthz would replace
  // the one above, while its GET on "/" would give way to the one below.
  for (const auto& install : installers) install(*router);
  router->add("/", http::verb::get, [state, &blocking](Request&) -> asio::awaitable<Reply> {
    co_return Reply(co_await ui_index(*state, blocking));
  });
  if (state->ui_dir) {
    auto files = std::make_shared<UiFiles>(*state->ui_dir, blocking);
    // The closure shares ownership of the UiFiles object, which keeps it alive as long as the
    // fallback. Without a UI directory the fallback stays empty and admit() supplies a 404
    // handler.
    router->set_fallback([files](Request& request) -> asio::awaitable<Reply> {
      co_return Reply(co_await files->serve(request));
    });
  }
  return router;
}

}  // namespace corvane::runtime::server
