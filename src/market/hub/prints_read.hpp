#pragma once
// The read of an instrument's prints over a span, put together from the hub's
// recording (tape ring and recorded store), the saved days on disk for the part
// before the recording, the connection's own print history when the instrument
// is not recorded, and the ring alone when the connection cannot answer. The
// answer says which session time of the span is known to be missing and whether
// the hub is still filling it.
//
// Threading: the read is a coroutine on the task runtime; disk reads run on the
// blocking pool. It takes the live state's locks one at a time and never across
// a wait.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/print.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

struct PrintsRead {
  std::vector<core::Print> prints;       // oldest first
  std::vector<store::TimeSpan> gaps;     // session time with no known print, by start
  std::uint64_t seq = 0;                 // the tape's newest print number when read
  bool filling = false;                  // asking again shortly gives a fuller answer
};

// The wanted spans minus the covered ones. A wanted span nothing covers is kept
// whole; of one that is partly covered only pieces of a second or more are kept.
std::vector<store::TimeSpan> uncovered_spans(std::span<const store::TimeSpan> wanted,
                                             std::span<const store::TimeSpan> covered);

}  // namespace corvane::market
