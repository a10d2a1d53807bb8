#pragma once
// A draft study that measures journaled trades as Research measures any strategy: the
// most traded instrument's closed trades replayed on bars by a generated script (each
// trade enters at the open of the bar its entry fell in and exits at the open of the bar
// its exit fell in), on 1-, 5- or 15-minute bars by the trades' span, with every default
// of a saved study. The script holds only numbers of the input, never its text. Pure
// functions, safe from any thread.
#include <expected>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/timeframe.hpp"
#include "research/replay/trades_input.hpp"
#include "research/study/study.hpp"

namespace corvane::research {

// The study, or "there are no closed trades to study", or "every trade opened and closed
// inside one {tf} bar: there is nothing for bars to replay". Its id is empty.
std::expected<Study, std::string> study_from_trades(const StudyTradesInput& input);

// The script that replays `trades` (in entry order) as target positions.
std::string trades_script(std::span<const ReplayTrade> trades);

// The trades whose entry and exit fall in different bars of `tf` (bars aligned on the
// Unix epoch), and apart those inside one bar, each in the order given.
std::pair<std::vector<ReplayTrade>, std::vector<ReplayTrade>> split_inside_one_bar(std::span<const ReplayTrade> trades,
                                                                                   const core::Timeframe& tf);

}  // namespace corvane::research
