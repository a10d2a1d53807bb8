#pragma once
// Encoded messages that must not decode, for the decoding and directory tests.
#include <string>

#include "rithmic/proto/session.pb.h"

namespace corvane::rithmic::samples {

// A ResponseRithmicSystemInfo whose system_name (153628) comes as a number: its
// template id reads, the whole message does not.
inline std::string system_name_as_number() {
  rprotocol::ResponseRithmicSystemInfo head;
  head.set_template_id(17);
  std::string bytes = head.SerializeAsString();
  for (std::uint32_t v = (153628u << 3) | 0u;; v >>= 7) {  // varint tag, wire type 0
    if (v < 0x80) {
      bytes.push_back(static_cast<char>(v));
      break;
    }
    bytes.push_back(static_cast<char>((v & 0x7F) | 0x80));
  }
  bytes.push_back('\x01');
  return bytes;
}

}  // namespace corvane::rithmic::samples
