#pragma once
// Delta rows: per time bar its volume, aggressive buy and sell volume, their
// difference and the cumulative delta, restarted at each trade date unless asked not
// to. A bar's split is its own buy volume when the feed gives it (the row's volume is
// then the bar's), else the split measured from its prints (the row's volume is then the
// sum of the split, so that buy and sell never exceed it); a bar with neither is counted
// as missing (or missing
// before, for the earlier bars of the first session, which count towards the
// cumulative delta but are not returned).
//
// A pure function, safe from any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "core/bars.hpp"
#include "core/money.hpp"
#include "core/session_calendar.hpp"
#include "market/io/flow_records.hpp"

namespace corvane::market {

struct DeltaRows {
  std::vector<CompactDeltaBar> rows;
  std::uint32_t missing = 0;
  std::uint32_t missing_before = 0;
  std::optional<DeltaBasis> basis;
};

// (buy, sell) by bar open, measured from prints.
using DeltaSplits = std::map<std::int64_t, std::pair<core::Qty, core::Qty>>;

// `bars` oldest first, the first `earlier` of them the earlier bars of the first
// returned bar's session.
DeltaRows delta_rows(std::span<const core::Bar> bars, std::size_t earlier, const DeltaSplits& splits,
                     DeltaReset reset, core::SessionCalendar calendar);

}  // namespace corvane::market
