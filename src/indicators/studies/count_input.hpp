#pragma once
// The input readers every study builder uses. The count reader: a finite JSON number of any form,
// rounded half away from zero, raised to the minimum, saturated at the u64 maximum; a
// missing key or any other value gives the default. Pure function, safe from any thread.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace corvane::indicators {

std::uint64_t read_count(const core::json::Object& inputs, std::string_view key, std::uint64_t fallback,
                         std::uint64_t minimum);

// A JSON number of any form under `key` read as a double, taken as it is when finite;
// anything else gives `fallback`.
double read_real(const core::json::Object& inputs, std::string_view key, double fallback);

// A JSON string under `key` taken as it is (the empty text included), else `fallback`.
std::string read_text(const core::json::Object& inputs, std::string_view key, std::string_view fallback);

// Whether the JSON string under `key` is exactly `word`.
bool input_is(const core::json::Object& inputs, std::string_view key, std::string_view word);

}  // namespace corvane::indicators
