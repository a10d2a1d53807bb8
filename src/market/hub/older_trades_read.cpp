/*
 * Fetches an instrument's missing older prints piece by piece and saves them. Each round reads the
 * running span, asks the store on the pool what is missing, picks a piece, fetches it, saves it on
 * the pool and marks it held. The older-read status behind its mutex steers the loop: other code
 * may widen the span between rounds, and any status but Running ends the run. The live state is
 * locked afresh after each wait, so a run stops once that state is gone.
 */
#include "market/hub/older_trades_read.hpp"

#include "async/task_group.hpp"

#include <limits>
#include <optional>

#include <spdlog/spdlog.h>

#include "core/bar_buckets.hpp"
#include "core/calendar.hpp"
#include "core/saturate.hpp"
#include "market/hub/market_hub.hpp"
#include "market/hub/market_retry.hpp"
#include "market/hub/pool_job.hpp"

namespace corvane::market {

void note_trade_days_of_span(InstrumentLive& live, SavedTrades& registry, const SeriesKey& key,
                             core::SessionCalendar calendar, std::int64_t start, std::int64_t end) {
  if (start >= end) return;
  const auto pieces = core::trade_date_pieces(calendar, core::Timestamp(start), core::Timestamp(end));
  std::lock_guard lock(live.pins_mutex);
  // Checked under the lock that also covers the insert, so no pin is added after the count is seen
  // at zero.
  if (live.trades_starts.load() == 0) return;
  for (const auto& piece : pieces) {
    auto slot = std::make_tuple(key.source, key.instrument, piece.trade_date);
    // A date already pinned keeps its state, so overlapping pieces can call this again without
    // harm.
    if (live.day_pins.contains(slot)) continue;
    live.day_pins.emplace(std::move(slot), registry.day_state_for(key, piece.trade_date));
  }
}

namespace {

void bump(InstrumentLive& live) {
  live.past_changed.modify([](std::uint64_t& n) { ++n; });
}

// Ends the run however it ends: the live state's watchers look again.
struct RunEnd {
  // A weak link, because this object lives in the coroutine across its waits and must not keep the
  // live state alive.
  std::weak_ptr<InstrumentLive> live;
  ~RunEnd() {
    if (auto l = live.lock()) bump(*l);
  }
};

}  // namespace

boost::asio::awaitable<void> older_trades_read_task(OlderTradesRead r) {
  // The market's time, for the empty-answer rule only.
  std::int64_t reference = r.clock->utc_now().ns;
  // The quote's time replaces the local clock when there is one. It is taken once, so all pieces
  // of the run are judged against the same time.
  if (auto quote = co_await r.router->quote(r.id)) reference = quote->ts.ns;
  const RunEnd end_of_run{r.live};
  const auto& key = r.series.key;
  const auto calendar = r.series.calendar;

  for (;;) {
    std::int64_t from = 0;
    std::int64_t to = 0;
    {
      // The strong link and the lock both end with this block, before the next wait.
      auto live = r.live.lock();
      if (!live) co_return;
      std::lock_guard lock(live->older_mutex);
      const auto* running = std::get_if<OlderReadRunning>(&live->older.status);
      if (running == nullptr) co_return;
      from = running->from;
      to = running->to;
    }

    // What the store lacks and the connection has not refused; a failed read
    // counts as nothing missing.
    std::vector<TimeSpan> missing;
    {
      auto job = [series = r.series, from, to] { return series.missing_unrefused(from, to); };
      auto read = co_await on_pool(*r.pool, std::move(job));
      // The outer result tells whether the pool ran the job, the inner one whether the store could
      // answer. If either fails, the list stays empty and the run ends as Idle unless the span was
      // widened.
      if (read && *read) missing = std::move(**read);
    }

    std::optional<TimeSpan> piece;
    {
      auto live = r.live.lock();
      if (!live) co_return;
      const std::uint64_t streams = live->trades_starts.load();
      bool again = false;
      {
        std::lock_guard lock(live->older_mutex);
        if (streams == 0) {
          // Going back to Idle lets a later claim start a new read; left at Running, claims would
          // only widen a span nobody reads.
          live->older.status = OlderReadIdle{};
          co_return;
        }
        piece = live->older.next_piece(calendar, missing, from, to, r.clock->now());
        if (!piece) {
          // Comparing and setting Idle under one lock leaves no gap for a claim to slip into. If
          // [100, 200) became [50, 200) meanwhile, the status differs and the loop goes round for
          // the added part.
          if (live->older.status == OlderReadStatus(OlderReadRunning{from, to})) {
            live->older.status = OlderReadIdle{};
            co_return;
          }
          again = true;  // the span was widened meanwhile
        }
      }
      if (again) continue;
      // Called after the older-read lock is released, since it takes the pins lock, and before the
      // fetch, so the dates are pinned by the time prints are saved.
      note_trade_days_of_span(*live, *r.registry, key, calendar, piece->first, piece->second);
    }
    const auto [start, end] = *piece;

    auto answer = co_await fetch_with_login_wait(*r.router, r.id, start, end, *r.clock);
    auto live = r.live.lock();
    if (!live) co_return;  // the answer goes unsaved
    if (!answer) {
      spdlog::info("corvane_market::hub::disk: the connection gave no older trades id={} error={}", r.id,
                   answer.error().to_string());
      // Only this kind is recorded as a refusal; other errors just lead to the wait below.
      if (answer.error().kind == MarketError::Kind::unsupported) r.series.record_refusal(*r.pool, start, end);
      std::lock_guard lock(live->older_mutex);
      auto& older = live->older;
      // Stopping at the maximum avoids a wrap to 0, which would cut the wait back to 60 s.
      if (older.failures < std::numeric_limits<std::uint32_t>::max()) ++older.failures;
      // The floor is the failed piece's end, so during the wait that piece and anything older is
      // left alone, while newer gaps may still be read.
      older.status = OlderReadWaiting{end, r.clock->now() + older_read_retry_wait(older.failures)};
      continue;  // the loop head ends the run
    }
    live.reset();  // never held across a wait

    // With the market at hour 100 the limit is hour 52: an empty answer for a piece ending at hour
    // 60 is not saved, one ending at hour 50 is.
    const bool too_fresh = answer->empty() && end > core::saturating_add(reference, -kEmptyAnswerAgeNs);
    if (!too_fresh) {
      auto job = [registry = r.registry, key, calendar, rows = stored_prints(*answer), start = start,
                  end = end]() mutable {
        return registry->save_trades_by_day(key, calendar, std::move(rows), start, end);
      };
      auto saved = co_await on_pool(*r.pool, std::move(job));
      if (saved && !*saved)
        spdlog::warn("corvane_market::hub::disk: older trades were not saved id={} error={}", r.id,
                     saved->error().to_string());
    }

    live = r.live.lock();
    if (!live) co_return;
    {
      std::lock_guard lock(live->older_mutex);
      // Done even when nothing was written or the save failed, so this live state does not ask for
      // the piece again. It also clears the failure count.
      live->older.mark_held(start, end);
    }
    // A piece that reaches back to its session's open completes that session.
    if (const auto session = core::session(calendar, core::trade_date(calendar, core::Timestamp(start)));
        session && session->open.ns == start)
      bump(*live);
  }
}

// The caller must have claimed the read first: the task leaves at its first look if the status is
// not Running.
void MarketHub::spawn_older_trades_read(const std::shared_ptr<InstrumentLive>& live, const SavedSeries& key) {
  auto registry = print_store();
  if (!registry) return;
  // Taken before the registry is moved into the read below.
  async::BlockingPool* pool = &registry->pool();
  OlderTradesRead read{key.key.instrument, key, std::move(registry), router_, live, clock_, pool};
  auto task = stream_helpers_->spawn(executor_, older_trades_read_task(std::move(read)), "older trades");
  std::lock_guard lock(older_tasks_mutex_);
  // Finished handles are dropped at each start, so the list does not grow with every run.
  std::erase_if(older_tasks_, [](const async::TaskHandle<void>& t) { return t.is_finished(); });
  older_tasks_.push_back(std::move(task));
}

}  // namespace corvane::market
