/*
 * Keeps the state of watched instruments and fans ticker messages out to their subscribers.
 * Subscribing finds or creates a record, counts the subscriber, attaches a receiver to a channel
 * and starts a sync if Rithmic may have to be asked. The sync reads plan() and reports back
 * through the mark, book and snapshot methods, while on_update() moves the quote state or the book
 * and sends the result. Dropping the last guard of a kind schedules a later sync. Methods ending
 * in _locked need records_mutex_ held by the caller, and a record pointer is good only under that
 * lock.
 */
#include "rithmic/feeds/registry.hpp"

#include <spdlog/spdlog.h>

#include "core/clock.hpp"
#include "rithmic/feeds/sync.hpp"
#include "rithmic/plant.hpp"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/session.hpp"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace {

// Used by retry_later(), whose failure count starts at 1 and goes back to 0 when a subscription
// succeeds.
const core::Backoff kSyncRetry{std::chrono::seconds(1), std::chrono::seconds(60), 0.0};

// False without a leaving time, which is the case while nobody has left or after the subscription
// was marked off. The limit is exclusive: with a linger of 30 s and a leaving time of 100 s, 129 s
// still lingers and 130 s does not. A `now` before the leaving time counts as 0 passed, so a clock
// value read a little early does not give a negative span.
bool lingering(const std::optional<async::MonoTime>& left_at, async::MonoTime now, std::chrono::nanoseconds linger) {
  if (!left_at) return false;
  const auto passed = now > *left_at ? now - *left_at : std::chrono::nanoseconds(0);
  return passed < linger;
}

// The result points at the typed message but shares ownership of update.message, so whoever keeps
// it, such as the order book, keeps the whole message alive after the update is gone. Null when
// the update does not hold an M.
template <class M>
std::shared_ptr<const M> message_as(const PlantUpdate& update) {
  const auto* typed = update.as<M>();
  if (!typed) return nullptr;
  return std::shared_ptr<const M>(update.message, typed);
}

}  // namespace

// Market data and depth each have their own count, leaving time and on flag. The count says what
// is wanted, the flag what Rithmic was last reported to be subscribed to, and the two may differ
// until a sync has run. A leaving time is set when the count reaches 0 and cleared by a new
// subscriber or when the subscription is marked off.
struct RithmicFeeds::InstrumentFeed {
  std::string symbol;
  std::string exchange;
  std::string instrument;  // as the first subscriber named it
  core::InstrumentId instrument_id;
  core::SessionCalendar calendar = core::SessionCalendar::cme_globex;
  QuoteState quote;
  BookState book;
  std::uint32_t market_data_subscribers = 0;
  std::optional<async::MonoTime> market_data_left_at;
  bool market_data_on = false;
  std::uint32_t depth_subscribers = 0;
  std::optional<async::MonoTime> depth_left_at;
  bool depth_on = false;
  // Only the sending ends are kept here; each subscriber gets its receiver from subscribe() on
  // them. Replacing or destroying a sender therefore ends the streams it fed.
  async::Sender<core::Quote> quotes = async::make_broadcast<core::Quote>(kQuoteCapacity).first;
  async::Sender<core::Print> prints = async::make_broadcast<core::Print>(kPrintCapacity).first;
  async::Sender<DepthSlice> depth = async::make_broadcast<DepthSlice>(kDepthCapacity).first;
  // Always written together with quote.tick_size; this copy serves the prints and the book's
  // snapshot.
  std::optional<core::ExactDecimal> tick_size;
  // Failures in a row, shared by both kinds: retry_later() raises it and mark_on() of either kind
  // sets it to 0.
  std::uint32_t sync_retries = 0;
};

// --- FeedGuard ---

FeedGuard::FeedGuard(std::weak_ptr<RithmicSession> session, std::string symbol, std::string exchange, FeedKind kind)
    : session_(std::move(session)), symbol_(std::move(symbol)), exchange_(std::move(exchange)), kind_(kind) {}

// The source is made inactive, so its destructor releases nothing. Otherwise one subscription
// would be counted down twice.
FeedGuard::FeedGuard(FeedGuard&& other) noexcept
    : session_(std::move(other.session_)),
      symbol_(std::move(other.symbol_)),
      exchange_(std::move(other.exchange_)),
      kind_(other.kind_),
      active_(std::exchange(other.active_, false)) {}

// The subscription held so far is released before the new one is taken over. Without the self
// check, assigning a guard to itself would end its own subscription.
FeedGuard& FeedGuard::operator=(FeedGuard&& other) noexcept {
  if (this != &other) {
    release();
    session_ = std::move(other.session_);
    symbol_ = std::move(other.symbol_);
    exchange_ = std::move(other.exchange_);
    kind_ = other.kind_;
    active_ = std::exchange(other.active_, false);
  }
  return *this;
}

// Clearing active_ first makes a second call do nothing. When this was the last subscriber, the
// sync is set for the linger plus a slack, so that lingering() has turned false by the time it
// runs. A subscriber who returns before then makes plan() want the feed again, and the late sync
// finds it still wanted.
void FeedGuard::release() {
  if (!std::exchange(active_, false)) return;
  auto session = session_.lock();
  if (!session) return;
  if (session->feeds().release(symbol_, exchange_, kind_))
    start_sync_later(session, symbol_, exchange_, session->profile().linger + kLingerSlack);
}

// --- RithmicFeeds ---

RithmicFeeds::RithmicFeeds(std::shared_ptr<async::Clock> clock) : clock_(std::move(clock)) {}
RithmicFeeds::~RithmicFeeds() = default;

// The separator keeps pairs apart that would join to the same text: "AB" with "C" and "A" with
// "BC" would both give "ABC" without it.
std::string RithmicFeeds::key_of(std::string_view symbol, std::string_view exchange) {
  std::string key;
  key.reserve(symbol.size() + exchange.size() + 1);
  key.append(symbol);
  key.push_back('\x1f');
  key.append(exchange);
  return key;
}

// Looks up without creating, so updates for instruments nobody subscribed to leave no record
// behind.
RithmicFeeds::InstrumentFeed* RithmicFeeds::find_locked(std::string_view symbol, std::string_view exchange) const {
  const auto it = records_.find(key_of(symbol, exchange));
  return it == records_.end() ? nullptr : it->second.get();
}

// The target fills the record only when it is new. A later subscriber with another instrument text
// or calendar shares the first one's, because both feed the same channels.
RithmicFeeds::InstrumentFeed& RithmicFeeds::record_locked(const FeedTarget& target) {
  auto& slot = records_[key_of(target.symbol, target.exchange)];
  if (!slot) {
    slot = std::make_unique<InstrumentFeed>();
    slot->symbol = target.symbol;
    slot->exchange = target.exchange;
    slot->instrument = target.instrument;
    // A text that gives no id leaves instrument_id at its default, while prints still carry the
    // text itself.
    if (auto id = core::InstrumentId::from_str(target.instrument)) slot->instrument_id = std::move(*id);
    slot->calendar = target.calendar;
  }
  return *slot;
}

// No sync is needed only if the subscription is on and somebody else already holds it, so
// `running` has to be read before the count goes up. A return during the linger (on, count 0) does
// ask for one, since a sync may be about to drop the subscription.
bool RithmicFeeds::add_subscriber_locked(InstrumentFeed& feed, FeedKind kind) {
  if (kind == FeedKind::market_data) {
    const bool running = feed.market_data_on && feed.market_data_subscribers > 0;
    ++feed.market_data_subscribers;
    feed.market_data_left_at.reset();
    return !running;
  }
  // on_update() skips depth messages while the book is off, so the book has to leave that state
  // before the new subscription's messages arrive. The events returned here are not published.
  if (feed.book.is_off()) (void)feed.book.await_snapshot(utc_now());
  const bool running = feed.depth_on && feed.depth_subscribers > 0;
  ++feed.depth_subscribers;
  feed.depth_left_at.reset();
  return !running;
}

// Quotes and prints share one market data count, so a subscriber to either keeps both flowing;
// `channel` only picks which sender the receiver is attached to.
template <class T, class Channel>
FeedReceiver<T> RithmicFeeds::subscribe_market_data(const std::shared_ptr<RithmicSession>& session,
                                                    const FeedTarget& target, Channel channel) {
  // Read before records_mutex_ is taken, because tick_size() has its own lock and the two are
  // never nested.
  const auto tick = tick_size(target.symbol, target.exchange);
  bool sync;
  std::optional<async::Receiver<T>> items;
  {
    std::lock_guard lock(records_mutex_);
    auto& feed = record_locked(target);
    // Fills a gap only: if set_tick_size() stored a newer value in the record since the lookup
    // above, that one stays.
    if (!feed.tick_size && tick) feed.tick_size = feed.quote.tick_size = tick;
    sync = add_subscriber_locked(feed, FeedKind::market_data);
    items.emplace(channel(feed).subscribe());
  }
  // Built after the lock has ended, as its destructor takes records_mutex_ again through
  // release(), and that mutex is not recursive.
  FeedGuard guard(session, target.symbol, target.exchange, FeedKind::market_data);
  if (sync) start_sync(session, target.symbol, target.exchange);
  return {std::move(guard), std::move(*items)};
}

FeedReceiver<core::Quote> RithmicFeeds::subscribe_quotes(const std::shared_ptr<RithmicSession>& session,
                                                         const FeedTarget& target) {
  // The `auto&` return type matters: without it the lambda would return a copy of the sender
  // instead of the record's own.
  return subscribe_market_data<core::Quote>(session, target, [](InstrumentFeed& f) -> auto& { return f.quotes; });
}

FeedReceiver<core::Print> RithmicFeeds::subscribe_prints(const std::shared_ptr<RithmicSession>& session,
                                                         const FeedTarget& target) {
  return subscribe_market_data<core::Print>(session, target, [](InstrumentFeed& f) -> auto& { return f.prints; });
}

DepthReceiver RithmicFeeds::subscribe_depth(const std::shared_ptr<RithmicSession>& session, const FeedTarget& target) {
  const auto tick = tick_size(target.symbol, target.exchange);
  bool sync;
  std::optional<async::Receiver<DepthSlice>> items;
  std::optional<DepthSlice> book;
  {
    std::lock_guard lock(records_mutex_);
    auto& feed = record_locked(target);
    if (!feed.tick_size && tick) feed.tick_size = feed.quote.tick_size = tick;
    sync = add_subscriber_locked(feed, FeedKind::depth);
    items.emplace(feed.depth.subscribe());
    // Taken under the same lock as the receiver. No update can fall between the two, so the first
    // slice received follows directly on this book, with nothing missing or doubled. If the book
    // is not live yet, the reader gets it whole through the channel once apply_snapshot()
    // succeeds.
    if (const auto* live = feed.book.live_book())
      book = std::make_shared<const DepthEvents>(live->snapshot_events(utc_now()));
  }
  FeedGuard guard(session, target.symbol, target.exchange, FeedKind::depth);
  if (sync) start_sync(session, target.symbol, target.exchange);
  return {std::move(guard), std::move(*items), std::move(book)};
}

// With two subscribers the first release goes from 2 to 1 and answers false; the second reaches 0,
// stamps the leaving time that starts the linger and answers true. The count never goes below 0.
bool RithmicFeeds::release(std::string_view symbol, std::string_view exchange, FeedKind kind) {
  std::lock_guard lock(records_mutex_);
  auto* feed = find_locked(symbol, exchange);
  if (!feed) return false;
  auto& count = kind == FeedKind::market_data ? feed->market_data_subscribers : feed->depth_subscribers;
  auto& left_at = kind == FeedKind::market_data ? feed->market_data_left_at : feed->depth_left_at;
  if (count > 0) --count;
  if (count != 0) return false;
  left_at = clock_->now();
  return true;
}

// None means there is no record, which a sync must tell apart from a record that wants nothing.
std::optional<FeedPlan> RithmicFeeds::plan(std::string_view symbol, std::string_view exchange,
                                           std::chrono::nanoseconds linger) const {
  const auto now = clock_->now();
  std::lock_guard lock(records_mutex_);
  const auto* feed = find_locked(symbol, exchange);
  if (!feed) return std::nullopt;
  FeedPlan p;
  p.want_market_data = feed->market_data_subscribers > 0 || lingering(feed->market_data_left_at, now, linger);
  // A failed book is not wanted even with subscribers waiting, so that a sync does not keep asking
  // for it.
  p.want_depth = (feed->depth_subscribers > 0 || lingering(feed->depth_left_at, now, linger)) && !feed->book.is_failed();
  p.market_data_on = feed->market_data_on;
  p.depth_on = feed->depth_on;
  p.book_awaiting_snapshot = feed->book.is_awaiting();
  p.book_failed = feed->book.is_failed();
  return p;
}

// Finding no record is normal here and in the methods below: clear_all() may have run while the
// sync was waiting for an answer.
void RithmicFeeds::mark_on(std::string_view symbol, std::string_view exchange, FeedKind kind) {
  std::lock_guard lock(records_mutex_);
  if (auto* feed = find_locked(symbol, exchange)) {
    (kind == FeedKind::market_data ? feed->market_data_on : feed->depth_on) = true;
    feed->sync_retries = 0;
  }
}

// Clearing the leaving time ends the linger at once. The quote state stays, so quote() goes on
// answering with the last known values.
void RithmicFeeds::mark_market_data_off(std::string_view symbol, std::string_view exchange) {
  std::lock_guard lock(records_mutex_);
  if (auto* feed = find_locked(symbol, exchange)) {
    feed->market_data_on = false;
    feed->market_data_left_at.reset();
  }
}

void RithmicFeeds::mark_depth_off(std::string_view symbol, std::string_view exchange, bool book_failed) {
  std::lock_guard lock(records_mutex_);
  if (auto* feed = find_locked(symbol, exchange)) {
    feed->depth_on = false;
    feed->depth_left_at.reset();
    // A failed book is left as it is, so failed_books() can still report the reason to those who
    // are subscribed.
    if (!book_failed) publish_locked(*feed, feed->book.turn_off(utc_now()));
  }
}

void RithmicFeeds::prepare_book(std::string_view symbol, std::string_view exchange) {
  std::lock_guard lock(records_mutex_);
  if (auto* feed = find_locked(symbol, exchange)) publish_locked(*feed, feed->book.await_snapshot(utc_now()));
}

// Turns off the book alone; depth_on needs no change, since only mark_on() raises it.
void RithmicFeeds::depth_subscribe_failed(std::string_view symbol, std::string_view exchange) {
  std::lock_guard lock(records_mutex_);
  if (auto* feed = find_locked(symbol, exchange)) publish_locked(*feed, feed->book.turn_off(utc_now()));
}

// The same pair gets the same mutex until clear_all(). It is handed out as a shared pointer, so a
// task holding it keeps it alive when the map is emptied.
std::shared_ptr<async::AsyncMutex> RithmicFeeds::sync_lock(std::string_view symbol, std::string_view exchange) {
  std::lock_guard lock(sync_locks_mutex_);
  auto& slot = sync_locks_[key_of(symbol, exchange)];
  if (!slot) slot = std::make_shared<async::AsyncMutex>();
  return slot;
}

// Tick sizes live apart from the records, so one can be stored before anybody subscribes, and it
// outlasts clear_all().
std::optional<core::ExactDecimal> RithmicFeeds::tick_size(std::string_view symbol, std::string_view exchange) const {
  std::lock_guard lock(tick_sizes_mutex_);
  const auto it = tick_sizes_.find(key_of(symbol, exchange));
  if (it == tick_sizes_.end()) return std::nullopt;
  return it->second;
}

void RithmicFeeds::set_tick_size(std::string_view symbol, std::string_view exchange,
                                 std::optional<core::ExactDecimal> tick) {
  // An unknown tick size never erases a known one.
  if (!tick) return;
  {
    // This lock ends with the block, before records_mutex_ is taken below.
    std::lock_guard lock(tick_sizes_mutex_);
    tick_sizes_.insert_or_assign(key_of(symbol, exchange), *tick);
  }
  std::lock_guard lock(records_mutex_);
  if (auto* feed = find_locked(symbol, exchange)) {
    feed->tick_size = feed->quote.tick_size = *tick;
    feed->book.set_tick_size(*tick);
  }
}

void RithmicFeeds::apply_snapshot(std::string_view symbol, std::string_view exchange,
                                  const std::vector<const rprotocol::ResponseDepthByOrderSnapshot*>& messages) {
  std::lock_guard lock(records_mutex_);
  auto* feed = find_locked(symbol, exchange);
  // The book takes its tick size along with the snapshot. If it does not accept the messages,
  // nothing is published; if it does, it must be live, because live_book() is dereferenced
  // unchecked on the next line.
  if (!feed || !feed->book.apply_snapshot(messages, feed->tick_size)) return;
  publish_locked(*feed, feed->book.live_book()->snapshot_events(utc_now()));
}

void RithmicFeeds::refuse_snapshot(std::string_view symbol, std::string_view exchange, std::string reason) {
  std::lock_guard lock(records_mutex_);
  if (auto* feed = find_locked(symbol, exchange)) publish_locked(*feed, feed->book.fail(std::move(reason), utc_now()));
}

bool RithmicFeeds::note_snapshot_failure(std::string_view symbol, std::string_view exchange, const std::string& error) {
  std::lock_guard lock(records_mutex_);
  auto* feed = find_locked(symbol, exchange);
  if (!feed) return false;
  // The book decides whether another attempt is due. Only `publish` is moved out of the outcome,
  // so `again` can still be read afterwards.
  auto outcome = feed->book.note_snapshot_failure(error, utc_now());
  publish_locked(*feed, std::move(outcome.publish));
  return outcome.again;
}

void RithmicFeeds::retry_later(const std::shared_ptr<RithmicSession>& session, std::string_view symbol,
                               std::string_view exchange) {
  std::uint32_t n = 1;
  {
    std::lock_guard lock(records_mutex_);
    // Raised before use, so the first failure passes 1. Without a record the delay is that of a
    // first failure.
    if (auto* feed = find_locked(symbol, exchange)) n = ++feed->sync_retries;
  }
  // The names are copied into strings, because the views may be gone by the time the delayed sync
  // runs.
  start_sync_later(session, std::string(symbol), std::string(exchange), core::backoff_delay(kSyncRetry, n));
}

std::optional<core::Quote> RithmicFeeds::quote(std::string_view symbol, std::string_view exchange) const {
  const auto now = utc_now();
  std::lock_guard lock(records_mutex_);
  const auto* feed = find_locked(symbol, exchange);
  // Open, high, low or volume alone do not make a quote; a bid, an ask or a last price must be
  // known.
  if (!feed || !feed->quote.has_market()) return std::nullopt;
  return build_quote(feed->quote, feed->instrument_id, feed->calendar, now);
}

std::optional<DepthEvents> RithmicFeeds::book_events(std::string_view symbol, std::string_view exchange) const {
  const auto now = utc_now();
  std::lock_guard lock(records_mutex_);
  const auto* feed = find_locked(symbol, exchange);
  if (!feed) return std::nullopt;
  const auto* book = feed->book.live_book();
  if (!book) return std::nullopt;
  return book->snapshot_events(now);
}

// The caller supplies `now` from the same monotonic clock as the leaving times.
std::vector<RithmicFeeds::FailedBook> RithmicFeeds::failed_books(async::MonoTime now,
                                                                 std::chrono::nanoseconds linger) const {
  std::vector<FailedBook> out;
  std::lock_guard lock(records_mutex_);
  for (const auto& [key, feed] : records_) {
    const auto failure = feed->book.failure();
    if (!failure) continue;
    if (feed->depth_subscribers > 0 || lingering(feed->depth_left_at, now, linger))
      out.push_back({feed->instrument, *failure});
  }
  // The map has no stable order; sorting gives the same list for the same failures.
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.instrument < b.instrument; });
  return out;
}

// Empty event lists are not sent, so callers can pass on whatever the book returns. The events sit
// behind one shared constant object, which all receivers of the slice read.
void RithmicFeeds::publish_locked(InstrumentFeed& feed, DepthEvents events) {
  if (events.empty()) return;
  feed.depth.send(std::make_shared<const DepthEvents>(std::move(events)));
}

// The on flags fall, but counts and leaving times stay, so plan() still wants what it wanted and
// the next sync subscribes again.
void RithmicFeeds::reset_streams() {
  resets_.fetch_add(1);
  const auto now = utc_now();
  std::lock_guard lock(records_mutex_);
  for (auto& [key, feed] : records_) {
    feed->market_data_on = false;
    feed->depth_on = false;
    feed->book.reset_attempts();
    // A book that is off has no readers to serve and stays off; waking it would make it wait for a
    // snapshot nobody wants.
    if (!feed->book.is_off()) publish_locked(*feed, feed->book.await_snapshot(now));
    // Print streams end: their readers cannot tell what the gap lost, so they subscribe
    // again. Quote and depth streams go on (depth readers got Clear).
    feed->prints = async::make_broadcast<core::Print>(kPrintCapacity).first;
  }
}

// Unlike reset_streams(), this leaves the subscriptions marked as on and the print streams open.
// The counter rises by one for the whole call, whereas on_update() adds one for each book it
// resyncs.
void RithmicFeeds::rebuild_books() {
  rebuilds_.fetch_add(1);
  const auto now = utc_now();
  std::lock_guard lock(records_mutex_);
  for (auto& [key, feed] : records_) publish_locked(*feed, feed->book.rebuild(now));
}

void RithmicFeeds::resync_all(const std::shared_ptr<RithmicSession>& session) {
  resyncs_.fetch_add(1);
  // The names are copied under the lock and the syncs started after it, since a started sync calls
  // back into methods that take the same lock.
  std::vector<std::pair<std::string, std::string>> keys;
  {
    std::lock_guard lock(records_mutex_);
    keys.reserve(records_.size());
    for (const auto& [key, feed] : records_) keys.emplace_back(feed->symbol, feed->exchange);
  }
  for (auto& [symbol, exchange] : keys) start_sync(session, std::move(symbol), std::move(exchange));
}

void RithmicFeeds::clear_all() {
  clears_.fetch_add(1);
  const auto now = utc_now();
  // Receives the records so that they are destroyed after the lock is released. The closing events
  // are published before the swap and so go out ahead of the end of the streams.
  decltype(records_) dropped;
  {
    std::lock_guard lock(records_mutex_);
    for (auto& [key, feed] : records_) publish_locked(*feed, feed->book.turn_off(now));
    dropped.swap(records_);
  }
  {
    std::lock_guard lock(sync_locks_mutex_);
    sync_locks_.clear();
  }
  // Dropping the records closes their channels: every subscriber's stream ends.
  dropped.clear();
}

// Every update is counted, even those ignored. Quote and trade cases finish inside the switch;
// only a depth message can leave it with `rebuild` set.
void RithmicFeeds::on_update(RithmicSession& session, const PlantUpdate& update) {
  updates_.fetch_add(1);
  bool rebuild = false;
  std::string symbol, exchange;
  switch (update.template_id) {
    case templates::kLastTrade: {
      const auto* t = update.as<rprotocol::LastTrade>();
      if (!t || !t->has_symbol() || !t->has_exchange()) return;
      // One impossible value drops the whole message, before the lock is taken and before any
      // state changes.
      if (auto fault = check_last_trade(*t)) return drops_.drop(*fault, update.template_id, utc_now(), t->symbol());
      std::lock_guard lock(records_mutex_);
      auto* feed = find_locked(t->symbol(), t->exchange());
      if (!feed) return;
      apply_last_trade(feed->quote, *t);
      auto print = build_print(*t, feed->instrument, feed->tick_size);
      const auto now = utc_now();
      // Reached only for instruments with a record, so traffic nobody watches does not count as
      // fresh data.
      session.set_last_data_at(now);
      if (print) {
        // The print's time has to be read here, before the print is moved into its channel.
        session.set_latency_us(smoothed_latency_us(session.latency_us(), now, core::Timestamp{print->time}));
        feed->prints.send(std::move(*print));
      }
      // Sent even when the message gave no print, as a snapshot does, because it may still have
      // changed the last price or the extremes.
      feed->quotes.send(build_quote(feed->quote, feed->instrument_id, feed->calendar, now));
      return;
    }
    case templates::kBestBidOffer: {
      const auto* b = update.as<rprotocol::BestBidOffer>();
      if (!b || !b->has_symbol() || !b->has_exchange()) return;
      if (auto fault = check_best_bid_offer(*b)) return drops_.drop(*fault, update.template_id, utc_now(), b->symbol());
      std::lock_guard lock(records_mutex_);
      auto* feed = find_locked(b->symbol(), b->exchange());
      if (!feed) return;
      apply_best_bid_offer(feed->quote, *b);
      const auto now = utc_now();
      session.set_last_data_at(now);
      feed->quotes.send(build_quote(feed->quote, feed->instrument_id, feed->calendar, now));
      return;
    }
    case templates::kTradeStatistics: {
      const auto* s = update.as<rprotocol::TradeStatistics>();
      if (!s || !s->has_symbol() || !s->has_exchange()) return;
      if (auto fault = check_trade_statistics(*s))
        return drops_.drop(*fault, update.template_id, utc_now(), s->symbol());
      std::lock_guard lock(records_mutex_);
      auto* feed = find_locked(s->symbol(), s->exchange());
      if (!feed) return;
      apply_trade_statistics(feed->quote, *s);
      // Statistics refresh the quote but leave the session's time of last data as it was.
      feed->quotes.send(build_quote(feed->quote, feed->instrument_id, feed->calendar, utc_now()));
      return;
    }
    case templates::kDepthByOrder: {
      // Taken as a shared message because the book receives it by move and may hold it beyond this
      // call.
      auto d = message_as<rprotocol::DepthByOrder>(update);
      if (!d || !d->has_symbol() || !d->has_exchange()) return;
      std::lock_guard lock(records_mutex_);
      auto* feed = find_locked(d->symbol(), d->exchange());
      if (!feed || feed->book.is_off()) return;
      const auto now = utc_now();
      session.set_last_data_at(now);
      // An update that cannot be applied leaves the book unknown: it is cleared and asked
      // again, as after a gap.
      std::optional<std::string> resync;
      if (auto fault = check_depth_update(*d)) {
        drops_.drop(*fault, update.template_id, now, d->symbol());
        if (feed->book.is_live()) resync = std::string(peer_fault_word(*fault));
      }
      // Once a resync is decided the message is not given to the book, and the resync branch below
      // comes before any use of the result. A gap found by the book joins the same path through
      // its text.
      auto result = resync ? BookState::UpdateResult{} : feed->book.on_update(std::move(d));
      if (const auto* gap = std::get_if<DepthGap>(&result)) resync = gap->text();
      if (resync) {
        rebuilds_.fetch_add(1);
        publish_locked(*feed, feed->book.rebuild(now));
        spdlog::warn("corvane_rithmic::feeds: rithmic book resynced; symbol={} error={}", feed->symbol, *resync);
        rebuild = true;
        // Copied while the lock is held: the message may already have been moved into the book,
        // and the record may not be touched once the lock ends.
        symbol = feed->symbol;
        exchange = feed->exchange;
      } else if (auto* events = std::get_if<DepthEvents>(&result)) {
        publish_locked(*feed, std::move(*events));
      } else if (const auto* slow = std::get_if<DepthSnapshotTooSlow>(&result)) {
        // A snapshot that takes too long counts as a failed attempt, just as when the sync reports
        // one.
        const std::string error = slow->text();
        auto outcome = feed->book.note_snapshot_failure(error, now);
        publish_locked(*feed, std::move(outcome.publish));
        spdlog::warn("corvane_rithmic::feeds: rithmic book rebuilding; symbol={} error={} again={}", feed->symbol,
                     error, outcome.again);
        // Set whatever `again` says: the sync learns from plan() whether the book still awaits a
        // snapshot or has failed.
        rebuild = true;
        symbol = feed->symbol;
        exchange = feed->exchange;
      }
      break;
    }
    default: return;
  }
  // Runs after the case's block has ended and released records_mutex_, which the sync needs for
  // plan().
  if (rebuild) start_sync(session.shared_from_this(), std::move(symbol), std::move(exchange));
}

}  // namespace corvane::rithmic
