/*
 * Builds the account module and ties it to the parts that outlive or precede it: the late local
 * port, the router and the client notes. Each callback holds the module weakly and does nothing
 * for it once it is gone.
 */
#include "runtime/account/account_start.hpp"

#include "runtime/account/callback_route.hpp"

namespace corvane::runtime::account {

std::expected<AccountStart, std::string> start_account(AccountOptions options,
                                                       core::LateHandle<std::uint16_t> local_port) {
  auto made = AccountModule::make(std::move(options));
  if (!made) return std::unexpected("building the account module: " + made.error().text());
  // Taken before `*made` is moved into the result, since the port callback and the route installer
  // both need it.
  std::weak_ptr<AccountModule> weak = *made;
  local_port->when_set([weak](std::uint16_t port) {
    if (auto live = weak.lock()) live->set_local_port(port);
  });
  return AccountStart{std::move(*made), [weak](server::Router& router) { add_sign_in_callback(router, weak); }};
}

std::function<void(std::string_view name, std::optional<std::string_view> version)> client_noter(
    std::weak_ptr<AccountModule> module) {
  return [module = std::move(module)](std::string_view name, std::optional<std::string_view> version) {
    if (auto live = module.lock()) live->note_client(name, version);
  };
}

}  // namespace corvane::runtime::account
