#pragma once
// The shell command `runtime_connection`: waits until the supervisor is no longer
// starting (at most 90 s) and answers the runtime's port and token, or the text that
// says why there is none. The interface calls it again whenever its socket closes.
// Threading: a task; run it off the window's thread.
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/clock.hpp"
#include "desktop/sidecar/sidecar.hpp"

namespace corvane::desktop {

struct RuntimeConnection {
  std::uint16_t port = 0;
  std::string token;
  bool operator==(const RuntimeConnection&) const = default;
};
// {"port":4567,"token":"..."}, in that order.
std::string connection_json(const RuntimeConnection& c);

inline constexpr std::chrono::seconds kConnectionWait{90};

boost::asio::awaitable<std::expected<RuntimeConnection, std::string>> runtime_connection(
    std::shared_ptr<Sidecar> sidecar, async::Clock& clock, std::chrono::nanoseconds wait = kConnectionWait);

}  // namespace corvane::desktop
