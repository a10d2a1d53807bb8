#pragma once
// Test support for the study tests: frames of hand-made rows under a bar spec (trade dates
// and session-opening flags filled in as the frame does), running a study over them, and
// the bit-for-bit comparison of its columns.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/calendar.hpp"
#include "indicators/frame/frame_rows.hpp"
#include "indicators/studies/study.hpp"

namespace corvane::indicators::testing {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr std::int64_t kMinute = 60'000'000'000;

// The instant of a New York wall-clock time.
inline std::int64_t ny(int y, unsigned m, unsigned d, unsigned hour, unsigned minute) {
  return core::local_time_ns(core::new_york_zone(), core::CalendarDate(y, m, d), hour, minute).ns;
}

inline FrameRow bar_at(std::int64_t time, double open, double high, double low, double close, double volume = 1) {
  FrameRow r;
  r.time = time;
  r.open = open;
  r.high = high;
  r.low = low;
  r.close = close;
  r.volume = volume;
  return r;
}

// A frame holding `rows`; unless `keep_dates`, every row's trade date is its time's under
// the spec's calendar. Session-opening flags follow the frame's rule.
inline FrameRows frame_of(std::vector<FrameRow> rows, BarSpec spec = {}, bool keep_dates = false,
                          bool first_row_opens_session = false) {
  FrameRows f(spec);
  f.set_first_row_opens_session(first_row_opens_session);
  if (!keep_dates)
    for (auto& r : rows) r.trade_date = trade_date_number(core::trade_date(spec.calendar, core::Timestamp(r.time)));
  f.mutable_rows() = std::move(rows);
  for (std::size_t i = 0; i < f.size(); ++i) f.mutable_rows()[i].opens_session = f.opens_session_at(i);
  return f;
}

inline std::vector<std::vector<double>> columns_for(const IndicatorStudy& s, std::size_t rows, double fill = kNaN) {
  return std::vector<std::vector<double>>(s.columns().size() + s.scratch_columns(), std::vector<double>(rows, fill));
}

inline std::vector<std::vector<double>> run_study(const IndicatorStudy& s, const FrameRows& f) {
  auto cols = columns_for(s, f.size());
  const auto outcome = s.compute(f, cols, 0);
  EXPECT_FALSE(std::holds_alternative<StudyError>(outcome)) << s.debug_text();
  return cols;
}

// A column as text: "NaN" or the shortest form of each value, blank-separated.
inline std::string values_text(const std::vector<double>& v) {
  std::string out;
  for (double x : v) {
    if (!out.empty()) out += ' ';
    if (std::isnan(x)) {
      out += "NaN";
      continue;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.15g", x);
    out += buf;
  }
  return out;
}

inline bool same_bits(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b,
                      std::string* where) {
  for (std::size_t c = 0; c < a.size(); ++c)
    for (std::size_t i = 0; i < a[c].size(); ++i)
      if (std::bit_cast<std::uint64_t>(a[c][i]) != std::bit_cast<std::uint64_t>(b[c][i])) {
        *where = "column " + std::to_string(c) + " row " + std::to_string(i);
        return false;
      }
  return true;
}

}  // namespace corvane::indicators::testing
