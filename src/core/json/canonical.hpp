#pragma once
// Canonical JSON and SHA-256: a stable key for a JSON value.
//
// Canonical text: no whitespace, object members in ascending byte order of their keys at
// every level, arrays in their own order, numbers and strings as the writer writes them.
// Two values that differ only in key order have the same text and the same digest.
// Pure functions, safe from any thread.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace corvane::core::json {

void write_canonical_json(const Value& v, std::string& out);
// 64 lower-case hex digits of the SHA-256 of `bytes`.
std::string sha256_hex(std::string_view bytes);
// An id made of `prefix` and the first `digits` (at most 64) of those hex digits.
std::string hashed_id(std::string_view prefix, std::string_view bytes, std::size_t digits);
// The same of the parts joined by "|" (`{a, b}` hashes "a|b"), joined as they are hashed.
std::string hashed_id(std::string_view prefix, std::initializer_list<std::string_view> parts, std::size_t digits);
std::string canonical_json_sha256(const Value& v);

}  // namespace corvane::core::json
