#pragma once
// A bar frame: the rows of one instrument under one bar spec, the studies computed over
// them, the series subscribers want, and the bookkeeping that merges history and order flow
// read on other threads with live bars that keep arriving.
//
// Data read outside the frame's lock carries the frame's status (source, revision, live
// sequence) as its basis; the batch operations drop it when the frame was reset or changed
// its source meanwhile, and history batches replay the live updates newer than their basis.
// Every change of rows invalidates the studies from the changed row (with the change level:
// 1 the newest row changed in place, 2 anything else); `collect_updates` then computes the due
// studies and builds one update per wanted series that has something new.
//
// Not thread-safe: the frame entry's lock is held around every call. The fields are read by
// the jobs and loaders; change them through the operations.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "indicators/frame/frame_rows.hpp"
#include "indicators/frame/openings.hpp"
#include "indicators/frame/spans.hpp"
#include "indicators/frame/study_table.hpp"

namespace corvane::indicators {

// The frame's identity for data read outside its lock.
struct FrameStatus {
  std::optional<std::string> source;
  std::uint64_t revision = 0;
  std::uint64_t live_seq = 0;
  friend bool operator==(const FrameStatus&, const FrameStatus&) = default;
};
using FrameBasis = FrameStatus;

struct LiveUpdate {
  FrameBar bar;
  std::uint64_t seq = 0;
  bool closed = false;
};

// What an order-flow read answered for a group of bar times, in the group's order.
struct BarFlows {
  std::vector<std::optional<RowExtras>> flows;
  std::size_t remaining = 0;  // leading times the read did not reach
  bool prints_filling = false;
  bool prints_refused = false;
  bool prints_complete = false;  // print-bar frames: the last load dropped no bars and met no gap
  std::uint8_t aggressor_source = 255;
};

// One opening window's bars for `apply_timed_updates`.
struct TimedUpdate {
  std::int64_t start = 0;
  TimedWindow window;
};

// The order-flow need of a set of studies: a count of sessions beats plain prints, the
// larger count wins, and a later equal need replaces an earlier one.
PrintNeed combine_print_needs(std::span<const PrintNeed> needs);

class BarFrame {
 public:
  static constexpr std::size_t kTrimCap = 50'000;
  static constexpr std::size_t kKeptIdleStudies = 8;
  static constexpr std::size_t kPendingFlow = 8;
  static constexpr std::size_t kLiveUpdates = 4;

  explicit BarFrame(BarSpec spec) : rows(std::move(spec)) {}

  FrameRows rows;
  std::optional<std::int64_t> settled_mark;
  HistoryStart history_start = HistoryStart::Unknown();
  std::vector<std::pair<std::int64_t, std::int64_t>> corrections;
  std::vector<std::pair<std::int64_t, BarFootprint>> pending_flow;
  std::uint64_t generation = 0;
  bool prints_filling = false;
  bool prints_refused = false;
  bool prints_complete = false;  // print-bar frames: the last load dropped no bars and met no gap
  std::uint8_t aggressor_source = 255;
  std::vector<LiveUpdate> live_updates;
  std::uint64_t live_seq = 0;
  std::optional<std::string> source;
  std::unordered_map<StudyKey, StudySlot, StudyKeyHash> studies;
  std::map<std::string, WantedSeries> wanted;
  std::uint64_t touch_clock = 0;
  std::uint64_t revision = 0;

  // Starts over under `source_text`: rows, marks, corrections, flow state and live updates
  // go, every slot is reset; slots and wanted series stay.
  void reset(std::string source_text);
  FrameStatus status() const { return {source, revision, live_seq}; }
  bool basis_holds(const FrameStatus& basis) const { return basis.revision == revision && basis.source == source; }
  std::size_t size_bytes() const;

  // Replaces the rows of [from, to] by the bars; the first changed row, or nothing.
  std::optional<std::size_t> apply_bars(std::int64_t from, std::int64_t to, std::span<const FrameBar> bars,
                                        const std::vector<RowExtras>* extras, std::optional<std::uint64_t> mark,
                                        std::uint8_t level);
  bool apply_live_bar(const FrameBar& bar, bool closed);
  bool apply_history_batch(std::int64_t from, std::int64_t to, std::span<const FrameBar> bars,
                           const FrameStatus& basis);
  bool apply_full_load(std::span<const FrameBar> bars, const std::vector<RowExtras>* extras, bool first_row_flag);
  bool apply_row_extras(std::span<const std::pair<std::int64_t, RowExtras>> items, bool newest_only);
  // Cuts the oldest rows when more than cap + cap/4 are held.
  bool trim_to(std::size_t cap);
  // A batch's `HistoryStart` into the frame's: unknown changes nothing, complete wins, two
  // `From` keep the earlier time.
  void merge_history_start(const HistoryStart& h);

  // Study table.
  StudySlot& touch_study(const StudyKey& key, const StudyPtr& study);
  void want_series(const std::string& series_key, const SeriesParams& params, const StudyKey& key,
                   const StudyPtr& study);
  void rebind_series(const std::string& series_key, const StudyKey& key, const StudyPtr& study);
  void unwant_series(const std::string& series_key);
  void evict_idle_studies();
  std::optional<StudyOutput> study_output(const StudyKey& key, std::size_t from, std::size_t to);
  // The output of rows [from, to] (times, both optional), at most the newest `limit` of them.
  std::optional<StudyOutput> compute_range(const StudyKey& key, const StudyPtr& study,
                                           std::optional<std::int64_t> from, std::optional<std::int64_t> to,
                                           std::uint64_t limit);
  // The same output, but only when the study is in the frame and its values are current,
  // so that nothing computes: a plain read, fit to run under the frame lock anywhere.
  // None when the study is missing or has rows to compute.
  std::optional<StudyOutput> computed_range(const StudyKey& key, std::optional<std::int64_t> from,
                                            std::optional<std::int64_t> to, std::uint64_t limit);
  std::vector<SeriesUpdate> backfill_outputs(std::int64_t start);

  // Order-flow and opening inputs.
  PrintNeed prints_needed() const;
  // The rows from `since` on whose order flow the studies need re-read, as one group.
  std::optional<MarkedGroup> flow_window(std::int64_t since) const;
  bool apply_batch(std::span<const std::pair<MarkedGroup, BarFlows>> items);
  bool apply_print_batch(const MarkedGroup& group, const BarFlows& flows);
  bool apply_bar_flow(std::int64_t time, const BarFootprint& footprint);
  bool apply_timed_updates(std::span<const TimedUpdate> updates);
  std::vector<OpeningWindow> openings_for_studies(std::int64_t now, std::optional<Opening> extra) const;

  // Computation.
  PrintCoverage coverage_for(const StudySlot& slot) const;
  std::vector<SeriesUpdate> collect_updates(Instant now);
  // The earliest moment at which a wanted study whose newest row changed falls due (its
  // last run plus its minimum interval, now when it never ran); none when no study waits.
  std::optional<Instant> next_due() const;
  std::optional<SeriesSnapshot> series_snapshot(const std::string& series_key, std::optional<std::int64_t> from);

 private:
  // Scratch of `collect_updates`, kept for its room: the pass number, each wanted series'
  // slot (in the order of `wanted`) and the distinct slots visited.
  std::uint64_t pass_ = 0;
  std::vector<StudySlot*> pass_slots_;
  std::vector<StudySlot*> pass_visits_;

  void invalidate_all(const RowChange& change, std::uint8_t level);
  SeriesUpdate make_update(const std::string& key, const WantedSeries& w,
                           std::shared_ptr<const SeriesPayload> payload) const;
};

}  // namespace corvane::indicators
