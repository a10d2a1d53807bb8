#pragma once
// The analyst service as the MCP server's call observer: every call the server runs is
// handed to the service, which keeps those of its live sessions' agents. The service is
// held weakly; once it is gone the calls are no longer reported. Threading: safe from
// any thread.
#include <memory>

namespace corvane::agent {
class AgentService;
}
namespace corvane::runtime::mcp {
class McpCallObserver;
}

namespace corvane::runtime::agent {

std::shared_ptr<mcp::McpCallObserver> analyst_call_observer(std::shared_ptr<corvane::agent::AgentService> service);

}  // namespace corvane::runtime::agent
