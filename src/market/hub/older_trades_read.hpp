#pragma once
// The background read of an instrument's older prints: the part of a wanted span
// that the tick store lacks (less what the connection refused this session) is
// asked of the connection newest half hour first, one request at a time, and saved
// by trade date, until nothing is missing, the connection fails or refuses, no
// trade stream of the instrument runs any more, or its live state is gone.
//
// Rules a trader relies on:
// - an empty answer for a piece that ended less than 48 h before the market's
//   time writes nothing (the prints may not have reached the history yet); an
//   older one marks the piece held with no prints;
// - a refusal (unsupported) is kept in the store, so nothing before its end is
//   asked again this session, not even after a restart;
// - a failed piece makes the next read wait 60 s, doubling to at most 30 min;
//   a piece fetched without error resets the wait;
// - a piece is never asked twice while the live state lives.
//
// Threading: the task runs on the task runtime, holds the live state only through a
// weak link, takes its locks one at a time for short sections, and runs its store
// work on the blocking pool.
#include <cstdint>
#include <memory>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "async/blocking.hpp"
#include "async/clock.hpp"
#include "market/hub/older_read.hpp"
#include "market/hub/print_saver.hpp"
#include "market/market_router.hpp"
#include "market/saved_series.hpp"

namespace corvane::market {

class InstrumentLive;

// An empty answer for a piece ending later than this before the market's time
// writes nothing.
inline constexpr std::int64_t kEmptyAnswerAgeNs = 172'800'000'000'000;  // 48 h

struct OlderTradesRead {
  std::string id;       // the instrument as the hub holds it: quotes, log-in and fetches
  SavedSeries series;   // (source, dated contract), its store and calendar
  std::shared_ptr<SavedTrades> registry;
  std::shared_ptr<MarketRouter> router;
  std::weak_ptr<InstrumentLive> live;
  std::shared_ptr<async::Clock> clock;
  async::BlockingPool* pool = nullptr;
};

// One run of the read; the live state's older-read state is Running when it starts.
boost::asio::awaitable<void> older_trades_read_task(OlderTradesRead read);

// Pins every trade date of [start, end) that the live state does not hold yet,
// while a trade stream of the instrument runs.
void note_trade_days_of_span(InstrumentLive& live, SavedTrades& registry, const SeriesKey& key,
                             core::SessionCalendar calendar, std::int64_t start, std::int64_t end);

}  // namespace corvane::market
