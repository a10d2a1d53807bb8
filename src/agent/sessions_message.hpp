#pragma once
// The messages of the topic `agent.sessions`, tagged by `type`: the list for a joining
// subscriber, one whole summary that changed, or a session that went. Plain values.
#include <variant>
#include <vector>

#include "core/ids.hpp"
#include "core/json/fwd.hpp"
#include "protocol/agent/sessions.hpp"

namespace corvane::agent {

struct SessionsSnapshot {
  std::vector<protocol::AgentSessionSummary> sessions;  // newest activity first
};
struct SessionUpsert {
  protocol::AgentSessionSummary session;
};
struct SessionRemoved {
  core::SessionId session_id;
};
using SessionsMessage = std::variant<SessionsSnapshot, SessionUpsert, SessionRemoved>;

const core::json::Record& json_decl(core::json::Tag<SessionsSnapshot>);
const core::json::Record& json_decl(core::json::Tag<SessionUpsert>);
const core::json::Record& json_decl(core::json::Tag<SessionRemoved>);
const core::json::Union& json_decl(core::json::Tag<SessionsMessage>);

// The analyst's topics.
inline constexpr const char* kSessionsTopic = "agent.sessions";
inline constexpr const char* kSessionTopic = "agent.session";

}  // namespace corvane::agent
