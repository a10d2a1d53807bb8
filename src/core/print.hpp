#pragma once
// One trade print as the feeds, the hub and the stores hand it on. Plain
// value, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>

#include "core/market.hpp"
#include "core/money.hpp"

namespace corvane::core {

struct Print {
  std::string instrument;
  // The connection that served it; none when the print was not tied to one.
  std::optional<std::string> source;
  // The key of the aggressor order, when the feed names it.
  std::optional<std::uint32_t> order_key;
  std::int64_t time = 0;  // UTC nanoseconds
  Price price;
  Qty size;
  Aggressor aggressor = Aggressor::unknown;
  AggressorSource aggressor_source = AggressorSource::exchange;
  friend bool operator==(const Print&, const Print&) = default;
};

}  // namespace corvane::core
