#pragma once
// The small JSON Schema validator that every setting value goes through.
//
// It reads thirteen keywords (type, minimum, maximum, maxProperties, propertyNames,
// properties, additionalProperties, required, minLength, maxLength, maxItems, items,
// enum), each only in its expected form, and ignores everything else: the settings'
// schemas carry `pattern`, descriptions and titles as documentation only; where a
// pattern matters, a change rule checks it. String lengths count Unicode scalars.
//
// The answer is none when the value passes, or one message naming the first problem
// with its path ("lists: [0]: name: too long"). Pure function, safe from any thread.
#include <optional>
#include <string>

#include "core/json/value.hpp"

namespace corvane::runtime::settings {

std::optional<std::string> validate_against_schema(const core::json::Value& schema,
                                                   const core::json::Value& value);

// A bound as the messages write it: the shortest decimal text that reads back as the
// same double, never with an exponent (1, 0.01, 100000000).
std::string format_bound(double bound);

// Number of Unicode scalar values of UTF-8 text.
std::size_t scalar_length(std::string_view text);

}  // namespace corvane::runtime::settings
