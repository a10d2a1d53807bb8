#pragma once
// The packed form in which the hub keeps an instrument's prints in memory,
// and its way back to the print record readers get.
//
// Threading: plain values and a pure function, safe from any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/market.hpp"
#include "core/print.hpp"

namespace corvane::market {

struct PackedPrint {
  std::int64_t time = 0;  // UTC ns
  double price = 0.0;
  double size = 0.0;
  std::uint32_t order_key = 0;     // meaningful when has_order_key
  std::int8_t aggressor = 0;       // 1 buyer lifted the offer, -1 seller hit the bid, 0 unknown
  std::uint8_t has_order_key = 0;
  std::uint8_t replay_mapped = 0;  // the side was mapped by a replay
  friend bool operator==(const PackedPrint&, const PackedPrint&) = default;
};

// The packed form of a print record; only a replay-mapped aggressor source
// is kept.
PackedPrint pack_print(const core::Print& print);

// The tape entries of a list of prints (a replay answer), one each, in order.
std::vector<PackedPrint> entries_from_prints(std::span<const core::Print> prints);

// The print record of a packed print. A packed print tells only replay-mapped
// sides apart; any other side takes `default_source`, `inferred` without one.
// A price or size that is not finite reads as 0.
core::Print print_row_from_tape(const PackedPrint& entry, std::string_view instrument,
                                std::optional<core::AggressorSource> default_source,
                                std::optional<std::string_view> source);

}  // namespace corvane::market
