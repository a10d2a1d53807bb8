#include "journal/messages.hpp"

#include <fmt/format.h>

namespace corvane::journal::msg {

std::string session_zone_unknown(std::string_view name, std::string_view zone) {
  return fmt::format("session {}: {} is not an IANA time zone (Europe/London, America/New_York, Asia/Tokyo)", name,
                     zone);
}

}  // namespace corvane::journal::msg
