/*
 * Turns a browser's return from sign-in into a page: the query goes to the module, and the outcome
 * it answers picks the status and the body.
 */
#include "runtime/account/callback_route.hpp"

#include "runtime/account/account_module.hpp"
#include "runtime/server/router.hpp"

namespace corvane::runtime::account {

namespace asio = boost::asio;
namespace http = server::http;

void add_sign_in_callback(server::Router& router, std::weak_ptr<AccountModule> module) {
  router.add_query(std::string(kSignInCallbackPath), http::verb::get,
                   [module = std::move(module)](server::Query query) -> asio::awaitable<server::Reply> {
                     auto live = module.lock();
                     if (!live) co_return server::Reply(server::not_found());
                     auto outcome = co_await live->sign_in_callback(std::move(query));
                     // No outcome means the module has no cloud client, so the route answers as if
                     // it did not exist.
                     if (!outcome) co_return server::Reply(server::not_found());
                     // 11 is Beast's notation for HTTP/1.1.
                     server::Response res{static_cast<http::status>(sign_in_page_text(*outcome).status), 11};
                     res.set(http::field::content_type, "text/html; charset=utf-8");
                     res.set(http::field::cache_control, "no-store");
                     res.set("content-security-policy", sign_in_page_style().policy);
                     res.body() = sign_in_page(*outcome);
                     // Sets the Content-Length from the body, so it must come after the body is
                     // filled.
                     res.prepare_payload();
                     co_return server::Reply(std::move(res));
                   });
}

}  // namespace corvane::runtime::account
