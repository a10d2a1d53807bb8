#pragma once
// Where the analyst service gets the bearer tokens its sessions' agent programs reach the
// runtime's MCP endpoint with: a fresh token per opening of a session's conversation, and
// the revocation of every token a session holds. The runtime's MCP endpoint implements it.
// Threading: safe from any thread.
#include <expected>
#include <string>

#include "core/ids.hpp"
#include "core/origin.hpp"

namespace corvane::agent {

class SessionTokens {
 public:
  virtual ~SessionTokens() = default;
  // A new token that acts as `origin`; the random source's failure is the error.
  virtual std::expected<std::string, std::string> mint(core::Origin origin) = 0;
  // Forgets every token of the session.
  virtual void revoke(const core::SessionId& session) = 0;
};

}  // namespace corvane::agent
