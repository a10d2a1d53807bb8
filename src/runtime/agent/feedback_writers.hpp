#pragma once
// The feedback write-up's agents: the analyst's agents in the analyst service's order,
// each run once on a conversation of its own for one question. A run makes a one-off
// session id (no analyst session is made or stored), lets its origin call no tool, mints
// an MCP token for it, opens the provider's conversation with its own event channel,
// waits at most 120 s for the answer, and closes the conversation and revokes the token
// whatever the outcome.
//
// Threading: safe from any task; runs of several calls may overlap, each with its own id
// and token.
#include <memory>

#include "runtime/feedback/write_up.hpp"

namespace corvane::agent {
class AgentService;
}

namespace corvane::runtime::agent {

std::shared_ptr<feedback::FeedbackWriters> agent_feedback_writers(std::shared_ptr<corvane::agent::AgentService> service);

}  // namespace corvane::runtime::agent
