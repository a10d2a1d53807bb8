#pragma once
// The alerts' way to the analyst: a firing's prompt goes to the alert's session as an
// ordinary message (queued behind a running turn), and a refusal's message is what the
// alert keeps as the analyst's answer. No session is driven by anything but the user
// here, so none follows its own instructions.
// Threading: safe from any thread; it keeps no state of its own.
#include <memory>

#include "agent/agent_service.hpp"
#include "alerts/service/alert_service.hpp"

namespace corvane::runtime::agent {

class RuntimeAlertAnalyst final : public alerts::AlertAnalyst {
 public:
  explicit RuntimeAlertAnalyst(std::shared_ptr<corvane::agent::AgentService> service) : service_(std::move(service)) {}
  bool owns_session(std::string_view) const override { return false; }
  boost::asio::awaitable<std::optional<std::string>> ask(std::string session_id, std::string prompt) override;

 private:
  std::shared_ptr<corvane::agent::AgentService> service_;
};

}  // namespace corvane::runtime::agent
