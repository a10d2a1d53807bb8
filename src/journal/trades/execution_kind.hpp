#pragma once
// What one fill did to a trade's trip from flat to flat. Plain value, safe from any thread.
#include <cstdint>

#include "core/json/fwd.hpp"

namespace corvane::journal {

namespace json = core::json;

enum class ExecutionKind : std::uint8_t { entry, scale_in, scale_out, exit };

const json::Enum& json_decl(json::Tag<ExecutionKind>);

}  // namespace corvane::journal
