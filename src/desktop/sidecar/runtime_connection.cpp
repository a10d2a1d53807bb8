#include "desktop/sidecar/runtime_connection.hpp"

#include <boost/asio/deferred.hpp>
#include <fmt/format.h>

#include "async/deadline.hpp"
#include "core/json/writer.hpp"

namespace corvane::desktop {

std::string connection_json(const RuntimeConnection& c) {
  std::string out = fmt::format("{{\"port\":{},\"token\":", c.port);
  core::json::write_escaped_string(out, c.token);
  out += '}';
  return out;
}

boost::asio::awaitable<std::expected<RuntimeConnection, std::string>> runtime_connection(
    std::shared_ptr<Sidecar> sidecar, async::Clock& clock, std::chrono::nanoseconds wait) {
  auto rx = sidecar->subscribe();
  // The supervisor is kept alive only through the receiver from here on: the state cell
  // closes when the last holder lets go.
  sidecar.reset();
  const auto deadline = clock.now() + wait;
  SidecarState state = rx.get_and_update();
  while (std::holds_alternative<SidecarStarting>(state)) {
    const bool woke = co_await async::before_deadline(clock, deadline, rx.async_wait_changed(boost::asio::deferred));
    if (!woke)
      co_return std::unexpected(fmt::format("corvane-runtime is still starting after {}s",
                                            std::chrono::duration_cast<std::chrono::seconds>(wait).count()));
    // Woken with nothing new: the supervisor is gone.
    if (!rx.has_changed()) co_return std::unexpected(std::string("sidecar supervisor stopped"));
    state = rx.get_and_update();
  }
  if (auto* ready = std::get_if<SidecarReady>(&state)) co_return RuntimeConnection{ready->port, ready->token};
  if (auto* failed = std::get_if<SidecarFailed>(&state)) co_return std::unexpected(failed->message);
  co_return std::unexpected(std::string("corvane-runtime was stopped"));
}

}  // namespace corvane::desktop
