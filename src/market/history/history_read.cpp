/*
 * Answers a bar history request from the local bar store where it can and from the connection for
 * the rest. read_history chooses the 1s, 1m or 1D base series, plans the time range, purges bars
 * from before the contract could trade and hands over to Read. Read looks at stored spans alone,
 * or makes passes of gap check, fill, tail fetch and shaping. Bars and connection errors go back
 * to the caller; NothingStored and StoreFailure lead to a direct request, or to an empty history
 * in CachedOnly mode. Concurrent reads meet in the series locks and tail cache of HistoryContext.
 */
#include "market/history/history_read.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <type_traits>

#include <fmt/format.h>

#include <spdlog/spdlog.h>

#include "core/calendar.hpp"
#include "core/saturate.hpp"
#include "store/block.hpp"

namespace corvane::market {

namespace {

constexpr std::int64_t kColdMinutes = 12'001;       // minute base: more than 12,000 bars missing
constexpr std::int64_t kColdSeconds = 54'001;       // second base: more than 54,000 bars missing
// A Flow read takes a cached tail younger than this instead of asking the connection again.
constexpr auto kFlowTailReuse = std::chrono::seconds(5);

store::BarKey bar_key(const HistoryKey& key) { return {key.source, key.instrument, series_text(key.base)}; }

// Runs one bar store call on the blocking pool; a store error gives its own text,
// a call that throws gives "the bar store failed: ..." with the cause.
template <class R, class F>
boost::asio::awaitable<StoreStep<R>> on_pool(HistoryContext& ctx, F f) {
  // The callable is moved in and called as const, so it must own what it needs and must not be a
  // mutable lambda.
  auto work = [f = std::move(f)]() -> StoreStep<R> {
    try {
      auto answer = f();
      if (!answer) return std::unexpected(answer.error().to_string());
      if constexpr (std::is_void_v<R>) return {};
      else return std::move(*answer);
    } catch (const std::exception& e) {
      return std::unexpected(bar_store_failed(e.what()));
    }
  };
  co_return co_await async::spawn_blocking(ctx.blocking(), std::move(work));
}

// The number of the storage block a bar belongs to: the year for day bars, otherwise the trade
// date as digits, so 5 March 2024 gives 20240305. It goes by the calendar's trade date, not the
// UTC date.
std::int64_t block_of(core::SessionCalendar calendar, BarBase base, std::int64_t t) {
  const auto date = core::trade_date(calendar, core::Timestamp(t));
  if (base == BarBase::day) return date.year();
  return std::int64_t{date.year()} * 10'000 + date.month() * 100 + date.day();
}

// A day gap is asked for in one piece. The minimum of 1 keeps the loop in fill_gaps moving
// forward.
std::int64_t piece_length(BarBase base, std::int64_t gap) {
  switch (base) {
    case BarBase::second: return kSecondPieceNs;
    case BarBase::minute: return kMinutePieceNs;
    case BarBase::day: return std::max<std::int64_t>(gap, 1);
  }
  return kMinutePieceNs;
}

// Compares missing trading time with the limit of the base. For seconds, 900 missing minutes are
// 54,000 bars and still get filled, while 901 are 54,060 and count as cold. Day reads are not
// limited.
bool cold_read(BarBase base, std::int64_t missing_minutes) {
  switch (base) {
    case BarBase::second: return core::saturating_mul(missing_minutes, 60) >= kColdSeconds;
    case BarBase::minute: return missing_minutes >= kColdMinutes;
    case BarBase::day: return false;
  }
  return false;
}

// The year handed to core::tradable_from; 1970 stands in when the clock gives no valid date.
std::int32_t utc_year(core::Timestamp now) {
  const auto ymd = now.utc().ymd();
  return ymd.ok() ? static_cast<int>(ymd.year()) : 1970;
}

void drop_before(std::vector<core::Bar>& bars, std::int64_t t) {
  std::erase_if(bars, [t](const core::Bar& b) { return b.t.ns < t; });
}

// The outcome that leaves the answer to the connection, or to an empty history in CachedOnly mode.
// It is distinct from an empty bar list, which is a finished answer.
struct NothingStored {};
using Outcome = std::variant<std::vector<core::Bar>, NothingStored, StoreFailure, MarketError>;

// One read: the steps between the plan and the answer.
class Read {
 public:
  Read(HistoryContext& ctx, ProviderPtr connection, const BarHistoryRequest& request, HistoryKey key,
       core::SessionCalendar calendar, HistoryPlan plan, std::int64_t now)
      : ctx_(ctx),
        connection_(std::move(connection)),
        request_(request),
        key_(std::move(key)),
        calendar_(calendar),
        plan_(plan),
        now_(now) {}

  // Serves a single covered span without asking the connection for bars, so the answer has no
  // unknown hole in it. With an end in the request it takes the span holding that end, otherwise
  // the last span.
  boost::asio::awaitable<Outcome> cached_only() {
    auto coverage = co_await store_coverage(ctx_, key_);
    if (!coverage) co_return StoreFailure{std::move(coverage.error())};
    std::optional<store::TimeSpan> span;
    if (request_.to) {
      // The last instant that is both asked for and settled. The plan's end may lie among
      // still-changing bars, which passes() does not fill into the store.
      const auto x = std::min(plan_.end, plan_.settled) - 1;
      for (const auto& s : *coverage)
        if (s.first <= x && x < s.second) {
          span = s;
          break;
        }
    } else if (!coverage->empty()) {
      // Taking the last span as the newest relies on the store returning its coverage in time
      // order.
      span = coverage->back();
    }
    if (!span) co_return NothingStored{};
    const auto end = std::min(span->second, plan_.end);
    // A counted read measures its reach again from the clipped end, because plan_.start was
    // counted back from the plan's end, which may be much later than the span's.
    auto start = request_.from ? plan_.start : reach_start(calendar_, key_.base, request_.tf, end, plan_.limit);
    start = std::max(start, span->first);
    if (start >= end) co_return NothingStored{};
    auto bars = co_await store_read_bars(ctx_, key_, start, end);
    if (!bars) co_return StoreFailure{std::move(bars.error())};
    auto shaped = shape_bars(std::move(*bars), calendar_, request_);
    // A bar whose bucket reaches before the known span is partial.
    if (!shaped.empty() && shaped.front().t.ns < span->first && key_.base != BarBase::day)
      shaped.erase(shaped.begin());
    co_return shaped;
  }

  // Each pass fills the gaps between start and the settled boundary, joins the stored bars with
  // the live tail and shapes them. If that gives too few bars, the next pass starts further back.
  // It gives NothingStored when too much is missing or the last pass still falls short.
  boost::asio::awaitable<Outcome> passes() {
    const auto store_end = std::min(plan_.end, plan_.settled);
    // The earliest start a widened pass may use: a day inside the connection's reach, and not
    // before the contract could trade.
    const auto store_floor = std::max(core::saturating_add(plan_.floor, kDayNs), key_.tradable_from);
    auto start = plan_.start;
    // Gaps already asked for in this read. The store may mark less than the whole gap as covered
    // when few bars came back, and without this list a later pass would ask for the same stretch
    // again.
    std::vector<store::TimeSpan> asked;
    // The shaped bars of the previous pass, kept as the answer in case the connection refuses
    // anything older.
    std::optional<std::vector<core::Bar>> found;
    for (int pass = 0; pass < kMaxHistoryPasses; ++pass) {
      // This first check runs without the series lock, so a read whose bars are all covered does
      // not wait for another read's fill.
      auto gaps = co_await history_gaps(ctx_, key_, asked, start, store_end);
      if (!gaps) co_return StoreFailure{std::move(gaps.error())};
      std::int64_t missing = 0;
      for (const auto& g : *gaps)
        missing = core::saturating_add(missing, trading_minutes_between(calendar_, g.first, g.second));
      // Checked in every pass, since a wider range can turn a small fill into a cold one.
      if (cold_read(key_.base, missing)) {
        spdlog::debug("corvane_market::history: a cold read: the connection answers as asked instrument={}",
                      key_.instrument);
        co_return NothingStored{};
      }
      if (!gaps->empty()) {
        auto filled = co_await fill_gaps(start, store_end, asked, found);
        if (filled) co_return std::move(*filled);
      }
      // The tail does not depend on start, so one fetch serves all passes. An empty tail still
      // counts as fetched.
      if (plan_.end > plan_.settled && !tail_) {
        auto tail = co_await fetch_tail();
        if (!tail) co_return std::move(tail.error());
        tail_ = std::move(*tail);
      }
      auto bars = co_await store_read_bars(ctx_, key_, start, store_end);
      if (!bars) co_return StoreFailure{std::move(bars.error())};
      // The stored bars end before the settled boundary and fetch_tail drops what lies before it,
      // so the two parts do not overlap.
      if (tail_) bars->insert(bars->end(), tail_->begin(), tail_->end());
      auto shaped = shape_bars(std::move(*bars), calendar_, request_);
      // Going further back helps only a counted read: with an explicit from the range is fixed,
      // and at the floor there is nothing older to ask for.
      if (request_.from || shaped.size() >= plan_.limit || start <= store_floor) co_return shaped;
      found = std::move(shaped);
      const auto minimum = key_.base == BarBase::second ? kSecondPieceNs : kDayNs;
      // The next pass reaches three times as far back from store_end. A width of two days becomes
      // six, then eighteen, moved back to a bucket start so that the oldest bar is whole, and
      // stopped at the floor. The minimum keeps a very short first range from growing too slowly.
      const auto width = std::max(store_end - start, minimum);
      const auto back = core::saturating_add(store_end, -core::saturating_mul(3, width));
      start = std::max(bucket_start_of(calendar_, back, request_.tf), store_floor);
    }
    spdlog::debug("corvane_market::history: too few bars for the reach: the connection answers as asked instrument={}",
                  key_.instrument);
    co_return NothingStored{};
  }

 private:
  // Fills the gaps of one pass under the series read lock; an outcome ends the passes.
  boost::asio::awaitable<std::optional<Outcome>> fill_gaps(std::int64_t start, std::int64_t store_end,
                                                           std::vector<store::TimeSpan>& asked,
                                                           std::optional<std::vector<core::Bar>>& found) {
    // The guard lives until this coroutine returns, so the whole fill, including its connection
    // calls, runs under the lock.
    auto lock = ctx_.series_read_lock(key_);
    auto guard = co_await lock->lock();
    // A read that held the lock before may have filled what was missing.
    auto gaps = co_await history_gaps(ctx_, key_, asked, start, store_end);
    if (!gaps) co_return Outcome(StoreFailure{std::move(gaps.error())});
    for (const auto& gap : *gaps) {
      const auto length = piece_length(key_.base, gap.second - gap.first);
      // Each piece is stored before the next is asked for, so a later error does not lose earlier
      // ones. A minute gap of 200 hours becomes a piece of 150 hours and one of 50.
      for (auto from = gap.first; from < gap.second;) {
        const auto to = std::min(core::saturating_add(from, length), gap.second);
        auto piece = co_await fetch_and_store_piece(ctx_, *connection_, key_, calendar_, from, to);
        if (auto* refused = std::get_if<PieceRefused>(&piece)) {
          spdlog::info("corvane_market::history: older bars were refused; answering with the bars found instrument={} why={}",
                       key_.instrument, refused->why);
          // Bars from an earlier pass are a usable, if short, answer. In the first pass there are
          // none, and the original request goes to the connection.
          if (found) co_return Outcome(std::move(*found));
          co_return Outcome(NothingStored{});
        }
        if (auto* error = std::get_if<MarketError>(&piece)) co_return Outcome(std::move(*error));
        if (auto* failure = std::get_if<StoreFailure>(&piece)) co_return Outcome(std::move(*failure));
        from = to;
      }
      // Noted only after all pieces of the gap were answered and stored.
      asked.push_back(gap);
    }
    co_return std::nullopt;
  }

  // The still-changing bars from the settled boundary to the plan's end.
  boost::asio::awaitable<MarketResult<std::vector<core::Bar>>> fetch_tail() {
    const auto settled = plan_.settled;
    // Open-ended: it asks for base bars from the settled boundary onwards, with no end.
    BarHistoryRequest ask{request_.instrument, base_timeframe(key_.base), core::Timestamp(settled), {}, {}};
    std::vector<core::Bar> bars;
    // A tail reaching the present is the same for all reads of the series, so it is shared through
    // the lock and the cache. One that ends earlier is fetched for this read alone.
    if (plan_.end > now_) {
      auto lock = ctx_.tail_fetch_lock(key_);
      // Taken before waiting for the lock. Outside Flow mode a cached tail counts only if stamped
      // at or after this moment: a read that began at 10 takes a tail stamped 12 by the lock's
      // previous holder, but not one stamped 9.
      const auto began = ctx_.clock().now();
      auto guard = co_await lock->lock();
      const auto cached = ctx_.cached_tail(key_);
      // The boundary must match too, because a cached tail begins at the boundary it was fetched
      // for.
      const bool fresh = cached && cached->settled == settled &&
                         (plan_.mode == HistoryMode::Flow ? ctx_.clock().now() - cached->fetched < kFlowTailReuse
                                                          : cached->fetched >= began);
      if (fresh) {
        bars = cached->bars;
      } else {
        auto answer = co_await connection_->history_bars(std::move(ask));
        if (!answer) co_return std::unexpected(std::move(answer.error()));
        bars = std::move(answer->bars);
        ctx_.cache_tail(key_, TailEntry{bars, ctx_.clock().now(), settled});
      }
    } else {
      // The end of a request is inclusive and the plan's end is exclusive, hence one nanosecond
      // less.
      ask.to = core::Timestamp(plan_.end - 1);
      auto answer = co_await connection_->history_bars(std::move(ask));
      if (!answer) co_return std::unexpected(std::move(answer.error()));
      bars = std::move(answer->bars);
    }
    // Applied to cached and fetched bars alike, since the cache keeps the connection's answer
    // unfiltered.
    drop_before(bars, std::max(settled, key_.tradable_from));
    co_return bars;
  }

  HistoryContext& ctx_;
  ProviderPtr connection_;
  // Held by reference: read_history keeps the request in its frame and moves it away only after
  // the read has finished.
  const BarHistoryRequest& request_;
  HistoryKey key_;
  core::SessionCalendar calendar_;
  HistoryPlan plan_;
  // The instant the plan was made with, so the tail decision agrees with the plan even if the
  // steps before it took long.
  std::int64_t now_;
  std::optional<std::vector<core::Bar>> tail_;
};

}  // namespace

std::string bar_store_failed(std::string_view cause) { return fmt::format("the bar store failed: {}", cause); }

MarketError from_after_to_error() { return MarketError::invalid_request("from is after to"); }

boost::asio::awaitable<StoreStep<std::vector<store::TimeSpan>>> store_coverage(HistoryContext& ctx,
                                                                               const HistoryKey& key) {
  // The call runs on another thread, so it carries its own key and store handle.
  auto call = [bars = ctx.bars(), key] { return bars->coverage(bar_key(key)); };
  co_return co_await on_pool<std::vector<store::TimeSpan>>(ctx, std::move(call));
}

boost::asio::awaitable<StoreStep<std::vector<core::Bar>>> store_read_bars(HistoryContext& ctx, const HistoryKey& key,
                                                                          std::int64_t from, std::int64_t to) {
  // A tradable_from of INT64_MIN means no known first date and leaves from unchanged.
  auto call = [bars = ctx.bars(), key, from = std::max(from, key.tradable_from), to] {
    return bars->read_blocks(bar_key(key), from, to);
  };
  co_return co_await on_pool<std::vector<core::Bar>>(ctx, std::move(call));
}

boost::asio::awaitable<StoreStep<void>> purge_before_tradable(HistoryContext& ctx, const HistoryKey& key) {
  if (key.tradable_from == INT64_MIN || ctx.purged(key)) co_return StoreStep<void>{};
  auto call = [bars = ctx.bars(), key] { return bars->forget_before(bar_key(key), key.tradable_from); };
  auto removed = co_await on_pool<std::uint64_t>(ctx, std::move(call));
  if (!removed) co_return std::unexpected(std::move(removed.error()));
  if (*removed > 0)
    spdlog::info(
        "corvane_market::history: the bar store held bars from before the contract could trade; they are gone "
        "instrument={} series={} bars={} before={}",
        key.instrument, series_text(key.base), *removed, key.tradable_from);
  // Marked only after success, so a failed purge is tried again by the next read.
  ctx.mark_purged(key);
  co_return StoreStep<void>{};
}

boost::asio::awaitable<StoreStep<std::vector<store::TimeSpan>>> history_gaps(HistoryContext& ctx,
                                                                             const HistoryKey& key,
                                                                             std::vector<store::TimeSpan> asked,
                                                                             std::int64_t from, std::int64_t to) {
  auto coverage = co_await store_coverage(ctx, key);
  if (!coverage) co_return std::unexpected(std::move(coverage.error()));
  auto spans = std::move(*coverage);
  // Appending breaks the time order of the list, so it is sorted by start before the gaps are
  // worked out.
  spans.insert(spans.end(), asked.begin(), asked.end());
  std::stable_sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  co_return store::span_gaps(spans, from, to);
}

boost::asio::awaitable<PieceResult> fetch_and_store_piece(HistoryContext& ctx, MarketDataProvider& connection,
                                                          const HistoryKey& key, core::SessionCalendar calendar,
                                                          std::int64_t from, std::int64_t to) {
  const auto base_tf = base_timeframe(key.base);
  // The piece is half-open but the request's end is inclusive, so it ends at to - 1. Neighbouring
  // pieces then do not ask for the same bar twice.
  BarHistoryRequest ask{key.instrument, base_tf, core::Timestamp(from), core::Timestamp(to - 1), {}};
  auto answer = co_await connection.history_bars(std::move(ask));
  if (!answer) {
    // Only an unsupported error counts as a refusal, which fill_gaps can answer with older
    // results; other errors end the read.
    if (answer.error().kind == MarketError::Kind::unsupported) co_return PieceRefused{answer.error().text};
    co_return std::move(answer.error());
  }
  auto bars = std::move(answer->bars);
  // The connection may answer with more than was asked. Bars outside the piece are dropped, so
  // newest below cannot lie beyond the range being judged.
  std::erase_if(bars, [&](const core::Bar& b) {
    return b.t.ns < from || b.t.ns >= to || b.t.ns < key.tradable_from;
  });
  // Sorted so that the last bar is the newest, which decides how much of the piece counts as
  // known.
  std::stable_sort(bars.begin(), bars.end(), [](const core::Bar& a, const core::Bar& b) { return a.t < b.t; });
  std::optional<std::int64_t> newest;
  if (!bars.empty()) newest = bars.back().t.ns;
  const auto span = older_settled_span(calendar, key.base, from, to, newest, ctx.clock().utc_now().ns);
  // Counted here because the bars are moved into the store call next.
  const auto written = static_cast<std::uint64_t>(bars.size());
  auto call = [store = ctx.bars(), key, calendar, bars = std::move(bars), span] {
    const auto base = key.base;
    auto block = [calendar, base](std::int64_t t) { return block_of(calendar, base, t); };
    return store->save_bars(bar_key(key), bars, block, span);
  };
  auto saved = co_await on_pool<void>(ctx, std::move(call));
  if (!saved) co_return StoreFailure{std::move(saved.error())};
  // Sent only after the bars are stored, and it names the whole piece asked for, even if the span
  // marked as known is shorter.
  ctx.notify(HistoryNotice{key.source, key.instrument, base_tf, from, to});
  co_return written;
}

boost::asio::awaitable<MarketResult<BarHistory>> read_history(HistoryContext& ctx, ProviderPtr connection,
                                                              BarHistoryRequest request, HistoryMode mode) {
  const auto base = bar_base(request.tf);
  const auto caps = connection->capabilities();
  // Without the base series there is nothing to build from: a connection offering only 5m bars
  // gets a 5m request passed straight through, because its base would be 1m.
  const bool has_base = std::find(caps.history_timeframes.begin(), caps.history_timeframes.end(),
                                  base_timeframe(base)) != caps.history_timeframes.end();
  if (!has_base) {
    if (mode == HistoryMode::CachedOnly) co_return BarHistory{};
    co_return co_await connection->history_bars(std::move(request));
  }
  if (request.from && request.to && *request.from > *request.to) co_return std::unexpected(from_after_to_error());

  // The session calendar and first trading date come from the connection, so an error here ends
  // the read in CachedOnly mode too.
  auto spec = co_await connection->contract_details(request.instrument);
  if (!spec) co_return std::unexpected(std::move(spec.error()));
  const auto calendar = spec->sessions;
  const auto tradable = core::tradable_from(*spec, utc_year(ctx.clock().utc_now()));
  HistoryKey key{std::string(connection->id()), request.instrument, tradable ? tradable->ns : INT64_MIN, base};
  // One instant serves the plan, the tail decision and the open-bar mark, so they cannot disagree.
  const auto now = ctx.clock().utc_now().ns;
  const auto plan = plan_history_read(calendar, base, request, now, history_reach_days(caps, base),
                                      tradable ? std::optional(tradable->ns) : std::nullopt, mode);

  Read read(ctx, connection, request, key, calendar, plan, now);
  Outcome outcome = NothingStored{};
  // Comes before any store read; a failure counts as a store failure and skips the store
  // altogether.
  auto purged = co_await purge_before_tradable(ctx, key);
  if (!purged) {
    outcome = StoreFailure{std::move(purged.error())};
  } else if (mode == HistoryMode::CachedOnly) {
    // Nothing settled is asked for, or from lies beyond the connection's reach, so the store steps
    // would bring nothing and the request goes on as it is.
    outcome = co_await read.cached_only();
  } else if (plan.start >= plan.settled || (request.from && request.from->ns < plan.floor)) {
    outcome = NothingStored{};
  } else {
    outcome = co_await read.passes();
  }

  if (auto* bars = std::get_if<std::vector<core::Bar>>(&outcome)) {
    BarHistory out;
    out.bars = std::move(*bars);
    if (!out.bars.empty()) {
      // The last bar is open while its bucket ends after now: a 5m bar from 10:00 is open at 10:03
      // and closed at 10:05.
      const auto span = core::bucket_span(calendar, out.bars.back().t, std::max<std::uint32_t>(request.tf.count, 1),
                                          core::bucket_unit(request.tf.unit));
      out.last_bar_open = span.end.ns > now;
    }
    co_return out;
  }
  // A connection error is returned as it is, without asking the same connection again.
  if (auto* error = std::get_if<MarketError>(&outcome)) co_return std::unexpected(std::move(*error));
  if (auto* failure = std::get_if<StoreFailure>(&outcome))
    spdlog::warn("corvane_market::history: the bar store failed; asking the connection error={} instrument={}",
                 failure->text, request.instrument);
  if (mode == HistoryMode::CachedOnly) co_return BarHistory{};
  // This answer is not written to the store. Bars from before the contract could trade are still
  // removed.
  auto answer = co_await connection->history_bars(std::move(request));
  if (answer) drop_before(answer->bars, key.tradable_from);
  co_return answer;
}

}  // namespace corvane::market
