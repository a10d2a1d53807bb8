/*
 * Answers lookups with getenv, copying the name because a string_view may lack the terminating
 * null.
 */
#include "runtime/env.hpp"

#include <cstdlib>

namespace corvane::runtime {

EnvLookup process_env() {
  return [](std::string_view name) -> std::optional<std::string> {
    const char* v = std::getenv(std::string(name).c_str());
    if (v == nullptr) return std::nullopt;
    return std::string(v);
  };
}

}  // namespace corvane::runtime
