#pragma once
// Anchored VWAP of a chart series: for each bar, the volume-weighted average price of
// everything traded since the start of its period (a run of bars with one period key)
// and the deviation of the traded prices around it. A period whose every traded bar has
// its prints held is weighed by the print sums; one traded bar without them switches
// the whole period to each bar's typical price (high + low + close) / 3, so a line never
// mixes the two inside a period.
//
// Pure functions, safe from any thread.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <type_traits>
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

// The point of a period's running sums (weight, price × weight, price² × weight); while
// nothing weighs, the bar's typical price `tp` without a deviation.
inline VwapPoint vwap_point(double w, double s1, double s2, double tp, bool typical) {
  VwapPoint p;
  p.typical_price = typical;
  if (w > 0) {
    p.vwap = s1 / w;
    p.deviation = std::sqrt(std::max(s2 / w - p.vwap * p.vwap, 0.0));
  } else {
    p.vwap = tp;
    p.deviation = std::numeric_limits<double>::quiet_NaN();
  }
  return p;
}

// `bars` oldest first, as `sums` are.
std::vector<VwapPoint> anchored_vwap(std::span<const VwapBar> bars, std::span<const PrintSums> sums);

// The same arithmetic over one period of a caller's own rows, in one pass in the usual
// case: the period is bar 0 and each following bar for which `in_period(i)` holds, at most
// `limit` bars; answers how many it took. `bar(i)` answers bar i as a VwapBar (its period is
// not read), `sums(i)` its print sums (anything that tests false without them and reads like
// a `const PrintSums*`), and `put(i, point)` takes each bar's point, oldest first (or
// `put(i, point, w, s1, s2)`, with the period's running sums through bar i, where it takes
// five). A traded bar without held prints turns the period to typical prices and the pass
// starts over from bar 0, so `put` may take a bar again: its last point holds. Nothing is
// copied or allocated.
template <class InPeriod, class BarAt, class SumsAt, class Put>
std::size_t anchored_vwap_period(std::size_t limit, const InPeriod& in_period, const BarAt& bar, const SumsAt& sums,
                                 const Put& put) {
  bool typical = false;
  double w = 0, s1 = 0, s2 = 0;
  std::size_t i = 0;
  for (; i < limit && (i == 0 || in_period(i)); ++i) {
    const VwapBar b = bar(i);
    // The typical price, where it is used: on typical prices, or while nothing weighs.
    const auto typical_price = [&b] { return (b.high + b.low + b.close) / 3; };
    if (typical) {
      const double tp = typical_price();
      w += b.volume;
      s1 += b.volume * tp;
      s2 += b.volume * tp * tp;
    } else if (const auto s = sums(i); s && s->held && s->volume > 0) {
      w += s->volume;
      s1 += s->price_size;
      s2 += s->price2_size;
    } else if (!(b.volume <= 0)) {
      // Traded without held prints (or its volume is no number): start over on typical prices.
      typical = true;
      w = s1 = s2 = 0;
      i = static_cast<std::size_t>(-1);
      continue;
    } else {
      w += 0.0;  // a bar that did not trade weighs nothing
      s1 += 0.0;
      s2 += 0.0;
    }
    const VwapPoint point = w > 0 ? vwap_point(w, s1, s2, 0.0, typical) : vwap_point(w, s1, s2, typical_price(), typical);
    if constexpr (std::is_invocable_v<const Put&, std::size_t, const VwapPoint&, double, double, double>)
      put(i, point, w, s1, s2);
    else
      put(i, point);
  }
  return i;
}

}  // namespace corvane::market
