#pragma once
// The alerts' way to the analyst. A prompt for the analyst session of the running
// trading day goes through the session runner, which refuses it once the day closes out
// ("the trading session is closing out"); that session follows its own instructions, so
// its alerts may act. Any other session gets the prompt as an ordinary message (queued
// behind a running turn). A refusal's message is what the alert keeps as the analyst's
// answer.
// Threading: safe from any thread; it keeps no state of its own.
#include <memory>

#include "agent/agent_service.hpp"
#include "alerts/service/alert_service.hpp"

namespace corvane::runtime::session_runner {
class SessionRunner;
}

namespace corvane::runtime::agent {

class RuntimeAlertAnalyst final : public alerts::AlertAnalyst {
 public:
  // `runner` is none in a runtime without the trading session runner.
  RuntimeAlertAnalyst(std::shared_ptr<corvane::agent::AgentService> service,
                      std::shared_ptr<session_runner::SessionRunner> runner = nullptr)
      : service_(std::move(service)), runner_(std::move(runner)) {}
  bool owns_session(std::string_view session_id) const override;
  boost::asio::awaitable<std::optional<std::string>> ask(std::string session_id, std::string prompt) override;

 private:
  std::shared_ptr<corvane::agent::AgentService> service_;
  std::shared_ptr<session_runner::SessionRunner> runner_;
};

}  // namespace corvane::runtime::agent
