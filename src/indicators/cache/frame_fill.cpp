// The series cache's fills: reads run on the calling task without the frame lock, and
// their results go to the frame through frame jobs, which drop them when the frame was
// started over meanwhile.
#include <chrono>
#include <limits>

#include "indicators/cache/cache_messages.hpp"
#include "indicators/cache/series_cache.hpp"

namespace corvane::indicators {

namespace {

constexpr std::int64_t kMinTime = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();

std::optional<std::int64_t> oldest(const BarFrame& f) {
  if (f.rows.size() == 0) return std::nullopt;
  return f.rows.rows()[0].time;
}

bool print_key(const FrameKey& key) { return std::holds_alternative<core::PrintBars>(key.bars); }

}  // namespace

std::int64_t SeriesCache::now() const {
  return clock_->utc_now().ns;
}

boost::asio::awaitable<ToolResult<std::string>> SeriesCache::resolve_source(const FrameKey& key) {
  if (!reader_) co_return std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::unavailable, cache_messages::kNoBarHistory});
  co_return co_await reader_->resolve_source(key);
}

boost::asio::awaitable<ToolResult<TimeBars>> SeriesCache::read_bars(const TimeBarRequest& request) {
  if (print_key(request.key))
    co_return std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::internal, cache_messages::kPrintBarsNotRead});
  if (!reader_) co_return std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::unavailable, cache_messages::kNoBarHistory});
  co_return co_await reader_->read_time_bars(request);
}

// Rebuilds a print-bar frame as a whole, as there is no read of a part of it. The build runs
// without the lock and its result is applied by a job.
boost::asio::awaitable<ToolResult<void>> SeriesCache::fill_print_bars(EntryPtr entry) {
  if (!print_key(entry->key)) co_return ToolResult<void>{};
  if (!print_bars_)
    co_return std::unexpected(host::ToolErrorInfo{host::ToolErrorCode::unsupported, cache_messages::kPrintBarsNeedHub});
  auto source = co_await resolve_source(entry->key);
  if (!source) co_return std::unexpected(std::move(source.error()));
  FrameStatus basis;
  {
    auto guard = co_await entry->lock.lock();
    BarFrame& f = entry->frame;
    // The reset and the status share one lock, so the load is tied to the frame as it stands under
    // this source.
    if (!f.source || *f.source != *source) f.reset(std::move(*source));
    basis = f.status();
  }
  auto load = co_await print_bars_->build(entry->key, now());
  if (!load) co_return std::unexpected(std::move(load.error()));
  ApplyFullLoad job{basis, std::move(load->bars), std::move(load->extras), load->first_row_opens_session,
                    load->complete};
  co_await run_frame_job(entry, std::move(job));
  co_return ToolResult<void>{};
}

boost::asio::awaitable<ToolResult<void>> SeriesCache::fill_frame(EntryPtr entry, bool force) {
  // The flag is cleared before the reads, so a request raised while they run stays set for the
  // next fill. Clearing it afterwards would lose that request.
  const bool taken = entry->catch_up_pending.exchange(false);
  auto result = co_await fill_steps(entry, force || taken);
  // A failed fill puts back the request it took, so the next one is forced again.
  if (!result && taken) entry->catch_up_pending.store(true);
  co_return result;
}

// Compares the resolved source with the frame's and acts on the outcome: a changed source means
// loading anew, an unchanged one means reading the tail when forced and then the queued
// corrections.
boost::asio::awaitable<ToolResult<void>> SeriesCache::fill_steps(EntryPtr entry, bool force) {
  auto source = co_await resolve_source(entry->key);
  if (!source) co_return std::unexpected(std::move(source.error()));
  enum class Outcome { same, reset_empty, reset_with_rows } outcome = Outcome::same;
  std::optional<std::int64_t> old_oldest;
  std::vector<std::pair<std::int64_t, std::int64_t>> corrections;
  std::optional<BarSpec> spec;
  FrameStatus status;
  std::optional<std::int64_t> settled;
  std::size_t rows = 0;
  {
    auto guard = co_await entry->lock.lock();
    BarFrame& f = entry->frame;
    if (!f.source || *f.source != *source) {
      // Read before the reset, so that the new source can be loaded back to the same time.
      old_oldest = oldest(f);
      outcome = old_oldest ? Outcome::reset_with_rows : Outcome::reset_empty;
      f.reset(std::move(*source));
    }
    // Copied together with the status, because the reads below run without the lock.
    corrections = f.corrections;
    spec = f.rows.spec();
    status = f.status();
    settled = f.settled_mark;
    rows = f.rows.size();
  }
  if (print_key(entry->key)) {
    if (outcome != Outcome::same || force) co_return co_await fill_print_bars(entry);
    co_return ToolResult<void>{};
  }
  // The frame now has its source and no rows; how far back to load is for the caller to say
  // through extend_back.
  if (outcome == Outcome::reset_empty) co_return ToolResult<void>{};
  if (outcome == Outcome::reset_with_rows) {
    auto back = co_await extend_back(entry, BackWant::Since(*old_oldest));
    if (!back) co_return std::unexpected(std::move(back.error()));
    co_return ToolResult<void>{};
  }
  if (rows == 0) co_return ToolResult<void>{};
  if (force && settled) {
    // The settled mark is included and the end is left open, so the last settled bar is read again
    // along with all newer ones.
    TimeBarRequest tail{*settled, std::nullopt, kMaxFrameBars, entry->key};
    auto read = co_await read_bars(tail);
    if (!read) co_return std::unexpected(std::move(read.error()));
    ApplyCatchUp job{status, *settled, std::move(read->bars), last_settled_bar_open(now(), *spec)};
    co_await run_frame_job(entry, std::move(job));
    co_await refresh_recent_flow(entry, *settled);
  }
  // Both ends are included, as mark_corrected queues the opens of the first and last bar. A failed
  // read ends the fill with this span and the later ones not applied.
  for (const auto& [from, to] : corrections) {
    TimeBarRequest span{from, to, kMaxFrameBars, entry->key};
    auto read = co_await read_bars(span);
    if (!read) co_return std::unexpected(std::move(read.error()));
    ApplyCorrectedSpan job{status, from, to, std::move(read->bars)};
    co_await run_frame_job(entry, std::move(job));
  }
  co_return ToolResult<void>{};
}

// Loads older bars until the want is met and returns the time of the oldest row then held, or none
// for an empty frame. One call makes at most one bar read.
boost::asio::awaitable<ToolResult<std::optional<std::int64_t>>> SeriesCache::extend_back(EntryPtr entry,
                                                                                       BackWant want) {
  std::size_t n = 0;
  std::optional<std::int64_t> t0;
  HistoryStart reach;
  std::optional<BarSpec> spec;
  FrameStatus status;
  {
    auto guard = co_await entry->lock.lock();
    const BarFrame& f = entry->frame;
    n = f.rows.size();
    t0 = oldest(f);
    reach = f.history_start;
    spec = f.rows.spec();
    status = f.status();
  }
  auto oldest_now = [](EntryPtr e) -> boost::asio::awaitable<std::optional<std::int64_t>> {
    auto guard = co_await e->lock.lock();
    co_return oldest(e->frame);
  };
  if (print_key(entry->key)) {
    if (n == 0) {
      auto filled = co_await fill_print_bars(entry);
      if (!filled) co_return std::unexpected(std::move(filled.error()));
    }
    co_return co_await oldest_now(entry);
  }
  using K = HistoryStart::Kind;
  const bool since = want.kind == BackWant::Kind::since;
  // A full frame counts as met whatever was wanted, which also keeps the room computed below above
  // zero.
  bool met = n >= kMaxFrameBars;
  if (!met && !since) met = n >= want.bars || reach.kind == K::complete;
  // A time can be reached without a bar at it: if an earlier read went back to 90 and the first
  // bar is at 130, a want of 100 is met and is not read again.
  if (!met && since)
    met = (t0 && *t0 <= want.since) || reach.kind == K::complete || (reach.kind == K::from && reach.time <= want.since);
  if (met) co_return t0;

  const std::uint64_t room = kMaxFrameBars - n;
  TimeBarRequest req;
  req.key = entry->key;
  if (since) req.from = want.since;
  if (t0) req.to = *t0 - 1;
  // With 320 rows held and 500 wanted this asks for 180. The subtraction cannot wrap, since n >=
  // want.bars has returned above.
  req.limit = since ? room : std::min<std::uint64_t>(want.bars - n, room);
  auto read = co_await read_bars(req);
  if (!read) co_return std::unexpected(std::move(read.error()));
  const std::size_t k = read->bars.size();
  HistoryStart found = HistoryStart::Unknown();
  // A read that fills its limit may have left older bars behind, so only its first bar's time is
  // certain. With 180 asked for and 120 returned, a count has reached the start of the history,
  // while a since read has only proved its own start.
  if (k > 0 && k >= req.limit) {
    found = HistoryStart::From(read->bars.front().time);
  } else if (k > 0) {
    found = since ? HistoryStart::From(want.since) : HistoryStart::Complete();
  } else if (since && n > 0) {
    found = HistoryStart::From(want.since);
  }
  std::optional<std::int64_t> settled;
  // Set only by the batch that gives an empty frame its first rows; older batches say nothing
  // about the newest bar.
  if (n == 0 && k > 0) settled = last_settled_bar_open(now(), *spec);
  ApplyHistoryBatch job{status, since ? want.since : kMinTime, t0 ? *t0 - 1 : kMaxTime, std::move(read->bars), found,
                        settled};
  co_await run_frame_job(entry, std::move(job));
  // Read from the frame and not from the batch, since the job may have dropped the batch.
  co_return co_await oldest_now(entry);
}

// Brings the frame up to date, extends it to the time asked for, adds order flow and only then
// publishes, so the backfill goes out with what the earlier steps loaded.
boost::asio::awaitable<ToolResult<std::optional<std::int64_t>>> SeriesCache::reach(EntryPtr entry, std::int64_t from) {
  auto filled = co_await fill_frame(entry, entry->live_tasks.load() == 0);
  if (!filled) co_return std::unexpected(std::move(filled.error()));
  auto first = co_await extend_back(entry, BackWant::Since(from));
  if (!first) co_return std::unexpected(std::move(first.error()));
  co_await load_order_flow(entry, std::nullopt, from);
  PublishBackfill job{from};
  co_await run_frame_job(entry, std::move(job));
  if (!*first) co_return std::optional<std::int64_t>();
  // For a from of 80, a frame starting at 50 answers 80 and one starting at 95 answers 95.
  co_return std::max(**first, from);
}

}  // namespace corvane::indicators
