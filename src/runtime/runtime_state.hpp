#pragma once
// The shared state that every HTTP route and WebSocket connection of a running
// runtime reads: where it listens, the token that proves a client, the
// browser Origins it admits and the folder of interface files it serves.
// Built once by the runtime's assembly and read-only afterwards; safe to share
// between threads.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/version.hpp"

namespace corvane::runtime {

class TicketStore;

struct RuntimeState {
  std::uint16_t port = 0;  // the port actually bound, never 0 once serving
  std::string token;       // "tss_" + 64 lower-case hex digits
  std::vector<std::string> review_origins;
  std::optional<std::filesystem::path> ui_dir;
  std::string version;
  std::shared_ptr<TicketStore> tickets;  // launch and reload tickets
};

}  // namespace corvane::runtime
