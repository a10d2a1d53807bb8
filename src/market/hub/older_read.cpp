/*
 * Decides which stretch of older prints to read next and remembers what was read. A claim starts
 * or widens a run, the piece search picks the newest missing trading time inside it, and marking a
 * piece held takes it out of later searches. The status and the held list link these steps, so a
 * caller has to guard both with one lock.
 */
#include "market/hub/older_read.hpp"

#include <algorithm>
#include <limits>

#include "market/orderflow/trading_spans.hpp"
#include "store/block.hpp"

namespace corvane::market {

OlderReadClaim OlderReadState::claim(std::int64_t from, std::int64_t to, bool asked, async::MonoTime now) {
  if (!asked) return {false, false};
  if (auto* running = std::get_if<OlderReadRunning>(&status)) {
    // The span grows to cover both: a run over [100, 200) claimed for [50, 150) becomes [50, 200).
    // The running task sees it when it next reads the status.
    running->from = std::min(running->from, from);
    running->to = std::max(running->to, to);
    return {false, true};
  }
  if (auto* waiting = std::get_if<OlderReadWaiting>(&status); waiting && now < waiting->until) return {false, false};
  status = OlderReadRunning{from, to};
  return {true, true};
}

std::optional<TimeSpan> OlderReadState::next_piece(core::SessionCalendar calendar, std::span<const TimeSpan> wanted,
                                                   std::int64_t from, std::int64_t to, async::MonoTime now) const {
  std::int64_t floor = std::numeric_limits<std::int64_t>::min();
  if (const auto* waiting = std::get_if<OlderReadWaiting>(&status); waiting && now < waiting->until) {
    floor = waiting->floor;
  }
  // Walks from the back, so the wanted spans must be sorted oldest first for the newest to win.
  for (auto w = wanted.rbegin(); w != wanted.rend(); ++w) {
    const std::int64_t start = std::max({w->first, from, floor});
    const std::int64_t end = std::min(w->second, to);
    if (start >= end) continue;
    const auto gaps = store::span_gaps(held, start, end);
    for (auto g = gaps.rbegin(); g != gaps.rend(); ++g) {
      const auto open = open_spans_between(calendar, g->first, g->second);
      if (open.empty()) continue;
      const auto [s, e] = open.back();
      // A missing stretch from 09:00 to 10:10 is handed out as 09:40-10:10, then 09:10-09:40, then
      // 09:00-09:10.
      return TimeSpan{std::max(s, e - kOlderPieceNs), e};
    }
  }
  return std::nullopt;
}

void OlderReadState::mark_held(std::int64_t start, std::int64_t end) {
  failures = 0;
  // Inserting in start order lets one pass merge the list: [0, 10) and [20, 30) with [10, 20)
  // added become [0, 30).
  auto at = std::find_if(held.begin(), held.end(), [&](const TimeSpan& s) { return s.first >= start; });
  held.insert(at, TimeSpan{start, end});
  std::vector<TimeSpan> merged;
  for (const auto& s : held) {
    if (!merged.empty() && s.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, s.second);
    } else {
      merged.push_back(s);
    }
  }
  held = std::move(merged);
}

bool older_piece_wanted(std::optional<TimeSpan> wanted, const OlderReadState& state, core::SessionCalendar calendar,
                        std::span<const TimeSpan> open, async::MonoTime now) {
  if (!wanted) return false;
  return state.next_piece(calendar, open, wanted->first, wanted->second, now).has_value();
}

std::chrono::seconds older_read_retry_wait(std::uint32_t failures) {
  // The clamp keeps the shift between 0 and 5. One failure waits 60 s, three wait 240 s, and from
  // the sixth on 1920 s is cut to 1800 s.
  const std::uint32_t n = std::clamp<std::uint32_t>(failures, 1, 6);
  return std::min(std::chrono::seconds(60LL << (n - 1)), std::chrono::seconds(1800));
}

}  // namespace corvane::market
