#pragma once
// The windowed print read every order-flow reader shares: the prints of a span in time
// order, handed to a visitor one at a time, read in windows of one second to one hour
// so that no read holds more than 250,000 prints. A full read halves the window (not
// below a second) and reads the same start again; a read that fits doubles it back (up
// to an hour). A second that holds 250,000 prints or more cannot be read and fails the
// scan (unavailable). Every read's gaps are cut to its window and merged into one list
// (sorted, no two spans overlapping or touching); the filling flags are or-ed.
//
// `scan_windows` holds the windowing over any window reader (the hub's
// MarketHub::scan_prints passes its read_prints); `merge_gaps` is the merge the
// order-flow answers use for gaps of several reads.
//
// Threading: a coroutine on the calling task; it holds no lock. The visitor runs on the
// same task, between reads.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/print.hpp"
#include "market/hub/prints_read.hpp"
#include "market/provider.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

inline constexpr std::uint64_t kScanReadLimit = 250'000;
inline constexpr std::int64_t kScanWindowMax = 3'600'000'000'000;  // one hour
inline constexpr std::int64_t kScanWindowMin = 1'000'000'000;      // one second

struct PrintScan {
  std::vector<store::TimeSpan> gaps;  // cut to their windows and merged
  std::uint64_t prints = 0;           // handed to the visitor
  // The source of the newest print of the last window that held prints.
  std::optional<core::AggressorSource> aggressor_source;
  bool filling = false;
  std::uint64_t seq = 0;  // the tape's newest print number at the last read
};

// One read of [from, to) (to absent: unbounded) with at most `limit` prints.
using WindowRead = std::function<boost::asio::awaitable<MarketResult<PrintsRead>>(
    std::int64_t from, std::optional<std::int64_t> to, std::uint64_t limit)>;
using PrintVisitor = std::function<void(const core::Print&)>;

// Reads [from, to) window by window; with `open_end` the last window reaches past `to`
// to the newest print. Nothing is read when to <= from. `instrument` names the
// instrument in the error of an overfull second. The visitor cannot stop the read; what
// it was handed before a failure stays handed.
boost::asio::awaitable<MarketResult<PrintScan>> scan_windows(const WindowRead& read, std::string_view instrument,
                                                             std::int64_t from, std::int64_t to, bool open_end,
                                                             const PrintVisitor& visit);

// Joins `more` into `into` (both sorted lists of half-open spans): the result is sorted
// by start and spans that overlap or touch are one. Empty spans are dropped.
void merge_gaps(std::vector<store::TimeSpan>& into, std::span<const store::TimeSpan> more);

}  // namespace corvane::market
