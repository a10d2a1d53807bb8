#pragma once
// Two small computations the broker's parts share. Pure functions, safe from any thread.
#include <chrono>
#include <deque>
#include <set>
#include <string>
#include <utility>

#include "core/money.hpp"

namespace corvane::broker {

// The largest size a position can reach if its working orders fill: the larger of
// |position + buys| and |position - sells|, all for one account and one instrument
// (long positive; the order under test already counted on its side).
core::Qty worst_case_size(const core::Qty& position, const core::Qty& working_buys,
                          const core::Qty& working_sells);

// Adds to `out` every key of `ring` (oldest first) noted less than 5 s before `now`, and
// any noted "after" now (a clock that cannot measure the age). The ring is not changed;
// the caller holds its lock.
using NotedKeys = std::deque<std::pair<std::string, std::chrono::steady_clock::time_point>>;
void recent_keys(const NotedKeys& ring, std::chrono::steady_clock::time_point now, std::set<std::string>& out);

}  // namespace corvane::broker
