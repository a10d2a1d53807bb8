#pragma once
// The row table of a bar frame: one FrameRow per bar, strictly increasing by time, with the
// frame's bar spec, the time-keyed opening windows and the first-row flag of print bars.
// Incoming bars replace a time range in two steps: `diff` compares and builds the new rows
// without touching the table, `splice` applies its result, so an identical re-send of history
// changes nothing. Index faults are asserts (the frame never passes a bad index).
// Not thread-safe: a frame's jobs hold its lock around every call.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "core/bars.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "indicators/frame/frame_row.hpp"
#include "indicators/studies/study.hpp"

namespace corvane::indicators {

// How a frame cuts its bars, whether it keeps regular trading hours only, and the calendar
// every trade date and session of the frame is taken under.
struct BarSpec {
  std::variant<core::Timeframe, core::PrintBars> bars = core::Timeframe{};
  bool rth_only = false;
  core::SessionCalendar calendar = core::SessionCalendar::us_equities;

  bool print_bars() const { return std::holds_alternative<core::PrintBars>(bars); }
};

// The bar record a frame takes in; prices and volumes are doubles from here on.
struct FrameBar {
  std::int64_t time = 0;  // bar open, UTC ns
  double open = 0, high = 0, low = 0, close = 0, volume = 0;
  std::optional<double> buy_volume;
};

// A row's order-flow pair, or an incoming one.
struct RowExtras {
  std::optional<BarFootprint> footprint;
  std::optional<PrintSums> print_sums;
};

// An opening window kept for the openings code, keyed by its start: the window's one-minute
// market bars, its end, and the time up to which the bars were read.
struct TimedWindow {
  std::vector<core::Bar> bars;
  std::int64_t end = 0;
  std::int64_t as_of = 0;
  friend bool operator==(const TimedWindow&, const TimedWindow&) = default;
};
using TimedWindows = std::map<std::int64_t, TimedWindow>;

// Stores `window` at `start` unless an equal one is stored there; true when the map changed.
bool put_timed_window(TimedWindows& timed, std::int64_t start, TimedWindow window);

// What `FrameRows::diff` found: rows [lo, hi) are to be replaced by `rows`; `first` is the
// first row that differs.
struct RowsDiff {
  std::vector<FrameRow> rows;
  std::size_t lo = 0;
  std::size_t hi = 0;
  std::size_t first = 0;
};

// A trade date's marked rows, for the order-flow loaders.
struct MarkedGroup {
  std::vector<std::int64_t> times;
  std::int64_t trade_date = 0;  // YYYYMMDD; 0 for a row without one
  std::uint64_t generation = 0;
  bool recent = false;
};

struct MergeResult {
  bool changed = false;
  std::size_t first = 0;  // the smallest changed row index (0 when nothing changed)
};

class FrameRows {
 public:
  explicit FrameRows(BarSpec spec) : spec_(std::move(spec)) {}

  const BarSpec& spec() const { return spec_; }
  std::span<const FrameRow> rows() const { return rows_; }
  std::vector<FrameRow>& mutable_rows() { return rows_; }
  std::size_t size() const { return rows_.size(); }
  TimedWindows& timed() { return timed_; }
  const TimedWindows& timed() const { return timed_; }
  bool first_row_opens_session() const { return first_row_opens_session_; }
  void set_first_row_opens_session(bool v) { first_row_opens_session_ = v; }

  // Empty rows and windows, the first-row flag false.
  void reset();

  // The rows that would replace [from, to] (both ends included; `to` at the i64 maximum
  // reaches the end), or nothing when the range would not change. `extras`, when given, is
  // aligned with `bars`. Of incoming bars with one time the first wins.
  std::optional<RowsDiff> diff(std::int64_t from, std::int64_t to, std::span<const FrameBar> bars,
                               const std::vector<RowExtras>* extras, std::optional<std::uint64_t> mark) const;
  void splice(RowsDiff d);

  // One new row from `bar`; `held` is the held row of the same time inside the replaced range.
  FrameRow build_row(const FrameBar& bar, const RowExtras* extras, const FrameRow* held,
                     std::optional<std::uint64_t> mark) const;

  // Overwrites the order-flow pair of the rows with the items' times; items without a row are
  // skipped, an item equal to the row's pair changes nothing.
  MergeResult merge_extras(std::span<const std::pair<std::int64_t, RowExtras>> items);

  std::vector<std::int64_t> times(std::size_t from, std::size_t to) const;
  // Newest first; a group counts toward `limit` even when it has no marked row.
  std::vector<MarkedGroup> groups_since(std::uint64_t generation, std::int64_t start,
                                        std::optional<std::size_t> limit) const;
  std::vector<std::int64_t> marked_times(std::int64_t start, std::size_t from, std::size_t to) const;

  // Whether row i is the first of its session, ISO week or month (any other period value counts
  // as a session here). Row 0 starts a period only when it opens its session on the period's
  // first trade date.
  bool starts_period(std::size_t i, Period kind) const;
  // The row's start-of-session flag by the opening rule.
  bool opens_session_at(std::size_t r) const;
  // The sessions of the rows' trade dates, in row order.
  std::vector<core::TradingSession> sessions() const;

  // Removes the n oldest rows; when rows remain, resets the new first row's flag and drops the
  // windows that start more than a day before it.
  void drop_front(std::size_t n);
  // How far the row's `source` value fell from the previous row's: NaN for row 0, else the fall
  // or +0 (also for NaN).
  double down_move(protocol::PriceSource source, std::size_t i) const;

  std::size_t heap_size() const;

 private:
  BarSpec spec_;
  std::vector<FrameRow> rows_;
  TimedWindows timed_;
  bool first_row_opens_session_ = false;
};

// The trade date as the YYYYMMDD number a row holds.
double trade_date_number(core::CalendarDate d);

// The open of the newest bar taken as settled at `now_ns`; nothing for print bars.
std::optional<std::int64_t> last_settled_bar_open(std::int64_t now_ns, const BarSpec& spec);

}  // namespace corvane::indicators
