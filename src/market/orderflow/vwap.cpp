#include "market/orderflow/vwap.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::market {

namespace {

// The held sums of the bar opening at `open`, walking `at` forward: bars and sums are both
// sorted by open time, so one cursor serves a whole pass.
const PrintSums* sums_at(std::span<const PrintSums> sums, std::size_t& at, std::int64_t open) {
  while (at < sums.size() && sums[at].open_time < open) ++at;
  return at < sums.size() && sums[at].open_time == open ? &sums[at] : nullptr;
}

}  // namespace

std::vector<VwapPoint> anchored_vwap(std::span<const VwapBar> bars, std::span<const PrintSums> sums) {
  std::vector<VwapPoint> out;
  out.reserve(bars.size());
  std::size_t begin = 0;
  std::size_t cursor = 0;  // into sums, at the first entry not before the period's first bar
  while (begin < bars.size()) {
    std::size_t end = begin + 1;
    while (end < bars.size() && bars[end].period == bars[begin].period) ++end;
    // Print weights hold unless a bar traded without held prints (or its volume is no number).
    bool typical = false;
    std::size_t at = cursor;
    for (std::size_t i = begin; i < end && !typical; ++i) {
      const auto* s = sums_at(sums, at, bars[i].open_time);
      if (!(s && s->held && s->volume > 0) && !(bars[i].volume <= 0)) typical = true;
    }
    double w = 0, s1 = 0, s2 = 0;
    at = cursor;
    for (std::size_t i = begin; i < end; ++i) {
      const auto& b = bars[i];
      const double tp = (b.high + b.low + b.close) / 3;
      const auto* s = sums_at(sums, at, b.open_time);
      if (typical) {
        w += b.volume;
        s1 += b.volume * tp;
        s2 += b.volume * tp * tp;
      } else if (s && s->held && s->volume > 0) {
        w += s->volume;
        s1 += s->price_size;
        s2 += s->price2_size;
      } else {
        w += 0.0;  // a bar that did not trade weighs nothing
        s1 += 0.0;
        s2 += 0.0;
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
    cursor = at;
    begin = end;
  }
  return out;
}

}  // namespace corvane::market
