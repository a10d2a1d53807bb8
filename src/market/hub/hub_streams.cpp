/*
 * Runs the tasks that turn connection feeds into bus events for quotes, trades, bars, the book and
 * depth. Trades are batched, pushed to the instrument's live state and sent on its prints channel
 * and the bus, while a tick beside them releases big trades and starts threshold refreshes. The
 * book task fills the live book watch and the depth recorder; the depth task reads that watch
 * instead of a feed and publishes snapshots, deltas and heartbeats. Side work is held through
 * AbortOnDrop handles, so it ends with the task that started it.
 */
#include "market/hub/hub_streams.hpp"

#include <algorithm>

#include <boost/asio/deferred.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "async/deadline.hpp"
#include "async/mpsc.hpp"
#include "async/turn.hpp"
#include "core/json/json.hpp"
#include "core/quote_text.hpp"
#include "market/hub/depth_delta.hpp"
#include "market/hub/hub_guards.hpp"
#include "market/hub/market_retry.hpp"
#include "market/hub/session_backfill.hpp"

namespace corvane::market {

namespace json = core::json;

namespace {

host::EventKey instrument_scope(const std::string& instrument) { return host::EventKey::Instrument{instrument}; }

// A spawned reader of one feed into a queue, so the reading task can wait on the queue
// with a time limit without losing an item.
template <class T>
struct FeedPump {
  // Members are destroyed in reverse order, so the task is aborted before the queue it writes to
  // loses its receiver.
  async::MpscReceiver<T> rx;
  async::AbortOnDrop<void> task;
};

template <class T>
boost::asio::awaitable<FeedPump<T>> pump(FeedPtr<T> feed, async::TaskGroup& tasks) {
  auto [tx, rx] = async::make_mpsc<T>();
  // The lambda captures nothing on purpose: feed and sender are parameters, which the coroutine
  // frame owns, while captures would vanish with the lambda object as soon as pump() returns.
  auto body = [](FeedPtr<T> feed, async::MpscSender<T> tx) -> boost::asio::awaitable<void> {
    // Ends with the feed or when a send is refused. The sender goes with the frame, and the reader
    // then sees the queue as closed.
    while (auto item = co_await feed->next())
      if (!tx.send(std::move(*item))) co_return;
  };
  auto ex = co_await boost::asio::this_coro::executor;
  co_return FeedPump<T>{std::move(rx), async::AbortOnDrop<void>(tasks.spawn(ex, body(std::move(feed), std::move(tx)), "feed pump"))};
}

}  // namespace

// ---------------------------------------------------------------- openers

MarketResult<FeedPtr<DepthEvent>> open_depth_feed(MarketRouter& router, const std::string& instrument) {
  auto connection = router.provider_for(instrument);
  if (!connection) return std::unexpected(std::move(connection.error()));
  auto levels = (*connection)->capabilities().depth_levels;
  // A connection that states no depth level count is taken to offer no depth at all.
  if (!levels)
    return std::unexpected(
        MarketError::unsupported(fmt::format("{} offers no depth for {}", (*connection)->id(), instrument)));
  // Both limits hold: the smaller of the connection's level count and the hub's cap is asked for.
  return (*connection)->subscribe_depth(instrument, std::min(*levels, kMaxDepthLevels));
}

MarketResult<FeedPtr<BarEvent>> open_bar_feed(MarketRouter& router, const std::string& instrument, core::Timeframe tf) {
  auto connection = router.provider_for(instrument);
  if (!connection) return std::unexpected(std::move(connection.error()));
  return (*connection)->subscribe_bars(instrument, tf);
}

// ---------------------------------------------------------------- batcher

struct PrintBatcher::State {
  std::shared_ptr<async::Clock> clock;
  FeedPtr<PrintEvent> feed;
  std::shared_ptr<async::TaskGroup> tasks;
  // Empty until the first next(), which moves `feed` into it; `feed` is not to be used after that.
  std::optional<FeedPump<PrintEvent>> pump;
};

PrintBatcher::PrintBatcher(FeedPtr<PrintEvent> feed, std::shared_ptr<async::Clock> clock,
                           std::shared_ptr<async::TaskGroup> tasks)
    : state_(std::make_shared<State>()) {
  state_->clock = std::move(clock);
  state_->feed = std::move(feed);
  state_->tasks = std::move(tasks);
}
PrintBatcher::~PrintBatcher() = default;

// Waits without limit for the first item, then gathers more until the batch is full or
// kPrintBatchWait has passed since that item. A returned batch therefore holds at least one event,
// and nullopt means the feed has ended and its queue is drained.
boost::asio::awaitable<std::optional<std::vector<PrintEvent>>> PrintBatcher::next() {
  // The local copy keeps the state alive while this coroutine is suspended, even if the batcher
  // itself goes.
  auto state = state_;
  if (!state->pump) state->pump.emplace(co_await pump(std::move(state->feed), *state->tasks));
  auto& rx = state->pump->rx;
  auto first = co_await rx.recv();
  if (std::holds_alternative<async::Closed>(first)) co_return std::nullopt;
  std::vector<PrintEvent> batch;
  batch.push_back(std::move(std::get<0>(first)));
  const auto deadline = state->clock->now() + kPrintBatchWait;
  while (batch.size() < kPrintBatchLimit) {
    // Items already queued are taken without a look at the clock, so a backlog fills the batch
    // even past the deadline.
    if (auto item = rx.try_recv()) {
      batch.push_back(std::move(*item));
      continue;
    }
    if (state->clock->now() >= deadline) break;
    // Only readiness is waited for, not an item, so a wait that times out leaves the queue
    // untouched and loses nothing.
    if (!co_await async::before_deadline(*state->clock, deadline, rx.async_wait_ready(boost::asio::deferred))) break;
    auto more = rx.try_recv();
    if (!more) break;  // closed: hand on what there is
    batch.push_back(std::move(*more));
  }
  co_return batch;
}

// ---------------------------------------------------------------- quotes

namespace {
// A quote's text for the bus, written straight from the quote.
auto quote_text_of(const core::Quote& q) {
  return [&q] { return host::SerializeResult(core::quote_text(q)); };
}
}  // namespace

boost::asio::awaitable<void> quote_stream_task(HubStreams s, std::string instrument, FeedPtr<core::Quote> feed) {
  auto spec = co_await s.router->contract_spec(instrument);
  std::optional<core::SessionCalendar> calendar;
  // Without a contract the quotes still go out, but the feed watch is not touched, as it needs the
  // session calendar.
  if (spec) calendar = spec->sessions;
  // Started while logged out: the current quote is fetched once the connection logs in.
  std::optional<async::AbortOnDrop<void>> login_quote;
  if (!s.router->is_logged_in(instrument)) {
    auto fetch = [](HubStreams s, std::string instrument) -> boost::asio::awaitable<void> {
      co_await wait_for_login(*s.router, instrument, *s.clock);
      auto quote = co_await s.router->quote(instrument);
      if (quote) s.bus->publish_with(kQuotesTopic, instrument_scope(instrument), quote_text_of(*quote));
    };
    auto ex = co_await boost::asio::this_coro::executor;
    login_quote.emplace(s.tasks->spawn(ex, fetch(s, instrument), "login quote"));
  }
  async::TurnCounter turns;
  while (auto quote = co_await feed->next()) {
    if (calendar) s.feed_watch->touch(instrument, *calendar, s.clock->now());
    // Quotes the connection dropped before this one: the subscribers are told of the gap.
    if (feed->take_dropped() > 0) s.bus->publish_gap(kQuotesTopic, instrument_scope(instrument));
    s.bus->publish_with(kQuotesTopic, instrument_scope(instrument), quote_text_of(*quote));
    // A backlog goes to the subscribers a batch at a time (they run on this thread).
    if (turns.due()) co_await async::next_turn();
  }
}

// ---------------------------------------------------------------- trades

std::string trades_update_text(const TradesUpdate& update) {
  std::string out;
  // An estimate that spares regrowth: 100 prints reserve 4,128 bytes, and longer text merely makes
  // the string grow.
  out.reserve(128 + update.trades.prints.size() * 40);
  json::append_text(update, out);
  return out;
}

// Carries one run of prints through the live state and out to both audiences, leaving `prints`
// empty for the caller to refill. The push comes first because the print numbers, aggressor source
// and epoch used further down come from its result.
void publish_print_batch(HubStreams& s, InstrumentLive& live, const std::string& instrument, const std::string& source,
                         std::vector<core::Print>& prints) {
  if (prints.empty()) return;
  auto pushed = live.push(prints);
  live.save(prints);
  std::vector<BigTrade> big;
  {
    std::lock_guard lock(live.big_trades_mutex);
    // The second argument is the number of the batch's first print: 50 prints ending at 1,050
    // start at 1,001. The early return on an empty batch keeps this sum meaningful.
    big = live.big_trades.feed_prints(prints, pushed.last_seq - prints.size() + 1, s.clock->now());
  }
  // The prints are moved out here, so pushing, saving and big-trade detection all have to come
  // before.
  TradesUpdate update{instrument,
                      pushed.last_seq,
                      PrintRows{std::move(prints)},
                      pushed.aggressor_source,
                      core::DataSource{source},
                      big.empty() ? std::nullopt : std::optional(std::move(big)),
                      pushed.epoch};
  // The live prints channel gets its own copy: the batch stays whole on the bus, where
  // the engines read it typed and the front doors ask for its text.
  live.prints.send(
      std::make_shared<const PrintBatch>(PrintBatch{source, update.trades.prints, pushed.last_seq, pushed.epoch}));
  // A moved-from vector is valid but its content is unspecified; clearing makes it surely empty
  // for reuse.
  prints.clear();
  s.bus->publish_typed(kTradesTopic, instrument_scope(instrument), std::move(update), &trades_update_text);
}

boost::asio::awaitable<BigTradeThresholdAnswer> compute_big_trade_thresholds(MarketHub& hub, std::string instrument,
                                                                            std::string source, BigTradeRefresh asked) {
  BigTradeModelLoad load;
  load.provider = std::move(source);
  load.instrument = instrument;
  load.time = asked.as_of;
  load.calendar = asked.calendar;
  load.floors = asked.floors;
  BigTradeThresholdAnswer answer;
  // Set before the load, so that an answer without a model still tells which request it belongs
  // to.
  answer.generation = asked.generation;
  auto model = co_await load_big_trade_model(hub, std::move(load));
  if (!model) {
    spdlog::debug("corvane_market::hub: the big-trade thresholds were not computed id={} error={}", instrument,
                  model.error().to_string());
    co_return answer;
  }
  // Thresholds from a model with gaps, or one still pulling prints, are marked as provisional.
  answer.provisional = (*model)->has_gaps || (*model)->pulling;
  answer.model = std::move(*model);
  co_return answer;
}

namespace {

// What the trade stream shares with its tick: the contract once known, the serving
// connection, and the threshold refresh it started last.
struct TradeStreamShared {
  // Guards the three fields below. The getters return copies, so a caller never keeps the lock
  // while it publishes or spawns.
  std::mutex mutex;
  std::optional<core::ContractSpec> spec;
  std::string source;
  // Keeps the refresh running: replacing or destroying the handle aborts the task.
  std::optional<async::AbortOnDrop<void>> refresh;

  std::optional<core::ContractSpec> contract() {
    std::lock_guard lock(mutex);
    return spec;
  }
  std::string serving() {
    std::lock_guard lock(mutex);
    return source;
  }
};

void reset_big_trades(InstrumentLive& live, const core::ContractSpec& spec) {
  std::lock_guard lock(live.big_trades_mutex);
  live.big_trades.reset_for_contract(std::nullopt, spec);
}

void restart_big_trade_chain(InstrumentLive& live) {
  std::lock_guard lock(live.big_trades_mutex);
  live.big_trades.restart_chain();
}

// Computes fresh thresholds and hands them to the detector. However the task ends (an
// abort with its stream included), the detector gets an answer, so its refresh is never
// left marked as running.
boost::asio::awaitable<void> big_trade_refresh_task(std::shared_ptr<InstrumentLive> live, std::string instrument,
                                                    std::weak_ptr<MarketHub> weak, std::shared_ptr<async::Clock> clock,
                                                    std::string source, BigTradeRefresh asked) {
  struct Apply {
    std::shared_ptr<InstrumentLive> live;
    std::shared_ptr<async::Clock> clock;
    BigTradeThresholdAnswer answer;
    // Runs when the frame is destroyed too, at whatever point that happens. Until the computation
    // has finished, the answer handed over is the one built below, with no model and only the
    // generation filled in.
    ~Apply() {
      std::lock_guard lock(live->big_trades_mutex);
      live->big_trades.apply_thresholds(std::move(answer), clock->now());
    }
  } apply{live, std::move(clock), BigTradeThresholdAnswer{nullptr, false, false, asked.generation}};
  // Held across the wait, since the computation takes the hub by reference.
  auto hub = weak.lock();
  if (!hub) co_return;
  apply.answer = co_await compute_big_trade_thresholds(*hub, std::move(instrument), std::move(source), asked);
}

// Starts a threshold refresh when the detector says one is due; nothing once the hub is
// gone. It runs on a strand of its own: a model reads sessions of prints, which must not
// hold up the stream.
void refresh_big_trades(HubStreams& s, const std::shared_ptr<InstrumentLive>& live, const std::string& instrument,
                        TradeStreamShared& shared) {
  const auto hub = s.hub.lock();
  if (!hub) return;
  BigTradeRefresh due;
  {
    std::lock_guard lock(live->big_trades_mutex);
    due = live->big_trades.refresh_due(s.clock->now());
  }
  if (!due.due) return;
  auto task = s.tasks->spawn(
      hub->executor(), big_trade_refresh_task(live, instrument, s.hub, s.clock, shared.serving(), std::move(due)),
      "big-trade thresholds");
  // Taken only after the spawn, because serving() above locks the same mutex and a std::mutex
  // cannot be locked twice by one thread.
  std::lock_guard lock(shared.mutex);
  shared.refresh.emplace(std::move(task));
}

// Publishes the big trades a tick released: no prints, the tape's last number.
void publish_released(HubStreams& s, InstrumentLive& live, const std::string& instrument, const std::string& source,
                      std::vector<BigTrade> released) {
  TradesUpdate update;
  update.instrument = instrument;
  {
    // The three values are read under one lock, so they describe the same moment of the tape.
    std::lock_guard lock(live.tape_mutex);
    update.seq = live.tape.sequence();
    update.aggressor_source = live.tape.last_aggressor_source();
    update.segment = live.tape.recording();
  }
  update.source = core::DataSource{source};
  update.big_trades = std::move(released);
  s.bus->publish_typed(kTradesTopic, instrument_scope(instrument), std::move(update), &trades_update_text);
}

// Starts saving the recording served by `source`; nothing without a store or contract.
void install_print_saver(HubStreams& s, InstrumentLive& live, const std::string& source, const std::string& instrument,
                         const core::ContractSpec& contract) {
  if (!s.print_store) return;
  auto key = saved_series_key(source, instrument);
  // Installed again at each reconnect once the contract is known, because the series key contains
  // the source and that may have changed.
  live.install_saver(PrintSaver{key, s.print_store, contract.sessions, std::nullopt, {}});
  s.print_store->keep_saved_contract(key, contract);
}

// The trade stream's tick, every 250 ms from its start: publishes the big trades the
// detector releases, hands the settled prints to disk and starts a threshold refresh
// when one is due. A tick that runs late is not made up.
boost::asio::awaitable<void> trade_ticks(HubStreams s, std::shared_ptr<InstrumentLive> live, std::string instrument,
                                         std::shared_ptr<TradeStreamShared> shared) {
  // The loop has no exit of its own; the `ticks` handle in trade_stream_task ends it.
  for (;;) {
    std::vector<BigTrade> released;
    {
      std::lock_guard lock(live->big_trades_mutex);
      // Released under the detector's lock but published after it, so the bus is never called with
      // the detector held.
      released = live->big_trades.release_decided(s.clock->now());
    }
    if (!released.empty()) publish_released(s, *live, instrument, shared->serving(), std::move(released));
    live->flush_saver();
    refresh_big_trades(s, live, instrument, *shared);
    co_await s.clock->sleep_for(kTradeTick);
  }
}

// Ties the count added here to end_trade_stream(), which runs however the task's frame goes.
struct TradesStartGuard {
  std::shared_ptr<InstrumentLive> live;
  explicit TradesStartGuard(std::shared_ptr<InstrumentLive> l) : live(std::move(l)) { ++live->trades_starts; }
  ~TradesStartGuard() { live->end_trade_stream(); }
};

}  // namespace

// Reads batches of prints and connection events, keeping one recording epoch per connection.
// Prints are collected in `pending` and published when a connection event or the end of the batch
// is reached, so each print goes out under the source and epoch it arrived in. The contract, the
// backfill, the ticks and the threshold refresh run beside the loop and do not hold it up once the
// first contract look-up has returned.
boost::asio::awaitable<void> trade_stream_task(HubStreams s, std::string instrument, std::string source,
                                               FeedPtr<PrintEvent> feed, std::shared_ptr<InstrumentLive> live,
                                               std::uint64_t epoch) {
  // Declared first so that it is destroyed last: ticks, retry and backfill are aborted before the
  // recording is ended.
  RecordingSlotToken recording(live, epoch);
  TradesStartGuard starts(live);
  auto mark_started = [&] {
    std::lock_guard lock(live->started_mutex);
    live->trades_started_at = s.clock->now();
  };
  mark_started();
  const auto executor = co_await boost::asio::this_coro::executor;
  // One backfill of the session before the recording per epoch.
  std::optional<async::AbortOnDrop<void>> backfill;
  if (auto started = start_session_backfill(s, live, instrument, epoch, executor)) backfill.emplace(std::move(*started));
  PrintBatcher batcher(std::move(feed), s.clock, s.tasks);
  auto shared = std::make_shared<TradeStreamShared>();
  shared->source = source;
  std::optional<async::AbortOnDrop<void>> contract_retry;
  if (auto spec = co_await s.router->contract_spec(instrument)) {
    reset_big_trades(*live, *spec);
    shared->spec = std::move(*spec);
  } else {
    // Prints flow without the contract meanwhile. Once the retry has stored it in `shared`, the
    // loop below picks it up with its next batch.
    auto retry = [](HubStreams s, std::string instrument, std::shared_ptr<InstrumentLive> live,
                    std::shared_ptr<TradeStreamShared> shared) -> boost::asio::awaitable<void> {
      auto spec = co_await contract_with_retries(*s.router, instrument, *s.clock);
      if (!spec) co_return;
      reset_big_trades(*live, *spec);
      std::lock_guard lock(shared->mutex);
      shared->spec = std::move(*spec);
    };
    contract_retry.emplace(s.tasks->spawn(executor, retry(s, instrument, live, shared), "contract retry"));
  }
  const async::AbortOnDrop<void> ticks(s.tasks->spawn(executor, trade_ticks(s, live, instrument, shared), "trade ticks"));
  // Saving needs the contract (its calendar splits the saved days); it starts with
  // the first batch after the contract is known.
  std::optional<core::ContractSpec> spec;
  std::vector<core::Print> pending;
  while (auto batch = co_await batcher.next()) {
    if (!spec) {
      spec = shared->contract();
      if (spec) install_print_saver(s, *live, source, instrument, *spec);
    }
    pending.reserve(batch->size());
    // Order within the batch matters. For p1, p2, a connect and p3, the first two are published
    // under the old source and epoch, then the epoch changes, and p3 goes out under the new one.
    for (auto& event : *batch) {
      if (auto* print = std::get_if<core::Print>(&event)) {
        pending.push_back(std::move(*print));
      } else if (std::holds_alternative<FeedDisconnected>(event)) {
        publish_print_batch(s, *live, instrument, source, pending);
        // Only after the flush above: the pending prints still belong to the recording that ends
        // here.
        live->end_recording(recording.epoch());
        backfill.reset();
        // Trades on either side of the break must not be joined into one chain.
        restart_big_trade_chain(*live);
      } else {
        auto& connected = std::get<FeedConnected>(event);
        // Flushes and ends the old epoch here as well, which covers a connect with no disconnect
        // before it.
        publish_print_batch(s, *live, instrument, source, pending);
        live->end_recording(recording.epoch());
        // The token must follow the new epoch; otherwise the task's end would name the old one and
        // leave the new recording open.
        recording.set_epoch(live->begin_recording(connected.source, connected.starts_at));
        if (spec) install_print_saver(s, *live, connected.source, instrument, *spec);
        mark_started();
        {
          std::lock_guard lock(live->older_mutex);
          // A new connection gives older reads a fresh start: the failures are forgotten and a
          // waiting read becomes idle. Any other status is left as it is.
          live->older.failures = 0;
          if (std::holds_alternative<OlderReadWaiting>(live->older.status)) live->older.status = OlderReadIdle{};
        }
        auto next = start_session_backfill(s, live, instrument, recording.epoch(), executor);
        backfill.reset();
        if (next) backfill.emplace(std::move(*next));
        restart_big_trade_chain(*live);
        // Two copies have to change: the local one labels the batches, the shared one serves the
        // tick and the refresh.
        source = connected.source;
        std::lock_guard lock(shared->mutex);
        shared->source = source;
      }
    }
    if (spec) s.feed_watch->touch(instrument, spec->sessions, s.clock->now());
    publish_print_batch(s, *live, instrument, source, pending);
    // Asked after each batch as well as on the tick, so a refresh that the new prints made due
    // need not wait for the tick.
    refresh_big_trades(s, live, instrument, *shared);
  }
}

// ---------------------------------------------------------------- bars

namespace {

BarUpdate bar_update(const std::string& instrument, core::Timeframe tf, const core::Bar& bar, bool closed,
                     const std::string& source) {
  return BarUpdate{instrument, tf, compact_bar(bar), closed, core::DataSource{source}};
}

// Counts a bar catch-up on a connection while it lives.
struct FillingMark {
  std::shared_ptr<MarketHub::FeedWatch> watch;
  std::string id;
  FillingMark(std::shared_ptr<MarketHub::FeedWatch> w, std::string i) : watch(std::move(w)), id(std::move(i)) {
    std::lock_guard lock(watch->mutex);
    ++watch->filling[id];
  }
  ~FillingMark() {
    std::lock_guard lock(watch->mutex);
    // The check keeps the count from dropping below zero, even if the entry was absent and has
    // just been created as 0.
    if (auto& n = watch->filling[id]; n > 0) --n;
  }
};

}  // namespace

// Publishes live bars as they come and, after a reconnect, reads from history the bars missed in
// between. `trades` is never read; it is held so that the subscription lasts as long as the bars
// do.
boost::asio::awaitable<void> bar_stream_task(HubStreams s, std::string instrument, core::Timeframe tf,
                                             std::string source, FeedPtr<BarEvent> feed,
                                             [[maybe_unused]] std::optional<HubSubscription> trades) {
  auto spec = co_await s.router->contract_spec(instrument);
  std::optional<core::SessionCalendar> calendar;
  if (spec) calendar = spec->sessions;
  const host::EventKey scope = host::EventKey::Bars{instrument, host::BarTimeframe{tf.count, static_cast<std::uint8_t>(tf.unit)}};
  // Start of the newest bar published. While it is empty a reconnect has nothing to catch up from.
  std::optional<std::int64_t> last_bar_t;
  while (auto item = co_await feed->next()) {
    if (auto* live = std::get_if<LiveBar>(&*item)) {
      if (calendar) s.feed_watch->touch(instrument, *calendar, s.clock->now());
      s.bus->publish_typed(kBarsTopic, scope, bar_update(instrument, tf, live->bar, live->closed, source));
      last_bar_t = live->bar.t.ns;
      continue;
    }
    auto* connected = std::get_if<FeedConnected>(&*item);
    // A disconnect needs no action here; the catch-up waits for the connect that follows.
    if (!connected || !last_bar_t) continue;
    source = connected->source;
    std::vector<core::Bar> missed;
    bool last_open = false;
    MarketResult<BarHistory> read = std::unexpected(MarketError::unavailable(""));
    {
      // The scope ends right after the read, so the connection counts as filling only while
      // history is being fetched.
      FillingMark mark(s.feed_watch, connected->source);
      auto connection = s.router->provider_for(instrument);
      if (!connection) read = std::unexpected(std::move(connection.error()));
      else {
        // Named before the wait: g++ 12 destroys a braced temporary in a co_await twice.
        BarHistoryRequest missed_bars{instrument, tf, core::Timestamp{*last_bar_t}, std::nullopt, std::nullopt};
        read = co_await (*connection)->history_bars(std::move(missed_bars));
      }
    }
    // last_bar_t is left alone on failure, so a further reconnect asks from the same bar again
    // unless a live bar has moved it on.
    if (!read) {
      spdlog::warn("corvane_market::hub: the bars missed while the feed was down were not read id={} tf={} error={}",
                   instrument, tf.to_string(), read.error().to_string());
      continue;
    }
    last_open = read->last_bar_open;
    for (std::size_t i = 0; i < read->bars.size(); ++i) {
      const auto& bar = read->bars[i];
      // The bar at last_bar_t itself is sent again, since it may have been unfinished when the
      // feed dropped. With 10:05 as the last one, a history of 10:00, 10:05 and 10:10 yields the
      // latter two.
      if (bar.t.ns < *last_bar_t) continue;
      // Only the final bar of the answer can be open, and only when the answer says so; in that
      // example 10:05 is closed and 10:10 may still be forming.
      const bool closed = !(last_open && i + 1 == read->bars.size());
      s.bus->publish_typed(kBarsTopic, scope, bar_update(instrument, tf, bar, closed, source));
      last_bar_t = bar.t.ns;
    }
  }
}

// ---------------------------------------------------------------- book and depth

void archive_book_minutes(InstrumentLive& live, std::int64_t t) {
  // The finished minutes are taken out under the recorder's lock and handed over after it, so a
  // slow archive does not block the recorder. Without an archiver in the target they are dropped.
  std::optional<DepthHandOff> taken;
  {
    std::lock_guard lock(live.recorder_mutex);
    taken = live.recorder.take_completed(t);
  }
  if (taken && taken->target.archiver) {
    // The copy keeps the archiver alive while `taken`, which contains the pointer, is moved into
    // the call.
    auto archiver = taken->target.archiver;
    archiver->hand_off(std::move(*taken));
  }
}

void stop_book_recording(InstrumentLive& live, std::int64_t t) {
  {
    // The lock ends with this block because archive_book_minutes takes the same mutex. Stopping
    // comes before the flush, so that no recording goes on behind it.
    std::lock_guard lock(live.recorder_mutex);
    live.recorder.stop(t);
  }
  archive_book_minutes(live, kFlushAll);
}

// Tries once; on failure the recorder keeps the tick size and calendar it has. The lock is taken
// only after the wait, so it is never held across a suspension.
boost::asio::awaitable<void> learn_book_contract(std::shared_ptr<MarketRouter> router, std::string instrument,
                                                 std::shared_ptr<InstrumentLive> live) {
  auto spec = co_await router->contract_spec(instrument);
  if (!spec) {
    spdlog::debug("corvane_market::hub: the book recording waits for a tick size id={} error={}", instrument,
                  spec.error().to_string());
    co_return;
  }
  std::lock_guard lock(live->recorder_mutex);
  // A tick size the recorder already has is kept and a zero one is refused, whereas the calendar
  // is replaced each time.
  if (!live->recorder.tick_size() && !spec->tick_size.is_zero()) live->recorder.set_tick_size(spec->tick_size);
  live->recorder.set_calendar(spec->sessions);
}

boost::asio::awaitable<void> book_stream_task(HubStreams s, std::string instrument, std::string source,
                                              FeedPtr<DepthEvent> feed, std::shared_ptr<InstrumentLive> live) {
  // However the task ends, the book it kept goes with it.
  const FeedWatchReset reset(live);
  // Rises by one at each connect. The depth task compares it to decide whether a delta against its
  // last book is still meaningful.
  std::uint64_t generation = 1;
  core::Timestamp last_ts;
  // Reads `source` by reference, so it has to be called again after each change of source.
  const auto aim_archive = [&] {
    std::lock_guard lock(live->recorder_mutex);
    if (s.depth_archive) live->recorder.set_archive(DepthArchiveTarget{source, instrument, s.depth_archive});
    else live->recorder.set_archive(std::nullopt);
  };
  aim_archive();
  // The recording needs the contract's tick size; it is learnt beside the stream.
  const auto executor = co_await boost::asio::this_coro::executor;
  const async::AbortOnDrop<void> learning(
      s.tasks->spawn(executor, learn_book_contract(s.router, instrument, live), "book contract"));
  // However the task ends (its feed ends, or its last subscriber aborts it), the
  // recording stops with it and hands its minutes to the archive.
  struct StopRecording {
    InstrumentLive& live;
    std::shared_ptr<async::Clock> clock;
    ~StopRecording() { stop_book_recording(live, clock->utc_now().ns); }
  } stop_recording{*live, s.clock};
  while (auto item = co_await feed->next()) {
    if (auto* book = std::get_if<BookSnapshot>(&*item)) {
      last_ts = book->ts;
      // Level count times the level's size, taken before the snapshot is moved away below. 10 bids
      // and 10 asks count as 20 levels.
      live->book_bytes.store((book->bids.size() + book->asks.size()) * sizeof(BookLevel));
      {
        std::lock_guard lock(live->recorder_mutex);
        live->recorder.update(book->ts.ns, book->bids, book->asks);
      }
      archive_book_minutes(*live, book->ts.ns);
      // The send comes last, because it moves the book that the recorder and the archive step
      // still read.
      live->book.send(OpenBook{std::make_shared<const BookSnapshot>(std::move(*book)), source, generation});
    } else if (std::holds_alternative<FeedDisconnected>(*item)) {
      stop_book_recording(*live, s.clock->utc_now().ns);
      // The generation stays the same, so depth streams report the loss as a delta: two bids and
      // two asks become four rows of size 0.
      live->book.send(StoppedBook{last_ts, generation, source});
    } else {
      // The minutes recorded so far belong to the old source and must leave before the archive
      // target changes.
      archive_book_minutes(*live, kFlushAll);
      source = std::get<FeedConnected>(*item).source;
      ++generation;
      aim_archive();
    }
  }
}

std::string depth_update_text(const std::string& instrument, core::Timestamp ts, std::uint64_t seq,
                              DepthUpdateKind kind, std::uint32_t levels, const std::vector<BookLevel>& bids,
                              const std::vector<BookLevel>& asks, const std::string& source) {
  return json::to_text(DepthUpdate{instrument, ts, seq, kind, levels, compact_levels(bids), compact_levels(asks),
                                   core::DataSource{source}});
}

namespace {

std::vector<BookLevel> first_levels(const std::vector<BookLevel>& side, std::uint32_t n) {
  // A side shorter than `n` is taken whole: 5 levels with n = 10 give 5.
  return {side.begin(), side.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(side.size(), n))};
}


}  // namespace

// Follows the live book and publishes its first `levels` levels: a snapshot first and after each
// new generation, otherwise deltas, with a heartbeat after a quiet second. `book_guard` is held
// only to keep the book stream running for as long as this one.
boost::asio::awaitable<void> depth_stream_task(HubStreams s, std::string instrument, std::uint32_t levels,
                                               [[maybe_unused]] HubStreamGuard book_guard,
                                               async::WatchReceiver<LiveBook> book,
                                               std::shared_ptr<DepthSnapshots> snapshots, std::uint64_t number) {
  const host::EventKey scope = host::EventKey::Depth{instrument, levels};
  const StreamRegistration slot(StreamKey::depth(instrument, levels), snapshots, number);
  using Side = std::vector<BookLevel>;
  // The sides last published and the base of the next delta; empty makes the next event a
  // snapshot.
  std::optional<std::pair<Side, Side>> last;
  std::optional<std::uint64_t> last_generation;
  std::uint64_t seq = 0;
  core::Timestamp last_ts;
  std::string last_source;
  auto deadline = s.clock->now() + std::chrono::seconds(1);
  bool first_pass = true;  // the value present at the start is read at once
  for (;;) {
    if (!first_pass) {
      // Heartbeats are sent only while the published book has levels; an empty or not yet
      // published one waits without a time limit.
      const bool has_levels = last && (!last->first.empty() || !last->second.empty());
      if (has_levels) {
        if (!co_await async::before_deadline(*s.clock, deadline, book.async_wait_changed(boost::asio::deferred))) {
          // Carries no rows and repeats the last `seq`, since heartbeats are not counted; a
          // subscriber can compare that number with the last event it got.
          s.bus->publish(kDepthTopic, scope,
                         depth_update_text(instrument, last_ts, seq, DepthUpdateKind::heartbeat, levels, {}, {}, last_source));
          deadline = s.clock->now() + std::chrono::seconds(1);
          continue;
        }
      } else {
        co_await book.async_wait_changed(boost::asio::use_awaitable);
      }
      // Woken with nothing newer: the watch closed, its live state is gone.
      if (!book.has_changed()) co_return;
    }
    first_pass = false;
    // Yields only the newest book. Those that came and went in between are skipped, which does no
    // harm as deltas are taken against what was last published.
    auto value = book.get_and_update();
    Side bids, asks;
    core::Timestamp ts;
    std::string source;
    std::uint64_t generation = 0;
    if (std::holds_alternative<std::monostate>(value)) continue;
    if (auto* open = std::get_if<OpenBook>(&value)) {
      bids = first_levels(open->book->bids, levels);
      asks = first_levels(open->book->asks, levels);
      ts = open->book->ts;
      source = open->source;
      generation = open->generation;
    } else {
      // Both sides stay empty for a stopped book.
      auto& stopped = std::get<StoppedBook>(value);
      ts = stopped.at;
      source = stopped.source;
      generation = stopped.generation;
    }
    // An empty last_generation is unequal to any number, so the first book passes here too.
    if (last_generation != generation) last.reset();
    auto kind = DepthUpdateKind::snapshot;
    Side bid_rows = bids, ask_rows = asks;
    if (last) {
      // Compared after trimming: with 10 levels, a change at the twelfth causes no event and
      // leaves the heartbeat's deadline running.
      if (last->first == bids && last->second == asks) continue;
      kind = DepthUpdateKind::delta;
      bid_rows = depth_side_delta(last->first, bids);
      ask_rows = depth_side_delta(last->second, asks);
    }
    last_generation = generation;
    ++seq;
    {
      std::lock_guard lock(snapshots->mutex);
      // The slot receives the full sides even when the event is a delta, so a newcomer can start
      // from it. It is written before the event goes out and is thus never behind the bus.
      snapshots->slots[slot.key()] = SnapshotSlot{bids, asks, seq, ts, number};
    }
    s.bus->publish(kDepthTopic, scope, depth_update_text(instrument, ts, seq, kind, levels, bid_rows, ask_rows, source));
    // Moves the sides, so it must follow both the slot and the event text.
    last.emplace(std::move(bids), std::move(asks));
    last_ts = ts;
    last_source = source;
    // Limits the stream to 40 book events a second; changes during the pause merge into the next
    // one.
    co_await s.clock->sleep_for(std::chrono::milliseconds(25));
    // The pause counts towards the quiet second: 25 ms slept plus 975 ms left.
    deadline = s.clock->now() + std::chrono::seconds(1) - std::chrono::milliseconds(25);
  }
}

}  // namespace corvane::market
