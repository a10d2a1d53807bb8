#include "market/orderflow/vwap.hpp"

namespace corvane::market {

std::vector<VwapPoint> anchored_vwap(std::span<const VwapBar> bars, std::span<const PrintSums> sums) {
  std::vector<VwapPoint> out(bars.size());
  // Into sums, at the first entry not before the period's first bar: bars and sums are both
  // sorted by open time, so the held sums of each bar are found walking forward from it.
  std::size_t cursor = 0;
  std::size_t begin = 0;
  while (begin < bars.size()) {
    const auto period = bars.subspan(begin);
    std::size_t at = cursor;
    const auto in_period = [&](std::size_t i) { return period[i].period == period[0].period; };
    const auto bar = [&](std::size_t i) -> const VwapBar& { return period[i]; };
    const auto sums_at = [&](std::size_t i) -> const PrintSums* {
      if (i == 0) at = cursor;  // a pass that starts over walks again
      const std::int64_t open = period[i].open_time;
      while (at < sums.size() && sums[at].open_time < open) ++at;
      return at < sums.size() && sums[at].open_time == open ? &sums[at] : nullptr;
    };
    const auto put = [&](std::size_t i, const VwapPoint& p) { out[begin + i] = p; };
    begin += anchored_vwap_period(period.size(), in_period, bar, sums_at, put);
    cursor = at;
  }
  return out;
}

}  // namespace corvane::market
