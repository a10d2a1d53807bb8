/*
 * Prints arrive one at a time through push, which folds them into the bar in forming_ and moves it
 * to finished_ once the rule of the bar kind closes it. Renko has its own branch there, measured
 * from the open and close of the last brick; the other kinds go by the forming bar and its trade
 * date. Prints must come in time order, because a bar takes its time from its first print and its
 * close from its latest. The session read scans prints into a builder, then appends the unfinished
 * bar and trims the list.
 */
#include "market/orderflow/print_bars.hpp"

#include <algorithm>
#include <limits>

#include "core/calendar.hpp"
#include "market/hub/market_hub.hpp"

namespace corvane::market {

namespace {

// A sum that cannot be represented returns the left operand, so callers pass the running total
// first and an overflow leaves it as it was.
core::ExactDecimal plus(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return a.checked_add(b).value_or(a);
}
core::ExactDecimal minus(const core::ExactDecimal& a, const core::ExactDecimal& b) {
  return a.checked_sub(b).value_or(a);
}

// The print's terms of a flow summary; zeros for a print of unknown side.
void add_flow(FlowSummary& f, const core::Print& p) {
  // These prints still count in the bar's volume, so the flow volume can be smaller than the
  // bar's.
  if (p.aggressor == core::Aggressor::unknown) return;
  const double size = p.size.to_f64();
  const double price = p.price.to_f64();
  f.volume += size;
  f.weight += size;
  f.delta += p.aggressor == core::Aggressor::buy ? size : -size;
  // The extremes follow the running delta, so it is updated first: from zero, a buy of 5 and a
  // sell of 8 give deltas 5 and -3, hence high 5 and low -3.
  f.delta_high = std::max(f.delta_high, f.delta);
  f.delta_low = std::min(f.delta_low, f.delta);
  // With weight, these two sums are enough to derive the volume-weighted mean and variance of
  // price without keeping the prints.
  f.price_volume += price * size;
  f.price2_volume += price * price * size;
}

}  // namespace

PrintBarBuilder::PrintBarBuilder(core::PrintBars bars, core::Price tick_size, core::SessionCalendar calendar)
    : bars_(bars),
      tick_(tick_size),
      box_(core::ExactDecimal(static_cast<std::int64_t>(bars.size)).checked_mul(tick_size).value_or(tick_size)),
      calendar_(calendar) {}

// The memo window starts as [0, 0), which holds no instant, so the first call asks the calendar. A
// time outside the session of its date is answered but not remembered.
core::CalendarDate PrintBarBuilder::date_of(std::int64_t t) {
  if (memo_from_ <= t && t < memo_to_) return memo_date_;
  const auto date = core::trade_date(calendar_, core::Timestamp{t});
  if (const auto s = core::session(calendar_, date); s && s->open.ns <= t && t < s->close.ns) {
    memo_date_ = date;
    memo_from_ = s->open.ns;
    memo_to_ = s->close.ns;
  }
  return date;
}

// A given open may differ from the first print's price, so high and low take in both: open 100
// with a first print at 101.5 gives low 100 and high 101.5. Any bar in forming_ is overwritten, so
// it must be closed beforehand.
void PrintBarBuilder::open_on(const core::Print& p, std::optional<core::Price> open) {
  PrintBar bar;
  bar.t = p.time;
  bar.open = open.value_or(p.price);
  bar.high = std::max<core::Price>(bar.open, p.price);
  bar.low = std::min<core::Price>(bar.open, p.price);
  bar.close = p.price;
  bar.volume = p.size;
  bar.buy_volume = p.aggressor == core::Aggressor::buy ? p.size : core::Qty{};
  add_flow(bar.flow, p);
  forming_ = std::move(bar);
  count_ = 1;
  trade_date_ = date_of(p.time);
}

// Requires a bar in forming_, which is dereferenced unchecked.
void PrintBarBuilder::add(const core::Print& p) {
  auto& bar = *forming_;
  bar.high = std::max<core::Price>(bar.high, p.price);
  bar.low = std::min<core::Price>(bar.low, p.price);
  bar.close = p.price;
  bar.volume = plus(bar.volume, p.size);
  if (p.aggressor == core::Aggressor::buy) bar.buy_volume = plus(bar.buy_volume.value_or(core::Qty{}), p.size);
  else if (!bar.buy_volume) bar.buy_volume = core::Qty{};
  add_flow(bar.flow, p);
  // The count stops at its maximum; wrapping to zero would make a full tick bar look new.
  if (count_ < std::numeric_limits<std::uint32_t>::max()) ++count_;
}

void PrintBarBuilder::close_forming() {
  if (!forming_) return;
  finished_.push_back(std::move(*forming_));
  // A moved-from optional still holds a value, so without the reset the next print would be added
  // to an emptied bar.
  forming_.reset();
}

// Keeps brick times strictly rising although one print can close several: with the last brick at
// 5,000,000 ns, a time of 5,200,000 becomes 6,000,000. Near the top of the range it saturates.
std::int64_t PrintBarBuilder::brick_time(std::int64_t t) const {
  if (finished_.empty()) return t;
  const auto previous = finished_.back().t;
  const auto spaced = previous > std::numeric_limits<std::int64_t>::max() - kBrickSpacing
                          ? std::numeric_limits<std::int64_t>::max()
                          : previous + kBrickSpacing;
  return std::max(t, spaced);
}

// Expects a forming brick and a price at or beyond start plus step. The forming brick closes with
// all the volume and flow gathered so far, and the rest of the move becomes bricks without volume.
// From start 100 with step 2, a price of 105 gives 100 to 102, then an empty 102 to 104, and stops
// because 106 is not reached.
void PrintBarBuilder::close_bricks(std::int64_t time, const core::Price& start, const core::Price& step,
                                   const core::Price& price) {
  const bool rising = !step.negative();
  const auto set_last = [&](const core::Price& open, const core::Price& close) {
    last_open_ = open;
    last_close_ = close;
    direction_ = close > open ? Direction::up : Direction::down;
  };
  {
    PrintBar brick = std::move(*forming_);
    forming_.reset();
    const core::Price close = plus(start, step);
    brick.t = brick_time(brick.t);
    // On a reversal the start differs from the open the brick was given, so it is replaced here.
    // High and low are then cut to the brick's body, dropping price excursions outside it.
    brick.open = start;
    brick.close = close;
    brick.high = std::max<core::Price>(start, close);
    brick.low = std::min<core::Price>(start, close);
    finished_.push_back(std::move(brick));
    set_last(start, close);
  }
  for (;;) {
    const core::Price next = plus(last_close_, step);
    if (rising ? !(price >= next) : !(price <= next)) break;
    PrintBar brick;
    brick.t = brick_time(time);
    brick.open = last_close_;
    brick.close = next;
    brick.high = std::max<core::Price>(brick.open, next);
    brick.low = std::min<core::Price>(brick.open, next);
    brick.buy_volume = core::Qty{};
    const auto open = brick.open;
    finished_.push_back(std::move(brick));
    set_last(open, next);
    if (step.is_zero()) break;
  }
}

void PrintBarBuilder::push(const core::Print& p) {
  using K = core::PrintBarsKind;
  if (bars_.kind == K::renko) {
    if (!forming_) {
      // Once a brick has closed, the next one opens at its close, wherever the first print lands.
      std::optional<core::Price> open;
      if (direction_ != Direction::none) open = last_close_;
      open_on(p, open);
    } else {
      add(p);
    }
    // After a brick, a reversal is measured from its far side. With box 2 and a last brick from
    // 100 to 102, the next closes at 104 going up or at 98 going down. Before the first brick both
    // sides start from the opening print.
    core::Price up = forming_->open;
    core::Price down = forming_->open;
    if (direction_ == Direction::up) {
      up = last_close_;
      down = last_open_;
    } else if (direction_ == Direction::down) {
      up = last_open_;
      down = last_close_;
    }
    if (box_.is_zero()) return;  // bricks of no height never close
    if (p.price >= plus(up, box_)) {
      close_bricks(p.time, up, box_, p.price);
    } else if (p.price <= minus(down, box_)) {
      close_bricks(p.time, down, box_.negated(), p.price);
    }
    return;
  }
  const auto date = date_of(p.time);
  bool added = false;
  if (forming_ && trade_date_ == date) {
    if (bars_.kind == K::range) {
      const auto high = std::max<core::Price>(forming_->high, p.price);
      const auto low = std::min<core::Price>(forming_->low, p.price);
      // The span is tested before the print is added, so the bar does not exceed the box. With box
      // 2 and low 100, a print at 102 still joins, while 102.25 opens the next bar.
      if (minus(high, low) > box_) {
        close_forming();
      } else {
        add(p);
        added = true;
      }
    } else {
      add(p);
      added = true;
    }
  }
  // Reached with no bar, with a range bar just closed, or on a new trade date; in the last case
  // the old bar closes short of its size.
  if (!added) {
    close_forming();
    open_on(p, std::nullopt);
  }
  const auto& bar = *forming_;
  // Tick, volume and delta bars are tested after the print is added, and a print is not split: a
  // volume bar of 500 holding 480 takes a print of 50 and closes at 530.
  bool closes = false;
  switch (bars_.kind) {
    case K::tick: closes = count_ >= bars_.size; break;
    case K::volume: closes = bar.volume >= core::ExactDecimal(static_cast<std::int64_t>(bars_.size)); break;
    case K::delta: closes = std::abs(bar.flow.delta) >= static_cast<double>(bars_.size); break;
    default: break;
  }
  if (closes) close_forming();
}

boost::asio::awaitable<MarketResult<PrintBarsRead>> print_bars_for_sessions(MarketHub& hub, std::string instrument,
                                                                           core::Price tick_size,
                                                                           core::SessionCalendar calendar,
                                                                           core::PrintBars bars,
                                                                           std::uint32_t sessions, std::int64_t now) {
  PrintBarsRead out;
  const auto recent = core::recent_sessions(calendar, core::Timestamp{now}, sessions);
  const std::int64_t from = recent.empty() ? now : recent.front().open.ns;
  PrintBarBuilder builder(bars, tick_size, calendar);
  // The visitor refers to the local builder, which stays alive in the coroutine frame while the
  // scan is awaited.
  PrintVisitor visit = [&builder](const core::Print& p) { builder.push(p); };
  auto scan = co_await hub.scan_prints(instrument, std::numeric_limits<std::int64_t>::min(), from, now, false, visit);
  if (!scan) co_return std::unexpected(std::move(scan.error()));
  out.bars = std::move(builder.finished());
  if (auto forming = builder.forming()) {
    // Closed bricks were spaced as they closed, but the forming one still carries its raw print
    // time, so it gets the same spacing here.
    if (bars.kind == core::PrintBarsKind::renko && !out.bars.empty()) {
      const auto previous = out.bars.back().t;
      if (forming->t <= previous + kBrickSpacing) forming->t = previous + kBrickSpacing;
    }
    out.bars.push_back(std::move(*forming));
    out.last_bar_open = true;
  }
  // Trimming after the forming bar is appended counts it towards the limit and drops from the
  // oldest end: 20,005 bars lose the first 5.
  if (out.bars.size() > kPrintBarsKept)
    out.bars.erase(out.bars.begin(), out.bars.end() - static_cast<std::ptrdiff_t>(kPrintBarsKept));
  out.gaps = std::move(scan->gaps);
  out.filling = scan->filling;
  co_return out;
}

}  // namespace corvane::market
