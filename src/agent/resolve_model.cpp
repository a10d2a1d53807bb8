/*
 * Settles which model and effort a turn will use, by matching the request against the list the
 * provider returns. The model is fixed first, because the efforts allowed depend on it.
 */
#include "agent/resolve_model.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace corvane::agent {

// The provider is held by reference across the wait, so the caller must keep it alive until the
// result arrives.
boost::asio::awaitable<std::expected<ModelPick, host::ToolErrorInfo>> resolve_model(AgentProvider& provider,
                                                                                   ModelPick asked) {
  const auto models = co_await provider.models();
  if (models.empty()) co_return asked;
  // None asked: the provider's default, against which an asked effort is checked.
  if (!asked.model) asked.model = models.front().id;
  const auto it = std::find_if(models.begin(), models.end(), [&](const auto& m) { return m.id == *asked.model; });
  if (it == models.end())
    co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::invalid_input,
                                                  fmt::format("{} has no model {}", provider.name(), *asked.model)));
  if (asked.effort) {
    // A model that lists no efforts drops the asked one instead of refusing it, so an effort
    // chosen for another model does not block the request.
    if (it->efforts.empty()) {
      asked.effort.reset();
    } else if (std::none_of(it->efforts.begin(), it->efforts.end(),
                            [&](const auto& e) { return e.id == *asked.effort; })) {
      co_return std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::invalid_input,
                                                    fmt::format("{} takes no effort {}", it->label, *asked.effort)));
    }
  }
  co_return asked;
}

}  // namespace corvane::agent
