#pragma once
// What the R|Protocol client reports when an operation or a connection fails.
// The text may carry a gateway address taken from the network error (never the
// password): callers that show it pass it through redact_session_secrets.
// Plain value, safe from any thread.
#include <cstdint>
#include <string>

namespace corvane::rithmic {

struct ClientError {
  enum class Kind : std::uint8_t {
    could_not_connect,  // resolve, TCP, TLS or WebSocket handshake failed
    connection_closed,  // the connection ended (peer close, network error, our close)
    send_failed,        // a frame could not be written
    heartbeat_timeout,  // nothing arrived within twice the heartbeat interval
    forced_logout,      // Rithmic sent ForcedLogout (template 77)
    timed_out,          // connect or request exceeded its time limit
    empty_answer,       // the answer held no message
    protocol,           // a Reject, or an answer that cannot be read
    invalid_argument,   // the request or the settings cannot be used
    rithmic,            // Rithmic answered with an error code (`code`, `detail` its text)
  };

  Kind kind = Kind::protocol;
  std::string detail;
  std::string code;  // for Kind::rithmic: the first rp_code entry
  // The request was never written: the connection was closed before it was queued.
  bool never_sent = false;

  // True for the failures after which the connection is gone.
  bool ends_connection() const {
    return kind == Kind::could_not_connect || kind == Kind::connection_closed || kind == Kind::send_failed ||
           kind == Kind::heartbeat_timeout;
  }

  // One line: "could not connect: Connection refused", "heartbeat timed out",
  // "Rithmic refused: bad password (code 3)" ...
  std::string text() const;

  friend bool operator==(const ClientError&, const ClientError&) = default;
};

}  // namespace corvane::rithmic
