#include "journal/trades/excursion.hpp"

#include <cmath>

namespace corvane::journal {

Excursion measure_excursion(core::Side side, double entry, double qty, double point_value,
                            std::span<const BarRange> bars, std::int64_t closed_at) {
  const bool is_long = side == core::Side::buy;
  double adverse = 0, favourable = 0;
  double adverse_price = entry, favourable_price = entry;
  for (const BarRange& b : bars) {
    const double against = is_long ? entry - b.low : b.high - entry;
    const double toward = is_long ? b.high - entry : entry - b.low;
    if (against > adverse) {
      adverse = against;
      adverse_price = is_long ? b.low : b.high;
    }
    if (toward > favourable) {
      favourable = toward;
      favourable_price = is_long ? b.high : b.low;
    }
  }
  Excursion e;
  e.mae = std::round(-adverse * point_value * qty * 100.0) / 100.0;
  e.mfe = std::round(favourable * point_value * qty * 100.0) / 100.0;
  e.mae_price = adverse_price;
  e.mfe_price = favourable_price;
  e.bars = static_cast<std::uint32_t>(bars.size());
  e.closed_at = closed_at;
  return e;
}

std::int64_t floor_to_minute(std::int64_t ns) {
  constexpr std::int64_t kMinute = 60'000'000'000;
  std::int64_t q = ns / kMinute;
  if (ns % kMinute < 0) --q;
  return q * kMinute;
}

}  // namespace corvane::journal
