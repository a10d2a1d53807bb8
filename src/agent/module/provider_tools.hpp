#pragma once
// The three provider tools: the listing (any caller), the installer and the sign-in
// (the user's alone). Each finds the provider through the analyst service and calls one
// operation of it; a provider's error reaches the caller as unavailable, retryable.
#include <memory>

#include "agent/agent_service.hpp"
#include "host/tool.hpp"
#include "protocol/agent/providers.hpp"

namespace corvane::agent {

struct ListProvidersHandler {
  using Input = protocol::AgentListProvidersInput;
  using Output = protocol::AgentProvidersOutput;
  std::shared_ptr<AgentService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

struct InstallProviderHandler {
  using Input = protocol::AgentInstallInput;
  using Output = protocol::AgentInstallOutput;
  std::shared_ptr<AgentService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

struct SignInProviderHandler {
  using Input = protocol::AgentSignInInput;
  using Output = protocol::AgentSignInOutput;
  std::shared_ptr<AgentService> service;
  host::ToolFuture<Output> run(Input input, host::ToolContext& ctx) const;
};

host::ToolSpec list_providers_spec();
host::ToolSpec install_provider_spec();
host::ToolSpec sign_in_provider_spec();

}  // namespace corvane::agent
