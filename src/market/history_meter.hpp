#pragma once
// How much history each market-data connection draws: the meter turns the
// connections' cumulative counters (requests sent, answer bytes received)
// into per-day rows of the tick store's history-use table, and reports them.
// `history_use_flusher` flushes it once a minute.
//
// Threading: flush and report block on the tick store (call them on the
// blocking pool); they are safe from any thread, flushes are serialised.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "market/provider.hpp"
#include "store/market_stores.hpp"

namespace corvane::market {

// Three sums of one connection's history use.
struct HistoryUseTotals {
  std::string source;
  HistoryUse today;
  HistoryUse last_seven_days;  // today and the six days before
  HistoryUse all_days;
  friend bool operator==(const HistoryUseTotals&, const HistoryUseTotals&) = default;
};

class HistoryMeter {
 public:
  // The market-data connections registered now.
  using Connections = std::function<std::vector<std::shared_ptr<const MarketDataProvider>>()>;

  HistoryMeter(std::shared_ptr<const store::TickStore> ticks, std::shared_ptr<const async::Clock> clock,
               Connections connections);

  // Adds what each connection drew since the previous flush to today's row
  // (UTC) of its id. A connection whose counters went back (it restarted)
  // counts its new totals. Marks move before the rows are written: on a
  // store error the first error is returned and the rest of this flush is
  // not written, nor retried later.
  store::StoreResult<void> flush();
  // Flushes, then sums every row per source (in source order): today, the
  // last seven days and all days.
  store::StoreResult<std::vector<HistoryUseTotals>> report();

 private:
  struct Seen {
    const MarketDataProvider* instance = nullptr;
    HistoryUse counts;
  };
  core::CalendarDate today() const;

  std::shared_ptr<const store::TickStore> ticks_;
  std::shared_ptr<const async::Clock> clock_;
  Connections connections_;
  std::mutex mu_;  // serialises flushes; guards seen_
  std::map<std::string, Seen> seen_;
};

// Flushes the meter a minute after start and then a minute after each flush
// ends, on `pool`, until the meter is gone. A failed flush is logged; the
// loop goes on.
boost::asio::awaitable<void> history_use_flusher(std::weak_ptr<HistoryMeter> meter, std::shared_ptr<async::Clock> clock,
                                                 async::BlockingPool& pool);

}  // namespace corvane::market
