#pragma once
// Reading the runtime's ready line, `{"event":"ready","port":4567,"token":"...",...}`:
// an object with the three keys in any order (others skipped), or an array of the three
// in that order. Pure functions; safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/fwd.hpp"

namespace corvane::desktop {

struct ReadyLine {
  std::string event;
  std::uint16_t port = 0;
  std::string token;
};
const core::json::Record& json_decl(core::json::Tag<ReadyLine>);

// The port and token of a line that announces a ready runtime: white space trimmed, the
// line reads as a ReadyLine, `event` is "ready", `port` is not 0 and `token` not empty.
std::optional<ReadyLine> accept_ready_line(std::string_view line);

}  // namespace corvane::desktop
