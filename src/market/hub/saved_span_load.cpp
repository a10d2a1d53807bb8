/*
 * Polls the state's gate and, once it is open, asks the store what is missing, claims the older
 * read and starts it. Strong references to the state are held only between waits, so an instrument
 * closed meanwhile ends the load.
 */
#include "market/hub/saved_span_load.hpp"

#include "market/hub/pool_job.hpp"

namespace corvane::market {

boost::asio::awaitable<void> load_saved_span(SavedSeries series, std::weak_ptr<SavedLoadHost> state,
                                             std::int64_t from, std::int64_t to, std::optional<std::int64_t> until,
                                             async::BlockingPool& pool, std::shared_ptr<async::Clock> clock,
                                             StartOlderRead start) {
  const std::int64_t end = until ? std::min(to, *until) : to;
  if (from >= end) co_return;

  auto work = [series, from, end] { return series.missing_unrefused(from, end); };
  const auto missing = co_await on_pool(pool, std::move(work));
  if (!missing || !*missing) co_return;

  auto live = state.lock();
  if (!live) co_return;
  // Read before the past lock is taken, because the stream lock behind it must not be combined
  // with that one.
  const std::uint64_t streams = live->live_trade_streams();
  bool start_read = false;
  {
    std::lock_guard lock(live->past_mutex());
    if (streams == 0) co_return;
    auto& older = live->older_read();
    const auto now = clock->now();
    if (!older.next_piece(series.calendar, **missing, from, end, now)) co_return;
    // The claim covers the whole load, not the piece: the piece only tells
    // that something is missing.
    start_read = older.claim(from, end, true, now).start;
  }
  // Runs after the lock is released, so the callback may take the past lock itself.
  if (start_read) start(live, series, TimeSpan{from, end});
}

boost::asio::awaitable<void> saved_span_loader(SavedSeries series, std::weak_ptr<SavedLoadHost> state,
                                               std::int64_t from, std::int64_t to, async::BlockingPool& pool,
                                               std::shared_ptr<async::Clock> clock, StartOlderRead start) {
  for (;;) {
    // Copied out so that the strong reference is gone before the sleep below.
    SavedReadGate gate;
    {
      auto live = state.lock();
      if (!live) co_return;
      gate = live->saved_read_gate();
    }
    if (std::holds_alternative<SavedReadClosed>(gate)) co_return;
    if (const auto* open = std::get_if<SavedReadOpen>(&gate)) {
      // Moving the arguments inside the loop works because this branch returns.
      co_await load_saved_span(std::move(series), std::move(state), from, to, open->bound, pool, std::move(clock),
                               std::move(start));
      co_return;
    }
    co_await clock->sleep_for(std::chrono::milliseconds(250));
  }
}

}  // namespace corvane::market
