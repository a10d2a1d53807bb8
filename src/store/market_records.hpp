#pragma once
// The market rows the bar and tick stores keep: a bar and a print, without the
// instrument and source that the row's key holds. Plain values.
#include <cstdint>
#include <optional>

#include "core/decimal.hpp"

namespace corvane::store {

// An OHLC bar; `t` is its open time in UTC nanoseconds.
struct Bar {
  std::int64_t t = 0;
  core::ExactDecimal open;
  core::ExactDecimal high;
  core::ExactDecimal low;
  core::ExactDecimal close;
  core::ExactDecimal volume;
  // The aggressive buy volume, when the feed knows it.
  std::optional<core::ExactDecimal> bv;

  friend bool operator==(const Bar&, const Bar&) = default;
};

// The side that initiated a trade; the codes are the stored ones.
enum class Aggressor : std::uint8_t { Buy = 0, Sell = 1, Unknown = 2 };
// Where the side came from; the codes are the stored ones.
enum class AggressorSource : std::uint8_t { Exchange = 0, ReplayMapped = 1, Inferred = 2 };

struct Print {
  std::int64_t t = 0;  // UTC nanoseconds
  core::ExactDecimal price;
  core::ExactDecimal size;
  Aggressor aggressor = Aggressor::Unknown;
  AggressorSource aggressor_source = AggressorSource::Exchange;
  // The key of the aggressor order, when the feed names it.
  std::optional<std::uint32_t> order;

  friend bool operator==(const Print&, const Print&) = default;
};

}  // namespace corvane::store
