/*
 * Supplies a frame filled with predictable bars and a study that can be steered, so a test knows
 * each expected value in advance. A test sets the fields of ProbeStudy, lets the code under test
 * call compute, then compares the column or the run count. With the default scale the column
 * simply repeats the closes.
 */
#pragma once
// A study whose answers a test sets, and bar helpers, for the bar frame and cache tests.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/calendar.hpp"
#include "indicators/frame/bar_frame.hpp"

namespace corvane::indicators::testing {

constexpr std::int64_t kMin = 60'000'000'000;
constexpr std::int64_t kMinTime = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMaxTime = std::numeric_limits<std::int64_t>::max();

inline std::int64_t ny(int y, unsigned m, unsigned d, unsigned hh, unsigned mm) {
  return core::local_time_ns(core::new_york_zone(), core::CalendarDate(y, m, d), hh, mm).ns;
}

// Being inline, this is one object shared by all test sources that include the header.
inline const std::int64_t t0 = ny(2026, 1, 6, 10, 0);

inline FrameBar bar(std::int64_t t, double close) { return FrameBar{t, close, close, close, close, 1, std::nullopt}; }

// n one-minute bars from `start`, closes 1, 2, 3, ...
inline std::vector<FrameBar> bars(std::size_t n, std::int64_t start = t0, double first_close = 1) {
  std::vector<FrameBar> out;
  out.reserve(n);
  // The index is made signed before it is multiplied, which keeps the time arithmetic in signed 64
  // bits. Steps are plain minutes and take no account of session ends.
  for (std::size_t i = 0; i < n; ++i) out.push_back(bar(start + static_cast<std::int64_t>(i) * kMin, first_close + i));
  return out;
}

inline BarSpec minute_spec() { return BarSpec{core::Timeframe{1, core::TimeUnit::minutes}, false, core::SessionCalendar::us_equities}; }

// Writes close × scale into its one column from the start row; the test sets what it needs
// and answers.
class ProbeStudy : public IndicatorStudy {
 public:
  std::vector<std::string> names{"v"};
  PrintNeed need;
  std::optional<Opening> rule;
  std::chrono::nanoseconds interval = std::chrono::milliseconds(100);
  // compute is const, so what it changes or a test adjusts through a const reference is mutable.
  // Only the counter is atomic; fail, objects and scale are plain and must not be set while a run
  // is in progress on another thread.
  mutable std::atomic<int> runs{0};
  mutable std::optional<StudyError> fail;
  mutable std::optional<protocol::IndicatorObjects> objects;
  mutable double scale = 1;

  std::string debug_text() const override { return "probe"; }
  const std::vector<std::string>& columns() const override { return names; }
  PrintNeed print_need() const override { return need; }
  std::chrono::nanoseconds min_interval() const override { return interval; }
  std::optional<Opening> opening_rule() const override { return rule; }
  ComputeOutcome compute(const FrameRows& frame, std::span<std::vector<double>> cols,
                         std::size_t start) const override {
    const std::span<const FrameRow> rows = frame.rows();
    ++runs;
    // Writes by index, so the caller must have sized the column to the row count. Values before
    // start stay as they were, which lets a test see where a recomputation began.
    for (std::size_t i = start; i < rows.size(); ++i) cols[0][i] = rows[i].close * scale;
    // The order matters: the run is counted and the column written even when the study fails, and
    // a set failure wins over set objects.
    if (fail) return *fail;
    if (objects) return ObjectsResult::make(*objects, {});
    return ValuesWritten{};
  }
};

// The second part is fixed, so two test keys differ only by their text.
inline StudyKey key(std::string text) { return StudyKey{std::move(text), std::uint8_t{3}}; }

inline SeriesParams params(std::string indicator = "sma") {
  SeriesParams p;
  p.indicator = std::move(indicator);
  p.instrument = "NQ";
  return p;
}

// A frame of `rows` one-minute bars from t0.
inline BarFrame frame_with(std::size_t n) {
  BarFrame f(minute_spec());
  f.reset("rithmic");
  const auto in = bars(n);
  // The batch covers the whole time range, so no bar is left out for its time.
  f.apply_bars(kMinTime, kMaxTime, in, nullptr, std::nullopt, 2);
  return f;
}

// Copies the times, so the result can be compared as one vector and stays valid after the frame
// changes.
inline std::vector<std::int64_t> times_of(std::span<const FrameRow> rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.time);
  return out;
}

}  // namespace corvane::indicators::testing
