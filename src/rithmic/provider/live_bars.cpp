/*
 * Turns a stream of prints into bars, one coroutine per subscription, and sends each change of the
 * forming bar. The task asks for the seed, then repeats rounds: each waits for a print, a finished
 * seed or a deadline, then handles a due close, a due retry, the seed's answer and a batch of
 * prints, in that order. Until the seed is in, prints of the first bar are held while those of
 * later bars are already folded in; the held ones are then replayed onto the seed. A step that
 * answers false ends the loop.
 */
#include "rithmic/provider/live_bars.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <spdlog/spdlog.h>

#include "async/task.hpp"
#include "core/bar_buckets.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr std::chrono::seconds kFirstSeedRetry{1};
constexpr std::chrono::seconds kLastSeedRetry{30};
constexpr std::size_t kPrintsPerRound = 512;

core::Timestamp whole_second(core::Timestamp t) {
  // The remainder takes the sign of the dividend, so a negative time needs the correction to round
  // down as well: -1 ns gives a rest of 999,999,999 and the result -1 s.
  std::int64_t rest = t.ns % 1'000'000'000;
  if (rest < 0) rest += 1'000'000'000;
  return core::Timestamp{t.ns - rest};
}

}  // namespace

void LiveBarTable::record(const LiveBarKey& key, std::uint64_t stream_id, const core::Bar& bar) {
  std::lock_guard lock(mutex_);
  entries_.insert_or_assign(key, Entry{stream_id, bar});
}

void LiveBarTable::forget(const LiveBarKey& key, std::uint64_t stream_id) {
  std::lock_guard lock(mutex_);
  // Two streams can share a key, and the later record replaces the earlier. If stream 7 ends after
  // stream 8 has recorded, the id check leaves the bar of 8 in place.
  if (auto it = entries_.find(key); it != entries_.end() && it->second.stream_id == stream_id) entries_.erase(it);
}

std::optional<LiveBarTable::Entry> LiveBarTable::find(const LiveBarKey& key) const {
  std::lock_guard lock(mutex_);
  if (auto it = entries_.find(key); it != entries_.end()) return it->second;
  return std::nullopt;
}

core::Timestamp live_bar_start(core::SessionCalendar calendar, core::Timestamp t, const core::Timeframe& tf) {
  return core::bucket_start(calendar, t, tf.count, core::bucket_unit(tf.unit));
}

core::Timestamp live_bar_end(core::SessionCalendar calendar, core::Timestamp t, const core::Timeframe& tf) {
  return core::bucket_span(calendar, t, tf.count, core::bucket_unit(tf.unit)).end;
}

std::vector<BarChange> apply_print(LiveBarState& state, const core::Print& print, core::SessionCalendar calendar,
                                   const core::Timeframe& tf) {
  const core::Timestamp b = live_bar_start(calendar, core::Timestamp{print.time}, tf);
  if (state.forming && state.forming->t > b) return {};
  // After a close by the clock no bar is forming, so this start is what keeps a late print from
  // opening the same bar again.
  if (state.last_closed_start && *state.last_closed_start >= b) return {};
  std::vector<BarChange> out;
  if (!state.forming || b > state.forming->t) {
    core::Bar bar;
    bar.t = b;
    bar.o = bar.h = bar.l = bar.c = print.price;
    // The first print goes through apply_trade like the later ones, so the volume starts at zero;
    // starting at the print's size would count it twice.
    bar.v = core::Qty(0);
    bar.apply_trade(print.price, print.size, print.aggressor);
    // The finished bar goes before its successor: with the 10:00 one-minute bar forming, a print
    // at 10:01:05 gives the 10:00 bar closed, then the 10:01 bar open.
    if (state.forming) out.push_back({*state.forming, true});
    state.forming = bar;
    state.buy_volume_complete = true;
    out.push_back({bar, false});
    return out;
  }
  state.forming->apply_trade(print.price, print.size, print.aggressor);
  // When the seed had no buy volume, a sum could cover only the prints since, so it is cleared
  // after each trade instead of passing for the whole bar's.
  if (!state.buy_volume_complete) state.forming->bv.reset();
  out.push_back({*state.forming, false});
  return out;
}

namespace {

class LiveBarTask {
 public:
  explicit LiveBarTask(LiveBarStream s)
      : s_(std::move(s)),
        key_{s_.contract.symbol, s_.contract.exchange, s_.timeframe.count, s_.timeframe.unit},
        calendar_(calendar_for_symbol(s_.contract.symbol)),
        start_second_(whole_second(s_.clock->utc_now())),
        first_bar_start_(live_bar_start(calendar_, start_second_, s_.timeframe)),
        start_instant_(s_.clock->now()),
        seeding_(std::move(s_.seeding)) {}
  // A seed still asked for is of no use once the stream is gone.
  ~LiveBarTask() {
    if (seed_) seed_->abort();
  }

  asio::awaitable<void> run() {
    auto ex = co_await asio::this_coro::executor;
    start_seed(ex);
    while (co_await round(ex)) {
    }
    s_.table->forget(key_, s_.stream_id);
  }

 private:
  using SeedResult = market::MarketResult<std::optional<core::Bar>>;

  void start_seed(const asio::any_io_executor& ex) {
    // Entered before the previous count goes, so the count never drops to zero between.
    auto counted = s_.foreground ? s_.foreground->enter() : market::ForegroundReads::Guard{};
    seeding_ = std::move(counted);
    seed_.emplace(async::spawn(ex, s_.seed(start_second_), "live bar seed"));
  }

  // The wall time now, moved on by the monotonic clock from the start, so a change of
  // the wall clock does not move a close wait.
  core::Timestamp now() const { return core::Timestamp{start_second_.ns + (s_.clock->now() - start_instant_).count()}; }

  // One wait for whatever comes first, then everything that is due. False ends the task.
  asio::awaitable<bool> round(const asio::any_io_executor& ex) {
    std::optional<async::MonoTime> deadline;
    for (const auto& at : {close_at_, retry_at_})
      if (at && (!deadline || *at < *deadline)) deadline = at;
    const auto until = deadline.value_or(s_.clock->now() + std::chrono::hours(24));
    // Which wait came first is not looked at: several things may be due at once, so each condition
    // is tested afresh below.
    if (seed_) co_await (s_.prints.ready() || seed_->done() || s_.clock->sleep_until(until));
    else co_await (s_.prints.ready() || s_.clock->sleep_until(until));

    const auto mono = s_.clock->now();
    if (close_at_ && *close_at_ <= mono) {
      close_at_.reset();
      if (state_.forming) {
        const core::Bar bar = *state_.forming;
        state_.forming.reset();
        state_.last_closed_start = bar.t;
        if (!send({bar, true})) co_return false;
      }
    }
    if (retry_at_ && *retry_at_ <= mono) {
      retry_at_.reset();
      start_seed(ex);
    }
    if (seed_ && seed_->is_finished()) {
      auto joined = co_await seed_->join();
      seed_.reset();
      // A seed task that itself failed becomes a market error, so it takes the same retry path as
      // a failed read.
      SeedResult result = joined ? std::move(*joined)
                                 : SeedResult(std::unexpected(market::MarketError::unavailable(joined.error().message)));
      if (!co_await seeded(std::move(result))) co_return false;
    }
    // The cap lets a due close or seed in between batches: 1,300 queued prints take rounds of 512,
    // 512 and 276.
    for (std::size_t i = 0; i < kPrintsPerRound; ++i) {
      auto next = s_.prints.try_recv();
      if (!next) break;
      auto* print = std::get_if<core::Print>(&*next);
      if (!print) co_return false;  // the print stream fell behind or ended
      if (!on_print(*print)) co_return false;
    }
    co_return true;
  }

  asio::awaitable<bool> seeded(SeedResult result) {
    seeding_.release();
    if (!result) {
      spdlog::debug(
          "corvane_rithmic::provider: the forming bar's history is not in yet; its prints wait; instrument={} "
          "error={} retry_in={}s",
          s_.instrument, result.error().to_string(), retry_delay_.count());
      retry_at_ = s_.clock->now() + retry_delay_;
      // The waits run 1, 2, 4, 8, 16 and then 30 seconds. Success needs no reset, as no seed is
      // asked for after it.
      retry_delay_ = std::min<std::chrono::seconds>(retry_delay_ * 2, kLastSeedRetry);
      co_return true;
    }
    // Built apart from state_, which may already hold a later bar made from prints that were not
    // held.
    LiveBarState fresh;
    fresh.forming = *result;
    fresh.buy_volume_complete = !*result || (*result)->bv.has_value();
    if (held_)
      for (const auto& p : *held_) (void)apply_print(fresh, p, calendar_, s_.timeframe);
    held_.reset();
    if (!fresh.forming) co_return true;
    // A later bar has begun meanwhile, so the seeded one goes out once, as closed, and state_
    // keeps its bar and close deadline.
    if (state_.forming && state_.forming->t > fresh.forming->t) co_return send({*fresh.forming, true});
    state_ = std::move(fresh);
    record_forming();
    co_return send({*state_.forming, false});
  }

  bool on_print(const core::Print& print) {
    if (print.time < start_second_.ns) return true;  // the seed covers it
    if (held_ && live_bar_start(calendar_, core::Timestamp{print.time}, s_.timeframe) <= first_bar_start_) {
      if (held_->size() >= kMaxHeldPrints) {
        spdlog::warn(
            "corvane_rithmic::provider: the forming bar's history never came; the live bar stream starts over; "
            "instrument={}",
            s_.instrument);
        return false;
      }
      held_->push_back(print);
      return true;
    }
    const auto changes = apply_print(state_, print, calendar_, s_.timeframe);
    // Recorded before sending, so the table already has the bar when the subscriber gets the
    // change.
    if (state_.forming) record_forming();
    for (const auto& c : changes)
      if (!send(c)) return false;
    return true;
  }

  void record_forming() {
    s_.table->record(key_, s_.stream_id, *state_.forming);
    const auto end = live_bar_end(calendar_, state_.forming->t, s_.timeframe);
    // With the end at 10:01:00 and now at 10:00:40, 20 s are left and the close is due in 21 s;
    // the extra second still admits late prints. A bar already past its end counts as 0 left.
    const auto left = std::max<std::int64_t>(end.ns - now().ns, 0);
    close_at_ = s_.clock->now() + std::chrono::nanoseconds(left) + std::chrono::seconds(1);
  }

  bool send(const BarChange& change) {
    return s_.out.send(LiveBar{s_.instrument, s_.timeframe, change.bar, change.closed});
  }

  LiveBarStream s_;
  const LiveBarKey key_;
  const core::SessionCalendar calendar_;
  const core::Timestamp start_second_;
  const core::Timestamp first_bar_start_;
  // Pairs with start_second_, which is rounded down: a start at 10:00:00.7 makes now() count from
  // 10:00:00.0.
  const async::MonoTime start_instant_;
  LiveBarState state_;
  // Engaged, even if empty, means the seed is still awaited; seeded() disengages it for good.
  std::optional<std::vector<core::Print>> held_{std::in_place};
  std::optional<async::TaskHandle<SeedResult>> seed_;
  // Set only between a failed attempt and the next, so never together with seed_.
  std::optional<async::MonoTime> retry_at_;
  std::optional<async::MonoTime> close_at_;
  std::chrono::seconds retry_delay_ = kFirstSeedRetry;
  market::ForegroundReads::Guard seeding_;  // while a seed attempt runs
};

}  // namespace

asio::awaitable<void> run_live_bars(LiveBarStream stream) {
  // The task lives in this coroutine's frame, so its end also releases the print subscription and
  // the sender.
  LiveBarTask task(std::move(stream));
  co_await task.run();
}

}  // namespace corvane::rithmic
