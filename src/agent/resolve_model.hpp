#pragma once
// The check of a model and an effort against a provider's own model list: no model
// asked is the provider's first; a model the list lacks, or an effort its model lacks,
// is refused; an empty list takes anything unchecked.
// Threading: call from a task; it waits for the provider's list.
#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "agent/provider/provider.hpp"
#include "host/tool_error.hpp"

namespace corvane::agent {

struct ModelPick {
  std::optional<std::string> model;
  std::optional<std::string> effort;
  friend bool operator==(const ModelPick&, const ModelPick&) = default;
};

// invalid_input "{provider} has no model {model}", "{model label} takes no effort {effort}".
boost::asio::awaitable<std::expected<ModelPick, host::ToolErrorInfo>> resolve_model(AgentProvider& provider,
                                                                                   ModelPick asked);

}  // namespace corvane::agent
