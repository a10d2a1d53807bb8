/*
 * Scans all rows in time order, groups consecutive bars of strong one-sided flow into runs and
 * turns long enough runs into price zones, which are drawn as boxes at the end. Each bar is first
 * classified, then tested against the open zones, and only then added to its run, so a new zone is
 * never closed by the bar that creates it. Runs refer to zones by index, and a closed zone stays
 * in the list for drawing. All working state is local to one computation.
 */
#include "indicators/studies/effort.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "indicators/frame/frame_rows.hpp"
#include "indicators/studies/count_input.hpp"
#include "indicators/studies/debug_text.hpp"

namespace corvane::indicators {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

enum class Side : std::uint8_t { buy, sell };

// Marks a run that has not built a zone yet; no real index can reach this value.
constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();

// The current streak of one side. Resetting it to a default value ends the streak but leaves its
// zone in place.
struct EffortRun {
  std::uint64_t count = 0;
  std::size_t start = 0;
  double high = 0, low = 0;
  std::size_t zone = kNone;  // the zone this run builds: the only one with its start
};

// While active is true, end has no meaning; it is set to the closing row when the zone closes.
// last is the row of the latest update and drives the expiry.
struct EffortZone {
  bool active = true;
  std::size_t end = 0;
  double top = 0, bottom = 0;
  std::size_t start = 0;
  std::size_t last = 0;
  Side side = Side::buy;
};

// A float read toward zero into a count, saturating; negative and NaN give 0.
std::uint64_t truncated_count(double v) {
  // Written as a negated comparison so that NaN also takes this branch.
  if (!(v > 0)) return 0;
  // The literal rounds to 2^64 as a double, and a cast from there on would be undefined.
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

}  // namespace

Effort Effort::from_inputs(const core::json::Object& inputs) {
  Config c;
  c.min_delta_percent = read_real(inputs, "minDeltaPercent", c.min_delta_percent);
  c.max_delta_percent = read_real(inputs, "maxDeltaPercent", c.max_delta_percent);
  c.max_delta_per_tick = read_real(inputs, "maxDeltaPerTick", c.max_delta_per_tick);
  c.max_bar_seconds = read_real(inputs, "maxBarSeconds", c.max_bar_seconds);
  c.min_bars = read_count(inputs, "minBars", c.min_bars, 1);
  c.full_range_bars = truncated_count(read_real(inputs, "fullRangeBars", 1));
  c.keep_percent = read_real(inputs, "keepPercent", c.keep_percent);
  c.extend_bars = read_count(inputs, "extendBars", c.extend_bars, 1);
  // The tick size is a divisor below, so zero and negative inputs are raised to the smallest
  // normal double.
  c.tick_size = std::max(read_real(inputs, "tickSize", c.tick_size), std::numeric_limits<double>::min());
  c.opacity = std::clamp(read_real(inputs, "opacity", c.opacity), 0.0, 1.0);
  c.buy_color = read_text(inputs, "buyColor", c.buy_color);
  c.sell_color = read_text(inputs, "sellColor", c.sell_color);
  return Effort(std::move(c));
}

std::string Effort::debug_text() const {
  const Config& c = config_;
  const std::string config = debug::record("Config", {{"min_delta_percent", debug::number(c.min_delta_percent)},
                                                      {"max_delta_percent", debug::number(c.max_delta_percent)},
                                                      {"max_delta_per_tick", debug::number(c.max_delta_per_tick)},
                                                      {"max_bar_seconds", debug::number(c.max_bar_seconds)},
                                                      {"min_bars", debug::count(c.min_bars)},
                                                      {"full_range_bars", debug::count(c.full_range_bars)},
                                                      {"keep_percent", debug::number(c.keep_percent)},
                                                      {"extend_bars", debug::count(c.extend_bars)},
                                                      {"tick_size", debug::number(c.tick_size)},
                                                      {"opacity", debug::number(c.opacity)},
                                                      {"buy_color", debug::quote(c.buy_color)},
                                                      {"sell_color", debug::quote(c.sell_color)}});
  return debug::record("Effort", {{"columns", debug::strings(columns_)}, {"config", config}});
}

ComputeOutcome Effort::compute(const FrameRows& frame, std::span<std::vector<double>>, std::size_t) const {
  const auto rows = frame.rows();
  const Config& c = config_;
  const std::size_t n = rows.size();
  // Indexed by Side, so 1 - side is the opposite run.
  EffortRun runs[2];
  std::vector<EffortZone> zones;
  std::vector<std::size_t> active;  // indexes of the active zones, in creation order

  // Gives the side a bar pushes to, or nothing when it fails a filter. A missing footprint becomes
  // NaN and fails the first test.
  const auto qualifies = [&](std::size_t i) -> std::optional<Side> {
    const FrameRow& r = rows[i];
    const double volume = r.footprint ? r.footprint->volume : kNaN;
    const double delta = r.footprint ? r.footprint->delta : kNaN;
    if (!(volume > 0) || !std::isfinite(delta)) return std::nullopt;
    Side side;
    // Delta and body must agree. A bar with close equal to open counts as buy when its delta is 0
    // or more, but never as sell; NaN prices match neither side.
    if (delta >= 0 && r.close >= r.open) side = Side::buy;
    else if (delta < 0 && r.open > r.close) side = Side::sell;
    else return std::nullopt;
    // Share of the volume that was one-sided: a delta of -30 on a volume of 200 gives 15 percent.
    const double p = std::fabs(delta) / volume * 100;
    if (p < c.min_delta_percent) return std::nullopt;
    if (c.max_delta_percent > 0 && p > c.max_delta_percent) return std::nullopt;
    // Delta per price level of the body. A body of 1.00 with ticks of 0.25 spans 4 + 1 levels, so
    // a delta of 60 gives 12. The added 1 also keeps a flat body from dividing by zero.
    if (c.max_delta_per_tick > 0 && std::fabs(delta) / (std::fabs(r.open - r.close) / c.tick_size + 1) > c.max_delta_per_tick)
      return std::nullopt;
    // A bar lasts until the next one starts, with times in nanoseconds. The newest bar has no
    // successor and skips this test, so it may qualify now and fail once another bar arrives.
    if (c.max_bar_seconds > 0 && i + 1 < n &&
        static_cast<double>(rows[i + 1].time - rows[i].time) / 1e9 > c.max_bar_seconds)
      return std::nullopt;
    return side;
  };

  for (std::size_t i = 0; i < n; ++i) {
    const FrameRow& bar = rows[i];
    const auto side = qualifies(i);
    // The zone the bar's own run is building is not tested against the bar.
    const std::size_t building = side ? runs[static_cast<int>(*side)].zone : kNone;
    std::erase_if(active, [&](std::size_t k) {
      if (k == building) return false;
      EffortZone& z = zones[k];
      const bool overlaps = bar.high >= z.bottom && z.top >= bar.low;  // touching counts; NaN never overlaps
      // Without a touch a zone outlives its last update by extend_bars rows: with 20 and a last
      // row of 100 it is still open at row 120 and closes at 121.
      if (!overlaps && i - z.last <= c.extend_bars) return false;
      z.active = false;
      z.end = i;
      return true;
    });
    // A bar that does not qualify breaks both streaks; the zones they built stay open until the
    // test above closes them.
    if (!side) {
      runs[0] = runs[1] = EffortRun{};
      continue;
    }
    runs[1 - static_cast<int>(*side)] = EffortRun{};
    EffortRun& run = runs[static_cast<int>(*side)];
    if (run.count == 0) {
      run.start = i;
      run.high = bar.high;
      run.low = bar.low;
    } else {
      if (bar.high > run.high) run.high = bar.high;  // a NaN leaves the run's value
      if (bar.low < run.low) run.low = bar.low;
    }
    ++run.count;
    // Short runs still collect their high and low, so the zone covers the run from its first bar
    // once it is long enough.
    if (run.count < c.min_bars) continue;
    const double e = run.count > c.full_range_bars ? (run.high - run.low) * c.keep_percent / 100 : 0.0;
    const double top = run.high - e, bottom = run.low + e;
    if (!(top >= bottom)) continue;  // no band left, or a NaN
    // A growing run moves the edges of its one zone and refreshes last, which postpones the
    // expiry.
    if (run.zone != kNone) {
      EffortZone& z = zones[run.zone];
      z.top = top;
      z.bottom = bottom;
      z.last = i;
    } else {
      // The index is taken before the push, when size() is the slot the zone is about to fill.
      run.zone = zones.size();
      active.push_back(run.zone);
      zones.push_back(EffortZone{true, 0, top, bottom, run.start, i, *side});
    }
  }

  protocol::IndicatorObjects objects;
  objects.boxes.reserve(zones.size());
  for (const EffortZone& z : zones) {
    protocol::IndicatorBoxObject box;
    box.time1 = core::Timestamp(rows[z.start].time);
    box.price1 = z.top;
    // A zone exists only if a row does, so n - 1 cannot wrap. An open zone reaches the newest bar
    // and extends right from there.
    box.time2 = core::Timestamp(rows[z.active ? n - 1 : z.end].time);
    box.price2 = z.bottom;
    const std::string& colour = z.side == Side::buy ? c.buy_color : c.sell_color;
    box.color = colour;
    box.fill = colour;
    box.width = 1;
    box.line = protocol::LineDash::solid;
    box.opacity = c.opacity;
    box.extend = z.active ? protocol::ObjectExtend::right : protocol::ObjectExtend::none;
    objects.boxes.push_back(std::move(box));
  }
  objects.keep_newest();
  return ObjectsResult::make(std::move(objects), std::string());
}

}  // namespace corvane::indicators
