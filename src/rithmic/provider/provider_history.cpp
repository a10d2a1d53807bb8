// The Rithmic provider's history: bar history over bar replays, print history over the
// tick replay, and live bars seeded from the history plant.
#include <algorithm>
#include <limits>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "async/mpsc.hpp"
#include "async/task.hpp"
#include "core/calendar.hpp"
#include "core/history_floor.hpp"
#include "core/instant_math.hpp"
#include "rithmic/history/bar_history.hpp"
#include "rithmic/provider/provider.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
using market::MarketError;
using market::MarketResult;

namespace {

// Nanoseconds in one second; the replay arithmetic below works in whole seconds, while
// core::Timestamp counts nanoseconds.
constexpr std::int64_t kNs = 1'000'000'000;

std::int64_t whole_seconds(core::Timestamp t) { return core::floor_div(t.ns, kNs); }
std::int64_t align_down(std::int64_t s, std::int64_t step) { return core::floor_div(s, step) * step; }
// Negating before and after turns the floor into a ceiling: with step 60, 61 becomes
// -floor(-61/60) * 60 = 120, while 120 stays 120.
std::int64_t align_up(std::int64_t s, std::int64_t step) { return -core::floor_div(-s, step) * step; }

// A live bar stream as the router reads it: each bar with whether it is closed.
class LiveBarFeed final : public market::Feed<market::BarEvent> {
 public:
  explicit LiveBarFeed(async::MpscReceiver<LiveBar> bars) : bars_(std::move(bars)) {}
  asio::awaitable<std::optional<market::BarEvent>> next() override {
    auto item = co_await bars_.recv();
    // Whatever else recv() yields ends the feed: the caller then gets nullopt.
    if (auto* bar = std::get_if<LiveBar>(&item)) co_return market::BarEvent{market::LiveBar{bar->bar, bar->closed}};
    co_return std::nullopt;
  }

 private:
  async::MpscReceiver<LiveBar> bars_;
};

bool in_regular_session(core::SessionCalendar calendar, core::Timestamp t) {
  // The time is first put on its trade date, then tested against that date's regular hours. The
  // start counts as inside and the end as outside; a date with no session or no regular hours
  // gives false.
  const auto s = core::session(calendar, core::trade_date(calendar, t));
  return s && s->rth && !(t < s->rth->start) && t < s->rth->end;
}

}  // namespace

asio::awaitable<MarketResult<std::vector<core::Bar>>> RithmicProvider::bar_replay(BarReplayPlan plan) {
  co_return co_await rithmic::bar_replay(session_, std::move(plan));
}

asio::awaitable<MarketResult<std::vector<core::Print>>> RithmicProvider::tick_replay(std::string instrument,
                                                                                    std::optional<std::int64_t> from,
                                                                                    std::optional<std::int64_t> to) {
  if (!from || !to) co_return std::unexpected(MarketError::invalid_request("a tick replay needs from and to"));
  const auto contract = rithmic_symbol_exchange(instrument);
  if (!contract) co_return std::unexpected(MarketError::unknown_instrument(instrument));
  // The prices are put on the tick when it is known; reference data brings it.
  if (!session_->feeds().tick_size(contract->symbol, contract->exchange)) {
    // The answer itself is dropped, and a failed lookup does not stop the replay. The instrument
    // must still be whole here, as it is moved into the request below.
    auto details = co_await this->contract(instrument);
    (void)details;
  }
  TickReplayRequest request{std::move(instrument), *contract, *from, *to};
  co_return co_await rithmic::tick_replay(session_, tick_replay_pacer_, std::move(request));
}

asio::awaitable<MarketResult<std::vector<core::Print>>> RithmicProvider::history_prints(
    std::string instrument, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
    std::optional<std::uint64_t> limit) {
  // Rithmic replays prints only between two times; for an open-ended read the hub's own
  // prints stand in, which it does for an unsupported answer.
  if (!from || !to) co_return std::unexpected(MarketError::unsupported("a tick replay needs from and to"));
  auto prints = co_await tick_replay(std::move(instrument), from, to);
  // The surplus is cut from the front, so the prints at the end of the replay are kept: of 10
  // prints with a limit of 3, the first 7 go. A failed replay passes through untouched.
  if (prints && limit && prints->size() > *limit)
    prints->erase(prints->begin(), prints->end() - static_cast<std::ptrdiff_t>(*limit));
  co_return prints;
}

asio::awaitable<MarketResult<market::BarHistory>> RithmicProvider::history_bars(market::BarHistoryRequest request) {
  // Read once, so that the end of the range and the choice of the forming bar rest on the same
  // moment even though replays are awaited in between.
  const core::Timestamp now = session_->clock()->utc_now();
  const auto contract = rithmic_symbol_exchange(request.instrument);
  if (!contract) co_return std::unexpected(MarketError::unknown_instrument(request.instrument));
  // A contract's symbol named another contract ten (or a hundred) years earlier.
  std::optional<core::Timestamp> floor;
  {
    auto details = co_await this->contract(request.instrument);
    // Failed details are no error here: the read goes on without a floor.
    if (details) floor = core::history_floor(details->second, current_year(*session_->clock()));
  }
  if (request.from && request.to && *request.from > *request.to)
    co_return std::unexpected(MarketError::invalid_request("from is after to"));

  // A reference into the by-value request, which lives in the coroutine's frame and so stays valid
  // across each co_await.
  const auto& tf = request.tf;
  BarReplayPlan plan = history_plan(tf, *contract);
  const auto calendar = calendar_for_symbol(contract->symbol);
  const std::int64_t step = plan.step;
  const core::Timestamp end = request.to && *request.to < now ? *request.to : now;
  const std::int64_t tf_seconds = timeframe_seconds(tf);
  // The first step boundary strictly after the end plus one timeframe. With step and timeframe
  // both 60 and an end of 125, the sum is 185, which floors to 3 steps, and one more gives 240.
  const std::int64_t end_bound =
      core::saturating_mul(step, core::floor_div(core::saturating_add(whole_seconds(end), tf_seconds), step) + 1);
  const std::uint64_t wanted = request.count.value_or(kDefaultHistoryLimit);
  const std::int64_t reach_days = plan.daily ? kDailyReachDays : kIntradayReachDays;
  const std::int64_t earliest = align_down(std::max<std::int64_t>(0, end_bound - reach_days * 86'400), step);
  // The floor is rounded up, so that the range never begins before it; earliest is rounded down.
  // The later of the two wins, and without a floor that is earliest, which is never below 0.
  const std::int64_t start_floor = std::max(floor ? align_up(whole_seconds(*floor), step) : 0, earliest);

  HistoryShape shape{tf, calendar, request.from, request.to, std::nullopt, request.rth_only};
  // Only a count the caller gave trims the answer. The default limit in wanted merely steers how
  // far back the loop below reaches.
  if (request.count) shape.limit = *request.count;
  // Takes its bars by value, so the loop below can shape a copy of gathered after each replay and
  // go on collecting raw bars in the original.
  auto finished = [&](std::vector<core::Bar> bars) {
    if (floor) std::erase_if(bars, [&](const core::Bar& b) { return b.t < *floor; });
    return finish_history_bars(std::move(bars), shape);
  };

  std::vector<core::Bar> answer;
  if (request.from) {
    // A start before the reach is refused, but a start before the contract's floor is silently
    // raised to the floor.
    const std::int64_t from_start = align_down(whole_seconds(*request.from), step);
    if (from_start < earliest)
      co_return std::unexpected(MarketError::invalid_request(
          fmt::format("Rithmic {} history reaches back {} days, to {}; ask from then on", tf.to_string(), reach_days,
                      core::saturating_instant_from_seconds(earliest))));
    const std::int64_t start = std::max(start_floor, from_start);
    // A from at or past the end bound asks for nothing: no replay runs and the answer stays empty,
    // though a forming bar may still be added below.
    if (start < end_bound) {
      if (auto refusal = cash_hours_check((end_bound - start) / step, now))
        co_return std::unexpected(MarketError::unsupported(*refusal));
      plan.start = start;
      plan.end = end_bound;
      auto bars = co_await bar_replay(plan);
      if (!bars) co_return std::unexpected(std::move(bars.error()));
      answer = finished(std::move(*bars));
    }
  } else {
    const std::int64_t first_span = std::min(core::saturating_mul(tf_seconds, static_cast<std::int64_t>(wanted)), std::int64_t{259'200});
    // Seconds to reach back at first: the time the wanted bars span, capped at 259200, plus one
    // and a half times that time uncapped. For 500 bars of 60 seconds that is 30000 + 45000 =
    // 75000, which leaves room for hours without trading.
    std::int64_t span = core::saturating_add(first_span, core::saturating_mul(3, core::saturating_mul(tf_seconds, static_cast<std::int64_t>(wanted))) / 2);
    std::int64_t start = std::max(start_floor, align_down(std::max<std::int64_t>(end_bound - span, 0), step));
    std::int64_t upper = end_bound;
    std::vector<core::Bar> gathered;
    int attempts = 0;
    // Each pass replays the window just older than the last one, until enough bars are found or a
    // stop condition holds. A span of 75000 grows to 225000, so the second pass reads from 225000
    // to 75000 seconds before end_bound.
    for (;;) {
      // The check is given the steps of the whole reach back from end_bound, not only those of the
      // next window. A refusal fails the read on the first pass; later it just ends the search.
      if (auto refusal = cash_hours_check(std::max<std::int64_t>(end_bound - start, 0) / std::max<std::int64_t>(step, 1), now)) {
        if (attempts == 0) co_return std::unexpected(MarketError::unsupported(*refusal));
        spdlog::info(
            "corvane_rithmic::provider: rithmic history: a wider reach would be a long pull in cash hours; returning "
            "what was found; found={}",
            gathered.size());
        answer = finished(gathered);
        break;
      }
      plan.start = start;
      plan.end = upper;
      auto bars = co_await bar_replay(plan);
      if (!bars) {
        // Only an unsupported answer after at least one good replay is turned into a partial
        // result. Other errors fail the whole read, even with bars in hand.
        if (bars.error().kind == MarketError::Kind::unsupported && attempts >= 1) {
          spdlog::info(
              "corvane_rithmic::provider: rithmic history: older bars were refused; returning what was found; "
              "found={} why={}",
              gathered.size(), bars.error().text);
          answer = finished(gathered);
          break;
        }
        co_return std::unexpected(std::move(bars.error()));
      }
      const bool had_bars = !gathered.empty();
      const std::size_t got = bars->size();
      // Older windows are appended after newer ones, so gathered is not in time order across
      // passes; finished() is given the whole set each time.
      gathered.insert(gathered.end(), bars->begin(), bars->end());
      ++attempts;
      answer = finished(gathered);
      // An empty window ends the search only when earlier passes had found bars. While nothing has
      // been found, the reach keeps widening, for example across a long closure. had_bars is
      // therefore taken before the insert.
      const bool dried_up = attempts >= 2 && got == 0 && had_bars;
      // Size is judged after finished(), so bars it removes do not count towards wanted. As
      // attempts was already raised, the test allows five replays at most, with spans of 1, 3, 9,
      // 27 and 81 times the first.
      if (answer.size() < wanted && start > start_floor && attempts <= 4 && !dried_up) {
        span = core::saturating_mul(span, 3);
        upper = start;
        start = std::max(start_floor, align_down(std::max<std::int64_t>(end_bound - span, 0), step));
        continue;
      }
      break;
    }
  }

  // The forming bar: the live stream's when it has one, else read from the history plant.
  const core::Timestamp current = live_bar_start(calendar, now, tf);
  // The forming bar is left out only when the range ends before both that bar's start and now.
  if (!(request.to && *request.to < current && *request.to < now)) {
    std::optional<core::Bar> forming;
    // A stored bar counts only if it starts at the current interval; one left from an earlier
    // interval is passed over and the history plant is asked instead.
    if (auto entry = live_bars_->find(LiveBarKey{contract->symbol, contract->exchange, tf.count, tf.unit});
        entry && entry->bar.t == current) {
      forming = entry->bar;
    } else {
      auto seed = co_await forming_bar_from_history(session_, tf, *contract, now);
      // A failed seed is not passed on; the closed bars are returned without a forming one.
      if (seed) forming = *seed;
    }
    if (forming) {
      const core::Timestamp w = forming->t;
      // Both ends of the range include the bar's start. Bars in session units skip the
      // regular-hours test.
      const bool fits = (!request.from || !(w < *request.from)) && (!request.to || !(w > *request.to)) &&
                        (!request.rth_only || tf.unit == core::TimeUnit::sessions ||
                         in_regular_session(calendar, w));
      if (fits) {
        // A replay may already hold this interval, so bars starting at or after the forming one
        // are dropped first: starts 100, 160, 220 with a forming bar at 220 leave 100 and 160
        // before the push.
        std::erase_if(answer, [&](const core::Bar& b) { return !(b.t < w); });
        answer.push_back(*forming);
        // The push can take the answer one past the count, so the oldest bar makes room.
        if (request.count && answer.size() > *request.count)
          answer.erase(answer.begin(), answer.end() - static_cast<std::ptrdiff_t>(*request.count));
      }
    }
  }
  market::BarHistory out;
  // Judged from the last bar actually returned, which need not be the forming one. The empty test
  // must come first, as back() needs a bar.
  out.last_bar_open = !answer.empty() && now < live_bar_end(calendar, answer.back().t, tf);
  out.bars = std::move(answer);
  co_return out;
}

void RithmicProvider::share_foreground_reads(std::shared_ptr<market::ForegroundReads> reads) {
  std::lock_guard lock(foreground_mutex_);
  foreground_ = std::move(reads);
}

MarketResult<market::FeedPtr<market::BarEvent>> RithmicProvider::subscribe_bars(std::string instrument,
                                                                              core::Timeframe tf) {
  const auto contract = rithmic_symbol_exchange(instrument);
  if (!contract) return std::unexpected(MarketError::unknown_instrument(instrument));
  auto prints = session_->feeds().subscribe_prints(session_, target_of(*contract, instrument));
  auto [out, bars] = async::make_mpsc<LiveBar>();
  const std::uint64_t stream_id = live_bar_counter_.fetch_add(1);
  // The closure is kept in the stream and runs after this call has returned, so it holds the
  // session and contract by value.
  auto seed = [session = session_, tf, contract = *contract](core::Timestamp second) {
    return forming_bar_from_history(session, tf, contract, second);
  };
  std::shared_ptr<market::ForegroundReads> foreground;
  {
    // Only the pointer is copied under the lock; enter() then runs without it, on an object that a
    // concurrent share_foreground_reads() cannot free.
    std::lock_guard lock(foreground_mutex_);
    foreground = foreground_;
  }
  // Entered before the task is spawned, so the seeding counts from the subscription on, not from
  // when the task first runs. Without shared reads an empty guard stands in.
  auto seeding = foreground ? foreground->enter() : market::ForegroundReads::Guard{};
  LiveBarStream stream{instrument,
                       *contract,
                       tf,
                       std::move(prints.items),
                       std::make_shared<FeedGuard>(std::move(prints.guard)),
                       std::move(out),
                       live_bars_,
                       stream_id,
                       std::move(seed),
                       session_->clock(),
                       std::move(foreground),
                       std::move(seeding)};
  // Nothing waits for the task: it owns all it needs through the stream, and the returned feed
  // holds only the receiving end of the channel.
  async::spawn(session_->executor(), run_live_bars(std::move(stream)), "rithmic live bars").detach();
  return std::make_unique<LiveBarFeed>(std::move(bars));
}

}  // namespace corvane::rithmic
