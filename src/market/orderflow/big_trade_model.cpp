/*
 * Builds a big-trade model from the prints of recent finished sessions, caches it, and derives a
 * minimum size from it. load_big_trade_model tries the cache first; on a miss each scanned print
 * goes to the builder for the minute ranges and to the joiner, whose closed events go to the
 * builder as well. finish then turns the collected sizes into cuts and the ranges into a reach per
 * half hour, and uses the builder up. big_trade_threshold combines the low cut with the newest
 * price and the contract's floor.
 */
#include "market/orderflow/big_trade_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <spdlog/spdlog.h>

#include "core/calendar.hpp"
#include "market/hub/market_hub.hpp"
#include "market/orderflow/flow_frame.hpp"
#include "market/orderflow/print_scan.hpp"
#include "market/orderflow/profile_periods.hpp"

namespace corvane::market {
namespace {

constexpr std::int64_t kMinuteNs = 60'000'000'000;
constexpr std::int64_t kHalfHourNs = 1'800'000'000'000;

// Rounds towards minus infinity, so that times before the epoch land in their own minute:
// floor_div(-1, kMinuteNs) is -1, where plain division would give 0 and merge them with the minute
// after.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  const auto q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// round(x) halves away from zero, as an unsigned count: negative and NaN to 0, too large
// to the largest.
std::uint64_t saturating_count(double x) {
  const double r = std::round(x);
  if (!(r > 0)) return 0;
  // As a double this literal is 2^64, one above the largest count, so every value that would not
  // fit is caught before the cast, which is undefined outside the range.
  if (r >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(r);
}

std::uint32_t saturating_u32(double x) {
  const double r = std::round(x);
  if (!(r > 0)) return 0;
  if (r >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

// If the addition overflows, x comes back unchanged.
core::ExactDecimal plus_one(const core::ExactDecimal& x) {
  return x.checked_add(core::ExactDecimal(1)).value_or(x);
}

// The element at count / 2 of the sorted ranges (the upper middle of an even count).
std::optional<std::uint32_t> median_of(std::vector<std::uint32_t> ranges) {
  if (ranges.empty()) return std::nullopt;
  const auto middle = ranges.begin() + static_cast<std::ptrdiff_t>(ranges.size() / 2);
  std::nth_element(ranges.begin(), middle, ranges.end());
  return *middle;
}

// Half the median, rounded half away from zero and never below 2: a median of 7 gives 3.5 and so
// 4, while medians of 0 to 4 give 2.
std::uint32_t reach_of_median(std::uint32_t median) {
  const std::uint32_t reach = saturating_u32(static_cast<double>(median) * 0.5);
  return reach < 3 ? 2 : reach;
}

}  // namespace

core::Qty manual_default_min_size(const core::ExactDecimal& floor) {
  const auto scaled = floor.checked_mul(core::ExactDecimal(30))
                          .and_then([](const core::ExactDecimal& x) { return x.checked_div(core::ExactDecimal(20)); })
                          .value_or(floor);
  const auto whole = scaled.round_dp(0, core::RoundingMode::kHalfAwayFromZero);
  return whole < core::ExactDecimal(1) ? core::ExactDecimal(1) : whole.normalized();
}

// Rounding to four decimals removes binary noise, so 0.30000000000000004 becomes 0.3. A value that
// is not finite or has no decimal form gives a default quantity.
core::Qty float_to_size(double value) {
  if (!std::isfinite(value)) return {};
  const auto d = core::decimal_from_f64(value);
  if (!d) return {};
  return d->round_dp(4, core::RoundingMode::kHalfEven).normalized();
}

// Takes the largest of the cut, the size worth 500,000 at the given price, and the floor, then
// rounds up to whole lot steps. At price 20,000 and multiplier 20 the notional size is 1.25; with
// no cut, a floor of 1 and a step of 1 the answer is 2. Without a positive price or multiplier the
// notional part is 0 and drops out.
core::Qty size_now(const std::optional<core::Qty>& cut, const std::optional<core::Price>& price,
                   const core::ExactDecimal& floor, double multiplier, double lot_step) {
  const double reference = price ? price->to_f64() : 0.0;
  const double notional_size = reference > 0 && multiplier > 0 ? 500'000.0 / (reference * multiplier) : 0.0;
  // std::fmax ignores a NaN operand.
  double x = std::fmax(cut ? cut->to_f64() : 0.0, notional_size);
  x = std::fmax(x, floor.to_f64());
  // Keeps the division below defined when the lot step is zero, negative or NaN.
  const double step = lot_step > 1e-12 ? lot_step : 1e-12;
  // The small slack stops a quotient such as 3.0000000000000004 from being rounded up to 4 steps.
  // The next line then guarantees at least one step.
  double n = std::ceil(x / step - 1e-9);
  if (!(n >= 1.0)) n = 1.0;
  return float_to_size(step * n);
}

MinuteRangeCollector::MinuteRangeCollector(core::Price tick_size, core::SessionCalendar calendar)
    : tick_size_(tick_size), calendar_(calendar) {}

// Prints of one minute must arrive together: a print of another minute files the current one, and
// coming back to it later would file a second range. The last minute is filed only by an explicit
// close_minute.
void MinuteRangeCollector::add_print(std::int64_t time, const core::Price& price) {
  const std::int64_t index = floor_div(time, kMinuteNs);
  if (minute_ && minute_->index == index) {
    if (price > minute_->high) minute_->high = price;
    if (price < minute_->low) minute_->low = price;
    return;
  }
  close_minute();
  minute_ = Minute{index, price, price};
}

void MinuteRangeCollector::close_minute() {
  if (!minute_) return;
  // Taking the minute out first makes a second call in a row do nothing.
  const auto m = *std::exchange(minute_, std::nullopt);
  const std::int64_t ticks = ticks_between(m.high, m.low, tick_size_);
  // Negating in unsigned arithmetic also covers the lowest int64, which has no positive
  // counterpart.
  const std::uint64_t magnitude = ticks < 0 ? 0 - static_cast<std::uint64_t>(ticks) : static_cast<std::uint64_t>(ticks);
  const auto range = static_cast<std::uint32_t>(std::min<std::uint64_t>(magnitude, std::numeric_limits<std::uint32_t>::max()));
  // The first minutes of the range of instants start before it: nothing to file.
  if (m.index < std::numeric_limits<std::int64_t>::min() / kMinuteNs) return;
  const std::int64_t start = m.index * kMinuteNs;
  // The last session looked up is kept, so the calendar is asked again only when a minute starts
  // outside it.
  if (!session_ || start < session_->start.ns || start >= session_->end.ns) {
    const auto s = core::session(calendar_, core::trade_date(calendar_, core::Timestamp{start}));
    if (!s) return;
    session_ = core::SessionWindow{s->open, s->close};
  }
  const std::int64_t open = session_->start.ns;
  const std::int64_t close = session_->end.ns;
  // The session found for the trade date may still open after this minute; such a minute belongs
  // to no bucket and is dropped.
  if (start < open) return;
  // Buckets count half hours from the session's open: a minute starting 65 minutes after it goes
  // to slot 2.
  const auto slot = static_cast<std::size_t>((start - open) / kHalfHourNs);
  const auto length = static_cast<std::uint64_t>(close - open);
  const auto whole = static_cast<std::size_t>(length / kHalfHourNs + (length % kHalfHourNs != 0));
  // The session's length is rounded up to whole half hours, so 23 hours make 46 buckets, empty
  // ones included. A minute at or after the close can need a higher slot, hence the larger of the
  // two.
  const std::size_t wanted = std::max(whole, slot + 1);
  if (buckets_.size() < wanted) buckets_.resize(wanted);
  buckets_[slot].push_back(range);
}

BigTradeModelBuilder::BigTradeModelBuilder(core::SessionCalendar calendar, BigTradeFloors floors)
    : ranges_(floors.tick_size, calendar), floors_(std::move(floors)), calendar_(calendar) {}

// A session is counted whenever the trade date differs from the previous event's, so events must
// come grouped by date. Events of unknown side count towards nothing.
void BigTradeModelBuilder::add_event(const AggressorEvent& event) {
  if (event.side == core::Aggressor::unknown) return;
  const auto date = core::trade_date(calendar_, core::Timestamp{event.first_time});
  if (date != trade_date_) {
    trade_date_ = date;
    ++sessions_;
    if (const auto s = core::session(calendar_, date)) {
      // Adds up the segments rather than open to close, so breaks between them are left out of the
      // session's length.
      for (const auto& w : s->segments) session_minutes_ += (w.end.ns - w.start.ns) / kMinuteNs;
    }
  }
  // Counted before the size test: minutes with only small events still count as active when the
  // cuts are scaled.
  ++events_read_;
  minutes_.insert(floor_div(event.first_time, kMinuteNs));
  if (event.size >= floors_.floor &&
      event.size.to_f64() * event.average_price().to_f64() * floors_.multiplier >= floors_.min_notional)
    sizes_.push_back(event.size);
}

std::size_t BigTradeModelBuilder::bytes_held() const {
  std::size_t bytes = sizes_.capacity() * sizeof(core::Qty);
  // A node and a bucket slot per minute in the set.
  bytes += minutes_.size() * (sizeof(std::int64_t) + 2 * sizeof(void*)) + minutes_.bucket_count() * sizeof(void*);
  for (const auto& b : ranges_.buckets()) bytes += sizeof(b) + b.capacity() * sizeof(std::uint32_t);
  return bytes;
}

// Expects the sizes sorted from the largest down. The scale says how many sessions the active
// minutes amount to: 6,900 minutes at 1,380 per session give 5, so a target of 10 events per
// session picks the 50th largest size. Too few minutes or a session length of zero give no cuts.
std::optional<BigTradeCuts> model_cuts(std::span<const core::Qty> largest_first, std::size_t minutes,
                                       double one_session, const core::ExactDecimal& floor) {
  if (minutes < kSizingMinutes || !(one_session > 0)) return std::nullopt;
  const double scale = static_cast<double>(minutes) / one_session;
  const std::size_t n = largest_first.size();
  // A rank beyond the end picks the smallest size, rank 0 the largest, and an empty list the
  // floor.
  const auto pick = [&](std::uint64_t k) -> core::ExactDecimal {
    if (n == 0) return floor;
    if (k == 0) return largest_first.front();
    const std::uint64_t position = std::min<std::uint64_t>(k, n);
    return largest_first[static_cast<std::size_t>(position - 1)];
  };
  BigTradeCuts cuts;
  cuts.low = pick(saturating_count(kLowPerSession * scale));
  // Each cut lies at least 1 above the one below, even where sizes repeat: if all three picks are
  // 12, the cuts are 12, 13 and 14.
  cuts.medium = std::max<core::ExactDecimal>(pick(saturating_count(kMediumPerSession * scale)), plus_one(cuts.low));
  cuts.high = std::max<core::ExactDecimal>(pick(saturating_count(kHighPerSession * scale)), plus_one(cuts.medium));
  return cuts;
}

// The answer has one reach per bucket, in the same order. An empty bucket borrows the median over
// all buckets, and if no bucket holds a range the reach is 2.
std::vector<std::uint32_t> reach_ticks_of(const std::vector<std::vector<std::uint32_t>>& buckets) {
  std::vector<std::uint32_t> all;
  for (const auto& b : buckets) all.insert(all.end(), b.begin(), b.end());
  const auto whole = median_of(std::move(all));
  std::vector<std::uint32_t> reach;
  reach.reserve(buckets.size());
  for (const auto& b : buckets) {
    const auto own = b.empty() ? whole : median_of(b);
    reach.push_back(own ? reach_of_median(*own) : 2);
  }
  return reach;
}

BigTradeModel BigTradeModelBuilder::finish(core::CalendarDate trade_date, bool has_gaps, bool pulling) && {
  std::sort(sizes_.begin(), sizes_.end(), [](const core::Qty& a, const core::Qty& b) { return a > b; });
  // With no session counted the length is 0 divided by 1, which model_cuts answers with no cuts.
  const double one = static_cast<double>(session_minutes_) / static_cast<double>(std::max<std::uint32_t>(sessions_, 1));
  BigTradeModel m;
  m.cuts = model_cuts(sizes_, minutes_.size(), one, floors_.floor);
  // The last minute is still open here; it has to be filed before the buckets are read.
  ranges_.close_minute();
  m.reach_ticks = reach_ticks_of(ranges_.buckets());
  m.events_read = events_read_;
  m.floor = floors_.floor;
  m.multiplier = floors_.multiplier;
  m.trade_date = trade_date;
  m.minutes = static_cast<std::uint32_t>(std::min<std::size_t>(minutes_.size(), std::numeric_limits<std::uint32_t>::max()));
  m.sessions = sessions_;
  m.has_gaps = has_gaps;
  m.pulling = pulling;
  m.calendar = calendar_;
  return m;
}

std::shared_ptr<const BigTradeModel> BigTradeModelCache::get(const Key& key, std::chrono::steady_clock::time_point now,
                                                             const std::function<bool(const std::string&)>& pulling) {
  std::shared_ptr<const BigTradeModel> found;
  {
    std::lock_guard lock(mutex_);
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
    if (it == entries_.end()) return nullptr;
    if (it->expires && *it->expires <= now) return nullptr;
    found = it->model;
  }
  // A model built while older prints were being fetched is served only as long as that fetch runs;
  // afterwards the caller gets null and builds anew from the fuller history. The callback is
  // called after the lock is released, so it never runs under the cache's mutex.
  if (found->pulling && !(pulling && pulling(key.instrument))) return nullptr;
  return found;
}

void BigTradeModelCache::put(Key key, std::shared_ptr<const BigTradeModel> model,
                             std::optional<std::chrono::nanoseconds> life, std::chrono::steady_clock::time_point now) {
  std::shared_ptr<const BigTradeModel> dropped;  // released after the lock
  std::lock_guard lock(mutex_);
  std::erase_if(entries_, [&](const Entry& e) { return e.key == key; });
  // An entry with the same key is already gone, so replacing one in a full cache pushes out no
  // other. Otherwise the entry with the earliest trade date goes, however recently it was used.
  if (entries_.size() >= kCapacity) {
    const auto oldest = std::min_element(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
      return a.key.trade_date < b.key.trade_date;
    });
    dropped = std::move(oldest->model);
    entries_.erase(oldest);
  }
  std::optional<std::chrono::steady_clock::time_point> expires;
  if (life) expires = now + *life;
  entries_.push_back(Entry{std::move(key), std::move(model), expires});
}

void BigTradeModelCache::clear() {
  std::vector<Entry> dropped;  // released after the lock
  std::lock_guard lock(mutex_);
  dropped.swap(entries_);
}

// Includes expired entries, since get passes over them without removing them.
std::size_t BigTradeModelCache::size() {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

boost::asio::awaitable<MarketResult<std::shared_ptr<const BigTradeModel>>> load_big_trade_model(
    MarketHub& hub, BigTradeModelLoad load) {
  const auto date = core::trade_date(load.calendar, core::Timestamp{load.time});
  BigTradeModelCache::Key key{load.provider, load.instrument, date, load.join_orders, load.reach_limit};
  auto& cache = hub.big_trade_models();
  const auto clock = hub.clock();
  const auto pulling = [&hub](const std::string& instrument) { return hub.is_backfilling(instrument); };
  if (auto cached = cache.get(key, clock->now(), pulling)) co_return cached;

  std::vector<RecentSessionSpan> sessions;
  // One more than needed is asked for because the newest session may be unfinished or close at or
  // after the load time. If all of them qualify, the surplus is cut from the front.
  for (const auto& s : recent_session_spans(load.calendar, load.time, kModelSessions + 1, false))
    if (s.finished && s.close < load.time) sessions.push_back(s);
  if (sessions.size() > kModelSessions)
    sessions.erase(sessions.begin(), sessions.end() - static_cast<std::ptrdiff_t>(kModelSessions));

  BigTradeModelBuilder builder(load.calendar, load.floors);
  EventJoiner joiner(load.floors.tick_size, load.join_orders, load.reach_limit);
  // The visitor refers to the builder and the joiner by reference; both live in the coroutine's
  // frame, so they outlast the awaited scans.
  PrintVisitor visit = [&builder, &joiner](const core::Print& p) {
    builder.add_print(p.time, p.price);
    if (auto closed = joiner.push(p)) builder.add_event(*closed);
  };
  std::vector<store::TimeSpan> gaps;
  for (const auto& s : sessions) {
    auto scan = co_await hub.scan_prints(load.instrument, std::nullopt, s.open, s.close, false, visit);
    if (!scan) co_return std::unexpected(std::move(scan.error()));
    merge_gaps(gaps, scan->gaps);
  }
  // No later print will close the last chain, so it is taken out here or its event would be lost.
  if (auto open = joiner.take_open()) builder.add_event(*open);

  bool pulling_started = false;
  if (!gaps.empty()) {
    // One read over the sessions that may claim their missing time for the background
    // read of older prints; its prints are not wanted.
    auto asked = co_await hub.read_prints(sessions.front().open, load.instrument, sessions.front().open,
                                          sessions.back().close, 1, hub.instrument_state(load.instrument));
    // A failed read is not an error for the load: the model is still built, just not marked as
    // pulling.
    pulling_started = asked && asked->filling;
  }
  // Having no sessions counts as a gap, so an empty model gets the limited life as well; only a
  // model without gaps is cached with no expiry.
  const bool has_gaps = !gaps.empty() || sessions.empty();
  auto model = std::make_shared<const BigTradeModel>(std::move(builder).finish(date, has_gaps, pulling_started));
  std::optional<std::chrono::nanoseconds> life;
  if (has_gaps) life = BigTradeModelCache::kGapLife;
  spdlog::debug("corvane_market::orderflow: big-trade model built id={} trade_date={} sessions={} minutes={} events={} sized={} gaps={} pulling={}",
                load.instrument, date.to_string(), model->sessions, model->minutes, model->events_read,
                model->cuts.has_value(), has_gaps, pulling_started);
  // The clock is read again because the scans take time and the entry's life should start now.
  cache.put(std::move(key), model, life, clock->now());
  co_return model;
}

boost::asio::awaitable<MarketResult<BigTradeThreshold>> big_trade_threshold(MarketHub& hub,
                                                                           const FlowInstrument& instrument,
                                                                           std::int64_t now) {
  BigTradeModelLoad load;
  load.provider = std::string(instrument.connection->id());
  load.instrument = instrument.id.str();
  load.time = now;
  load.calendar = instrument.spec.sessions;
  load.floors = BigTradeFloors::for_contract(std::nullopt, instrument.spec);
  // Copied before load is moved away, since the lot step is needed further down.
  const auto floors = load.floors;
  auto model = co_await load_big_trade_model(hub, std::move(load));
  if (!model) co_return std::unexpected(std::move(model.error()));
  auto newest = co_await hub.read_prints_for(instrument.id.str(), std::nullopt, std::nullopt, 1);
  if (!newest) co_return std::unexpected(std::move(newest.error()));
  std::optional<core::Price> price;
  // With no print the price stays empty, and size_now works from the cut and the floor alone.
  if (!newest->prints.empty()) price = newest->prints.back().price;
  const auto& m = **model;
  std::optional<core::Qty> cut;
  if (m.cuts) cut = m.cuts->low;
  BigTradeThreshold out;
  out.size = size_now(cut, price, m.floor, m.multiplier, floors.qty_step);
  out.floor = m.floor;
  out.orders = m.events_read;
  out.sessions = m.sessions;
  co_return out;
}

}  // namespace corvane::market
