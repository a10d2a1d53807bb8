/*
 * Answers contract facts, quotes and prints from the market router, or from the paper fallback, if
 * there is one, for an instrument no connection serves. For routed instruments, open_stream()
 * starts a pump coroutine for the first reader, and later readers share its broadcast channel. The
 * pump moves records from the router's feed to that channel, notes the newest data time under
 * mutex_, and ends when the feed ends or a record finds no reader. current_quote() stores a reader
 * of its own in kept_, which keeps the quote pump running between asks. Pumps hold the object
 * weakly, so they do not keep it alive.
 */
#include "broker/market_access.hpp"

#include <type_traits>

#include <fmt/format.h>

#include "market/follow/follow_stream.hpp"

namespace corvane::broker {

namespace asio = boost::asio;

// The object has to live in a shared_ptr, because the pumps are given weak_from_this().
std::shared_ptr<MarketAccess> MarketAccess::create(asio::any_io_executor executor,
                                                   std::shared_ptr<market::MarketRouter> router,
                                                   std::shared_ptr<async::Clock> clock,
                                                   std::shared_ptr<PaperMarket> fallback) {
  return std::make_shared<MarketAccess>(Private{}, std::move(executor), std::move(router), std::move(clock),
                                        std::move(fallback));
}

MarketAccess::MarketAccess(Private, asio::any_io_executor executor, std::shared_ptr<market::MarketRouter> router,
                           std::shared_ptr<async::Clock> clock, std::shared_ptr<PaperMarket> fallback)
    : executor_(std::move(executor)),
      router_(std::move(router)),
      clock_(std::move(clock)),
      fallback_(std::move(fallback)) {}

// A pump waiting for its next record would notice the end only when one came, so it is aborted
// here. No mutex is needed: the last owner is gone, and a pump's weak.lock() now gives nothing.
MarketAccess::~MarketAccess() {
  for (auto& [_, f] : feeds_) {
    f.quotes.pump.abort();
    f.prints.pump.abort();
  }
}

bool MarketAccess::routed(const core::InstrumentId& instrument) const {
  return router_ && router_->provider_for(instrument.str()).has_value();
}

asio::awaitable<MarketResult<ContractFacts>> MarketAccess::contract(core::InstrumentId instrument) {
  using R = MarketResult<ContractFacts>;
  std::optional<market::MarketError> failure;
  if (router_) {
    auto serving = co_await router_->resolve(instrument.str());
    if (!serving) failure = serving.error();
  } else {
    failure = market::MarketError::unavailable("no market-data connection is configured");
  }
  if (failure) {
    // The fallback answers only when no connection resolves the instrument. A failure of
    // contract_details() below is passed on instead, so paper facts never stand in for a
    // connection that does serve it.
    if (fallback_) co_return co_await fallback_->contract(std::move(instrument));
    co_return R(std::unexpected(std::move(*failure)));
  }
  auto spec = co_await router_->contract_details(instrument.str());
  if (!spec) co_return R(std::unexpected(std::move(spec.error())));
  // Tradable until the catalogue or the expiry date says otherwise.
  ContractFacts facts{std::move(*spec), true};
  // What the catalogue says of the contract: an index does not trade, nor does an
  // expired month; a catalogue that cannot be read leaves it tradable by its spec.
  if (auto described = co_await router_->instrument(instrument)) {
    core::settle_expiry(*described, core::utc_date(clock_->utc_now()));
    facts.tradable = described->tradable;
  }
  // Checked apart from the catalogue, so it also covers one that could not be read. It can only
  // turn `tradable` off.
  if (core::has_expired(facts.spec.expiry, core::utc_date(clock_->utc_now()))) facts.tradable = false;
  co_return facts;
}

asio::awaitable<std::optional<core::Quote>> MarketAccess::latest_quote(core::InstrumentId instrument) {
  if (!routed(instrument)) {
    if (fallback_) co_return co_await fallback_->latest_quote(std::move(instrument));
    co_return std::nullopt;
  }
  // Asking keeps the instrument's quote pump running, as current_quote does: the
  // connection then holds the instrument's quote, so the next ask (a preview asked again)
  // answers at once instead of subscribing anew and waiting for a first quote each time.
  (void)current_quote(instrument);
  // The serving connection's latest first: the pump may be a record behind it.
  auto quote = co_await router_->quote(instrument.str());
  if (quote) {
    quote->instrument = instrument;
    co_return std::move(*quote);
  }
  // The router had no quote, so the pump's last one serves, but only while the pump runs.
  std::lock_guard lock(mutex_);
  if (auto it = feeds_.find(instrument.str()); it != feeds_.end() && it->second.quotes.running)
    co_return it->second.latest;
  co_return std::nullopt;
}

// Never waits. The first ask for a routed instrument starts the pump and answers none; later asks
// answer the pump's newest quote once one has come in.
std::optional<core::Quote> MarketAccess::current_quote(const core::InstrumentId& instrument) {
  {
    std::lock_guard lock(mutex_);
    auto it = feeds_.find(instrument.str());
    const bool pumping = it != feeds_.end() && it->second.quotes.running;
    if (pumping && it->second.latest) return it->second.latest;
    // Our reader is in place and the first quote is still to come. A pump that runs only for other
    // readers goes on below, so that it gets a kept reader too.
    if (pumping && kept_.contains(instrument.str())) return std::nullopt;
  }
  if (!routed(instrument)) return std::nullopt;
  // Called with mutex_ released, since open_stream() takes it and it is not recursive.
  auto reader = quote_stream(instrument);
  if (!reader) return std::nullopt;
  std::lock_guard lock(mutex_);
  // Replaces a reader left over from a pump that has ended, whose channel gets no more quotes.
  kept_.insert_or_assign(instrument.str(), std::move(*reader));
  return std::nullopt;
}

asio::awaitable<std::optional<core::Quote>> MarketAccess::quote(core::InstrumentId instrument) {
  if (auto now = current_quote(instrument)) co_return now;
  co_return co_await latest_quote(std::move(instrument));
}

std::optional<std::string> MarketAccess::price_problem(const core::InstrumentId& instrument) const {
  // The causes are tested from the widest to the narrowest, and the first that applies is told.
  if (!routed(instrument)) {
    if (fallback_) return fallback_->price_problem(instrument);
    return fmt::format("No market-data connection serves {} now.", instrument.symbol());
  }
  if (!router_->is_logged_in(instrument.str()))
    return fmt::format("The connection that serves {} is not logged in.", instrument.symbol());
  std::lock_guard lock(mutex_);
  if (auto it = feeds_.find(instrument.str()); it != feeds_.end() && it->second.prints_dropped)
    return fmt::format("The trades of {} stopped coming in; waiting for them to resume.", instrument.symbol());
  return std::nullopt;
}

std::optional<core::Timestamp> MarketAccess::last_data_time(const core::InstrumentId& instrument) const {
  if (!routed(instrument)) return fallback_ ? fallback_->last_data_time(instrument) : std::nullopt;
  std::lock_guard lock(mutex_);
  auto it = feeds_.find(instrument.str());
  // The time outlives the pumps: pump_ended() does not clear it.
  return it == feeds_.end() ? std::nullopt : it->second.data_time;
}

// Subscribes a reader to one stream of the instrument and starts the pump if none runs. `which`
// picks quotes or prints, `follow` opens the router's feed and `pump` makes the coroutine. `start`
// is set only in the call that opened the stream, so one call alone spawns the pump.
template <class T, class Follow, class Pump>
MarketResult<async::Receiver<T>> MarketAccess::open_stream(const std::string& instrument,
                                                                  Stream<T> Feed::*which, Follow follow, Pump pump,
                                                                  std::string name) {
  std::optional<typename std::invoke_result_t<Follow>::value_type> feed;
  std::optional<async::Sender<T>> start;
  std::uint64_t round = 0;
  std::optional<async::Receiver<T>> reader;
  {
    std::lock_guard lock(mutex_);
    auto& s = feeds_[instrument].*which;
    if (!s.running) {
      // Runs under mutex_, so `follow` must not take it. On an error the stream stays not running,
      // and the next call tries again.
      auto opened = follow();
      if (!opened) return std::unexpected(std::move(opened.error()));
      feed.emplace(std::move(*opened));
      s.channel.emplace(async::make_broadcast<T>(kStreamCapacity).first);
      s.running = true;
      // Numbers the pumps of this stream. If pump 1 ends late, after pump 2 was started, its
      // number no longer matches and it cannot close the newer stream.
      round = ++s.round;
      start = *s.channel;
    }
    // Subscribed before the pump starts, which ends when it finds no reader.
    reader.emplace(s.channel->subscribe());
  }
  if (start) {
    // Spawned with mutex_ released, as the pump takes it too.
    auto task = async::spawn(executor_, pump(round, std::move(*feed), std::move(*start)), std::move(name));
    std::lock_guard lock(mutex_);
    // The pump may already have ended and another call opened the next round. The handle is stored
    // only for our own round, or it would replace the newer pump's.
    if (auto& s = feeds_[instrument].*which; s.round == round) s.pump = std::move(task);
  }
  return std::move(*reader);
}

MarketResult<async::Receiver<core::Quote>> MarketAccess::quote_stream(const core::InstrumentId& instrument) {
  // Without a fallback an unrouted instrument goes on to open_stream(), and the caller gets the
  // error of follow_quotes() if it gives one.
  if (!routed(instrument) && fallback_) return fallback_->quote_stream(instrument);
  const auto key = instrument.str();
  return open_stream<core::Quote>(
      key, &Feed::quotes, [&] { return market::follow_quotes({router_, clock_}, key); },
      [&](std::uint64_t round, market::FeedPtr<core::Quote> feed, async::Sender<core::Quote> out) {
        return pump_quotes(weak_from_this(), key, round, std::move(feed), std::move(out));
      },
      "paper quotes " + key);
}

MarketResult<async::Receiver<MarketPrint>> MarketAccess::print_stream(
    const core::InstrumentId& instrument) {
  if (!routed(instrument) && fallback_) return fallback_->print_stream(instrument);
  const auto key = instrument.str();
  return open_stream<MarketPrint>(
      key, &Feed::prints,
      [&] {
        // open_stream() has already made this entry, so the lookup below adds nothing to the map.
        // The flag is cleared only when the new feed did open.
        auto feed = market::follow_trades({router_, clock_}, key);
        if (feed) feeds_[key].prints_dropped = false;  // under mutex_ (open_stream holds it)
        return feed;
      },
      [&](std::uint64_t round, market::FeedPtr<market::PrintEvent> feed, async::Sender<MarketPrint> out) {
        return pump_prints(weak_from_this(), key, round, std::move(feed), std::move(out));
      },
      "paper prints " + key);
}

void MarketAccess::note_time(const std::string& instrument, core::Timestamp at) {
  std::lock_guard lock(mutex_);
  auto& f = feeds_[instrument];
  // The time only moves forward: with 200 noted, a record of 150 changes nothing.
  if (!f.data_time || f.data_time->ns < at.ns) f.data_time = at;
}

void MarketAccess::pump_ended(const std::string& instrument, bool quotes, std::uint64_t round) {
  std::lock_guard lock(mutex_);
  auto it = feeds_.find(instrument);
  if (it == feeds_.end()) return;
  auto& f = it->second;
  if (quotes && f.quotes.round == round) {
    f.quotes.channel.reset();
    f.quotes.running = false;
    // Cleared so that current_quote() cannot answer a quote from a stopped pump. For prints,
    // prints_dropped is left as it is, so price_problem() goes on telling of a drop until a new
    // stream opens.
    f.latest.reset();
  }
  if (!quotes && f.prints.round == round) {
    f.prints.channel.reset();
    f.prints.running = false;
  }
}

asio::awaitable<void> MarketAccess::pump_quotes(std::weak_ptr<MarketAccess> weak, std::string instrument,
                                                std::uint64_t round, market::FeedPtr<core::Quote> feed,
                                                async::Sender<core::Quote> out) {
  const auto id = core::InstrumentId::from_str(instrument);
  for (;;) {
    auto quote = co_await feed->next();
    // Taken anew for each record and released before the next wait, so a quiet feed does not keep
    // the object alive.
    auto self = weak.lock();
    if (!self) co_return;
    // Readers are counted only when a record arrives, so after the last one leaves the pump stays
    // until the next quote or the end of the feed.
    if (!quote || out.receiver_count() == 0) {
      self->pump_ended(instrument, true, round);
      co_return;
    }
    // The engine keys its books by the id it was asked for.
    if (id) quote->instrument = *id;
    {
      std::lock_guard lock(self->mutex_);
      auto& f = self->feeds_[instrument];
      // Stored before the send, so a reader woken by this quote already finds it through
      // current_quote(). It is a copy because the send moves the original.
      f.latest = *quote;
      // The rule of note_time(), written out because mutex_ is already held here.
      if (!f.data_time || f.data_time->ns < quote->ts.ns) f.data_time = quote->ts;
    }
    out.send(std::move(*quote));
  }
}

asio::awaitable<void> MarketAccess::pump_prints(std::weak_ptr<MarketAccess> weak, std::string instrument,
                                                std::uint64_t round, market::FeedPtr<market::PrintEvent> feed,
                                                async::Sender<MarketPrint> out) {
  const auto id = core::InstrumentId::from_str(instrument);
  for (;;) {
    auto event = co_await feed->next();
    auto self = weak.lock();
    if (!self) co_return;
    // A MarketPrint needs the id, so a name that does not parse ends this pump, whereas
    // pump_quotes() goes on with the quote's own id.
    if (!event || !id || out.receiver_count() == 0) {
      self->pump_ended(instrument, false, round);
      co_return;
    }
    if (const auto* p = std::get_if<core::Print>(&*event)) {
      const core::Timestamp at{p->time};
      self->note_time(instrument, at);
      out.send(MarketPrint{*id, at, p->price, p->size});
      continue;
    }
    // A dropped feed may have lost prints: the instrument's prices are not live until
    // a new subscription is up.
    std::lock_guard lock(self->mutex_);
    // A disconnect sets the flag and any other event that is not a print clears it. The pump
    // itself goes on, so its readers stay subscribed through the break.
    self->feeds_[instrument].prints_dropped = std::holds_alternative<market::FeedDisconnected>(*event);
  }
}

}  // namespace corvane::broker
