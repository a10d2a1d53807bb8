/*
 * Ties a runner to the host: its tools go into the registry and its loop becomes a task handed
 * back to the caller.
 */
#include "runtime/session_runner/module.hpp"

#include <utility>

#include "host/invoker.hpp"

namespace corvane::runtime::session_runner {

std::expected<void, host::RegisterError> SessionRunnerModule::register_tools(host::ToolRegistry& registry) {
  return register_session_runner_tools(registry, runner_);
}

std::vector<async::TaskHandle<void>> SessionRunnerModule::start(const host::ModuleContext& context) {
  if (!runner_) return {};
  // Set before the spawn, so the loop's first pass does not run ahead of it.
  runner_->set_invoker(context.invoker.lock());
  std::vector<async::TaskHandle<void>> tasks;
  tasks.push_back(async::spawn(context.executor, session_runner_loop(runner_), "session-runner"));
  return tasks;
}

}  // namespace corvane::runtime::session_runner
