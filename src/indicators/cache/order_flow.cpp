// The order flow of a cached frame's bars, read through the market hub on the calling task
// and applied in frame jobs.
#include <spdlog/spdlog.h>

#include "indicators/cache/cache_messages.hpp"
#include "indicators/cache/series_cache.hpp"
#include "indicators/frame/openings.hpp"

namespace corvane::indicators {

namespace {

std::shared_ptr<spdlog::logger> cache_log() {
  auto l = spdlog::get("corvane_indicators::cache");
  return l ? l : spdlog::default_logger();
}

// Null for a key of print bars; the callers then read no order flow.
const core::Timeframe* time_bars(const FrameKey& key) { return std::get_if<core::Timeframe>(&key.bars); }

}  // namespace

boost::asio::awaitable<std::vector<std::pair<MarkedGroup, BarFlows>>> SeriesCache::read_order_flow_groups(
    std::vector<MarkedGroup> groups, const FrameKey& key) {
  std::vector<std::pair<MarkedGroup, BarFlows>> out;
  const auto* tf = time_bars(key);
  if (!flows_ || !tf) co_return out;
  for (auto& group : groups) {
    std::vector<std::int64_t> times = group.times;
    while (!times.empty()) {
      FlowRequest req{key.instrument, *tf, times, now(), kPrintBudget, group.recent};
      auto read = co_await flows_->read_bar_flows(req);
      if (!read) {
        cache_log()->debug("corvane_indicators::cache: {}; error={}", cache_messages::kOrderFlowUnread,
                           read.error().message);
        // Ends this group only: its earlier answers stay in the result, and the next group is
        // still read.
        break;
      }
      const std::size_t asked = times.size();
      // The uncovered times are the first ones in the list, and their count is capped at the
      // number asked. With 10 asked and 4 remaining, the next request holds the first 4. The count
      // is taken here because the answer is moved away below.
      const std::size_t m = std::min(read->remaining, asked);
      MarkedGroup asked_group = group;
      // Each batch names the times of its own request, not the group's full list.
      asked_group.times = times;
      out.emplace_back(std::move(asked_group), std::move(*read));
      if (m == 0 || m == asked) break;  // covered, or no progress: ask no more
      times.resize(m);
    }
  }
  co_return out;
}

// Picks the bars under the frame lock, reads their flow without it and applies the result in a
// job. The lock must be free by then, because run_frame_job takes it itself.
boost::asio::awaitable<void> SeriesCache::load_order_flow(EntryPtr entry, std::optional<PrintNeed> need,
                                                          std::int64_t since) {
  if (!flows_ || !time_bars(entry->key)) co_return;
  std::vector<MarkedGroup> groups;
  FrameStatus status;
  {
    auto guard = co_await entry->lock.lock();
    const BarFrame& f = entry->frame;
    const PrintNeed wanted = need.value_or(f.prints_needed());
    if (wanted.kind == PrintNeed::Kind::none) co_return;
    if (f.rows.size() > 0 && f.rows.rows()[0].time < since) {
      // Widens the start to the open of its session; the minimum keeps it from moving later.
      if (auto p = period_open(f.rows.spec(), since, Period::session)) since = std::min(*p, since);
    }
    std::optional<std::size_t> limit;
    if (wanted.kind == PrintNeed::Kind::sessions) limit = wanted.sessions;
    groups = f.rows.groups_since(f.generation, since, limit);
    // Taken under the same lock as the groups, so the job can tell whether the frame was reset
    // during the read.
    status = f.status();
  }
  if (groups.empty()) co_return;
  auto batches = co_await read_order_flow_groups(std::move(groups), entry->key);
  // Runs even if no read succeeded: the job then has no items but still publishes what fell due.
  ApplyFlowBatch job{status, std::move(batches)};
  co_await run_frame_job(entry, std::move(job));
}

boost::asio::awaitable<void> SeriesCache::refresh_recent_flow(EntryPtr entry, std::int64_t start) {
  if (!flows_ || !time_bars(entry->key)) co_return;
  std::optional<MarkedGroup> window;
  FrameStatus status;
  {
    auto guard = co_await entry->lock.lock();
    window = entry->frame.flow_window(start);
    status = entry->frame.status();
  }
  if (!window) co_return;
  co_await read_recent_flow(entry, std::move(*window), std::move(status));
}

// Applies each answer in its own job before asking for the rest, so a later failed read keeps the
// parts already applied. Each job carries the same status, so a reset between two of them stops
// the later ones from applying.
boost::asio::awaitable<void> SeriesCache::read_recent_flow(EntryPtr entry, MarkedGroup window, FrameStatus status) {
  const auto* tf = time_bars(entry->key);
  if (!flows_ || !tf) co_return;
  while (!window.times.empty()) {
    FlowRequest req{entry->key.instrument, *tf, window.times, now(), kPrintBudget, window.recent};
    auto read = co_await flows_->read_bar_flows(req);
    if (!read) co_return;
    const std::size_t asked = window.times.size();
    const std::size_t m = std::min(read->remaining, asked);
    // Built before the job takes the current window by move. With 6 asked and 2 remaining it keeps
    // the first 2; with 6 remaining it is emptied.
    MarkedGroup next = window;
    next.times.resize(m == asked ? 0 : m);  // an answer that covers none ends the loop
    ApplyPrintBatch job{status, std::move(window), std::move(*read)};
    co_await run_frame_job(entry, std::move(job));
    window = std::move(next);
  }
}

}  // namespace corvane::indicators
