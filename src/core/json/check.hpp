#pragma once
// Whether a text reads as JSON, without building it: for writers that must store only
// what `parse` will read back and need nothing of the value.
// Safe from any thread.
#include <string_view>

#include "core/json/error.hpp"

namespace corvane::core::json {

// Succeeds exactly when parse(text) does; fails with the error parse(text) gives.
Status check(std::string_view text);

}  // namespace corvane::core::json
