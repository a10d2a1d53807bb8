#pragma once
// The `session-runner` module: the trading-session tools (registered whether or not this
// runtime has a runner; without one they answer that the analyst is not running) and
// the runner's day loop, started by the background hook with the host's invoker.
// Threading: as host::Module.
#include <memory>
#include <string>
#include <vector>

#include "host/module.hpp"
#include "runtime/session_runner/runner.hpp"

namespace corvane::runtime::session_runner {

class SessionRunnerModule final : public host::Module {
 public:
  // `runner` is none in a runtime without an analyst service.
  explicit SessionRunnerModule(std::shared_ptr<SessionRunner> runner) : runner_(std::move(runner)) {}

  std::string name() const override { return "session-runner"; }
  std::expected<void, host::RegisterError> register_tools(host::ToolRegistry& registry) override;
  // Gives the runner the invoker (when it has none) and starts its loop.
  std::vector<async::TaskHandle<void>> start(const host::ModuleContext& context) override;

 private:
  std::shared_ptr<SessionRunner> runner_;
};

}  // namespace corvane::runtime::session_runner
