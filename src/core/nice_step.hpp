#pragma once
// The round-number step used to size volume-profile rows. Pure, safe from any thread.
#include <cstdint>

namespace corvane::core {

// The smallest of 1, 2, 4, 5, 10, 20, 25, 40, 50, 100, 200, 250, 400, 500, 1000, ... that is at
// least ceil(max(span, 1) / max(parts, 1)); saturates at the largest 32-bit value.
std::uint32_t nice_step(std::uint64_t span, std::uint64_t parts);

}  // namespace corvane::core
