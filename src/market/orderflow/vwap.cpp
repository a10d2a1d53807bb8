#include "market/orderflow/vwap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::market {

namespace {

const PrintSums* sums_of(std::span<const PrintSums> sums, std::int64_t open) {
  auto it = std::lower_bound(sums.begin(), sums.end(), open,
                             [](const PrintSums& s, std::int64_t t) { return s.open_time < t; });
  return it != sums.end() && it->open_time == open ? &*it : nullptr;
}

}  // namespace

std::vector<VwapPoint> anchored_vwap(std::span<const VwapBar> bars, std::span<const PrintSums> sums) {
  std::vector<VwapPoint> out;
  out.reserve(bars.size());
  std::size_t begin = 0;
  while (begin < bars.size()) {
    std::size_t end = begin + 1;
    while (end < bars.size() && bars[end].period == bars[begin].period) ++end;
    struct Part {
      double w = 0, s1 = 0, s2 = 0;
    };
    std::vector<Part> parts(end - begin);
    bool typical = false;
    for (std::size_t i = begin; i < end && !typical; ++i) {
      const auto* s = sums_of(sums, bars[i].open_time);
      if (s && s->held && s->volume > 0) {
        parts[i - begin] = {s->volume, s->price_size, s->price2_size};
      } else if (bars[i].volume <= 0) {
        parts[i - begin] = {};
      } else {
        typical = true;  // traded without held prints, or a volume that is no number
      }
    }
    double w = 0, s1 = 0, s2 = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const auto& b = bars[i];
      const double tp = (b.high + b.low + b.close) / 3;
      if (typical) {
        w += b.volume;
        s1 += b.volume * tp;
        s2 += b.volume * tp * tp;
      } else {
        w += parts[i - begin].w;
        s1 += parts[i - begin].s1;
        s2 += parts[i - begin].s2;
      }
      VwapPoint p;
      p.typical_price = typical;
      if (w > 0) {
        p.vwap = s1 / w;
        p.deviation = std::sqrt(std::max(s2 / w - p.vwap * p.vwap, 0.0));
      } else {
        p.vwap = tp;
        p.deviation = std::numeric_limits<double>::quiet_NaN();
      }
      out.push_back(p);
    }
    begin = end;
  }
  return out;
}

}  // namespace corvane::market
