#pragma once
// Scrubbing of failure texts before they reach a log, a health record or a tool result:
// the login's password and the gateway's address never leave the client layer.
// Pure functions, safe from any thread.
#include <string>
#include <string_view>

#include "rithmic/credentials.hpp"

namespace corvane::rithmic {

// Every occurrence of the gateway URL, then of its host, replaced by "[gateway]".
std::string redact_gateway(std::string_view gateway_url, std::string_view text);

// Every occurrence of the password replaced by "[redacted]", then the gateway as
// redact_gateway does. An empty password or gateway is not looked for.
std::string redact_session_secrets(const RithmicCredentials& login, std::string_view text);

}  // namespace corvane::rithmic
