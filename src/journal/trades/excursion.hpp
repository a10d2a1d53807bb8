#pragma once
// How far a closed trade went against the trader (MAE) and in the trader's favour (MFE)
// while it was open, in money, from the high and low of its 1-minute bars: the first bar
// that reaches an extreme gives its price; the entry when the trade never went that way.
// Pure; safe from any thread.
#include <cstdint>
#include <span>

#include "core/orders.hpp"
#include "journal/repo/bodies.hpp"

namespace corvane::journal {

struct BarRange {
  double high = 0;
  double low = 0;
};

// `entry` the average entry price, `point_value` money per 1.0 of price; money rounded to
// cents, halves away from zero; `bars` the number measured.
Excursion measure_excursion(core::Side side, double entry, double qty, double point_value,
                            std::span<const BarRange> bars, std::int64_t closed_at);

// The start of the minute that holds `ns` (toward earlier times, also before 1970).
std::int64_t floor_to_minute(std::int64_t ns);

}  // namespace corvane::journal
