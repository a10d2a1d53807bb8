/*
 * Carries out the frame jobs on a frame that the runner has already locked. Jobs that change the
 * frame make their change first and then call publish_tail, which collects the frame's due updates
 * and sends them under its source text. A failed basis check skips the guarded change but not the
 * tail, so a stale job still publishes. ComputeRange only returns its result, while SnapshotSeries
 * returns one answer and publishes the rest.
 */
#include "indicators/cache/frame_jobs.hpp"

#include <algorithm>
#include <limits>

namespace corvane::indicators {

namespace {

constexpr std::size_t kSnapshotRows = 1'500;

std::string source_text(const BarFrame& f) { return f.source.value_or(std::string()); }

void publish_all(const JobContext& ctx, const std::string& provider, const std::vector<SeriesUpdate>& updates) {
  if (!ctx.publisher) return;
  for (const auto& u : updates) ctx.publisher->publish(ctx.instrument, provider, u);
}

}  // namespace

// Updates are collected even without a publisher, since only publish_all checks for one.
void publish_tail(BarFrame& frame, const JobContext& ctx, std::vector<SeriesUpdate> extra) {
  std::vector<SeriesUpdate> updates = frame.collect_updates(ctx.now);
  for (auto& u : extra) updates.push_back(std::move(u));
  publish_all(ctx, source_text(frame), updates);
}

std::optional<std::pair<std::string, StudyOutput>> ComputeRange::operator()(BarFrame& f, const JobContext&) const {
  auto out = f.compute_range(key, study, from, to, limit);
  if (!out) return std::nullopt;
  return std::pair{source_text(f), std::move(*out)};
}

std::pair<std::string, std::optional<SeriesUpdate>> SnapshotSeries::operator()(BarFrame& f,
                                                                               const JobContext& ctx) const {
  // Without a given start the window opens 1,500 rows from the end: 1,600 rows give index 100, and
  // 1,500 or fewer give index 0. An empty frame has no row to take a time from, so the start stays
  // unset.
  std::optional<std::int64_t> start = from;
  if (!start && f.rows.size() > 0)
    start = f.rows.rows()[f.rows.size() > kSnapshotRows ? f.rows.size() - kSnapshotRows : 0].time;
  std::string provider = source_text(f);
  auto snap = f.series_snapshot(series_key, start);
  if (!snap) return {std::move(provider), std::nullopt};
  publish_all(ctx, provider, snap->others);
  return {std::move(provider), std::move(snap->answer)};
}

void ApplyFlowBatch::operator()(BarFrame& f, const JobContext& ctx) const {
  if (f.basis_holds(basis)) f.apply_batch(items);
  publish_tail(f, ctx);
}

void ApplyPrintBatch::operator()(BarFrame& f, const JobContext& ctx) const {
  if (f.basis_holds(basis)) f.apply_print_batch(group, flows);
  publish_tail(f, ctx);
}

void ApplyTimedUpdates::operator()(BarFrame& f, const JobContext& ctx) const {
  if (f.basis_holds(basis)) f.apply_timed_updates(updates);
  publish_tail(f, ctx);
}

// Carries no basis, so the bar is applied whatever the frame's status. Trimming follows the bar
// and precedes the tail, so updates are collected from the trimmed frame.
void ApplyLiveBar::operator()(BarFrame& f, const JobContext& ctx) const {
  f.apply_live_bar(bar, closed);
  f.trim_to(BarFrame::kTrimCap);
  publish_tail(f, ctx);
}

void RebindSeries::operator()(BarFrame& f, const JobContext& ctx) const {
  f.rebind_series(series_key, key, study);
  publish_tail(f, ctx);
}

void PublishDue::operator()(BarFrame& f, const JobContext& ctx) const { publish_tail(f, ctx); }

void ApplyBarFlow::operator()(BarFrame& f, const JobContext& ctx) const {
  f.apply_bar_flow(time, footprint);
  publish_tail(f, ctx);
}

void ApplyFullLoad::operator()(BarFrame& f, const JobContext& ctx) const {
  if (f.basis_holds(basis)) {
    f.apply_full_load(bars, extras ? &*extras : nullptr, first_row_flag);
    if (complete) f.prints_complete = *complete;
    f.history_start = HistoryStart::Complete();
  }
  publish_tail(f, ctx);
}

void ApplyHistoryBatch::operator()(BarFrame& f, const JobContext& ctx) const {
  if (f.basis_holds(basis)) {
    f.apply_history_batch(from, to, bars, basis);
    f.merge_history_start(start);
    // A batch without a settled time leaves the earlier mark standing.
    if (settled) f.settled_mark = settled;
  }
  publish_tail(f, ctx);
}

void ApplyCorrectedSpan::operator()(BarFrame& f, const JobContext& ctx) const {
  if (f.basis_holds(basis)) {
    f.apply_history_batch(from, to, bars, basis);
    // Removes every queued entry equal to this exact span, so one read settles a span queued
    // twice, while an overlapping span with other ends stays. If the basis fails, the entry stays
    // queued too.
    std::erase(f.corrections, std::pair{from, to});
  }
  publish_tail(f, ctx);
}

void ApplyCatchUp::operator()(BarFrame& f, const JobContext& ctx) const {
  const bool holds = f.basis_holds(basis);
  // The maximum as upper end leaves the span open towards newer bars.
  f.apply_history_batch(from, std::numeric_limits<std::int64_t>::max(), bars, basis);
  if (holds && settled) f.settled_mark = settled;
  f.trim_to(BarFrame::kTrimCap);
  publish_tail(f, ctx);
}

void PublishBackfill::operator()(BarFrame& f, const JobContext& ctx) const {
  std::vector<SeriesUpdate> updates = f.collect_updates(ctx.now);
  for (auto& u : f.backfill_outputs(start)) updates.push_back(std::move(u));
  publish_all(ctx, source_text(f), updates);
}

}  // namespace corvane::indicators
