#include "journal/messages.hpp"

#include <fmt/format.h>

namespace corvane::journal::msg {

std::string session_zone_unknown(std::string_view name, std::string_view zone) {
  return fmt::format("session {}: {} is not an IANA time zone (Europe/London, America/New_York, Asia/Tokyo)", name,
                     zone);
}

std::string cannot_read(std::string_view symbol) { return fmt::format("cannot read {}", symbol); }
std::string no_setup(std::string_view id) { return fmt::format("no setup {}", id); }
std::string no_trade(std::string_view id) { return fmt::format("no trade {}", id); }
std::string not_in_trash(std::string_view trade_id) { return fmt::format("no trade {} in the Trash", trade_id); }
std::string no_file(std::string_view id) { return fmt::format("no file {}", id); }
std::string no_tag(std::string_view id) { return fmt::format("no tag {}", id); }
std::string tag_exists(std::string_view name) { return fmt::format("a tag {} exists", name); }

}  // namespace corvane::journal::msg
