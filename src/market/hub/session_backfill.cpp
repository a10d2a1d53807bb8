/*
 * Replays the session before a recording's first print, newest piece first, back to the session's
 * open. start_session_backfill sets the mark and spawns the task, which waits for the login, runs
 * attempt() with retries and finally clears the mark and wakes those waiting on past_changed.
 * attempt() repeatedly takes the next missing span from the recorded state, gets a piece from the
 * store or the connection and adds it there, so a retry goes on from what was already added. The
 * epoch is the recording's number: once a newer recording runs, the old task stops and leaves the
 * new mark alone.
 */
#include "market/hub/session_backfill.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/calendar.hpp"
#include "market/hub/market_retry.hpp"
#include "market/hub/pool_job.hpp"
#include "store/block.hpp"

namespace corvane::market {

namespace {

constexpr std::int64_t kQuoteOffsetNs = 1'000;
constexpr std::int64_t kShortestAsk = 1'000'000'000;
constexpr std::chrono::milliseconds kFirstPrintPoll{10};

// `b` must not be negative, or the subtraction in the check would itself overflow.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  return a > std::numeric_limits<std::int64_t>::max() - b ? std::numeric_limits<std::int64_t>::max() : a + b;
}

// Division rounds towards zero, so a negative time with a remainder needs one more step down:
// -1,500 becomes -2,000, while 1,500 becomes 1,000.
std::int64_t floor_to_micros(std::int64_t t) {
  std::int64_t q = t / 1'000;
  if (t % 1'000 != 0 && t < 0) --q;
  return q * 1'000;
}

// `from` tells how far back the piece reaches, also when it holds no prints.
struct Piece {
  std::int64_t from = 0;
  std::vector<PackedPrint> prints;
};

struct Backfill {
  HubStreams s;
  std::weak_ptr<InstrumentLive> live;
  std::string instrument;
  std::uint64_t epoch = 0;

  boost::asio::awaitable<std::optional<SavedSeries>> saved_key() {
    if (!s.print_store) co_return std::nullopt;
    auto connection = s.router->provider_for(instrument);
    if (!connection || (*connection)->replays_saved_data()) co_return std::nullopt;
    std::string id((*connection)->id());
    auto spec = co_await s.router->contract_spec(instrument);
    if (!spec) co_return std::nullopt;
    co_return SavedSeries{saved_series_key(id, instrument), s.print_store->ticks(), spec->sessions};
  }

  // The time of the recording's first print, waited for up to a second.
  boost::asio::awaitable<std::optional<std::int64_t>> recording_start() {
    const auto deadline = s.clock->now() + kFirstPrintWait;
    for (;;) {
      {
        auto l = live.lock();
        if (!l) co_return std::nullopt;
        std::lock_guard lock(l->tape_mutex);
        // The recording number is compared too, so the first print of a newer recording is not
        // taken for this one's.
        if (l->tape.recording() == epoch && l->recording_first_time()) co_return l->recording_first_time();
      }
      const auto now = s.clock->now();
      if (now >= deadline) co_return std::nullopt;
      // The last sleep is cut to end at the deadline. The lock and the strong reference are
      // already gone here, so a close is not held up.
      co_await s.clock->sleep_for(std::min<async::Duration>(kFirstPrintPoll, deadline - now));
    }
  }

  // Before each piece. An instrument with a footprint stream running keeps the
  // router's foreground count raised by one (its footprints wait for these prints);
  // any other gives up a token it held and waits until no foreground read runs.
  boost::asio::awaitable<void> foreground_gate(ForegroundReads::Guard& token, std::uint64_t footprints) {
    auto& reads = s.router->foreground_reads();
    if (footprints > 0) {
      // A token already held is kept, so the count is raised only once however many pieces follow.
      if (!token.held()) token = reads.enter();
      co_return;
    }
    // Released before the wait: the task's own token would keep the count above zero and the wait
    // would never end.
    token.release();
    co_await reads.wait_idle();
  }

  boost::asio::awaitable<MarketResult<Piece>> ask(std::int64_t from, std::int64_t to) {
    const auto prints = co_await fetch_older_trades(*s.router, instrument, from, to, *s.clock);
    if (!prints) co_return std::unexpected(prints.error());
    co_return Piece{from, entries_from_prints(*prints)};
  }

  boost::asio::awaitable<MarketResult<Piece>> saved_or_asked(const SavedSeries& key, std::int64_t from, std::int64_t to) {
    auto& pool = s.print_store->pool();
    // Jobs are named before the wait: a temporary lambda in a co_await is not safe with g++ 12.
    auto read_job = [key, from, to] { return key.saved_piece(from, to); };
    auto read = co_await on_pool(pool, std::move(read_job));
    if (!read) co_return std::unexpected(MarketError::unavailable("saved trades were not read: " + read.error()));
    if (!*read) co_return std::unexpected(MarketError::unavailable("saved trades were not read: " + read->error().to_string()));
    // A stored piece is used as it is, without a request to the connection. Otherwise the store
    // names the part to fetch.
    if (auto* stored = std::get_if<StoredPiece>(&**read)) {
      Piece piece{stored->from, {}};
      piece.prints.reserve(stored->prints.size());
      for (const auto& p : stored->prints) piece.prints.push_back(pack_print(store::saved_print_row(p, instrument, {})));
      co_return piece;
    }
    auto [a, b] = std::get<FetchPiece>(**read);
    std::vector<TimeSpan> refused;
    auto refusals_job = [key, a = a, b = b] { return key.refused_part(a, b); };
    const auto refusals = co_await on_pool(pool, std::move(refusals_job));
    // If the refusals cannot be read, the part is treated as not refused and is asked for.
    if (refusals && *refusals) refused = **refusals;
    const auto unrefused = store::span_gaps(refused, a, b);
    // With 20 to 60 s refused out of 0 to 100 s, the parts left are 0 to 20 and 60 to 100, and the
    // request begins at 60. When each part left is under a second, nothing is asked.
    if (!(unrefused.size() == 1 && unrefused.front() == TimeSpan{a, b})) {
      const bool worth_asking = std::any_of(unrefused.begin(), unrefused.end(),
                                            [](const TimeSpan& p) { return p.second - p.first >= kShortestAsk; });
      if (!worth_asking)
        co_return std::unexpected(MarketError::unsupported(
            fmt::format("the connection refused the prints of {} from {} earlier this session", instrument,
                        core::Timestamp(a).to_rfc3339())));
      // What the connection refused this session is not asked again: only the part after it.
      a = unrefused.back().first;
    }
    auto prints = co_await fetch_older_trades(*s.router, instrument, a, b, *s.clock);
    if (!prints) {
      // Only `unsupported` is remembered as a refusal; other errors may pass, and the part can be
      // asked for again.
      if (prints.error().kind == MarketError::Kind::unsupported) key.record_refusal(pool, a, b);
      co_return std::unexpected(std::move(prints.error()));
    }
    auto rows = stored_prints(*prints);
    auto save_job = [store = s.print_store, k = key.key, cal = key.calendar, rows = std::move(rows), a = a,
                     b = b]() mutable { return store->save_trades_by_day(k, cal, std::move(rows), a, b); };
    auto saved = co_await on_pool(pool, std::move(save_job));
    // A failed job ends the attempt, but a save that merely reports an error is logged and the
    // fetched prints still go into the recording.
    if (!saved) co_return std::unexpected(MarketError::unavailable("replayed trades were not saved: " + saved.error()));
    if (!*saved)
      spdlog::warn("corvane_market::hub: replayed trades were not saved id={} error={}", instrument,
                   saved->error().to_string());
    co_return Piece{a, entries_from_prints(*prints)};
  }

  // True means that there is nothing more to do, also when the instrument was closed or a newer
  // recording took over. An error goes to the retry helper.
  boost::asio::awaitable<MarketResult<bool>> attempt() {
    if (!live.lock())
      co_return std::unexpected(MarketError::invalid_request(instrument + " is no longer recorded"));
    const auto key = co_await saved_key();
    auto spec = co_await s.router->contract_spec(instrument);
    if (!spec) co_return std::unexpected(std::move(spec.error()));
    std::int64_t end = 0;
    if (const auto start = co_await recording_start()) {
      end = *start;
    } else if (const auto quote = co_await s.router->quote(instrument)) {
      // The end is exclusive, so it is put past the quote: 1,500 becomes 2,500 and, after the
      // later rounding to microseconds, 2,000, which still lies after the quote.
      end = saturating_add(quote->ts.ns, kQuoteOffsetNs);
    } else {
      end = s.clock->utc_now().ns;
    }
    // The session is looked up for the last moment before the exclusive end. The lowest int64 is
    // left alone, since subtracting from it would overflow.
    const auto before = end == std::numeric_limits<std::int64_t>::min() ? end : end - 1;
    const auto sessions = core::recent_sessions(spec->sessions, core::Timestamp(before), 1);
    if (sessions.empty()) co_return true;
    // A recording that begins after the close replays only up to the close.
    end = floor_to_micros(std::min(end, sessions.back().close.ns));
    const std::int64_t floor = sessions.back().open.ns;
    // Released when the attempt ends, and when the task is aborted.
    ForegroundReads::Guard token;
    for (;;) {
      std::optional<TimeSpan> span;
      std::uint64_t footprints = 0;
      {
        // State is checked again for every piece, since the fetch before it may have taken long.
        // The two locks are taken one after the other, never nested.
        auto l = live.lock();
        if (!l) co_return true;
        {
          std::lock_guard lock(l->tape_mutex);
          if (l->tape.recording() != epoch || !l->recording_on) co_return true;
        }
        {
          std::lock_guard lock(l->recorded_mutex);
          span = l->recorded.next_backfill_span(epoch, floor, end);
        }
        footprints = l->footprint_streams.load();
      }
      if (!span) co_return true;
      co_await foreground_gate(token, footprints);
      // A placeholder that both branches overwrite.
      MarketResult<Piece> piece = std::unexpected(MarketError::unavailable(""));
      if (key) {
        piece = co_await saved_or_asked(*key, span->first, span->second);
      } else {
        // Takes the newest stretch of the span, so the replay grows backwards from the recording
        // and never goes below the span's beginning.
        piece = co_await ask(std::max(span->first, span->second - kBackfillPieceNs), span->second);
      }
      if (!piece) co_return std::unexpected(piece.error());
      // The next round's span depends on what is added here. If the instrument is gone, the piece
      // is dropped and the next round ends the loop.
      if (auto l = live.lock()) {
        std::lock_guard lock(l->recorded_mutex);
        l->recorded.add_backfill_piece(epoch, piece->from, piece->prints);
      }
    }
  }
};

boost::asio::awaitable<void> session_backfill_task(Backfill b) {
  co_await wait_for_login(*b.s.router, b.instrument, *b.s.clock);
  // Holds a reference to `b`, which lives in this coroutine's frame, so it must not outlive the
  // wait below.
  std::function<boost::asio::awaitable<MarketResult<bool>>()> body = [&b] { return b.attempt(); };
  const MarketResult<bool> result = co_await retry_unavailable<bool>(*b.s.router, b.instrument, *b.s.clock, body);
  if (!result)
    spdlog::info("corvane_market::hub: the session before the recording was not replayed id={} error={}",
                 b.instrument, result.error().to_string());
  if (auto l = b.live.lock()) {
    {
      std::lock_guard lock(l->recorded_mutex);
      // A newer recording may have set its own mark by now, and clearing that would hide its
      // running backfill.
      if (l->recorded.backfill_mark == b.epoch) l->recorded.backfill_mark.reset();
    }
    // Whoever waits for the past of this instrument looks again, whether or not the
    // mark was still ours.
    l->past_changed.modify([](std::uint64_t& n) { ++n; });
  }
}

}  // namespace

std::optional<async::TaskHandle<void>> start_session_backfill(const HubStreams& s,
                                                              const std::shared_ptr<InstrumentLive>& live,
                                                              const std::string& instrument, std::uint64_t epoch,
                                                              boost::asio::any_io_executor executor) {
  {
    std::lock_guard lock(live->recorded_mutex);
    if (!live->recorded.recording) return std::nullopt;
    // Set before the task is spawned: a task that finished first would find no mark to clear, and
    // one set afterwards would stay.
    live->recorded.backfill_mark = epoch;
  }
  return s.tasks->spawn(executor, session_backfill_task(Backfill{s, live, instrument, epoch}), "session backfill");
}

}  // namespace corvane::market
