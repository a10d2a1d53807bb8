#pragma once
// The frame every order-flow tool shares: the instrument resolved to its id, contract
// spec and serving connection; the checks several tools make (prints offered, days to
// load); the load floor of the days to load; and the coverage of those days that the
// answers report as `loaded`. Market failures become tool errors through
// MarketError::into_tool_error (market_error.hpp). The windowed read itself is
// MarketHub::scan_prints (orderflow/print_scan.hpp).
//
// Threading: the coroutines run on the calling task; the rest are pure functions.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/instrument.hpp"
#include "core/session_calendar.hpp"
#include "host/tool.hpp"
#include "market/io/trade_records.hpp"
#include "market/market_router.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

inline constexpr std::uint32_t kDefaultDaysToLoad = 2;
inline constexpr std::uint32_t kMaxDaysToLoad = 60;

struct FlowInstrument {
  core::InstrumentId id;
  core::ContractSpec spec;
  ProviderPtr connection;  // its id is the answers' `provider`
};

// The text resolved (an id, a symbol, a futures root, a connection-qualified id), the
// connection that serves it, and that connection's contract spec.
boost::asio::awaitable<host::ToolResult<FlowInstrument>> resolve_flow_instrument(MarketRouter& router,
                                                                                  std::string text);

// Unsupported when the instrument is an index or its connection offers neither trades
// nor footprint.
host::ToolResult<void> require_prints(const FlowInstrument& instrument);

// `daysToLoad`: 2 when absent, 1..=60 taken as given.
host::ToolResult<std::uint32_t> check_days_to_load(std::optional<std::uint32_t> days);

// The open of the oldest of the last `days` sessions opened by `now`; `now` when the
// calendar gives none.
std::int64_t load_floor(core::SessionCalendar calendar, std::int64_t now, std::uint32_t days);

// The sessions (trade dates with trading time) of [from, to), those no gap touches, and
// `refused`: `stalled` while at least one is not held.
PrintsLoaded day_coverage(core::SessionCalendar calendar, std::span<const store::TimeSpan> gaps, std::int64_t from,
                          std::int64_t to, bool stalled);

std::vector<PrintGap> print_gaps(std::span<const store::TimeSpan> gaps);

}  // namespace corvane::market
