#pragma once
// Prints with prices and sizes written as decimal texts, for tests of what is built or
// written from them (footprint rows, print rows).
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/decimal.hpp"
#include "core/print.hpp"

namespace corvane::testing {

inline core::Print decimal_print(std::int64_t t, std::string_view price, std::string_view size, core::Aggressor side,
                                 core::AggressorSource source = core::AggressorSource::exchange,
                                 std::optional<std::uint32_t> order = std::nullopt) {
  core::Print p;
  p.time = t;
  p.price = core::Price(*core::parse_decimal_text(price));
  p.size = core::Qty(*core::parse_decimal_text(size));
  p.aggressor = side;
  p.aggressor_source = source;
  p.order_key = order;
  return p;
}

}  // namespace corvane::testing
