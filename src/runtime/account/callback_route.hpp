#pragma once
// The local server's GET /auth/callback, where the system browser comes back from a
// Corvane sign-in: no token (the browser has none), the router's Host check and security
// headers as on every route, the query read by the router (400 when it does not read).
// Threading: as the router; the route holds the module weakly and answers the server's
// not-found answer once the module is gone.
#include <memory>

namespace corvane::runtime::server {
class Router;
}

namespace corvane::runtime::account {

class AccountModule;

void add_sign_in_callback(server::Router& router, std::weak_ptr<AccountModule> module);

}  // namespace corvane::runtime::account
