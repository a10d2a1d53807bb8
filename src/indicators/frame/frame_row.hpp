#pragma once
// One row of a bar frame: a bar's prices and volume as doubles, its trade date, and the
// per-bar order-flow figures the order-flow studies read. A fixed-size record that owns no
// storage, so a frame's rows are one contiguous vector sorted by time. Plain values, safe
// from any thread.
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>

#include "core/bars.hpp"
#include "core/session_calendar.hpp"
#include "protocol/indicators/price_source.hpp"
#include "script/indicator.hpp"

namespace corvane::indicators {

// A bar's order-flow summary (the delta study's input). The extremes may be NaN.
struct BarFootprint {
  double volume = 0;
  double delta = 0;
  double delta_high = 0;
  double delta_low = 0;
};

// Sums over a bar's prints (the VWAP study's input).
struct PrintSums {
  double volume = 0;
  double price_size = 0;     // Σ price × size
  double price2_size = 0;    // Σ price² × size
};

struct FrameRow {
  std::optional<BarFootprint> footprint;
  std::optional<PrintSums> print_sums;
  std::optional<std::uint64_t> mark;  // generation of the history batch that last changed the bar
  std::int64_t time = 0;              // bar open, UTC ns
  double open = 0, high = 0, low = 0, close = 0, volume = 0;
  double buy_volume = std::numeric_limits<double>::quiet_NaN();
  double trade_date = std::numeric_limits<double>::quiet_NaN();  // YYYYMMDD under the frame's calendar
  bool opens_session = false;

  double price(protocol::PriceSource s) const { return protocol::source_price(s, open, high, low, close); }

  // Time, the six bar values and both order-flow parts, bit for bit (NaN equals NaN,
  // 0.0 differs from -0.0); never the mark, the trade date or `opens_session`.
  static bool eq(const FrameRow& a, const FrameRow& b);

  // The row as a market bar: its time, the four prices as exact decimals of their shortest
  // text, volume zero; nothing when a price is not finite.
  std::optional<core::Bar> to_bar() const;
};

// The rows as the bars of a script run, written straight into the engine's arrays: times
// in seconds, the bar values, a buy-volume column only when some row has one. Holds the
// span; the rows outlive it.
class FrameBarSource final : public script::BarSource {
 public:
  FrameBarSource(std::span<const FrameRow> rows, core::SessionCalendar calendar) : rows_(rows), calendar_(calendar) {}
  std::size_t size() const override { return rows_.size(); }
  core::SessionCalendar calendar() const override { return calendar_; }
  bool write(const Columns& out) const override;

 private:
  std::span<const FrameRow> rows_;
  core::SessionCalendar calendar_;
};

// The same columns made as vectors, with the calendar.
script::ScriptBars script_columns(std::span<const FrameRow> rows, core::SessionCalendar calendar);

}  // namespace corvane::indicators
