#include "runtime/server/router.hpp"

#include <boost/beast/http/field.hpp>

#include "runtime/server/origin.hpp"
#include "runtime/server/ui_files.hpp"

namespace corvane::runtime::server {
namespace asio = boost::asio;

void Router::add(std::string path, http::verb method, Handler handler) {
  routes_[std::move(path)].emplace_back(method, std::move(handler));
}

asio::awaitable<Reply> Router::route(Request& request) const {
  Reply reply = co_await dispatch(request);
  if (!reply.take_over) {
    if (!reply.response.has_content_length() && !reply.response.chunked()) reply.response.prepare_payload();
    set_security_headers(reply.response);
    reply.response.version(request.version());
    reply.response.keep_alive(request.keep_alive());
  }
  co_return reply;
}

asio::awaitable<Reply> Router::dispatch(Request& request) const {
  auto host = request.find(http::field::host);
  if (host == request.end() ||
      !host_allowed(std::string_view(host->value().data(), host->value().size()), port_)) {
    co_return Reply(error_response(http::status::forbidden, "host not allowed"));
  }

  std::string_view target(request.target().data(), request.target().size());
  std::string_view path = target.substr(0, target.find('?'));
  auto route = routes_.find(path);
  if (route == routes_.end()) {
    if (fallback_) co_return co_await fallback_(request);
    co_return Reply(not_found());
  }

  const Handler* get = nullptr;
  for (const auto& [method, handler] : route->second) {
    if (method == request.method()) co_return co_await handler(request);
    if (method == http::verb::get) get = &handler;
  }
  if (get != nullptr && request.method() == http::verb::head) {
    Reply reply = co_await (*get)(request);
    if (!reply.take_over) {
      reply.response.prepare_payload();
      auto length = reply.response.body().size();
      reply.response.body().clear();
      reply.response.content_length(length);
    }
    co_return reply;
  }

  std::string allow;
  for (const auto& [method, handler] : route->second) {
    if (!allow.empty()) allow += ", ";
    allow += std::string(http::to_string(method));
    if (method == http::verb::get) allow += ", HEAD";
  }
  Response res{http::status::method_not_allowed, 11};
  res.set(http::field::allow, allow);
  res.prepare_payload();
  co_return Reply(std::move(res));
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
  for (const auto& install : installers) install(*router);
  router->add("/", http::verb::get, [state, &blocking](Request&) -> asio::awaitable<Reply> {
    co_return Reply(co_await ui_index(*state, blocking));
  });
  if (state->ui_dir) {
    auto files = std::make_shared<UiFiles>(*state->ui_dir, blocking);
    router->set_fallback([files](Request& request) -> asio::awaitable<Reply> {
      co_return Reply(co_await files->serve(request));
    });
  }
  return router;
}

}  // namespace corvane::runtime::server
