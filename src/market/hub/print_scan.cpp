// MarketHub::scan_prints: the order-flow windowed read over the hub's own reads.
#include "market/hub/market_hub.hpp"

namespace corvane::market {

// Looks up the instrument's state once and gives scan_windows a reader bound to it; a range that
// ends at or before its start returns a default PrintScan first.
boost::asio::awaitable<MarketResult<PrintScan>> MarketHub::scan_prints(std::string instrument,
                                                                       std::optional<std::int64_t> pull_from,
                                                                       std::int64_t from, std::int64_t to,
                                                                       bool open_end, PrintVisitor visit) {
  if (to <= from) co_return PrintScan{};
  auto live = instrument_state(instrument);
  // The captured references stay valid across suspensions because instrument and live sit in this
  // coroutine's frame, which outlasts the awaited scan.
  WindowRead read = [this, &instrument, &live, pull_from](std::int64_t a, std::optional<std::int64_t> b,
                                                            std::uint64_t limit) {
    return read_prints(pull_from, instrument, a, b, limit, live);
  };
  co_return co_await scan_windows(read, instrument, from, to, open_end, visit);
}

}  // namespace corvane::market
