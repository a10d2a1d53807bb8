#pragma once
// The market rows the bar and tick stores keep. A bar is the core bar; a
// print is the core print without the instrument and source that its row's
// key holds. Plain values.
#include <cstdint>
#include <optional>

#include "core/bars.hpp"
#include "core/market.hpp"
#include "core/money.hpp"

namespace corvane::store {

using core::Aggressor;
using core::AggressorSource;
using core::Bar;

struct StoredPrint {
  std::int64_t t = 0;  // UTC nanoseconds
  core::Price price;
  core::Qty size;
  Aggressor aggressor = Aggressor::unknown;
  AggressorSource aggressor_source = AggressorSource::exchange;
  // The key of the aggressor order, when the feed names it.
  std::optional<std::uint32_t> order;

  friend bool operator==(const StoredPrint&, const StoredPrint&) = default;
};

}  // namespace corvane::store
