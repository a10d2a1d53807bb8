/*
 * Passes the start and the finish of a tool call on to the analyst service with their arguments
 * unchanged.
 */
#include "runtime/agent/analyst_call_observer.hpp"

#include "agent/agent_service.hpp"
#include "runtime/mcp/mcp_endpoint.hpp"

namespace corvane::runtime::agent {

namespace {

class AnalystCallObserver final : public mcp::McpCallObserver {
 public:
  explicit AnalystCallObserver(std::weak_ptr<corvane::agent::AgentService> service) : service_(std::move(service)) {}

  void call_started(const core::Origin& origin, const std::string& call_id, const std::string& tool,
                    host::ToolRisk risk, const core::json::Value& arguments) override {
    // The lock is taken afresh in each callback and lasts until the handler returns. A service
    // released between the two callbacks gets the start of a call but not its finish.
    if (auto service = service_.lock()) service->on_call_started(origin, call_id, tool, risk, arguments);
  }
  void call_finished(const core::Origin& origin, const std::string& call_id, const std::string& tool,
                     host::ToolRisk risk, const host::CallResult& outcome) override {
    if (auto service = service_.lock()) service->on_call_finished(origin, call_id, tool, risk, outcome);
  }

 private:
  std::weak_ptr<corvane::agent::AgentService> service_;
};

}  // namespace

std::shared_ptr<mcp::McpCallObserver> analyst_call_observer(std::shared_ptr<corvane::agent::AgentService> service) {
  // The strong pointer becomes a weak one here, so another owner must keep the service alive for
  // calls to be forwarded.
  return std::make_shared<AnalystCallObserver>(std::move(service));
}

}  // namespace corvane::runtime::agent
