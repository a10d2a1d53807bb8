/*
 * Rolls the forming bar forward in two steps, finished minute bars first and the new print last,
 * and closes the partial bar whenever the bucket start changes.
 */
#include "core/rolling_bar.hpp"

namespace corvane::core {

namespace {
constexpr std::int64_t kMinuteNs = 60'000'000'000;
}

std::vector<Bar> RollingBar::advance(Timestamp time, const Price& price, const Qty& size, Aggressor aggressor) {
  std::vector<Bar> closed;
  auto roll_to = [&](Timestamp start, const Bar& opening) {
    if (partial) closed.push_back(std::move(*partial));
    partial = opening;
    partial->t = start;
  };
  if (minutes) {
    while (next_minute < minutes->size()) {
      const Bar& minute = (*minutes)[next_minute];
      // A minute stamped 09:30:00 is folded once time reaches 09:31:00; before that next_minute
      // stays on it for a later call.
      if (minute.t.ns > time.ns - kMinuteNs) break;  // its minute has not ended yet
      const Timestamp start = bucket_start(calendar, minute.t, count, unit);
      if (!partial || partial->t != start) roll_to(start, minute);
      else partial->merge(minute);
      ++next_minute;
    }
  }
  const Timestamp start = bucket_start(calendar, time, count, unit);
  // Starts with an empty size, because apply_trade below takes the print's size for new and
  // continuing bars alike.
  if (!partial || partial->t != start) roll_to(start, Bar{start, price, price, price, price, Qty{}, std::nullopt});
  partial->apply_trade(price, size, aggressor);
  return closed;
}

}  // namespace corvane::core
