#pragma once
// JSON Merge Patch (RFC 7396) on value trees: changes `target` by `patch` in place. An
// object patch turns a target that is not an object into an empty one, then for each
// member removes the target's member of that name when the patch's is null and otherwise
// merges it, by the same rule, into that member (a missing one starting as null). A patch
// that is not an object replaces the target whole. `patch` must not lie inside `target`.
// A pure function of its arguments, safe from any thread.
#include "core/json/value.hpp"

namespace corvane::core::json {

void merge_patch(Value& target, const Value& patch);

}  // namespace corvane::core::json
