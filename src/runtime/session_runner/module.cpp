#include "runtime/session_runner/module.hpp"

#include <utility>

#include "host/invoker.hpp"

namespace corvane::runtime::session_runner {

namespace {

// Stands in for the trading-session tools until they are built: registers nothing.
std::expected<void, host::RegisterError> register_trading_session_tools(host::ToolRegistry&,
                                                                        const std::shared_ptr<SessionRunner>&) {
  return {};
}

}  // namespace

std::expected<void, host::RegisterError> SessionRunnerModule::register_tools(host::ToolRegistry& registry) {
  return register_trading_session_tools(registry, runner_);
}

std::vector<async::TaskHandle<void>> SessionRunnerModule::start(const host::ModuleContext& context) {
  if (!runner_) return {};
  runner_->set_invoker(context.invoker.lock());
  std::vector<async::TaskHandle<void>> tasks;
  tasks.push_back(async::spawn(context.executor, session_runner_loop(runner_), "session-runner"));
  return tasks;
}

}  // namespace corvane::runtime::session_runner
