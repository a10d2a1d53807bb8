#include "market/follow/follow_stream.hpp"

#include <algorithm>
#include <array>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "async/mpsc.hpp"
#include "async/task.hpp"
#include "async/task_group.hpp"
#include "async/turn.hpp"
#include "async/watch.hpp"
#include "market/hub/hub_streams.hpp"

namespace corvane::market {

namespace asio = boost::asio;

std::chrono::nanoseconds follow_retry_delay(std::uint32_t attempts) {
  if (attempts == 0) return std::chrono::nanoseconds{0};
  return core::backoff_delay(kFollowBackoff, attempts);
}

asio::awaitable<std::optional<std::chrono::nanoseconds>> session_elapsed(MarketRouter& router, std::string instrument,
                                                                         std::optional<core::SessionCalendar>& calendar) {
  if (!calendar) {
    auto spec = co_await router.contract_spec(instrument);
    if (!spec) co_return kElapsedUnknown;
    calendar = spec->sessions;
  }
  auto connection = router.provider_for(instrument);
  if (!connection) co_return kElapsedUnknown;
  co_return core::time_into_segment(*calendar, (*connection)->health().checked_at);
}

namespace {

// Which of several waits ended first (its position); the caller's cancellation throws.
template <class... Ops>
asio::awaitable<std::size_t> first_of(Ops... ops) {
  auto ex = co_await asio::this_coro::executor;
  auto result = co_await asio::experimental::make_parallel_group(asio::bind_executor(ex, std::move(ops))...)
                    .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  const auto order = std::get<0>(result);
  const auto errors = std::apply([](const auto&, const auto&... ecs) { return std::array{ecs...}; }, result);
  if (errors[order[0]] == asio::error::operation_aborted)
    throw boost::system::system_error(asio::error::operation_aborted);
  co_return order[0];
}

// A record of the connection, as opposed to the connection's own notes on its feed
// (which are passed on, but neither count as data nor reset the attempts).
template <class T>
bool is_record(const T& item) {
  if constexpr (requires { item.index(); }) return item.index() == 0;
  else return true;
}

struct Gap {};
struct Source {
  std::string id;
  std::optional<std::int64_t> starts_at;  // the new feed's start, when it can say
};
template <class T>
using Step = std::variant<T, Gap, Source>;

// What wakes the follower besides a record.
enum class Wake { none, routing, silence };

// One item of the connection's feed with what its source dropped just before it; no
// item marks the feed's end, unless it is a wake.
template <class T>
struct Queued {
  std::optional<T> item;
  std::uint64_t dropped = 0;
  Wake wake = Wake::none;
};

// The connection's feed, read by a task of its own into a queue. The queue has other
// senders (the wakes below), so its end is always marked, a failed read's too.
template <class T>
asio::awaitable<void> read_feed(FeedPtr<T> feed, async::MpscSender<Queued<T>> tx) {
  // A backlog goes to the follower a batch at a time: it may run on this thread.
  async::TurnCounter turns;
  try {
    while (auto item = co_await feed->next()) {
      const std::uint64_t dropped = feed->take_dropped();
      if (!tx.send(Queued<T>{std::move(item), dropped})) co_return;
      if (turns.due()) co_await async::next_turn();
    }
  } catch (...) {
    tx.send(Queued<T>{});
    throw;
  }
  tx.send(Queued<T>{});
}

// The routing watch and the silence timer of one subscription, which wake the follower
// through the subscription's own queue: the follower waits on that queue alone, so a
// record costs it no timer and no wait beside the queue's. Each is armed once and armed
// again only after it has fired: a record moves the deadline the timer will find, and
// sets no timer of its own. Both end when this goes.
// Threading: used on the follower's strand, which is also where both complete; what the
// completions touch is held in a state of its own, which outlives this.
template <class T>
class Wakes {
 public:
  Wakes(asio::any_io_executor strand, std::shared_ptr<async::Clock> clock, async::MpscSender<Queued<T>> tx)
      : state_(std::make_shared<State>(std::move(strand), std::move(clock), std::move(tx))) {}
  Wakes(const Wakes&) = delete;
  Wakes& operator=(const Wakes&) = delete;
  ~Wakes() {
    state_->stopped = true;
    state_->routing_stop.emit(asio::cancellation_type::terminal);
    state_->silence_stop.emit(asio::cancellation_type::terminal);
  }

  // One wake once the routing generation moves past what `changes` has seen, or closes.
  void watch_routing(async::WatchReceiver<std::uint64_t>& changes) {
    auto woke = [state = state_](boost::system::error_code ec) {
      state->routing_stop.slot().clear();
      if (!ec && !state->stopped) state->tx.send(Queued<T>{std::nullopt, 0, Wake::routing});
    };
    changes.async_wait_changed(
        asio::bind_cancellation_slot(state_->routing_stop.slot(), asio::bind_executor(state_->strand, woke)));
  }

  // A wake once the clock reaches `deadline`, or the later deadline that a further call
  // has set by then.
  void watch_silence(async::MonoTime deadline) {
    state_->deadline = deadline;
    if (!state_->armed) arm(state_, deadline);
  }

 private:
  struct State {
    State(asio::any_io_executor s, std::shared_ptr<async::Clock> c, async::MpscSender<Queued<T>> t)
        : strand(std::move(s)), clock(std::move(c)), tx(std::move(t)) {}
    asio::any_io_executor strand;
    std::shared_ptr<async::Clock> clock;
    async::MpscSender<Queued<T>> tx;
    asio::cancellation_signal routing_stop;
    asio::cancellation_signal silence_stop;
    async::MonoTime deadline;
    bool armed = false;
    bool stopped = false;
  };

  static void arm(const std::shared_ptr<State>& state, async::MonoTime at) {
    state->armed = true;
    auto fired = [state](boost::system::error_code ec) {
      // A wait leaves its cancellation handler in the slot when it ends, and the timer it
      // points at is gone: a later stop must not reach it.
      state->silence_stop.slot().clear();
      state->armed = false;
      if (ec || state->stopped) return;
      if (state->clock->now() < state->deadline) {
        arm(state, state->deadline);
        return;
      }
      state->tx.send(Queued<T>{std::nullopt, 0, Wake::silence});
    };
    state->clock->async_sleep_until(
        at, asio::bind_cancellation_slot(state->silence_stop.slot(), asio::bind_executor(state->strand, fired)));
  }

  std::shared_ptr<State> state_;
};

template <class T>
class Follower {
 public:
  using Open = std::function<MarketResult<FeedPtr<T>>(const ProviderPtr& connection)>;

  Follower(FollowContext context, std::string instrument, Open open, async::WatchReceiver<std::uint64_t> changes,
           const ProviderPtr& connection, FeedPtr<T> feed)
      : context_(std::move(context)),
        instrument_(std::move(instrument)),
        open_(std::move(open)),
        changes_(std::move(changes)) {
    first_starts_at_ = feed->starts_at();
    current_.emplace(connection, std::move(feed));
  }

  // Where the first subscription's feed starts (Feed::starts_at).
  std::optional<std::int64_t> first_starts_at() const { return first_starts_at_; }

  // What the connection's feeds dropped before the record next() answered last.
  std::uint64_t take_dropped() { return std::exchange(dropped_, 0); }

  // The next step; none once the routing generation has closed.
  asio::awaitable<std::optional<Step<T>>> next() {
    auto& clock = *context_.clock;
    for (;;) {
      if (ended_) co_return std::nullopt;
      if (current_) {
        if (!current_->rx) co_await start_reader();
        // Records, routing changes and the silence deadline come through one queue, in
        // the order they happened.
        // What is queued is taken without a wait (a wait completes through the executor).
        auto queued = current_->rx->try_recv();
        if (!queued) {
          auto got = co_await current_->rx->recv();
          if (got.index() == 1) co_return take(Queued<T>{});
          queued.emplace(std::move(std::get<0>(got)));
        }
        if (queued->wake == Wake::none) co_return take(std::move(*queued));
        if (queued->wake == Wake::routing) {
          // Woken with nothing new: the routing generation has closed.
          if (!changes_.has_changed()) {
            ended_ = true;
            co_return std::nullopt;
          }
          (void)changes_.get_and_update();
          if (!still_served()) co_return moved();
          current_->wakes->watch_routing(changes_);
          continue;
        }
        // The silence timer: a record since it fired has moved the deadline on.
        if (!last_item_at_ || clock.now() < *last_item_at_ + kFollowSilence) continue;
        if (co_await stale()) co_return drop_and_retry();
        current_->wakes->watch_silence(*last_item_at_ + kFollowSilence);
        continue;
      }
      if (retry_at_) {
        if (!changes_.has_changed() && clock.now() < *retry_at_) {
          const auto woke = co_await first_of(changes_.async_wait_changed(asio::deferred),
                                              clock.async_sleep_until(*retry_at_, asio::deferred));
          if (woke == 0 && !changes_.has_changed()) co_return std::nullopt;
          continue;
        }
      } else if (!co_await changes_.changed()) {
        co_return std::nullopt;
      }
      (void)changes_.get_and_update();
      if (auto source = co_await subscribe()) co_return Step<T>{std::move(*source)};
    }
  }

 private:
  struct Current {
    Current(const ProviderPtr& c, FeedPtr<T> f) : connection(c), feed(std::move(f)) {}
    std::weak_ptr<MarketDataProvider> connection;  // compared by identity only
    FeedPtr<T> feed;                               // until its reader starts
    std::optional<async::MpscReceiver<Queued<T>>> rx;
    async::AbortOnDrop<void> reader;
    std::unique_ptr<Wakes<T>> wakes;  // set with rx; stopped before the queue goes
  };

  asio::awaitable<void> start_reader() {
    auto [tx, rx] = async::make_mpsc<Queued<T>>();
    auto ex = co_await asio::this_coro::executor;
    current_->wakes = std::make_unique<Wakes<T>>(ex, context_.clock, tx);
    current_->wakes->watch_routing(changes_);
    auto body = read_feed<T>(std::move(current_->feed), std::move(tx));
    current_->reader = async::AbortOnDrop<void>(context_.tasks ? context_.tasks->spawn(ex, std::move(body), "follow feed")
                                                               : async::spawn(ex, std::move(body), "follow feed"));
    current_->rx.emplace(std::move(rx));
  }

  Step<T> take(Queued<T> queued) {
    dropped_ += queued.dropped;
    if (!queued.item && replay_closed()) {
      // A closed replay comes back under no id: the stream ends after the gap.
      current_.reset();
      ended_ = true;
      return Gap{};
    }
    if (!queued.item) return drop_and_retry();
    if (is_record(*queued.item)) {
      last_item_at_ = context_.clock->now();
      attempts_ = 0;
      current_->wakes->watch_silence(*last_item_at_ + kFollowSilence);
    }
    return Step<T>{std::move(*queued.item)};
  }

  bool still_served() const {
    auto serving = context_.router->provider_for(instrument_);
    return serving && *serving == current_->connection.lock();
  }

  // The ended feed was a replay's, and the replay is no longer open.
  bool replay_closed() const {
    auto connection = current_->connection.lock();
    return connection && connection->replays_saved_data() && !still_served();
  }

  Step<T> moved() {
    current_.reset();
    retry_at_ = context_.clock->now();
    return Gap{};
  }

  Step<T> drop_and_retry() {
    current_.reset();
    retry_at_ = context_.clock->now() + follow_retry_delay(attempts_);
    count_attempt();
    return Gap{};
  }

  void count_attempt() {
    if (attempts_ < UINT32_MAX) ++attempts_;
  }

  // The silence check, once the deadline has passed: true when the feed is stale;
  // otherwise the deadline is moved on.
  asio::awaitable<bool> stale() {
    auto open = co_await session_elapsed(*context_.router, instrument_, calendar_);
    const auto now = context_.clock->now();
    const auto since = *last_item_at_ <= now ? now - *last_item_at_ : std::chrono::nanoseconds{0};
    if (open && std::min(*open, std::chrono::duration_cast<std::chrono::nanoseconds>(since)) >= kFollowSilence)
      co_return true;
    // The next check comes 30 s after the segment opened, or 30 s from now when the
    // session is closed (or its opening lies beyond the clock's range).
    std::int64_t opened = 0;
    if (open && !__builtin_sub_overflow(now.time_since_epoch().count(), open->count(), &opened))
      last_item_at_ = async::MonoTime{std::chrono::nanoseconds{opened}};
    else
      last_item_at_ = now;
    co_return false;
  }

  // One subscription attempt: its connection id on success; on failure the next
  // attempt is timed and nothing is told.
  asio::awaitable<std::optional<Source>> subscribe() {
    auto resolved = co_await context_.router->resolve(instrument_);
    MarketResult<FeedPtr<T>> feed = std::unexpected(MarketError::unavailable(""));
    if (resolved) feed = open_(*resolved);
    if (!feed) {
      retry_at_ = context_.clock->now() + follow_retry_delay(attempts_);
      count_attempt();
      co_return std::nullopt;
    }
    const auto starts_at = (*feed)->starts_at();
    current_.emplace(*resolved, std::move(*feed));
    retry_at_.reset();
    last_item_at_.reset();
    co_return Source{std::string((*resolved)->id()), starts_at};
  }

  FollowContext context_;
  std::string instrument_;
  Open open_;
  async::WatchReceiver<std::uint64_t> changes_;
  std::optional<Current> current_;
  std::optional<async::MonoTime> retry_at_;
  std::optional<async::MonoTime> last_item_at_;
  std::optional<core::SessionCalendar> calendar_;
  std::uint32_t attempts_ = 0;
  std::uint64_t dropped_ = 0;
  bool ended_ = false;
  std::optional<std::int64_t> first_starts_at_;
};

// The print, bar and order-book kinds: records, and the stream's own gap and source notes.
template <class E>
class EventFollowFeed final : public Feed<E> {
 public:
  explicit EventFollowFeed(std::unique_ptr<Follower<E>> follower) : follower_(std::move(follower)) {}
  asio::awaitable<std::optional<E>> next() override {
    auto step = co_await follower_->next();
    if (!step) co_return std::nullopt;
    if (auto* item = std::get_if<0>(&*step)) co_return std::move(*item);
    if (std::holds_alternative<Gap>(*step)) co_return E{FeedDisconnected{}};
    auto& source = std::get<Source>(*step);
    co_return E{FeedConnected{std::move(source.id), source.starts_at}};
  }
  // The first subscription's start; a later one's comes with its FeedConnected.
  std::optional<std::int64_t> starts_at() const override { return follower_->first_starts_at(); }

 private:
  std::unique_ptr<Follower<E>> follower_;
};

// The quote kind hands out quotes alone.
class QuoteFollowFeed final : public Feed<core::Quote> {
 public:
  explicit QuoteFollowFeed(std::unique_ptr<Follower<core::Quote>> follower) : follower_(std::move(follower)) {}
  asio::awaitable<std::optional<core::Quote>> next() override {
    for (;;) {
      auto step = co_await follower_->next();
      if (!step) co_return std::nullopt;
      if (auto* quote = std::get_if<0>(&*step)) co_return std::move(*quote);
    }
  }
  std::uint64_t take_dropped() override { return follower_->take_dropped(); }

 private:
  std::unique_ptr<Follower<core::Quote>> follower_;
};

// The first subscription, made at once: its error is the builder's answer.
template <class T>
MarketResult<std::unique_ptr<Follower<T>>> build(FollowContext context, std::string instrument,
                                                 typename Follower<T>::Open open) {
  auto changes = context.router->routing_generation();
  auto connection = context.router->provider_for(instrument);
  if (!connection) return std::unexpected(std::move(connection.error()));
  auto feed = open(*connection);
  if (!feed) return std::unexpected(std::move(feed.error()));
  return std::make_unique<Follower<T>>(std::move(context), std::move(instrument), std::move(open),
                                       std::move(changes), *connection, std::move(*feed));
}

template <class E>
MarketResult<FeedPtr<E>> follow_events(FollowContext context, std::string instrument,
                                       typename Follower<E>::Open open) {
  auto follower = build<E>(std::move(context), std::move(instrument), std::move(open));
  if (!follower) return std::unexpected(std::move(follower.error()));
  return std::make_unique<EventFollowFeed<E>>(std::move(*follower));
}

}  // namespace

MarketResult<FeedPtr<core::Quote>> follow_quotes(FollowContext context, std::string instrument) {
  auto router = context.router;
  auto follower = build<core::Quote>(std::move(context), instrument, [router, instrument](const ProviderPtr&) {
    return router->subscribe_quotes(instrument);
  });
  if (!follower) return std::unexpected(std::move(follower.error()));
  return std::make_unique<QuoteFollowFeed>(std::move(*follower));
}

MarketResult<FeedPtr<PrintEvent>> follow_trades(FollowContext context, std::string instrument) {
  auto router = context.router;
  return follow_events<PrintEvent>(std::move(context), instrument, [router, instrument](const ProviderPtr&) {
    return router->subscribe_prints(instrument);
  });
}

MarketResult<FeedPtr<BarEvent>> follow_bars(FollowContext context, std::string instrument, core::Timeframe tf) {
  auto router = context.router;
  return follow_events<BarEvent>(std::move(context), instrument, [router, instrument, tf](const ProviderPtr&) {
    return open_bar_feed(*router, instrument, tf);
  });
}

MarketResult<FeedPtr<DepthEvent>> follow_depth(FollowContext context, std::string instrument) {
  auto router = context.router;
  return follow_events<DepthEvent>(std::move(context), instrument, [router, instrument](const ProviderPtr&) {
    return open_depth_feed(*router, instrument);
  });
}

}  // namespace corvane::market
