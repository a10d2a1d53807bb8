#pragma once
// Footprint bars for a list of bar opens: the step the footprint and delta tools (and
// the series' order flow) share. Each open is answered from the hub's FlowBarCache when
// a stored row size divides the wanted one; the others are built from their prints, in
// groups of neighbouring bars spanning at most an hour, one windowed read a group
// (MarketHub::scan_prints). A built bar that touches a gap is left out; one whose bucket
// ended at least 10 s before `now` is stored at the build rows. Opens are handled newest
// first, so when the print budget runs out the oldest opens are the ones left out.
//
// Threading: a coroutine on the calling task; the cache takes its own short lock.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/money.hpp"
#include "core/session_calendar.hpp"
#include "core/timeframe.hpp"
#include "market/orderflow/footprint_builder.hpp"
#include "market/provider.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

class MarketHub;

inline constexpr std::int64_t kFlowGroupSpan = 3'600'000'000'000;  // one hour of buckets a read
inline constexpr std::int64_t kFlowBarSettle = 10'000'000'000;     // a bar is stored 10 s after its end

struct FlowBarRequest {
  MarketHub* hub = nullptr;
  std::string instrument;
  std::string source;  // the serving connection's id
  core::Timeframe tf;
  core::Price tick_size;
  std::optional<std::uint32_t> wanted_rows;
  std::uint32_t build_rows = 1;
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
  std::int64_t now = 0;
  std::uint64_t print_budget = 5'000'000;
  // Missing prints from here on are asked of the connection; none: answered from what
  // the hub holds.
  std::optional<std::int64_t> connection_floor;
};

struct FlowBars {
  std::vector<CompactFootprint> bars;  // oldest first, at the wanted rows
  std::vector<store::TimeSpan> gaps;
  bool filling = false;
  bool truncated = false;
  std::size_t first_handled = 0;  // index of the oldest open handled
  std::uint64_t prints_read = 0;
  std::optional<core::AggressorSource> aggressor_source;
};

// `opens` ascending.
boost::asio::awaitable<MarketResult<FlowBars>> footprint_bars_for_opens(const FlowBarRequest& request,
                                                                       std::span<const std::int64_t> opens);

}  // namespace corvane::market
