/*
 * Keeps a followed frame up to date by looping over one wait at a time. In each pass LiveTask
 * samples the frame under its lock and adjusts its hub subscriptions, builds the table of sources
 * from that state, waits for one of them and hands it to its handler, which passes the work to the
 * SeriesCache. The table depends on fields set by the sampling step, so that order matters.
 * spawn_live_series takes the bus receivers and starts the coroutine; run_live_series owns the
 * task, logs an unexpected end and passes the exception on.
 */
#include "indicators/series/live_series.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <variant>

#include <boost/system/system_error.hpp>
#include <spdlog/spdlog.h>

#include "async/interval.hpp"
#include "async/ready_any.hpp"
#include "core/json/json.hpp"
#include "indicators/cache/frame_entry.hpp"
#include "indicators/series/series_messages.hpp"
#include "market/hub/footprint_stream.hpp"
#include "market/io/event_records.hpp"

namespace corvane::indicators {

namespace {

// Looks the logger up on each call, so one registered later is picked up; until then messages go
// to the default logger.
std::shared_ptr<spdlog::logger> series_log() {
  auto l = spdlog::get(series_messages::kLogTarget);
  return l ? l : spdlog::default_logger();
}
std::shared_ptr<spdlog::logger> cache_log() {
  auto l = spdlog::get(series_messages::kCacheLogTarget);
  return l ? l : spdlog::default_logger();
}

// The values index the array built by source_set and are the cases of handle. kSources is the
// count, so a new source goes before it and needs both a slot and a case.
enum Source : std::size_t { kBars, kFootprint, kChanged, kMarket, kIndicators, kHubState, kDue, kTick, kSources };

FrameBar frame_bar(const market::CompactBar& b) { return {b.t.ns, b.o, b.h, b.l, b.c, b.v, b.bv}; }

double decimal(const core::ExactDecimal& d) { return d.to_f64(); }

// A footprint bar's four order-flow values; the path extremes NaN when not followed.
BarFootprint footprint_values(const market::CompactFootprint& f) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  return {decimal(f.volume), decimal(f.delta), f.delta_high ? decimal(*f.delta_high) : nan,
          f.delta_low ? decimal(*f.delta_low) : nan};
}

// Converting NaN or an out-of-range double to an integer is undefined in C++, so those inputs are
// settled first: NaN gives 0 and anything from 9.2e18 up, just below the int64 limit of about
// 9.223e18, gives the maximum. The rest is cut toward zero, so 20240.7 becomes 20240.
std::int64_t period_number(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

// The bar fill's result is not reported; the lag catch-up logs its failure.
boost::asio::awaitable<void> catch_up(SeriesCache& cache, const EntryPtr& entry) {
  {
    // The inner braces release the lock before the fill below is awaited.
    auto guard = co_await entry->lock.lock();
    BarFrame& f = entry->frame;
    const auto rows = f.rows.rows();
    if (!rows.empty()) {
      f.rows.timed().clear();
      const std::pair span{rows.front().time, rows.back().time};
      // The span is recorded once, so repeated lags over an unchanged frame do not pile up equal
      // entries. Only an identical pair counts as known; a frame that has gained a bar adds a new
      // span.
      if (std::find(f.corrections.begin(), f.corrections.end(), span) == f.corrections.end())
        f.corrections.push_back(span);
    }
  }
  // A failure stops here as a debug line, so the live task goes on and a later event can try
  // again.
  auto filled = co_await cache.fill_frame(entry, true);
  if (!filled)
    cache_log()->debug("{}: {}; error={}", series_messages::kCacheLogTarget, series_messages::kNoCatchUp,
                       filled.error().message);
}

// The source table holds lambdas with pointers to members, so the object must not move while a
// wait is running. Deleting the copy constructor also rules out moves, and keeps the live_tasks
// count to one increment and one decrement per task.
class LiveTask {
 public:
  // Members are initialised in the order they are declared, not in the order of this list: tick_
  // reads s_.clock and key_ reads entry_, so s_ and entry_ have to stay declared before them.
  LiveTask(LiveSources s, EntryPtr entry, std::optional<async::Receiver<host::BusEventPtr>> bars,
           std::optional<async::Receiver<host::BusEventPtr>> footprints)
      : s_(std::move(s)),
        entry_(std::move(entry)),
        key_(entry_->key),
        bars_(std::move(bars)),
        footprints_(std::move(footprints)),
        tick_(s_.clock, std::chrono::seconds(1), async::MissedTick::delay, s_.clock->now()) {
    entry_->live_tasks.fetch_add(1);
    // Only a frame keyed by a timeframe gets tf_ and the two event keys. For other bars they stay
    // empty, which makes the handlers drop bus events and leaves the building of bars to the tick.
    if (const auto* tf = std::get_if<core::Timeframe>(&key_.bars)) {
      tf_ = *tf;
      bars_key_ = host::EventKey(host::EventKey::Bars{
          key_.instrument, host::BarTimeframe{tf->count, static_cast<std::uint8_t>(tf->unit)}});
      // Uses the same row size of 1 as the stream that prepare_pass subscribes, otherwise the
      // events of that stream would not match this key.
      footprint_key_ =
          host::EventKey(host::EventKey::Id{market::footprint_scope(market::StreamKey::footprint(key_.instrument, *tf, 1))});
    }
    // The answer is kept only to hold the stream running. It may be null when the hub refuses, and
    // the task then carries on without it.
    if (s_.market) {
      stream_ = s_.market->subscribe(tf_ ? market::StreamKey::bars(key_.instrument, *tf_)
                                         : market::StreamKey::trades(key_.instrument));
    }
    if (s_.market_changes) market_changes_ = s_.market_changes();
    if (s_.indicator_changes) indicator_changes_ = s_.indicator_changes();
  }
  LiveTask(const LiveTask&) = delete;
  ~LiveTask() { entry_->live_tasks.fetch_sub(1); }

  // Has no exit of its own, so it ends only by an exception, cancellation included. One source is
  // handled per pass, and the state is sampled afresh before the next wait.
  boost::asio::awaitable<void> run() {
    for (;;) {
      co_await prepare_pass();
      auto sources = source_set();
      const std::size_t chosen = co_await async::wait_ready_any(sources, async::random_start(kSources));
      co_await handle(chosen);
    }
  }

 private:
  bool time_bars() const { return tf_.has_value(); }

  boost::asio::awaitable<void> prepare_pass() {
    bool filling = false;
    {
      auto guard = co_await entry_->lock.lock();
      wants_prints_ = time_bars() && s_.market && entry_->frame.prints_needed().kind != PrintNeed::Kind::none;
      filling = entry_->frame.prints_filling;
      due_ = entry_->frame.next_due();
    }
    // A refused subscription leaves the pointer null, so it is asked for again at the next pass.
    // Once the studies stop needing prints, the reset below lets the stream go.
    if (wants_prints_ && !flow_stream_)
      flow_stream_ = s_.market->subscribe(market::StreamKey::footprint(key_.instrument, *tf_, 1));
    if (!wants_prints_) flow_stream_.reset();
    // The flag must be cleared together with taking a new receiver; left over from the previous
    // one, it would report the new source as ready at once.
    if (wants_prints_ && !hub_state_) {
      hub_state_ = s_.market->watch_instrument(key_.instrument);
      hub_state_gone_ = false;
    }
    // The watch starts at its current value, so a fill that finished before it was taken raises no
    // signal. This check catches that case: the frame still counts on prints while the hub has
    // none on the way. The reload clears prints_filling before loading.
    if (wants_prints_ && filling && !s_.market->still_filling(key_.instrument))
      co_await reload_order_flow(*s_.cache, entry_);
  }

  // Each slot is an armed flag, a test for readiness and a wait. The table is rebuilt on every
  // pass because its pointers lead into optionals that a handler may reset.
  std::array<async::ReadySource, kSources> source_set() {
    std::array<async::ReadySource, kSources> src;
    async::Clock* clock = s_.clock.get();
    if (bars_) {
      auto* r = &*bars_;
      src[kBars] = {true, [r] { return r->is_ready(); }, [r] { return r->ready(); }};
    }
    // While prints are not wanted the receiver is kept but not read, so its events wait there and
    // it may lag.
    if (footprints_ && wants_prints_) {
      auto* r = &*footprints_;
      src[kFootprint] = {true, [r] { return r->is_ready(); }, [r] { return r->ready(); }};
    }
    {
      auto* n = &entry_->changed;
      src[kChanged] = {true, [n] { return n->is_pending(); }, [n] { return n->ready(); }};
    }
    // A watch without a sender wakes its waiter but shows no new value, so the test alone would
    // stay false. The flag keeps the source ready, which lets handle see the loss.
    if (market_changes_ && !inert_) {
      auto* w = &*market_changes_;
      bool* gone = &market_gone_;
      src[kMarket] = {true, [w, gone] { return *gone || w->has_changed(); },
                      [w, gone]() -> boost::asio::awaitable<void> {
                        co_await w->async_wait_changed(boost::asio::use_awaitable);
                        // Woken without a new value: the sender is gone.
                        if (!w->has_changed()) *gone = true;
                      }};
    }
    if (indicator_changes_ && !inert_) {
      auto* r = &*indicator_changes_;
      src[kIndicators] = {true, [r] { return r->is_ready(); }, [r] { return r->ready(); }};
    }
    if (hub_state_ && wants_prints_) {
      auto* w = &*hub_state_;
      bool* gone = &hub_state_gone_;
      src[kHubState] = {true, [w, gone] { return *gone || w->has_changed(); },
                        [w, gone]() -> boost::asio::awaitable<void> {
                          co_await w->async_wait_changed(boost::asio::use_awaitable);
                          if (!w->has_changed()) *gone = true;
                        }};
    }
    // The due time is compared with the steady clock itself and not with s_.clock, so a clock
    // supplied through LiveSources drives the tick but not this wait.
    if (due_) {
      const Instant at = *due_;
      src[kDue] = {true, [at] { return std::chrono::steady_clock::now() >= at; },
                   [at]() -> boost::asio::awaitable<void> {
                     co_await async::system_clock()->sleep_until(at);
                   }};
    }
    {
      auto* t = &tick_;
      src[kTick] = {true, [t, clock] { return clock->now() >= t->due(); },
                    [t, clock]() -> boost::asio::awaitable<void> { co_await clock->sleep_until(t->due()); }};
    }
    if (inert_) {
      // Nothing is handled any more; the task only keeps its holds until it is aborted.
      for (auto& x : src) x.armed = false;
    }
    return src;
  }

  boost::asio::awaitable<void> handle(std::size_t chosen) {
    switch (chosen) {
      case kBars: co_await on_bars(); break;
      case kFootprint: co_await on_footprint(); break;
      case kChanged: {
        // The signal is taken before the fill, so a change announced while the fill runs is left
        // pending and causes another pass.
        entry_->changed.take();
        auto filled = co_await s_.cache->fill_frame(entry_, false);
        if (!filled)
          series_log()->debug("{}: {}; error={}", series_messages::kLogTarget, series_messages::kSpanNotRead,
                              filled.error().message);
        break;
      }
      case kMarket: {
        // Both conditions are needed: a value sent just before the sender went is still handled,
        // and the task turns inert only at a later pass.
        if (!market_changes_->has_changed() && market_gone_) {
          inert_ = true;
          break;
        }
        // Marks the value as seen; otherwise has_changed would stay true and this source would be
        // ready on every pass.
        market_changes_->get_and_update();
        co_await s_.cache->fill_frame(entry_, true);
        break;
      }
      case kIndicators: co_await on_indicator_change(); break;
      case kHubState: {
        if (!hub_state_->has_changed() && hub_state_gone_) {
          hub_state_.reset();  // taken again at a later pass
          break;
        }
        hub_state_->get_and_update();
        co_await reload_order_flow(*s_.cache, entry_);
        break;
      }
      // due_ is not cleared here, since the next prepare_pass reads the frame's next due time
      // again.
      case kDue: {
        PublishDue job;
        co_await s_.cache->run_frame_job(entry_, std::move(job));
        break;
      }
      case kTick: co_await on_tick(); break;
      default: break;
    }
  }

  boost::asio::awaitable<void> on_bars() {
    auto r = bars_->try_recv();
    if (!r) co_return;
    // Dropping the receiver leaves its slot unarmed from the next pass on, so a closed topic does
    // not wake the task again and again.
    if (std::holds_alternative<async::Closed>(*r)) {
      bars_.reset();
      co_return;
    }
    // Lost events carry no key, so there is no telling whether this frame was among them, and it
    // catches up in any case.
    if (std::holds_alternative<async::Lagged>(*r)) {
      co_await catch_up(*s_.cache, entry_);
      co_return;
    }
    const host::BusEventPtr& ev = std::get<0>(*r);
    // The topic is shared by other instruments and timeframes. The key is compared before the gap
    // flag, so a gap in another stream does not cause a refill here.
    if (!bars_key_ || !(ev->key == *bars_key_)) co_return;
    if (ev->gap) {
      co_await catch_up(*s_.cache, entry_);
      co_return;
    }
    const auto* update = ev->payload<market::BarUpdate>();
    if (!update) co_return;
    if (key_.session == 1) {
      // The live stream carries every hour: a regular-hours frame takes its bars from
      // the history, read again once a bar closed.
      if (update->closed) co_await s_.cache->fill_frame(entry_, true);
      co_return;
    }
    // A forming bar goes through the same job as a closed one; the flag passed along tells them
    // apart.
    ApplyLiveBar job{frame_bar(update->bar), update->closed};
    co_await s_.cache->run_frame_job(entry_, std::move(job));
  }

  boost::asio::awaitable<void> on_footprint() {
    auto r = footprints_->try_recv();
    if (!r) co_return;
    if (std::holds_alternative<async::Closed>(*r)) {
      footprints_.reset();
      co_return;
    }
    // Missed footprints are dropped rather than caught up, because on_tick reads the flow of the
    // newest two bars every second while prints are wanted.
    if (std::holds_alternative<async::Lagged>(*r)) co_return;
    const host::BusEventPtr& ev = std::get<0>(*r);
    if (ev->gap || !footprint_key_ || !(ev->key == *footprint_key_)) co_return;
    const auto* update = ev->payload<market::FootprintUpdate>();
    if (!update) co_return;
    ApplyBarFlow job{update->bar.t.ns, footprint_values(update->bar)};
    co_await s_.cache->run_frame_job(entry_, std::move(job));
  }

  boost::asio::awaitable<void> on_indicator_change() {
    auto r = indicator_changes_->try_recv();
    if (!r) co_return;
    // Losing this channel silences the whole task, not just this source: every slot is unarmed
    // from the next pass on.
    if (std::holds_alternative<async::Closed>(*r)) {
      inert_ = true;
      co_return;
    }
    if (!s_.refresh) co_return;
    if (auto* id = std::get_if<0>(&*r)) {
      co_await s_.refresh(entry_, *id);
      co_return;
    }
    // Missed announcements: every series of the frame again, by its own indicator.
    std::vector<std::string> references;
    {
      // The references are copied under the lock because each refresh below is awaited without it,
      // and the map could change meanwhile. Two series of the same indicator put its reference in
      // the list twice.
      auto guard = co_await entry_->lock.lock();
      for (const auto& [_, w] : entry_->frame.wanted) references.push_back(w.params.indicator);
    }
    for (auto& ref : references) co_await s_.refresh(entry_, ref);
  }

  boost::asio::awaitable<void> on_tick() {
    // Moves the deadline forward and so has to come first; an old deadline would leave the tick
    // ready on every pass.
    co_await tick_.tick();
    if (!time_bars()) {
      auto built = co_await s_.cache->fill_print_bars(entry_);
      if (!built)
        series_log()->debug("{}: {}; error={}", series_messages::kLogTarget, series_messages::kPrintBarsNotBuilt,
                            built.error().message);
    } else if (wants_prints_) {
      co_await read_newest_flow();
    }
    // Opening windows still open, or of sessions the frame gained, for every key.
    co_await s_.cache->load_openings(entry_, std::nullopt);
  }

  // The order flow of the frame's newest two bars.
  boost::asio::awaitable<void> read_newest_flow() {
    // Everything the read needs is copied under the lock and used after its release. For an empty
    // frame the window stays unset and nothing is read.
    std::optional<MarkedGroup> window;
    FrameStatus status;
    {
      auto guard = co_await entry_->lock.lock();
      const BarFrame& f = entry_->frame;
      const auto rows = f.rows.rows();
      if (!rows.empty()) {
        MarkedGroup g;
        // Older bar first: with rows opening at 10:00, 10:01 and 10:02 the times are 10:01 and
        // 10:02, and with a single row just that one.
        if (rows.size() > 1) g.times.push_back(rows[rows.size() - 2].time);
        g.times.push_back(rows.back().time);
        g.trade_date = period_number(rows.back().trade_date);
        // The generation is copied and not raised, unlike in reload_order_flow, so this small read
        // leaves the marks of a running reload in force.
        g.generation = f.generation;
        g.recent = false;
        window = std::move(g);
      }
      status = f.status();
    }
    if (window) co_await s_.cache->read_recent_flow(entry_, std::move(*window), std::move(status));
  }

  LiveSources s_;
  EntryPtr entry_;
  FrameKey key_;
  std::optional<core::Timeframe> tf_;
  std::optional<async::Receiver<host::BusEventPtr>> bars_;
  std::optional<async::Receiver<host::BusEventPtr>> footprints_;
  std::optional<host::EventKey> bars_key_;
  std::optional<host::EventKey> footprint_key_;
  // Both are type-erased holds that are never looked into; destroying or resetting them releases
  // the hub streams.
  std::shared_ptr<void> stream_;
  std::shared_ptr<void> flow_stream_;
  std::optional<async::WatchReceiver<std::uint64_t>> market_changes_;
  std::optional<async::Receiver<std::string>> indicator_changes_;
  std::optional<async::WatchReceiver<std::uint64_t>> hub_state_;
  bool hub_state_gone_ = false;
  async::Interval tick_;
  bool wants_prints_ = false;
  // Once set it is never cleared, so an inert task stays so until it is aborted.
  bool inert_ = false;
  bool market_gone_ = false;
  std::optional<Instant> due_;
};

// No bus and an unregistered topic both give none, and the task then runs without that source.
std::optional<async::Receiver<host::BusEventPtr>> live_receiver(host::Bus* bus, std::string_view topic) {
  if (!bus) return std::nullopt;
  auto sub = bus->subscribe(topic);
  if (!sub) return std::nullopt;
  return std::move(sub->receiver);
}

}  // namespace

// The guard moves to the heap behind a void pointer. The shared_ptr remembers the real type, so
// dropping the last copy still runs the guard's destructor and ends the hold.
std::shared_ptr<void> HubLiveMarket::subscribe(const market::StreamKey& key) {
  auto guard = hub_->subscribe(key);
  if (!guard) return nullptr;
  return std::make_shared<market::HubStreamGuard>(std::move(*guard));
}

bool HubLiveMarket::still_filling(const std::string& instrument) { return hub_->is_filling(instrument); }

std::optional<async::WatchReceiver<std::uint64_t>> HubLiveMarket::watch_instrument(const std::string& instrument) {
  auto live = hub_->instrument_state(instrument);
  // None is not final, since prepare_pass asks again at each pass while prints are wanted.
  if (!live) return std::nullopt;
  return live->past_changed.subscribe();
}

boost::asio::awaitable<void> reload_order_flow(SeriesCache& cache, EntryPtr entry) {
  {
    auto guard = co_await entry->lock.lock();
    BarFrame& f = entry->frame;
    // The new number marks the rows to be loaded: going from 4 to 5, rows with neither a footprint
    // nor print sums get mark 5, and rows that already have either keep their old mark and values.
    f.generation += 1;
    f.prints_filling = false;
    for (FrameRow& r : f.rows.mutable_rows())
      if (!r.footprint && !r.print_sums) r.mark = f.generation;
  }
  // Runs after the inner scope has released the lock, so the frame is not blocked while the flow
  // loads.
  co_await cache.load_order_flow(entry, std::nullopt, std::numeric_limits<std::int64_t>::min());
}

// The parameters are taken by value because a coroutine outlives the call that creates it, and
// references to the caller's objects could dangle.
boost::asio::awaitable<void> run_live_series(LiveSources sources, EntryPtr entry,
                                             std::optional<async::Receiver<host::BusEventPtr>> bars,
                                             std::optional<async::Receiver<host::BusEventPtr>> footprints) {
  LiveTask task(std::move(sources), std::move(entry), std::move(bars), std::move(footprints));
  try {
    co_await task.run();
  } catch (const boost::system::system_error& e) {
    // Cancellation arrives as operation_aborted and is the ordinary end of a task, so it is not
    // logged as an error. It is thrown on all the same, to let the spawned coroutine finish as
    // cancelled. This handler precedes the general one because system_error derives from
    // std::exception.
    if (e.code() != boost::asio::error::operation_aborted)
      series_log()->error("{}: {}; error={}", series_messages::kLogTarget, series_messages::kLiveSeriesStopped,
                          e.what());
    throw;
  } catch (const std::exception& e) {
    series_log()->error("{}: {}; error={}", series_messages::kLogTarget, series_messages::kLiveSeriesStopped,
                        e.what());
    throw;
  }
}

// The receivers are taken before the spawn, so events published before the body first runs are
// already queued for it. They also have to come before `sources` is moved, since they read its
// bus.
async::TaskHandle<void> spawn_live_series(boost::asio::any_io_executor executor, LiveSources sources, EntryPtr entry) {
  auto bars = live_receiver(sources.bus.get(), market::kBarsTopic);
  auto footprints = live_receiver(sources.bus.get(), market::kFootprintTopic);
  return async::spawn(executor, run_live_series(std::move(sources), std::move(entry), std::move(bars), std::move(footprints)),
                      "live series");
}

}  // namespace corvane::indicators
