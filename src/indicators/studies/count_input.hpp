#pragma once
// The one count reader every study builder uses: a finite JSON number of any form,
// rounded half away from zero, raised to the minimum, saturated at the u64 maximum; a
// missing key or any other value gives the default. Pure function, safe from any thread.
#include <cstdint>
#include <string_view>

#include "core/json/value.hpp"

namespace corvane::indicators {

std::uint64_t read_count(const core::json::Object& inputs, std::string_view key, std::uint64_t fallback,
                         std::uint64_t minimum);

}  // namespace corvane::indicators
