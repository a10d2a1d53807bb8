/*
 * Recurses once per nested object in the patch, so stack depth follows the patch's nesting, and
 * any patch that is not an object ends it.
 */
#include "core/json/merge_patch.hpp"

namespace corvane::core::json {

void merge_patch(Value& target, const Value& patch) {
  if (!patch.is_object()) {
    target = patch;
    return;
  }
  if (!target.is_object()) target = Value::object();
  Object& members = target.as_object();
  for (const auto& [key, value] : patch.as_object()) {
    if (value.is_null()) {
      members.erase(key);
    } else {
      merge_patch(members[key], value);
    }
  }
}

}  // namespace corvane::core::json
