/*
 * Builds the one-line text of a client failure: a fixed phrase for the kind, followed by a colon
 * and the detail when there is one. A refusal by Rithmic takes its wording from reply_refusal_text
 * instead, which gets both the code and the detail.
 */
#include "rithmic/client_error.hpp"

#include <fmt/format.h>

#include "rithmic/wire.hpp"

namespace corvane::rithmic {

std::string ClientError::text() const {
  auto with = [this](std::string_view head) {
    return detail.empty() ? std::string(head) : fmt::format("{}: {}", head, detail);
  };
  switch (kind) {
    case Kind::could_not_connect: return with("could not connect");
    case Kind::connection_closed: return with("connection closed");
    case Kind::send_failed: return with("send failed");
    case Kind::heartbeat_timeout: return with("heartbeat timed out");
    case Kind::forced_logout: return with("Rithmic forced a logout");
    case Kind::timed_out: return with("timed out");
    case Kind::empty_answer: return with("empty answer");
    case Kind::protocol: return with("protocol error");
    case Kind::invalid_argument: return with("invalid argument");
    case Kind::rithmic: return "Rithmic refused: " + reply_refusal_text({code, detail});
  }
  // Reached only when kind holds a value outside the enumeration, since each listed kind returns
  // inside the switch.
  return detail;
}

}  // namespace corvane::rithmic
