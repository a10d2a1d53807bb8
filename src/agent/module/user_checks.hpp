#pragma once
// The checks the user-only agent tools make before anything else, in this order: the
// call is the user's ("only the user controls analyst sessions", not retryable), and the
// runtime runs an analyst service ("no analyst provider runs in this runtime",
// retryable).
#include <expected>
#include <memory>

#include "agent/agent_service.hpp"
#include "async/blocking.hpp"
#include "host/invoker.hpp"
#include "host/tool.hpp"
#include "host/tool_error.hpp"

namespace corvane::agent {

// What an agent tool works with: the analyst service (none when the runtime runs
// without one) and the pool its store and file work runs on.
struct AgentToolParts {
  std::shared_ptr<AgentService> service;
  async::BlockingPool* blocking = nullptr;
};

inline host::ToolErrorInfo no_analyst_service() {
  return host::ToolErrorInfo(host::ToolErrorCode::unavailable, "no analyst provider runs in this runtime")
      .with_retryable(true);
}

inline std::expected<void, host::ToolErrorInfo> user_with_service(const host::ToolContext& ctx,
                                                                  const std::shared_ptr<AgentService>& service) {
  if (!ctx.origin.is_user())
    return std::unexpected(
        host::ToolErrorInfo(host::ToolErrorCode::permission_denied, "only the user controls analyst sessions"));
  if (!service) return std::unexpected(no_analyst_service());
  return {};
}

}  // namespace corvane::agent
