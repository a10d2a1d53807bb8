#pragma once
// The program's version, as the ready line, build-info and --version report it, and the
// kind of build it is.
#include <string_view>

namespace corvane::core {

inline constexpr std::string_view kVersion = "0.1.0";

// "release" for an optimised build (assertions off), "debug" otherwise.
#ifdef NDEBUG
inline constexpr std::string_view kBuildProfile = "release";
#else
inline constexpr std::string_view kBuildProfile = "debug";
#endif

}  // namespace corvane::core
