/*
 * Holds the wording of provider errors and the default answers of AgentProvider. A provider that
 * does not override an optional operation refuses it with a message naming itself through the
 * virtual name().
 */
#include "agent/provider/provider.hpp"

#include <fmt/format.h>

namespace corvane::agent {

// What text_ means depends on the kind: a session id for unknown_session, unused for turn_running,
// the whole message otherwise.
std::string ProviderError::shown() const {
  switch (kind_) {
    case Kind::unknown_session:
      return fmt::format("unknown session {}", text_);
    case Kind::turn_running:
      return "a turn is already running";
    case Kind::refused:
    case Kind::failed:
      break;
  }
  return text_;
}

// Each kind becomes a retryable unavailable, so only the message still tells them apart.
host::ToolErrorInfo ProviderError::to_tool_error() const {
  return host::ToolErrorInfo(host::ToolErrorCode::unavailable, shown()).with_retryable(true);
}

boost::asio::awaitable<std::expected<void, ProviderError>> AgentProvider::submit_code(std::string) {
  co_return std::unexpected(ProviderError::refused(fmt::format("{} takes no sign-in code", name())));
}

boost::asio::awaitable<std::expected<void, ProviderError>> AgentProvider::install() {
  co_return std::unexpected(ProviderError::refused(fmt::format("{} installs from its own download page", name())));
}

boost::asio::awaitable<std::expected<std::shared_ptr<AgentSession>, ProviderError>> AgentProvider::open_session(
    SessionOpenParams) {
  co_return std::unexpected(ProviderError::refused(fmt::format("{} holds no conversations", name())));
}

}  // namespace corvane::agent
