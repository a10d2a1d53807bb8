#pragma once
// Parsing JSON text for documents whose member order matters (another program's config
// file that we edit and write back). The value's objects hold their members in the order
// of the text, repeated keys included, so they are not the sorted objects of value.hpp:
// walk them with begin()/end() only, never find() or insert. Safe from any thread.
#include <string_view>
#include <vector>

#include "core/json/error.hpp"
#include "core/json/value.hpp"

namespace corvane::core::json {

// One JSON document as written (nesting limit 127); errors carry their line and column.
Result<Value> parse_in_order(std::string_view text);
// The same, and `literals` gets the text of every key and scalar as written (quotes and
// escapes included), in document order: keys before their values, elements in order.
Result<Value> parse_in_order(std::string_view text, std::vector<std::string_view>& literals);

}  // namespace corvane::core::json
