// The replay registry as the market-data connection "replay": every request
// for a replay instrument is answered from the replayed day, bounded by its
// clock, and never reaches a real connection.
#include <algorithm>
#include <exception>
#include <limits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/calendar.hpp"
#include "market/history/history_spans.hpp"
#include "market/replay/replay_feeds.hpp"
#include "market/replay/replays.hpp"
#include "market/replay/replay_messages.hpp"

namespace corvane::market {

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// Only the upper end is guarded, so b must not be negative: kMax - b would itself overflow.
std::int64_t sat_add(std::int64_t a, std::int64_t b) { return a > kMax - b ? kMax : a + b; }

// Changes only the ASCII letters a to z; text that is empty or all whitespace comes back empty.
std::string upper_trimmed(std::string_view text) {
  const auto b = text.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = text.find_last_not_of(" \t\r\n");
  std::string out(text.substr(b, e - b + 1));
  for (auto& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

// Folds prints into bars of one length (1s or 1m buckets), in time order.
std::vector<core::Bar> fold_prints(const ReplayDay& day, std::size_t from, std::size_t to, core::Timeframe tf) {
  std::vector<core::Bar> out;
  for (std::size_t i = from; i < to; ++i) {
    const auto& p = day.prints[i];
    const auto b = bucket_start_of(day.calendar, p.t, tf);
    // Comparing with the last bar alone is enough because prints are in time order. A new bar
    // opens with an empty quantity, since apply_trade below also runs for the print that opened it
    // and adds its size.
    if (out.empty() || out.back().t.ns != b)
      out.push_back(core::Bar{core::Timestamp{b}, p.price, p.price, p.price, p.price, core::Qty{}, std::nullopt});
    out.back().apply_trade(p.price, p.size, p.aggressor);
  }
  return out;
}

// Rolls time-ordered bars into one-day bars of the calendar.
std::vector<core::Bar> fold_days(std::vector<core::Bar> bars, core::SessionCalendar calendar) {
  // The merge below looks only at the last bar, so bars of one day must be adjacent. The caller
  // joins stored minutes and played minutes without sorting them, and a stable sort keeps the
  // stored one first when two share a time.
  std::stable_sort(bars.begin(), bars.end(), [](const auto& a, const auto& b) { return a.t < b.t; });
  const core::Timeframe day_tf{1, core::TimeUnit::sessions};
  std::vector<core::Bar> out;
  for (const auto& bar : bars) {
    const auto b = bucket_start_of(calendar, bar.t.ns, day_tf);
    if (!out.empty() && out.back().t.ns == b) {
      out.back().merge(bar);
      continue;
    }
    out.push_back(bar);
    // The copied bar still carries its own minute, so its time is replaced by the start of the day
    // bucket that later bars are matched against.
    out.back().t = core::Timestamp{b};
  }
  return out;
}

// The saved prints of a series in [from, to), read back one day window at a
// time from `to`, the newest `limit` kept (all without one).
StoreResult<std::vector<StoredPrint>> read_prints_before(const store::TickStore& ticks, const SeriesKey& key,
                                                         std::int64_t from, std::int64_t to,
                                                         std::optional<std::uint64_t> limit) {
  std::vector<std::vector<StoredPrint>> windows;  // newest first
  std::uint64_t gathered = 0;
  // Stops as soon as enough prints are gathered, so a small limit over a long range does not read
  // all of it. A limit of 0 reads nothing.
  while ((!limit || gathered < *limit) && from < to) {
    // The first test keeps to - kDayNs from underflowing, and the outer max keeps the last window
    // inside the range. With from at day 0 and to at day 2.5, the windows are 1.5 to 2.5, 0.5 to
    // 1.5 and 0 to 0.5.
    const std::int64_t start = std::max(to > std::numeric_limits<std::int64_t>::min() + kDayNs ? to - kDayNs : from, from);
    auto read = ticks.read_blocks(key.tick(), start, to);
    // One failed window fails the whole read, so a caller never takes a range with a hole in it
    // for a complete one.
    if (!read) return std::unexpected(std::move(read.error()));
    gathered += read->size();
    windows.push_back(std::move(*read));
    to = start;
  }
  std::vector<StoredPrint> out;
  // The windows were gathered newest first, so walking them backwards restores time order.
  for (auto it = windows.rbegin(); it != windows.rend(); ++it) out.insert(out.end(), it->begin(), it->end());
  // Whole windows can overshoot the limit, and the surplus is cut from the old end. With a limit
  // of 1000 and windows of 300 and then 900 prints, the oldest 200 go.
  if (limit && out.size() > *limit) out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(*limit));
  return out;
}

}  // namespace

core::MarketCapabilities Replays::capabilities() const {
  using core::TimeUnit;
  core::MarketCapabilities caps;
  caps.history_timeframes = {{1, TimeUnit::seconds}, {15, TimeUnit::seconds}, {30, TimeUnit::seconds},
                             {1, TimeUnit::minutes}, {5, TimeUnit::minutes},  {15, TimeUnit::minutes},
                             {30, TimeUnit::minutes}, {1, TimeUnit::hours},   {4, TimeUnit::hours},
                             {1, TimeUnit::sessions}};
  caps.live_timeframes = caps.history_timeframes;
  caps.quotes = true;
  caps.trades = true;
  caps.asset_classes = {core::AssetClass::future, core::AssetClass::equity, core::AssetClass::etf,
                        core::AssetClass::crypto};
  caps.aggressor_source = core::AggressorSource::exchange;
  return caps;
}

core::ProviderHealth Replays::health() const {
  core::ProviderHealth h;
  h.provider_id = std::string(kId);
  h.kind = core::ProviderKind::market_data;
  h.display_name = std::string(kName);
  h.status = core::HealthStatus::ok;
  std::size_t open = 0;
  {
    // The lock covers only the count; formatting the message and reading the clock happen after it
    // is released.
    std::shared_lock lock(mutex_);
    open = open_.size();
  }
  h.message = fmt::format(fmt::runtime(replay_text::kOpenCount), open);
  h.checked_at = clock_->utc_now();
  return h;
}

boost::asio::awaitable<MarketResult<core::Instrument>> Replays::instrument(core::InstrumentId id) {
  auto replay = get(id.str());
  if (!replay) co_return std::unexpected(std::move(replay.error()));
  co_return (*replay)->instrument();
}

boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>> Replays::contract_instrument(
    core::ExchangeContract) {
  // Answers with success and no instrument, whatever the contract, so an exchange contract is
  // never mapped to a replay here.
  co_return std::nullopt;
}

boost::asio::awaitable<MarketResult<std::vector<core::Instrument>>> Replays::search(
    std::string query, std::optional<core::AssetClass>, std::uint32_t limit) {
  // Ids are compared as they stand against the upper-cased query, by substring. A blank query
  // becomes empty text, which is found in every id, so it lists all open replays up to the limit.
  const auto text = upper_trimmed(query);
  std::vector<core::Instrument> out;
  {
    std::shared_lock lock(mutex_);
    for (const auto& [id, replay] : open_)
      if (id.find(text) != std::string::npos) out.push_back(replay->instrument());
  }
  // Sorting before the cut makes the kept rows the first ids in order, whatever order open_ is
  // walked in.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.id.str() < b.id.str(); });
  if (out.size() > limit) out.resize(limit);
  co_return out;
}

boost::asio::awaitable<MarketResult<core::InstrumentId>> Replays::resolve_text(std::string text) {
  // The text must both parse as an id and name a replay that contains reports. It is taken as
  // given, without the trimming and upper-casing that search applies.
  if (auto id = core::InstrumentId::parse(text); id && contains(id->str())) co_return *id;
  co_return std::unexpected(MarketError::unknown_instrument(text));
}

boost::asio::awaitable<MarketResult<core::ContractSpec>> Replays::contract_details(std::string instrument) {
  auto replay = get(instrument);
  if (!replay) co_return std::unexpected(std::move(replay.error()));
  co_return (*replay)->spec();
}

boost::asio::awaitable<MarketResult<core::Quote>> Replays::quote(std::string instrument) {
  auto replay = get(instrument);
  if (!replay) co_return std::unexpected(std::move(replay.error()));
  const auto& day = *(*replay)->day();
  const auto t = (*replay)->clock().now(clock_->now());
  // Counts the prints strictly before the replay time, so the newest one played is at k - 1. With
  // k at 0 there is no last price to give, but the quote still carries the replay time. That time
  // is the clock's, not the print's, unlike in the quotes of the live feed.
  const auto k = day.prints_before(t);
  core::Quote q;
  q.instrument = (*replay)->instrument().id;
  q.ts = core::Timestamp{t};
  if (k > 0) {
    q.last = day.prints[k - 1].price;
    q.last_size = day.prints[k - 1].size;
  }
  co_return q;
}

boost::asio::awaitable<MarketResult<std::vector<core::Print>>> Replays::history_prints(
    std::string instrument, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
    std::optional<std::uint64_t> limit) {
  auto replay = get(instrument);
  if (!replay) co_return std::unexpected(std::move(replay.error()));
  auto day = (*replay)->day();
  const auto t = (*replay)->clock().now(clock_->now());
  // Caps the request at the replay clock, so a later end cannot show prints that have not played
  // yet.
  const auto upper = to ? std::min(*to, t) : t;
  const auto e = day->prints_before(upper);
  // Clamped to e because from may lie past the upper bound; otherwise e - s would wrap around as
  // an unsigned value.
  std::size_t s = from ? std::min(day->prints_before(*from), e) : 0;
  if (limit && e - s > *limit) s = e - static_cast<std::size_t>(*limit);
  std::vector<core::Print> rows;
  // What the limit leaves for prints from before the loaded day: with a limit of 500 and 200
  // prints taken from the day, 300. The cut above ensures e - s is at most the limit, so this
  // cannot wrap.
  const std::uint64_t room = limit ? *limit - (e - s) : std::numeric_limits<std::uint64_t>::max();
  // The store is read only when from lies before the day and the limit is not already used up. A
  // request without from stays within the loaded day, and so does one made when no tick store or
  // pool is set.
  if (from && room > 0 && *from < day->from && saved_ && saved_->ticks() && pool_) {
    auto ticks = saved_->ticks();
    const auto key = saved_series_key(day->source, day->contract);
    // Ends where the loaded day begins, so no print is returned from both the store and the day.
    const std::int64_t before_to = std::min(upper, day->from);
    const std::optional<std::uint64_t> wanted = limit ? std::optional<std::uint64_t>(room) : std::nullopt;
    // Captures by value because the store read blocks and runs on the pool, apart from this
    // coroutine.
    auto read = [ticks, key, f = *from, before_to, wanted] { return read_prints_before(*ticks, key, f, before_to, wanted); };
    StoreResult<std::vector<StoredPrint>> earlier = std::vector<StoredPrint>{};
    try {
      earlier = co_await async::spawn_blocking(*pool_, std::move(read));
    } catch (const std::exception& ex) {
      co_return std::unexpected(MarketError::unavailable(ex.what()));
    }
    if (!earlier) co_return std::unexpected(MarketError::unavailable(earlier.error().to_string()));
    // The earlier prints go in ahead of the day's own, which keeps the rows in time order.
    for (const auto& p : *earlier) rows.push_back(replay_print_row((*replay)->id(), p));
  }
  rows.reserve(rows.size() + (e - s));
  for (std::size_t i = s; i < e; ++i) rows.push_back(replay_print_row((*replay)->id(), day->prints[i]));
  co_return rows;
}

boost::asio::awaitable<MarketResult<std::vector<PastTrade>>> Replays::trade_history(TradeHistoryRequest request) {
  // With no start given, history_prints never goes to the store, so this is every print of the
  // loaded day that the clock has passed.
  auto rows = co_await history_prints(request.instrument.str(), std::nullopt, std::nullopt, std::nullopt);
  if (!rows) co_return std::unexpected(std::move(rows.error()));
  std::vector<PastTrade> out;
  out.reserve(rows->size());
  for (const auto& p : *rows) out.push_back(PastTrade{core::Timestamp{p.time}, p.price, p.size, std::string(kId)});
  co_return out;
}

boost::asio::awaitable<MarketResult<BarHistory>> Replays::history_bars(BarHistoryRequest request) {
  auto replay = get(request.instrument);
  if (!replay) co_return std::unexpected(std::move(replay.error()));
  auto day = (*replay)->day();
  const auto& cal = day->calendar;
  const auto tf = request.tf;
  const auto t = (*replay)->clock().now(clock_->now());
  // Starts at the beginning of the bucket that holds from, so the first bar is folded from all its
  // prints and not just those after from.
  const std::size_t w = request.from ? day->prints_before(bucket_start_of(cal, request.from->ns, tf)) : 0;
  // The max gives an empty range when from lies after the replay time.
  const std::size_t r = std::max(w, day->prints_before(t));
  const core::Timeframe minute{1, core::TimeUnit::minutes};

  // The bars stored before the day (minutes and hours, days).
  std::vector<core::Bar> stored;
  // Bars in seconds are folded from the day's prints alone; only minute and day bars are read from
  // the store.
  if (tf.unit != core::TimeUnit::seconds && day->bar_store && pool_) {
    const bool days = tf.unit == core::TimeUnit::sessions;
    // Up to where the day's own bars and prints take over: its daily bar, or its
    // session open or the minute of its first print.
    std::int64_t bound = days ? bucket_start_of(cal, day->from, core::Timeframe{1, core::TimeUnit::sessions})
                              : earlier_bars_start(cal, day->trade_date, day->from);
    // Reaches to the end of the bar that holds to, so that bar is not cut short: a to of 10:07 in
    // a five-minute bar starting at 10:05 gives 10:10. It can only lower the bound, never carry it
    // into the day's own bars.
    if (request.to) bound = std::min(bound, sat_add(bucket_start_of(cal, request.to->ns, tf), bar_step_ns(tf)));
    // A count of 0 is treated as 1, and a missing count takes the default limit.
    const std::uint64_t count = request.count ? std::max<std::uint64_t>(*request.count, 1) : kDefaultBarLimit;
    const std::int64_t start = request.from ? bucket_start_of(cal, request.from->ns, tf)
                                            : reach_start(cal, days ? BarBase::day : BarBase::minute, tf, bound, count);
    auto bars = day->bar_store;
    auto key = saved_series_key(day->source, day->contract);
    auto read = [bars, key, days, start, bound] {
      return bars->read_blocks(store::BarKey{key.source, key.instrument, days ? "1D" : "1m"}, start, bound);
    };
    // A failed bar read is logged and the answer goes on with the day's own bars, whereas a failed
    // store read in history_prints fails the request.
    std::optional<std::string> failed;
    try {
      auto got = co_await async::spawn_blocking(*pool_, std::move(read));
      if (got) stored = std::move(*got);
      else failed = got.error().to_string();
    } catch (const std::exception& ex) {
      failed = ex.what();
    }
    if (failed)
      spdlog::warn("corvane_market::replay: {} error={} contract={}", replay_text::kBarStoreFailed, *failed,
                   day->contract);
  }

  std::vector<core::Bar> bars;
  if (tf.unit == core::TimeUnit::seconds) {
    bars = fold_prints(*day, w, r, core::Timeframe{1, core::TimeUnit::seconds});
  } else {
    std::vector<core::Bar> own;
    // A stored minute counts only once the replay time has passed its end: the 09:30 bar appears
    // at 09:31. Showing it sooner would give away a high, low or close that has not played yet.
    for (const auto& b : day->stored_bars)
      if (sat_add(b.t.ns, kReplayMinuteNs) <= t) own.push_back(b);
    auto played = fold_prints(*day, w, r, minute);
    own.insert(own.end(), played.begin(), played.end());
    // Stored history for this unit is made of day bars, so the day's own minutes are rolled up to
    // match before the two are joined.
    if (tf.unit == core::TimeUnit::sessions) own = fold_days(std::move(own), cal);
    bars = std::move(stored);
    bars.insert(bars.end(), own.begin(), own.end());
  }
  BarHistory out;
  out.bars = shape_bars(std::move(bars), cal, request);
  // The last bar is still open only if it is the bucket the clock stands in and the saved day has
  // not ended. When an earlier to cuts the range, the last bar is a finished one.
  out.last_bar_open = t < day->to && !out.bars.empty() && out.bars.back().t.ns == bucket_start_of(cal, t, tf);
  co_return out;
}

MarketResult<FeedPtr<core::Quote>> Replays::subscribe_quotes(std::string instrument) {
  auto replay = get(instrument);
  if (!replay) return std::unexpected(std::move(replay.error()));
  // The feed begins at the replay time of this call; what played before it is served by the
  // history calls.
  return replay_quote_feed(**replay, clock_);
}

MarketResult<FeedPtr<PrintEvent>> Replays::subscribe_prints(std::string instrument) {
  auto replay = get(instrument);
  if (!replay) return std::unexpected(std::move(replay.error()));
  return replay_print_feed(**replay, clock_);
}

MarketResult<FeedPtr<BarEvent>> Replays::subscribe_bars(std::string instrument, core::Timeframe tf) {
  auto replay = get(instrument);
  if (!replay) return std::unexpected(std::move(replay.error()));
  return replay_bar_feed(**replay, clock_, tf);
}

MarketResult<FeedPtr<DepthEvent>> Replays::subscribe_depth(std::string instrument, std::uint32_t) {
  // Refused without looking the instrument up, so an id that is not open gets the same answer.
  return std::unexpected(MarketError::unsupported(fmt::format(fmt::runtime(replay_text::kNoDepth), kId, instrument)));
}

}  // namespace corvane::market
