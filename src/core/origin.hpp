#pragma once
// Who made a tool call or started an action: the user through the UI, an agent
// session run by the runtime, or an outside MCP client. Plain value, safe from
// any thread.
#include <string>
#include <string_view>
#include <variant>

#include "core/ids.hpp"

namespace corvane::core {

struct UserOrigin {
  friend bool operator==(const UserOrigin&, const UserOrigin&) = default;
};
struct AgentOrigin {
  SessionId session_id;
  std::string provider;  // "codex", "claude-code", "local"
  friend bool operator==(const AgentOrigin&, const AgentOrigin&) = default;
};
struct ExternalOrigin {
  std::string client_id;  // assigned when the client's MCP token was issued
  friend bool operator==(const ExternalOrigin&, const ExternalOrigin&) = default;
};

struct Origin {
  std::variant<UserOrigin, AgentOrigin, ExternalOrigin> value;

  static Origin user() { return Origin{UserOrigin{}}; }
  static Origin agent(SessionId session, std::string provider) {
    return Origin{AgentOrigin{std::move(session), std::move(provider)}};
  }
  static Origin external(std::string client_id) { return Origin{ExternalOrigin{std::move(client_id)}}; }

  bool is_user() const { return std::holds_alternative<UserOrigin>(value); }
  const AgentOrigin* agent() const { return std::get_if<AgentOrigin>(&value); }
  const ExternalOrigin* external() const { return std::get_if<ExternalOrigin>(&value); }

  // The key of per-origin policies and approvals: "user", "agent:<session id>",
  // "external:<client id>".
  std::string key() const;
  // The tag word: "user", "agent" or "external".
  std::string_view kind() const;

  friend bool operator==(const Origin&, const Origin&) = default;
};

}  // namespace corvane::core
