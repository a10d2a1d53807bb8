#pragma once
// The forming bar of a live series of any timeframe, rolled forward from the series'
// finished minute bars and from each new print. Each live series owns one and calls
// advance() from one task at a time; the minute-bar list is shared with the series and
// only ever appended to, so the bar keeps its place in it by index.
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/bar_buckets.hpp"
#include "core/bars.hpp"
#include "core/market.hpp"

namespace corvane::core {

struct RollingBar {
  std::shared_ptr<const std::vector<Bar>> minutes;  // one bar a minute, oldest first
  std::size_t next_minute = 0;                      // the first minute bar not folded yet
  SessionCalendar calendar = SessionCalendar::cme_globex;
  std::uint32_t count = 1;
  BucketUnit unit = BucketUnit::minutes;
  std::optional<Bar> partial;  // its `t` is the bucket start

  // Folds the minute bars that ended by `time`, then the print; answers the bars that
  // closed on the way, oldest first.
  std::vector<Bar> advance(Timestamp time, const Price& price, const Qty& size, Aggressor aggressor);
};

}  // namespace corvane::core
