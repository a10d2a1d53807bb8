#pragma once
// The kind of money an account trades.
#include <cstdint>

namespace corvane::host {

enum class AccountEnvironment : std::uint8_t { paper, sim, eval, funded, live };

}  // namespace corvane::host
