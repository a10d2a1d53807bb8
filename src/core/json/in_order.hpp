#pragma once
// Parsing JSON text for documents whose member order matters (another program's config
// file that we edit and write back). The value's objects hold their members in the order
// of the text, repeated keys included, so they are not the sorted objects of value.hpp:
// walk them with begin()/end() only, never find() or insert. Safe from any thread.
#include <string_view>

#include "core/json/error.hpp"
#include "core/json/value.hpp"

namespace corvane::core::json {

// One JSON document as written (nesting limit 127); errors carry their line and column.
Result<Value> parse_in_order(std::string_view text);

}  // namespace corvane::core::json
