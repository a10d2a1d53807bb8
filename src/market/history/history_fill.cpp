/*
 * Fills the gaps in an instrument's stored minute bars in the background, newest gap first and a
 * few sessions at a time. history_fill_task asks the context for the current reach, runs one
 * fill_cycle and acts on its end: after a failure it backs off, after a stored piece it publishes
 * coverage and pauses, and with nothing left to ask it sleeps until the subscribers change.
 * FillMemory carries what was already asked from cycle to cycle, which keeps the loop from
 * repeating requests that brought no bars. It lives as long as the task and is reset when another
 * connection serves the instrument.
 */
#include "market/history/history_fill.hpp"

#include <algorithm>

#include <boost/asio/deferred.hpp>
#include <spdlog/spdlog.h>

#include "async/deadline.hpp"
#include "core/calendar.hpp"
#include "core/clock.hpp"
#include "core/saturate.hpp"
#include "market/history/history_read.hpp"
#include "store/block.hpp"

namespace corvane::market {

namespace {

constexpr std::size_t kSessionsPerPiece = 3;
constexpr std::uint32_t kEmptyAnswersForFloor = 2;
constexpr std::int64_t kOldAnswerNs = 14 * kDayNs;
const core::Backoff kFillBackoff{std::chrono::seconds(1), std::chrono::seconds(60), 0.0};

// What one fill task remembers of its series between cycles.
struct FillMemory {
  // Set once the connection refuses a piece or has twice had nothing for old ones; it raises the
  // lower bound of every later cycle.
  std::optional<std::int64_t> floor;  // nothing older is asked
  std::string source;
  // Spans the connection has answered, with or without bars. They count as covered when gaps are
  // sought.
  std::vector<store::TimeSpan> asked;
  std::uint32_t empty_answers = 0;
};

enum class CycleEnd { failed, more, done };
struct Cycle {
  // Done is the default, so an empty Cycle{} means there is nothing to ask.
  CycleEnd end = CycleEnd::done;
  std::string error;
};

Cycle failed(std::string text) { return {CycleEnd::failed, std::move(text)}; }

std::int32_t utc_year(core::Timestamp now) {
  const auto ymd = now.utc().ymd();
  return ymd.ok() ? static_cast<int>(ymd.year()) : 1970;
}

boost::asio::awaitable<Cycle> fill_cycle(HistoryContext& ctx, MarketRouter& router, const std::string& instrument,
                                         std::uint32_t reach, FillMemory& memory) {
  auto serving = co_await router.resolve(instrument);
  if (!serving) co_return failed(serving.error().to_string());
  auto connection = std::move(*serving);
  // Replayed data and connections without minute history end as done, not failed, so the task
  // sleeps and does not retry on a timer.
  if (connection->replays_saved_data()) co_return Cycle{};
  const auto caps = connection->capabilities();
  const auto minute = base_timeframe(BarBase::minute);
  if (std::find(caps.history_timeframes.begin(), caps.history_timeframes.end(), minute) ==
      caps.history_timeframes.end())
    co_return Cycle{};
  auto spec = co_await connection->contract_details(instrument);
  if (!spec) co_return failed(spec.error().to_string());
  const auto calendar = spec->sessions;
  const auto tradable = core::tradable_from(*spec, utc_year(ctx.clock().utc_now()));
  const HistoryKey key{std::string(connection->id()), instrument, tradable ? tradable->ns : INT64_MIN,
                       BarBase::minute};
  auto purged = co_await purge_before_tradable(ctx, key);
  if (!purged) co_return failed(std::move(purged.error()));
  // The floor and the asked spans describe one connection's answers; kept across a switch, they
  // would hide bars the new one may have.
  if (memory.source != key.source) memory = FillMemory{std::nullopt, key.source, {}, 0};

  // Lets foreground reads go first. This wait comes before the series lock, since holding the lock
  // here could block the very reads it waits for.
  co_await router.foreground_reads().wait_idle();
  auto lock = ctx.series_read_lock(key);
  // Held until the cycle returns, so no other holder of this lock can fill the same gap between
  // the coverage check and the store.
  auto guard = co_await lock->lock();

  // Read after the waits above, which may have taken long enough to make an earlier time stale.
  const auto now = ctx.clock().utc_now().ns;
  const auto anchor = core::bar_anchor(calendar, core::Timestamp(now)).ns;
  auto floor_minute = (now - anchor) / kMinuteNs;
  // Division truncates toward zero, so a time before the anchor needs one more step down: -90 s
  // gives -1 with a remainder and becomes -2.
  if ((now - anchor) % kMinuteNs != 0 && now < anchor) --floor_minute;
  // Stays two whole minutes behind the current one: at 10 min 30 s past the anchor, `to` is 8 min
  // past it.
  const auto to = anchor + floor_minute * kMinuteNs - 2 * kMinuteNs;
  const auto sessions = core::recent_sessions(calendar, core::Timestamp(now), reach);
  // With no sessions the range is empty, so no gap is found and the cycle ends as done.
  auto from = sessions.empty() ? to : sessions.front().open.ns;
  const std::int64_t days = caps.max_intraday_history_days.value_or(kDefaultReachDays);
  // One day is given back to stay inside the connection's limit: a limit of 30 days asks no
  // further back than 29. The saturating steps keep a huge limit from overflowing.
  from = std::max(from, core::saturating_add(core::saturating_add(now, -core::saturating_mul(days, kDayNs)), kDayNs));
  from = std::max(from, key.tradable_from);
  if (memory.floor) from = std::max(from, *memory.floor);

  auto coverage = co_await store_coverage(ctx, key);
  if (!coverage) co_return failed(std::move(coverage.error()));
  auto spans = std::move(*coverage);
  spans.insert(spans.end(), memory.asked.begin(), memory.asked.end());
  // Asked spans were appended behind the stored ones, so the merged list has to be put back in
  // order of start before the gaps are taken.
  std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const auto gaps = store::span_gaps(spans, from, to);
  if (gaps.empty()) co_return Cycle{};

  auto [start, end] = gaps.back();
  // `end` is exclusive, so the sessions are counted from the instant before it; otherwise a gap
  // ending exactly at a session's open would count that session as one of the three.
  const auto last_sessions = core::recent_sessions(calendar, core::Timestamp(end - 1), kSessionsPerPiece);
  if (!last_sessions.empty()) start = std::max(start, last_sessions.front().open.ns);

  auto piece = co_await fetch_and_store_piece(ctx, *connection, key, calendar, start, end);
  if (auto* written = std::get_if<std::uint64_t>(&piece)) {
    spdlog::debug("corvane_market::history: background history fill instrument={} from={} to={} found={}",
                  instrument, start, end, *written);
    // Recorded even when no bars came, or the same empty gap would be picked again in the next
    // cycle and the fill would never move on.
    memory.asked.emplace_back(start, end);
    if (*written > 0) {
      // Empty answers must come without a piece that has bars in between. An empty piece less than
      // 14 days old neither counts nor resets, so a recent quiet stretch can't set the floor.
      memory.empty_answers = 0;
    } else if (end <= now - kOldAnswerNs && ++memory.empty_answers >= kEmptyAnswersForFloor) {
      spdlog::info("corvane_market::history: background history fill: the connection has no older bars instrument={} "
                   "from={}",
                   instrument, start);
      memory.floor = start;
    }
    co_return Cycle{CycleEnd::more, {}};
  }
  if (auto* refused = std::get_if<PieceRefused>(&piece)) {
    spdlog::info("corvane_market::history: background history fill: the connection refused older bars instrument={} "
                 "from={} why={}",
                 instrument, start, refused->why);
    // The floor is the end of the refused piece, not its start, so neither that piece nor anything
    // older is asked again.
    memory.floor = end;
    co_return Cycle{};
  }
  if (auto* error = std::get_if<MarketError>(&piece)) co_return failed(error->to_string());
  co_return failed(std::get<StoreFailure>(piece).text);
}

}  // namespace

boost::asio::awaitable<HistoryCoverage> newest_minute_coverage(HistoryContext& ctx, std::weak_ptr<MarketRouter> router,
                                                               std::string instrument, bool more) {
  HistoryCoverage out;
  // The flags and the name are filled in first, so a caller still gets a usable report without a
  // span when the router, the connection or the coverage can't be had.
  out.more = more;
  out.filling = ctx.is_filling(instrument);
  out.instrument = instrument;
  auto held = router.lock();
  if (!held) co_return out;
  auto serving = co_await held->resolve(instrument);
  if (!serving) co_return out;
  const HistoryKey key{std::string((*serving)->id()), std::move(instrument), INT64_MIN, BarBase::minute};
  auto coverage = co_await store_coverage(ctx, key);
  if (!coverage || coverage->empty()) co_return out;
  out.from = core::Timestamp(coverage->back().first);
  out.to = core::Timestamp(coverage->back().second);
  co_return out;
}

boost::asio::awaitable<void> history_fill_task(std::string instrument, std::shared_ptr<HistoryContext> ctx,
                                               std::weak_ptr<MarketRouter> router, HistoryPublisher publisher,
                                               std::uint64_t generation) {
  std::uint32_t attempt = 0;
  FillMemory memory;
  for (;;) {
    auto reach = ctx->fill_reach(instrument, generation);
    if (!reach) co_return;
    Cycle cycle;
    {
      // The router is held strongly just for the cycle, so a fill that sleeps or backs off doesn't
      // keep it alive.
      auto held = router.lock();
      if (!held) co_return;
      cycle = co_await fill_cycle(*ctx, *held, instrument, reach->sessions, memory);
    }
    if (cycle.end == CycleEnd::failed) {
      spdlog::debug("corvane_market::history: background history fill: waiting before trying again instrument={} "
                    "error={}",
                    instrument, cycle.error);
      ++attempt;
      const auto deadline = ctx->clock().now() + core::backoff_delay(kFillBackoff, attempt);
      auto woken = reach->wake.async_wait_changed(boost::asio::deferred);
      // Ends at the deadline or at a change of subscribers, whichever comes first; the next pass
      // then checks whether the fill is still wanted.
      co_await async::before_deadline(ctx->clock(), deadline, std::move(woken));
      continue;
    }
    if (cycle.end == CycleEnd::more) {
      attempt = 0;
      auto notice = co_await newest_minute_coverage(*ctx, router, instrument, true);
      if (publisher) publisher(std::move(notice));
      // Spaces out the pieces so that a long fill doesn't send its requests back to back.
      co_await ctx->clock().sleep_for(ctx->fill_pause());
      continue;
    }
    ctx->set_filling(instrument, false);
    auto notice = co_await newest_minute_coverage(*ctx, router, instrument, false);
    if (publisher) publisher(std::move(notice));
    auto again = ctx->fill_reach(instrument, generation);
    if (!again) co_return;
    // A changed reach means a new subscriber wants more: no wait.
    if (again->sessions == reach->sessions) {
      // Waits on the receiver taken before the cycle, not the newer one, so that a change made
      // during the cycle isn't missed. Passing time alone doesn't wake a finished fill.
      if (!co_await reach->wake.changed()) co_return;
    }
    ctx->set_filling(instrument, true);
  }
}

}  // namespace corvane::market
