#pragma once
// The study table of a bar frame: one slot per study computed over the rows (its output
// columns, how many rows are valid, and what was last delivered to subscribers), the
// series subscribers want from those studies, and the records a computation pass hands
// out: print coverage, payloads and series updates.
//
// A slot's `invalidate` runs before every change of rows and keeps the published values of
// the rows it drops as a retraction, so the next delta can tell which published rows really
// changed. `catch_up` brings a slot's columns to the row count by running its study from
// the restart row; `delta_payload` and `full_payload` build what subscribers receive.
// Not thread-safe: used only under the frame's lock.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/timeframe.hpp"
#include "indicators/frame/frame_row.hpp"
#include "indicators/frame/frame_rows.hpp"
#include "indicators/series_params.hpp"
#include "indicators/studies/study.hpp"

namespace corvane::indicators {

using Instant = std::chrono::steady_clock::time_point;

// A study's identity in a frame: a text and a built-in kind byte, or a custom indicator's
// id and version.
struct CustomStudyKind {
  std::string id;
  std::uint32_t version = 0;
  friend bool operator==(const CustomStudyKind&, const CustomStudyKind&) = default;
};
struct StudyKey {
  std::string text;
  std::variant<std::uint8_t, CustomStudyKind> kind = std::uint8_t{0};

  std::optional<std::uint32_t> custom_version() const;
  bool custom() const { return std::holds_alternative<CustomStudyKind>(kind); }
  friend bool operator==(const StudyKey&, const StudyKey&) = default;
};
struct StudyKeyHash {
  std::size_t operator()(const StudyKey& k) const;
};

// How much of the order-flow history a study needs is held (see print_coverage).
struct PrintCoverage {
  static constexpr std::uint8_t kNone = 2;
  std::uint32_t sessions = 0;
  std::uint32_t held = 0;
  std::uint8_t refused = kNone;  // 0 false, 1 true, 2 none
  std::uint8_t aggressor_source = 255;
  bool filling = false;

  // Equal flags and source, and refusal none on both sides or equal with equal counts.
  bool same(const PrintCoverage& other) const;
};

// The frame's order-flow state a coverage reads.
struct FlowFlags {
  bool filling = false;
  bool refused = false;
  std::uint8_t aggressor_source = 255;
};

// Coverage of `need` over the rows, newest trade dates first.
PrintCoverage print_coverage(const FlowFlags& flags, std::span<const FrameRow> rows, PrintNeed need);

// Equal lines, labels and boxes (NaN never equal); text and size are not compared.
bool same_objects(const std::shared_ptr<const ObjectsResult>& a, const std::shared_ptr<const ObjectsResult>& b);

// What one message carries for one study, shared by every subscriber of that study.
struct SeriesPayload {
  enum class Replaces : std::uint32_t { all = 0, span = 1 };
  Replaces replaces = Replaces::all;
  std::int64_t from = 0;  // both ends included; span only
  std::int64_t to = 0;
  std::optional<StudyError> error;
  std::vector<std::int64_t> times;
  std::vector<std::pair<std::string, std::vector<double>>> columns;
  PrintCoverage coverage;
  std::shared_ptr<const ObjectsResult> objects;
  double compute_ms = 0;
};

struct SeriesUpdate {
  std::string key;
  std::string indicator;
  std::optional<std::uint32_t> version;
  core::Timeframe timeframe;
  std::shared_ptr<const SeriesPayload> payload;
  std::uint64_t seq = 0;
};

struct SeriesSnapshot {
  SeriesUpdate answer;
  std::vector<SeriesUpdate> others;
};

// Published rows being recomputed, with their old named values.
struct Retraction {
  bool has_prev = false;
  std::int64_t prev_time = 0;  // the last row that stays valid before the retracted ones
  std::vector<std::int64_t> times;
  std::vector<std::vector<double>> columns;  // per named column, aligned with `times`
};

struct StudyOutput {
  std::optional<std::int64_t> first_time;
  std::optional<StudyError> error;
  std::vector<std::int64_t> times;
  std::vector<std::pair<std::string, std::vector<double>>> columns;
  std::shared_ptr<const ObjectsResult> objects;
  std::size_t row_count = 0;
  double compute_ms = 0;
};

struct StudySlot {
  explicit StudySlot(StudyPtr s);

  StudyPtr study;
  std::vector<std::string> plot_names;  // the series messages' column keys, one per named column
  std::vector<std::vector<double>> columns;  // named, then scratch
  std::size_t computed = 0;
  std::optional<std::int64_t> published;
  bool resend_all = false;
  std::optional<Retraction> retraction;
  std::optional<StudyError> error;
  std::shared_ptr<const ObjectsResult> objects;
  std::shared_ptr<const ObjectsResult> published_objects;
  std::optional<Instant> last_run;
  std::optional<PrintCoverage> published_coverage;
  double compute_ms = 0;
  std::uint64_t last_used = 0;
  std::uint8_t change_level = 2;

  // Before a change of `rows` (as they still are): raises the level, and drops the computed
  // rows from the study's restart row on, keeping published ones as a retraction.
  void invalidate(std::span<const FrameRow> rows, const RowChange& change, std::uint8_t level);
  // After a frame reset or trim: nothing computed, a whole resend due when published.
  void reset();
  // Brings every column to the row count, running the study from its restart row.
  void catch_up(const FrameRows& frame);
  // Whether every column holds computed values for all `n` rows (catch_up would do nothing).
  bool current(std::size_t n) const;
  // Rows [from, n) whole; does not change the slot.
  SeriesPayload full_payload(std::span<const FrameRow> rows, std::size_t from, const PrintCoverage& coverage) const;
  // What changed since the last delivery, or nothing; records the delivery.
  std::optional<SeriesPayload> delta_payload(std::span<const FrameRow> rows, const PrintCoverage& coverage);
  // The same delta, written over `out` (whose buffers are reused); false when nothing changed.
  bool delta_payload_into(std::span<const FrameRow> rows, const PrintCoverage& coverage, SeriesPayload& out);
  // The delta as a payload to share with the subscribers: the slot's own spare payload,
  // rewritten in place once no update holds it any more, so a steady stream of live bars
  // allocates nothing here.
  std::shared_ptr<const SeriesPayload> shared_delta(std::span<const FrameRow> rows, const PrintCoverage& coverage);
  // Sets the first delivery without handing anything out.
  void set_baseline(std::span<const FrameRow> rows, const PrintCoverage& coverage);

  std::size_t size_bytes() const;

  // Buffers kept from the last retraction and delta, reused by the next ones.
  Retraction spare_retraction;
  std::shared_ptr<SeriesPayload> spare_payload;
  // A frame's pass over its wanted series visits each slot once: the pass it was last
  // visited in, and whether a wanted series of it asked for a whole resend in that pass.
  std::uint64_t pass = 0;
  bool pass_urgent = false;
  std::shared_ptr<const SeriesPayload> pass_payload;
};

struct WantedSeries {
  StudyKey study_key;
  SeriesParams params;
  std::uint64_t subscribers = 0;
  std::optional<std::int64_t> delivered_from;
  std::uint64_t seq = 0;
  bool changed = false;  // the study key was replaced: a whole resend is due
};

// Copies of the columns' values over [from, max(from, to)).
std::vector<std::vector<double>> cut_columns(std::span<const std::vector<double>> columns, std::size_t from,
                                             std::size_t to);
// Names paired with columns (as many as the shorter list), values over [from, to).
std::vector<std::pair<std::string, std::vector<double>>> columns_in_range(const std::vector<std::string>& names,
                                                                        std::span<const std::vector<double>> columns,
                                                                        std::size_t from, std::size_t to);

// The first row whose time is at or after t. Searches from the newest row back, so times
// near the end (live bars) cost a few comparisons.
std::size_t row_at_or_after(std::span<const FrameRow> rows, std::int64_t t);
// t + 1, saturating.
std::int64_t next_time(std::int64_t t);

}  // namespace corvane::indicators
