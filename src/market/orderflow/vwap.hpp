#pragma once
// Anchored VWAP of a chart series: for each bar, the volume-weighted average price of
// everything traded since the start of its period (a run of bars with one period key)
// and the deviation of the traded prices around it. A period whose every traded bar has
// its prints held is weighed by the print sums; one traded bar without them switches
// the whole period to each bar's typical price (high + low + close) / 3, so a line never
// mixes the two inside a period.
//
// A pure function, safe from any thread.
#include <cstdint>
#include <span>
#include <vector>

namespace corvane::market {

struct VwapBar {
  std::int64_t open_time = 0;
  double high = 0;
  double low = 0;
  double close = 0;
  double volume = 0;
  std::uint32_t period = 0;
};

// The prints of one bar, as the indicator frame keeps them; sorted by open time.
struct PrintSums {
  std::int64_t open_time = 0;
  bool held = false;
  double volume = 0;
  double price_size = 0;
  double price2_size = 0;
};

struct VwapPoint {
  double vwap = 0;
  double deviation = 0;  // NaN while the period has no weight
  bool typical_price = false;
};

// `bars` oldest first, as `sums` are.
std::vector<VwapPoint> anchored_vwap(std::span<const VwapBar> bars, std::span<const PrintSums> sums);

}  // namespace corvane::market
