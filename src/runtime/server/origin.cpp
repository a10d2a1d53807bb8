/*
 * Decides by text comparison whether a request's Host, Origin and bearer token are acceptable. The
 * two address checks differ on ports: host_allowed() demands the server's own port, while
 * origin_allowed() takes a loopback page on any port up to 65535. check_origin() looks at the
 * Origin first and the token second, and its token_refused flag lets refusal_response() pick the
 * matching answer.
 */
#include "runtime/server/origin.hpp"

#include <algorithm>
#include <cctype>

#include "core/text.hpp"
#include "runtime/launch_tickets.hpp"
#include "runtime/logging/logging.hpp"

namespace corvane::runtime::server {
namespace {

// "", or ":" and a port of at most 65535 (digits with an optional leading "+").
bool is_port_suffix(std::string_view rest) {
  if (rest.empty()) return true;
  if (rest.front() != ':') return false;
  rest.remove_prefix(1);
  if (!rest.empty() && rest.front() == '+') rest.remove_prefix(1);
  // A bare ":" or ":+" has no digits and is refused.
  if (rest.empty()) return false;
  unsigned long value = 0;
  for (char c : rest) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
    // Checking after each digit also keeps the value from overflowing on long input: ":65536" goes
    // from 6553 to 65536 and stops here.
    if (value > 65535) return false;
  }
  return true;
}

}  // namespace

bool origin_allowed(const std::vector<std::string>& review_origins, std::string_view origin) {
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  for (auto shell : kShellOrigins)
    if (origin == shell) return true;
  for (const auto& review : review_origins)
    if (origin == review) return true;
  for (std::string_view loopback : {"http://localhost", "http://127.0.0.1", "http://[::1]"}) {
    if (origin.starts_with(loopback) && is_port_suffix(origin.substr(loopback.size()))) return true;
  }
  return false;
}

bool host_allowed(std::string_view host, std::uint16_t port) {
  std::string_view name = host;
  std::string_view port_text;
  // An IPv6 address contains colons itself, so the split is at the bracket: "[::1]:8080" gives the
  // name "[::1]" and the port text ":8080".
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return false;
    name = host.substr(0, close + 1);
    port_text = host.substr(close + 1);
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    name = host.substr(0, colon);
    port_text = host.substr(colon);
  }
  if (!(name == "127.0.0.1" || name == "[::1]" || core::equals_ascii_ci(name, "localhost"))) return false;
  if (port_text.empty()) return port == 80;
  port_text.remove_prefix(1);  // ':'
  // Five digits reach 99999 at most, which fits the sum below; a number above 65535 then simply
  // fails to equal the port.
  if (port_text.empty() || port_text.size() > 5) return false;
  unsigned value = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value == port;
}

bool is_header_text(std::string_view value) {
  return std::ranges::all_of(value, [](char c) {
    auto u = static_cast<unsigned char>(c);
    return c == '\t' || (u >= 0x20 && u < 0x7f);
  });
}

OriginCheck check_origin(const RuntimeState& state, const http::fields& headers) {
  // A request without an Origin header passes this step, since clients other than browsers usually
  // send none.
  if (auto it = headers.find(http::field::origin); it != headers.end()) {
    std::string_view origin(it->value().data(), it->value().size());
    if (!is_header_text(origin) || !origin_allowed(state.review_origins, origin)) {
      log("corvane_runtime::server")->warn("request refused: origin not allowed origin={}", origin);
      return {.accepted = false, .bearer = false, .token_refused = false};
    }
  }
  if (auto it = headers.find(http::field::authorization); it != headers.end()) {
    std::string_view value(it->value().data(), it->value().size());
    // A value that is not in Bearer form counts as no token: the request is accepted below with
    // `bearer` false, not refused.
    if (is_header_text(value) && value.size() > 6 && value.starts_with("Bearer ")) {
      if (!equal_in_constant_time(value.substr(7), state.token))
        return {.accepted = false, .bearer = false, .token_refused = true};
      return {.accepted = true, .bearer = true, .token_refused = false};
    }
  }
  return {.accepted = true, .bearer = false, .token_refused = false};
}

Response refusal_response(bool token_refused) {
  return token_refused ? error_response(http::status::unauthorized, "invalid token")
                       : error_response(http::status::forbidden, "origin not allowed");
}

}  // namespace corvane::runtime::server
