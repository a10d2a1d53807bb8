#pragma once
// Who may talk to the local server. The server listens on 127.0.0.1 only, but
// any web page the user opens can still aim requests at it, so:
// - every request must name this server in its Host header (a loopback name or
//   address with the bound port): a page reaching us through a rebound DNS name
//   carries its own host name and is refused;
// - the WebSocket entry also checks the browser's Origin and an optional
//   bearer token (check_origin).
// Pure functions; safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/runtime_state.hpp"
#include "runtime/server/http.hpp"

namespace corvane::runtime::server {

// The Origins of the desktop shell's own pages: its custom scheme on the host
// localhost, and the http and https origins of its reserved local host name.
inline constexpr std::string_view kShellOrigins[] = {"corvane://localhost", "http://corvane.localhost",
                                                     "https://corvane.localhost"};

// Trailing "/" removed, then: one of the shell's origins, one of the review
// origins (exact, case-sensitive), or http://localhost, http://127.0.0.1 or
// http://[::1], alone or with ":" and a port (digits, an optional leading "+",
// at most 65535).
bool origin_allowed(const std::vector<std::string>& review_origins, std::string_view origin);

// Host header value `host` names this server: "127.0.0.1", "localhost" (any
// letter case) or "[::1]", followed by ":" and `port`; without a port only
// when `port` is 80.
bool host_allowed(std::string_view host, std::uint16_t port);

// Visible ASCII and tabs only.
bool is_header_text(std::string_view value);

struct OriginCheck {
  bool accepted = false;
  bool bearer = false;         // accepted: the request proved the session token
  bool token_refused = false;  // refused: a wrong token (else the Origin)
};

// The Origin rule and the optional "Bearer <session token>" of a /ws request.
// Logs a refused Origin at WARN.
OriginCheck check_origin(const RuntimeState& state, const http::fields& headers);

// 401 {"error":"invalid token"} or 403 {"error":"origin not allowed"}.
Response refusal_response(bool token_refused);

}  // namespace corvane::runtime::server
