#pragma once
// The key of a cached frame: an instrument as the caller gave it, time bars or print bars,
// and the session byte (1: regular hours only). Keys are equal when all three are; the
// hasher mixes a seed chosen when its cache is created. Plain values, safe from any thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "core/timeframe.hpp"

namespace corvane::indicators {

struct FrameKey {
  std::string instrument;
  std::variant<core::Timeframe, core::PrintBars> bars = core::Timeframe{};
  std::uint8_t session = 0;
  friend bool operator==(const FrameKey&, const FrameKey&) = default;
};

struct FrameKeyHash {
  std::size_t seed = 0;
  std::size_t operator()(const FrameKey& k) const;
};

}  // namespace corvane::indicators
