#pragma once
// The account area's start-up step: the `account` module over Corvane Cloud, the port
// its sign-in comes back to (once `local_port` is bound), and the local server's
// GET /auth/callback route that the sign-in returns through.
// Threading: call on the start-up path.
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/late.hpp"
#include "runtime/account/account_module.hpp"
#include "runtime/server/router.hpp"

namespace corvane::runtime::account {

struct AccountStart {
  std::shared_ptr<AccountModule> module;
  server::RouteInstaller callback_route;
};

// Fails "building the account module: ..." when the cloud client cannot be built.
std::expected<AccountStart, std::string> start_account(AccountOptions options,
                                                       core::LateHandle<std::uint16_t> local_port);

// What the WebSocket tells of the client a window names (its name and version).
std::function<void(std::string_view name, std::optional<std::string_view> version)> client_noter(
    std::weak_ptr<AccountModule> module);

}  // namespace corvane::runtime::account
