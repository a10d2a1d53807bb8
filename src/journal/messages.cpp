#include "journal/messages.hpp"

#include <fmt/format.h>

namespace corvane::journal::msg {

std::string session_zone_unknown(std::string_view name, std::string_view zone) {
  return fmt::format("session {}: {} is not an IANA time zone (Europe/London, America/New_York, Asia/Tokyo)", name,
                     zone);
}

std::string cannot_read(std::string_view symbol) { return fmt::format("cannot read {}", symbol); }
std::string no_setup(std::string_view setup_id) { return fmt::format("no setup {}", setup_id); }
std::string no_trade(std::string_view trade_id) { return fmt::format("no trade {}", trade_id); }
std::string not_in_trash(std::string_view trade_id) { return fmt::format("no trade {} in the Trash", trade_id); }
std::string no_tag(std::string_view id) { return fmt::format("no tag {}", id); }
std::string tag_exists(std::string_view name) { return fmt::format("a tag {} exists", name); }

std::string cannot_read_contract(std::string_view text) {
  std::string quoted;
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return fmt::format("cannot read the contract \"{}\"", quoted);
}

}  // namespace corvane::journal::msg
