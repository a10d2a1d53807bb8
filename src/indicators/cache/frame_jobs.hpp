#pragma once
// The frame jobs: each is one change of a cached frame, run once on a blocking-pool worker by
// `SeriesCache::run_frame_job` while the job owns the frame's lock and a compute permit.
// Jobs that apply data read outside the lock carry the frame's status at the read as their
// basis and apply nothing when the frame was reset or changed its source meanwhile; a
// publishing job then still computes what fell due and hands the series updates to the
// publisher (the publishing tail).
// Each job is a callable `(BarFrame&, const JobContext&)`; it never waits and never locks.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "indicators/cache/series_publisher.hpp"
#include "indicators/frame/bar_frame.hpp"

namespace corvane::indicators {

// What the runner gives every job besides the frame.
struct JobContext {
  std::shared_ptr<const SeriesPublisher> publisher;
  std::string instrument;  // the entry key's, carried by the series messages
  Instant now;             // when the job was prepared
};

// Computes what is due and hands every update, then `extra`, to the publisher.
void publish_tail(BarFrame& frame, const JobContext& ctx, std::vector<SeriesUpdate> extra = {});

struct ComputeRange {
  StudyKey key;
  StudyPtr study;
  std::optional<std::int64_t> from, to;
  std::uint64_t limit = 0;
  // The frame's source text (empty without one) and the study's output.
  std::optional<std::pair<std::string, StudyOutput>> operator()(BarFrame& f, const JobContext& ctx) const;
};

struct SnapshotSeries {
  std::string series_key;
  std::optional<std::int64_t> from;  // none: the newest 1,500 rows
  std::pair<std::string, std::optional<SeriesUpdate>> operator()(BarFrame& f, const JobContext& ctx) const;
};

struct ApplyFlowBatch {
  FrameBasis basis;
  std::vector<std::pair<MarkedGroup, BarFlows>> items;
  void operator()(BarFrame& f, const JobContext& ctx) const;
};

struct ApplyPrintBatch {
  FrameBasis basis;
  MarkedGroup group;
  BarFlows flows;
  void operator()(BarFrame& f, const JobContext& ctx) const;
};

struct ApplyTimedUpdates {
  FrameBasis basis;
  std::vector<TimedUpdate> updates;
  void operator()(BarFrame& f, const JobContext& ctx) const;
};

struct ApplyLiveBar {
  FrameBar bar;
  bool closed = false;
  void operator()(BarFrame& f, const JobContext& ctx) const;
};

struct RebindSeries {
  std::string series_key;
  StudyKey key;
  StudyPtr study;
  void operator()(BarFrame& f, const JobContext& ctx) const;
};

struct PublishDue {
  void operator()(BarFrame& f, const JobContext& ctx) const;
};

struct ApplyBarFlow {
  std::int64_t time = 0;
  BarFootprint footprint;
  void operator()(BarFrame& f, const JobContext& ctx) const;
};

struct ApplyFullLoad {
  FrameBasis basis;
  std::vector<FrameBar> bars;
  std::optional<std::vector<RowExtras>> extras;
  bool first_row_flag = false;
  std::optional<bool> complete;  // print bars: recorded as the frame's `prints_complete`
  void operator()(BarFrame& f, const JobContext& ctx) const;
};

struct ApplyHistoryBatch {
  FrameBasis basis;
  std::int64_t from = 0, to = 0;
  std::vector<FrameBar> bars;
  HistoryStart start;
  std::optional<std::int64_t> settled;
  void operator()(BarFrame& f, const JobContext& ctx) const;
};

struct ApplyCorrectedSpan {
  FrameBasis basis;
  std::int64_t from = 0, to = 0;
  std::vector<FrameBar> bars;
  void operator()(BarFrame& f, const JobContext& ctx) const;
};

struct ApplyCatchUp {
  FrameBasis basis;
  std::int64_t from = 0;
  std::vector<FrameBar> bars;
  std::optional<std::int64_t> settled;
  void operator()(BarFrame& f, const JobContext& ctx) const;
};

struct PublishBackfill {
  std::int64_t start = 0;
  void operator()(BarFrame& f, const JobContext& ctx) const;
};

}  // namespace corvane::indicators
