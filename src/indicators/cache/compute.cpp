// The series cache's computations of one study over a span of bars: over the key's cached
// frame when it can cover the span, else over a detached frame of the call's own; and the
// opening windows both read for studies with an opening rule. Reads run on the calling task
// without a frame lock; the frame's work runs in frame jobs under a compute permit.
#include <algorithm>
#include <limits>

#include <spdlog/spdlog.h>

#include "indicators/cache/cache_messages.hpp"
#include "indicators/cache/series_cache.hpp"
#include "indicators/frame/openings.hpp"

namespace corvane::indicators {

namespace {

constexpr std::int64_t kMinTime = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMinuteNs = 60'000'000'000;

// spdlog::get gives null for a name nobody registered; the default logger takes the lines then.
std::shared_ptr<spdlog::logger> cache_log() {
  auto l = spdlog::get("corvane_indicators::cache");
  return l ? l : spdlog::default_logger();
}

// The period a study's values restart in; none counts as the session.
Period period_of(const IndicatorStudy& study) { return study.period().value_or(Period::session); }

host::ToolErrorInfo did_not_compute() {
  return host::ToolErrorInfo(host::ToolErrorCode::internal, cache_messages::kDidNotCompute);
}

// How many newest sessions' groups an order-flow need reads (none: every group).
std::optional<std::size_t> group_limit(const PrintNeed& need) {
  if (need.kind == PrintNeed::Kind::sessions) return need.sessions;
  return std::nullopt;
}

}  // namespace

// Gives one update per window that could be read. A window whose read fails is logged and left
// out, so it costs the study that window and not the whole answer.
boost::asio::awaitable<std::vector<TimedUpdate>> SeriesCache::read_opening_windows(std::vector<OpeningWindow> windows,
                                                                                   const FrameKey& key) {
  std::vector<TimedUpdate> out;
  if (windows.empty()) co_return out;
  // Taken once before the reads, so no as_of is later than the moment the reading began.
  const std::int64_t t = now();
  for (const auto& w : windows) {
    MinuteBarRequest req;
    req.instrument = key.instrument;
    req.from = w.start;
    req.to = w.end;
    // A window of 30 minutes asks for 30 + 1 = 31 bars: the request includes both ends, so the bar
    // opening at the window's end may come back and must not push out the first one.
    req.limit = static_cast<std::uint64_t>((w.end - w.start) / kMinuteNs) + 1;
    if (w.recent) req.mode = market::HistoryMode::Default;
    // Starting from an error lets a cache without a reader take the same path as a failed read.
    ToolResult<std::vector<core::Bar>> read =
        std::unexpected(host::ToolErrorInfo(host::ToolErrorCode::unavailable, cache_messages::kNoBarHistory));
    if (reader_) read = co_await reader_->read_minute_bars(req);
    if (!read) {
      cache_log()->debug("corvane_indicators::cache: {}; error={}", cache_messages::kOpeningUnread,
                         read.error().message);
      continue;
    }
    TimedUpdate u;
    u.start = w.start;
    for (auto& bar : *read)
      if (bar.t.ns >= w.start && bar.t.ns < w.end) u.window.bars.push_back(std::move(bar));
    u.window.end = w.end;
    // A window from 09:30 to 10:00 is known up to 09:45 when read at 09:45, and up to 10:00 when
    // read at any later time after its end.
    u.window.as_of = std::min(t, w.end);
    out.push_back(std::move(u));
  }
  co_return out;
}

// Takes the wanted windows and the frame's status under one lock, reads with the lock released,
// and hands both to a job. The status must come from before the reads, since it is what ties their
// results to the frame as it was then.
boost::asio::awaitable<void> SeriesCache::load_openings(EntryPtr entry, std::optional<Opening> rule) {
  std::vector<OpeningWindow> windows;
  FrameStatus status;
  {
    auto guard = co_await entry->lock.lock();
    windows = entry->frame.openings_for_studies(now(), rule);
    status = entry->frame.status();
  }
  if (windows.empty()) co_return;
  auto read = co_await read_opening_windows(std::move(windows), entry->key);
  ApplyTimedUpdates job{status, std::move(read)};
  co_await run_frame_job(entry, std::move(job));
}

// Answers from a frame that lives for this call only, so it needs no entry lock and leaves nothing
// in the cache. A failed bar read ends the call with that error.
boost::asio::awaitable<ToolResult<SeriesCache::Computed>> SeriesCache::compute_detached(ComputeSpan span, StudyKey key,
                                                                                        StudyPtr study,
                                                                                        BarSpec settings,
                                                                                        FrameKey frame_key,
                                                                                        bool warm_up) {
  TimeBarRequest request{span.from, span.to, span.limit, frame_key};
  auto read = co_await read_bars(request);
  if (!read) co_return std::unexpected(std::move(read.error()));
  std::vector<FrameBar> bars = std::move(read->bars);
  const std::string source = std::move(read->source);
  if (warm_up && !bars.empty()) {
    const std::int64_t t1 = bars.front().time;
    // A study that restarts each session needs the bars since the session's open. If the open is
    // 09:30 and the first bar read is 11:00, the bars from 09:30 up to just before 11:00 are read
    // as well; if the first bar is the open itself, nothing more is read.
    if (auto p = period_open(settings, t1, period_of(*study)); p && *p < t1) {
      // The bounds are inclusive, so the end is t1 - 1; with t1 the first bar would be there
      // twice.
      TimeBarRequest older{*p, t1 - 1, kMaxFrameBars, frame_key};
      auto earlier = co_await read_bars(older);
      if (!earlier) co_return std::unexpected(std::move(earlier.error()));
      bars.insert(bars.begin(), earlier->bars.begin(), earlier->bars.end());
    }
  }

  BarFrame frame(settings);
  // The reset comes before the batch so that the status passed with the batch is the one the frame
  // has after taking its source.
  frame.reset(source);
  frame.apply_history_batch(kMinTime, kMaxTime, bars, frame.status());

  const PrintNeed need = study->print_need();
  // The row check also guards the rows()[0] below, whose time is where the groups start.
  if (need.kind != PrintNeed::Kind::none && flows_ && std::holds_alternative<core::Timeframe>(frame_key.bars) && frame.rows.size() > 0) {
    auto groups = frame.rows.groups_since(frame.generation, frame.rows.rows()[0].time, group_limit(need));
    auto batches = co_await read_order_flow_groups(std::move(groups), frame_key);
    frame.apply_batch(batches);
  }
  if (auto rule = study->opening_rule()) {
    auto windows = frame.openings_for_studies(now(), rule);
    auto timed = co_await read_opening_windows(std::move(windows), frame_key);
    frame.apply_timed_updates(timed);
  }

  // The permit is taken after all the reads, so a slow connection does not hold a compute slot.
  std::optional<async::Semaphore::Permit> permit = co_await permits_->acquire();
  // The job owns the frame and the permit, and gives the permit back as soon as the values are
  // there, before the frame is destroyed.
  auto work = [frame = std::move(frame), key = std::move(key), study = std::move(study), span,
               permit = std::move(permit)]() mutable {
    auto out = frame.compute_range(key, study, span.from, span.to, span.limit);
    permit.reset();
    return out;
  };
  auto out = co_await async::spawn_blocking(*pool_, std::move(work));
  if (!out) co_return std::unexpected(did_not_compute());
  co_return Computed{std::move(*out), source};
}

// Brings the key's cached frame up to date, extends it if it was empty, and answers from it when
// it covers the span; otherwise the detached path answers.
boost::asio::awaitable<ToolResult<SeriesCache::Computed>> SeriesCache::compute(ComputeSpan span, StudyKey key,
                                                                               StudyPtr study, BarSpec settings,
                                                                               FrameKey frame_key) {
  const Period period = period_of(*study);
  // While this pointer is held the store counts the entry as in use and does not evict it. Each
  // return below first hands the entry to release_frame, and a new return must do so too.
  EntryPtr entry = lookup(frame_key);
  // A kept frame without rows (its first extension failed, or nobody loaded it yet) is
  // loaded as a new one: a refresh alone would never give it bars.
  bool loaded = false;
  if (entry) {
    auto guard = co_await entry->lock.lock();
    loaded = entry->frame.rows.size() > 0;
  }
  if (loaded) {
    // With no live task to keep the frame current the fill is forced, which reads its newest bars
    // again.
    auto filled = co_await fill_frame(entry, entry->live_tasks.load() == 0);
    if (!filled) {
      release_frame(std::move(entry));
      co_return std::unexpected(std::move(filled.error()));
    }
  } else {
    if (!entry) entry = frame_entry(frame_key, settings);
    // This must come before the extension: it resolves the source and resets the frame to it. A
    // new time-bar frame still has no rows afterwards; extend_back reads them.
    auto filled = co_await fill_frame(entry, true);
    if (!filled) {
      release_frame(std::move(entry));
      co_return std::unexpected(std::move(filled.error()));
    }
    const BackWant want = span.from ? BackWant::Since(*span.from) : BackWant::Bars(span.limit);
    auto back = co_await extend_back(entry, want);
    if (!back) {
      release_frame(std::move(entry));
      co_return std::unexpected(std::move(back.error()));
    }
    std::optional<std::int64_t> start;
    {
      // The start of the warm-up depends on the rows just loaded, hence a second extension instead
      // of one larger first read.
      auto guard = co_await entry->lock.lock();
      start = warm_up_start(span, entry->frame.rows, period);
    }
    if (start) {
      auto warmed = co_await extend_back(entry, BackWant::Since(*start));
      if (!warmed) {
        release_frame(std::move(entry));
        co_return std::unexpected(std::move(warmed.error()));
      }
    }
  }

  // A study without inputs to read that the frame holds current answers from the frame
  // under its lock: a copy of its values, nothing to compute, so no job.
  const bool plain = study->print_need().kind == PrintNeed::Kind::none && !study->opening_rule();
  bool covered = false;
  std::optional<std::int64_t> since;
  std::optional<Computed> held;
  {
    auto guard = co_await entry->lock.lock();
    BarFrame& f = entry->frame;
    const auto [begin, end] = span_bounds(span, f.rows);
    covered = span_covered(span, f.rows, f.history_start, period);
    // The first row of the span is where order flow is needed from; a span without rows leaves
    // this empty and loads none.
    if (begin < end) since = f.rows.rows()[begin].time;
    if (covered && plain)
      if (auto out = f.computed_range(key, span.from, span.to, span.limit))
        held = Computed{std::move(*out), f.source.value_or(std::string())};
  }
  if (held) {
    release_frame(std::move(entry));
    co_return std::move(*held);
  }
  if (!covered) {
    // The cached frame keeps what the fills gave it; the study is not added to it.
    release_frame(std::move(entry));
    // Warm-up is on because the detached frame would otherwise begin at the span's own first bar.
    co_return co_await compute_detached(span, std::move(key), std::move(study), std::move(settings),
                                        std::move(frame_key), true);
  }
  const PrintNeed need = study->print_need();
  // Order flow and openings have to be in the frame before the compute job below runs. Neither
  // call returns an error, so the computation goes ahead with what they could load.
  if (since && need.kind != PrintNeed::Kind::none) co_await load_order_flow(entry, need, *since);
  if (auto rule = study->opening_rule()) co_await load_openings(entry, rule);
  ComputeRange job{std::move(key), std::move(study), span.from, span.to, span.limit};
  auto out = co_await run_frame_job(entry, std::move(job));
  release_frame(std::move(entry));
  if (!out) co_return std::unexpected(did_not_compute());
  // The job's pair holds the source first and the values second, the reverse of Computed.
  co_return Computed{std::move(out->second), std::move(out->first)};
}

}  // namespace corvane::indicators
