#pragma once
// The login of one Rithmic connection. The password is never logged or shown: texts
// that may carry it go through redact_session_secrets (redaction.hpp).
// Plain value, safe from any thread.
#include <string>

namespace corvane::rithmic {

struct RithmicCredentials {
  std::string user;
  std::string password;
  std::string system;   // Rithmic system name, "Rithmic Test", "Rithmic Paper Trading", ...
  std::string gateway;  // WebSocket address of the gateway, wss://host:port
};

}  // namespace corvane::rithmic
