#pragma once
// The program's version, as the ready line, build-info and --version report it.
#include <string_view>

namespace corvane::core {

inline constexpr std::string_view kVersion = "0.1.0";

}  // namespace corvane::core
