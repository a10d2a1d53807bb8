/*
 * Measures the price range after each trading day's open and writes it, with extension levels,
 * across that day's rows. `compute` cuts the rows into runs of equal trade date, finds the session
 * of each date, gathers bars from the rows themselves or from the frame's timed data, and measures
 * two windows over them. The nine values are the same on each row they are written to, so a new
 * row can change earlier rows of its day. `start` therefore has to be the first row of a trade
 * date.
 */
#include "indicators/studies/opening.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <limits>

#include "core/calendar.hpp"
#include "core/opening_range.hpp"
#include "core/saturate.hpp"
#include "indicators/frame/frame_rows.hpp"
#include "indicators/frame/openings.hpp"
#include "indicators/studies/count_input.hpp"
#include "indicators/studies/debug_text.hpp"

namespace corvane::indicators {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr std::int64_t kMinuteNs = 60'000'000'000;
constexpr std::int64_t kMaxNs = std::numeric_limits<std::int64_t>::max();
// In order: range high and low; balance high, low and middle; then the extensions up by a half and
// a whole, and down by a half and a whole.
constexpr std::size_t kColumns = 9;

std::uint32_t minutes_input(const core::json::Object& inputs, std::string_view key, std::uint64_t fallback) {
  // Capped at a day of minutes before narrowing, so a huge count becomes 1440 and does not wrap in
  // 32 bits.
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(read_count(inputs, key, fallback, 1), 1440));
}

std::int64_t bar_length_ns(const core::Timeframe& tf) {
  if (auto s = tf.seconds()) return static_cast<std::int64_t>(*s) * 1'000'000'000;
  // A timeframe with no length in seconds is taken as a count of 24-hour days.
  return static_cast<std::int64_t>(tf.count) * 86'400'000'000'000;
}

// Unpacks a date held as the number yyyymmdd, giving none when it is no real date.
std::optional<core::CalendarDate> date_of(double trade_date) {
  // Comes before the cast, because converting NaN or an out-of-range double to an integer is
  // undefined.
  if (!std::isfinite(trade_date) || std::fabs(trade_date) > 1e9) return std::nullopt;
  const auto v = static_cast<std::int64_t>(trade_date);
  const std::int64_t year = v / 10000, month = (v / 100) % 100, day = v % 100;
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 1) return std::nullopt;
  core::CalendarDate d(static_cast<int>(year), static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Catches what the simple limits let through, such as 30 February.
  if (!d.ymd.ok()) return std::nullopt;
  return d;
}

double to_double(const std::optional<core::Price>& p) { return p ? p->to_f64() : kNaN; }

}  // namespace

std::string opening_debug_text(const Opening& rule) {
  return debug::record("Opening", {{"opens_at", rule.opens_at == OpensAt::session ? "Session" : "Regular"},
                                   {"minutes", debug::list({debug::count(rule.range_minutes),
                                                            debug::count(rule.balance_minutes)})}});
}

// Only the exact words "session" and "range" change the choices; other text falls back to regular
// hours and to extensions measured from the balance.
OpeningRange OpeningRange::from_inputs(const core::json::Object& inputs) {
  Opening rule;
  rule.opens_at = input_is(inputs, "open", "session") ? OpensAt::session : OpensAt::regular;
  rule.range_minutes = minutes_input(inputs, "minutes", 15);
  rule.balance_minutes = minutes_input(inputs, "ib", 60);
  return OpeningRange(rule, input_is(inputs, "extensions", "range") ? RangeBase::range : RangeBase::balance);
}

std::string OpeningRange::debug_text() const {
  return debug::record("OpeningRange", {{"columns", debug::strings(columns_)},
                                        {"opening", opening_debug_text(opening_)},
                                        {"extends", extends_ == RangeBase::range ? "Range" : "Balance"}});
}

ComputeOutcome OpeningRange::compute(const FrameRows& frame, std::span<std::vector<double>> columns,
                                     std::size_t start) const {
  assert(columns.size() >= kColumns);
  const auto rows = frame.rows();
  const BarSpec& spec = frame.spec();
  const auto* tf = std::get_if<core::Timeframe>(&spec.bars);
  // Stays 0 for bars that are not time-based; the places below that need a row's end test `tf`
  // first.
  const std::int64_t frame_bar = tf ? bar_length_ns(*tf) : 0;
  const std::size_t n = rows.size();
  std::vector<core::Bar> own;
  own.reserve(4);
  std::size_t a = start;
  while (a < n) {
    std::size_t i = a + 1;
    while (i < n && rows[i].trade_date == rows[a].trade_date) ++i;  // a NaN date is a run of its own
    // Cleared first, so each `continue` below leaves the day blank and not with values of an
    // earlier pass.
    for (std::size_t c = 0; c < kColumns; ++c)
      for (std::size_t j = a; j < i; ++j) columns[c][j] = kNaN;
    const std::size_t run_begin = a, run_end = i;
    // Moved on before the first `continue`, which would otherwise repeat this run forever.
    a = i;

    const auto date = date_of(rows[run_begin].trade_date);
    if (!date) continue;
    const auto session = core::session(spec.calendar, *date);
    if (!session) continue;
    // A session without regular hours is measured from its full open and close instead.
    const bool regular = opening_.opens_at == OpensAt::regular && session->rth;
    const std::int64_t open = regular ? session->rth->start.ns : session->open.ns;
    const std::int64_t close = regular ? session->rth->end.ns : session->close.ns;
    // One gathering of bars serves both windows, so it spans the longer: 15 and 60 minutes gather
    // 60, cut off at the close.
    const std::int64_t longer = std::max(opening_.range_minutes, opening_.balance_minutes) * kMinuteNs;
    const std::int64_t window_end = std::min(core::saturating_add(open, longer), close);

    std::span<const core::Bar> bars;
    std::int64_t bar_length = 0, cap = 0;
    if (opening_covered_by_bars(opening_, spec, *session)) {
      own.clear();
      for (std::size_t j = run_begin; j < run_end; ++j) {
        // A bar that begins before the open is left out even if it runs past it, since its high
        // and low may come from earlier trading.
        if (rows[j].time < open || rows[j].time >= window_end) continue;
        if (auto bar = rows[j].to_bar()) own.push_back(*bar);
      }
      bars = own;
      bar_length = frame_bar;
      // What is known reaches to the end of the run's last row.
      cap = core::saturating_add(rows[run_end - 1].time, frame_bar);
    } else {
      // The timed data is keyed by the instant of the open; without an entry the day stays NaN.
      const auto it = frame.timed().find(open);
      if (it == frame.timed().end()) continue;
      bars = it->second.bars;
      bar_length = kMinuteNs;
      const std::int64_t held_to = tf ? core::saturating_add(rows[run_end - 1].time, frame_bar)
                                      : (run_end < n ? rows[run_end].time : kMaxNs);
      // Timed data may reach further than the rows do, so it counts only up to where this run
      // ends: its last bar's end, or the next run's first row for bars without a fixed length.
      cap = std::min(it->second.as_of, held_to);
    }

    const core::Timestamp from(open), to(close), as_of(cap);
    const auto range = core::opening_range_of_bars(*session, from, to, opening_.range_minutes, bars, bar_length, as_of);
    const auto balance =
        core::opening_range_of_bars(*session, from, to, opening_.balance_minutes, bars, bar_length, as_of);
    double values[kColumns];
    std::fill(std::begin(values), std::end(values), kNaN);
    if (range) {
      values[0] = range->high.to_f64();
      values[1] = range->low.to_f64();
    }
    if (balance) {
      values[2] = balance->high.to_f64();
      values[3] = balance->low.to_f64();
      values[4] = to_double(balance->mid());
    }
    const auto& base = extends_ == RangeBase::range ? range : balance;
    // Until then the high and low can still move, and the extensions would move with them.
    if (base && base->as_of >= base->end) {  // the measured window is complete
      const core::ExactDecimal half = core::ExactDecimal::from_scaled(5, 1), whole(1);
      values[5] = to_double(base->extend_up(half));
      values[6] = to_double(base->extend_up(whole));
      values[7] = to_double(base->extend_down(half));
      values[8] = to_double(base->extend_down(whole));
    }
    // From the first row that ends after the open: a time bar ends a bar length after its
    // open, a print bar where the next row begins.
    for (std::size_t j = run_begin; j < run_end; ++j) {
      const std::int64_t ends = tf ? core::saturating_add(rows[j].time, frame_bar) : (j + 1 < n ? rows[j + 1].time : kMaxNs);
      // With an open at 9:30, a five-minute bar from 9:25 ends on the open and stays NaN, while an
      // hourly bar from 9:00 gets the values.
      if (ends <= open) continue;
      for (std::size_t c = 0; c < kColumns; ++c) columns[c][j] = values[c];
    }
  }
  return ValuesWritten{};
}

}  // namespace corvane::indicators
