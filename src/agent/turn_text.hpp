#pragma once
// The text an agent program receives for a user message: the message, then each text
// upload inlined in a fence (100,000 characters of one file and 200,000 of all at most),
// then a line naming each picture and PDF. Pure functions, safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "agent/attachment_store.hpp"

namespace corvane::agent {

// 1234567 gives "1,234,567".
std::string group_thousands(std::uint64_t n);
std::string compose_turn_text(std::string_view text, const std::vector<ResolvedAttachment>& uploads);

}  // namespace corvane::agent
