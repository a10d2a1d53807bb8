#pragma once
// Reading of environment variables through a seam that tests can replace.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::runtime {

// Answers the value of a variable, or none when it is not set.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The process environment (getenv). Safe from any thread as long as nobody
// calls setenv concurrently.
EnvLookup process_env();

}  // namespace corvane::runtime
