/*
 * Lists the agent providers, installs one and signs one in, working through the provider registry
 * of the analyst service. Install and sign-in first check the caller and then ask the registry for
 * a usable provider, so a refusal comes before any operation is started. Provider errors are
 * converted to tool errors, while the registry's refusals are already in that form. After an
 * install or a finished sign-in the registry looks at the provider again, so that its record
 * follows the change.
 */
#include "agent/module/provider_tools.hpp"

#include <boost/asio/this_coro.hpp>

#include "agent/module/user_checks.hpp"
#include "agent/provider_registry.hpp"
#include "host/invoker.hpp"

namespace corvane::agent {

namespace {

using host::ToolRisk;
using host::ToolSpec;

// The installer may run for up to 600 s; the call waits for it and the check after it.
constexpr std::uint64_t kInstallTimeoutMs = 660'000;

}  // namespace

host::ToolFuture<protocol::AgentProvidersOutput> ListProvidersHandler::run(Input input, host::ToolContext&) const {
  // Any caller may list, so the service is the one thing tested. An absent recheck counts as
  // false.
  if (!service) co_return std::unexpected(no_analyst_service());
  auto providers = co_await service->providers()->list(input.recheck.value_or(false));
  co_return Output{std::move(providers)};
}

host::ToolFuture<protocol::AgentInstallOutput> InstallProviderHandler::run(Input input, host::ToolContext& ctx) const {
  if (auto ok = user_with_service(ctx, service); !ok) co_return std::unexpected(std::move(ok).error());
  auto registry = service->providers();
  // The shared pointer is kept in a local because the registry is needed again after the install
  // has been awaited.
  auto provider = registry->usable(input.provider);
  if (!provider) co_return std::unexpected(std::move(provider).error());
  auto installed = co_await (*provider)->install();
  // A failed install returns here and skips the check. After a successful one the check is awaited
  // but its result dropped, so the answer reports the install whatever the check finds.
  if (!installed) co_return std::unexpected(installed.error().to_tool_error());
  (void)co_await registry->check(input.provider, true);
  co_return Output{std::move(input.provider)};
}

host::ToolFuture<protocol::AgentSignInOutput> SignInProviderHandler::run(Input input, host::ToolContext& ctx) const {
  if (auto ok = user_with_service(ctx, service); !ok) co_return std::unexpected(std::move(ok).error());
  auto registry = service->providers();
  auto provider = registry->usable(input.provider);
  if (!provider) co_return std::unexpected(std::move(provider).error());
  // With a code, the call continues a sign-in that is already running and starts none, so the
  // output carries no page.
  if (input.code) {
    auto handed = co_await (*provider)->submit_code(std::move(*input.code));
    if (!handed) co_return std::unexpected(handed.error().to_tool_error());
    co_return Output{std::move(input.provider), std::nullopt};
  }
  auto started = co_await (*provider)->sign_in();
  if (!started) co_return std::unexpected(started.error().to_tool_error());
  // When the provider supplies a completion signal, it is handed to the registry together with
  // this coroutine's executor. The call does not wait for it and returns the page at once, as the
  // user still has to finish in the browser.
  if (started->done) {
    auto ex = co_await boost::asio::this_coro::executor;
    registry->recheck_after(ex, input.provider, std::move(*started->done));
  }
  // The provider name is moved out only here, since recheck_after above still needs it.
  co_return Output{std::move(input.provider), std::move(started->page)};
}

ToolSpec list_providers_spec() {
  return ToolSpec::make("agent.list_providers", "List the analyst's models", ToolRisk::read)
      .with_description(
          "The agent providers (Codex, Claude Code): whether the user turned each on (the agent.providers setting, the "
          "user's alone; one that is off is `disabled` and Corvane never runs or checks it), whether one that is on is "
          "installed and signed in and when it was last checked, and its models with their reasoning efforts, the "
          "default first. Their ids are what agent.set_model and the agent.defaultModel setting take. recheck: true "
          "checks every provider that is on again first (Settings \u203a Analyst's Check again).")
      .with_quiet()
      .with_activity_label("Listed the analyst's models");
}

// The timeout of 660,000 ms leaves 60 s for the check after an installer that used its full 600 s.
ToolSpec install_provider_spec() {
  return ToolSpec::make("agent.install", "Install a provider", ToolRisk::modify)
      .with_description(
          "Installs a provider that is on but not installed (Claude Code) with its vendor's own installer, run on the "
          "user's computer, then checks it again. Codex has no installer here: the user gets it from its download "
          "page.")
      .with_user_only()
      .with_timeout_ms(kInstallTimeoutMs)
      .with_activity_label("Installed a provider");
}

// One tool covers both steps of a sign-in; whether a code is present selects the step.
ToolSpec sign_in_provider_spec() {
  return ToolSpec::make("agent.sign_in", "Sign a provider in", ToolRisk::modify)
      .with_description(
          "Starts signing a provider that is on (Codex, Claude Code) in to the user's own account: the page they finish "
          "it on in their browser, which the CLI may have opened itself. A sign-in already running is replaced. With "
          "code, hands the running sign-in the code its page showed instead. The provider reads as signed in by itself "
          "once they finished.")
      .with_user_only()
      .with_activity_label("Signed a provider in");
}

}  // namespace corvane::agent
