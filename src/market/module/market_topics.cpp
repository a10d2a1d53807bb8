/*
 * Builds the six market topics and the snapshot each one answers when a subscriber joins. A
 * snapshot reads its parameters, resolves the instruments through the router, joins the hub
 * streams it needs, sets the event filter, and then reads whatever state it sends first. Joined
 * streams travel in the reply's attachments, so their life follows the subscription. Joining comes
 * before reading current quotes, prints, the book or the forming footprint, so nothing falls
 * between the two. Quotes and depth also set a covered test that drops events their snapshot
 * already contains.
 */
#include "market/module/market_topics.hpp"

#include <map>
#include <set>

#include <boost/asio/deferred.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "async/deadline.hpp"
#include "async/task.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/value_codecs.hpp"
#include "market/history/history_fill.hpp"
#include "market/hub/footprint_stream.hpp"
#include "market/hub/hub_streams.hpp"
#include "market/market_params.hpp"
#include "market/module/instrument_lookup.hpp"
#include "market/module/market_module.hpp"
#include "market/module/market_tools.hpp"

namespace corvane::market {

namespace json = core::json;

// The declaration is a function-local static, built on the first call and shared by later ones, so
// the returned reference stays valid.
const json::Record& json_decl(json::Tag<HistoryProgress>) {
  static const json::Record r =
      json::record<HistoryProgress>("HistoryProgress", "Stored bars of an instrument and whether a fill runs.")
          .field("instrument", &HistoryProgress::instrument, "Instrument id.")
          .field("from", &HistoryProgress::from, "Start of the newest span of stored bars.")
          .field("to", &HistoryProgress::to, "End of the newest span of stored bars.")
          .field("filling", &HistoryProgress::filling, "True while a background fill runs for the instrument.");
  return r;
}

bool quote_covered(const core::Quote& snapshot, const core::Quote& event) {
  // Differing times settle it alone: an older event is covered, and a newer one is delivered even
  // if it leaves values null. The field checks below matter only for equal times.
  if (event.ts != snapshot.ts) return event.ts < snapshot.ts;
  const auto lost = [](const auto& had, const auto& has) { return had.has_value() && !has.has_value(); };
  // Only a value going from present to null counts as lost. At equal times, an event whose bid
  // merely differs from the snapshot's is delivered, while one that has a last trade but no bid is
  // covered once the snapshot has a bid.
  if (lost(snapshot.bid, event.bid) || lost(snapshot.bid_size, event.bid_size) || lost(snapshot.ask, event.ask) ||
      lost(snapshot.ask_size, event.ask_size) || lost(snapshot.last, event.last) ||
      lost(snapshot.last_size, event.last_size) || lost(snapshot.session, event.session))
    return true;
  // An event without a session was caught above if the snapshot had one, so here the snapshot has
  // no session values that could be lost.
  if (!snapshot.session || !event.session) return false;
  const auto& a = *snapshot.session;
  const auto& b = *event.session;
  return lost(a.open, b.open) || lost(a.high, b.high) || lost(a.low, b.low) || lost(a.prev_close, b.prev_close) ||
         lost(a.volume, b.volume);
}

bool offers_live_bars(const core::MarketCapabilities& capabilities, core::Timeframe tf) {
  // Hours fall back to one minute, not one hour. For 4 hours the base is 1 minute: a connection
  // listing only 1 hour is refused, one listing 1 minute is accepted, and one listing 4 hours is
  // accepted by the exact match.
  const core::Timeframe base{1, tf.unit == core::TimeUnit::hours ? core::TimeUnit::minutes : tf.unit};
  for (const auto& offered : capabilities.live_timeframes)
    if (offered == tf || offered == base) return true;
  return false;
}

namespace {

using host::SnapshotError;
using host::SnapshotReply;
using host::SnapshotResult;

// Marks a refusal that comes from what the connection offers, kept apart from the
// invalid-parameters code used when the request itself is wrong.
SnapshotError unsupported_stream(std::string text) { return SnapshotError{kStreamUnsupportedCode, std::move(text)}; }

// Common base of the topics: holds the hub, answers name and options from the constructor values,
// and gives the snapshots their shared steps of reading parameters, resolving instruments and
// joining streams.
class MarketTopic : public host::Topic {
 public:
  MarketTopic(std::shared_ptr<MarketHub> hub, std::string_view name, std::size_t capacity, std::size_t replay = 0)
      : hub_(std::move(hub)), name_(name), capacity_(capacity), replay_(replay) {}
  std::string name() const override { return name_; }
  host::TopicOptions options() const override { return {capacity_, replay_}; }

 protected:
  // The parameters and their one instrument, resolved.
  template <class Params>
  boost::asio::awaitable<std::expected<std::pair<Params, ResolvedInstrument>, SnapshotError>> read_one(
      json::Value params) const {
    auto read = host::read_snapshot_params<Params>(params);
    if (!read) co_return std::unexpected(read.error());
    // A local copy of the pointer keeps the hub, and with it the router passed by reference, alive
    // while the coroutine is suspended.
    auto hub = hub_;
    auto resolved = co_await resolve_snapshot_instrument(hub->router(), read->instrument);
    if (!resolved) co_return std::unexpected(resolved.error());
    co_return std::pair<Params, ResolvedInstrument>{std::move(*read), std::move(*resolved)};
  }
  // The instruments of the parameters, resolved in order.
  boost::asio::awaitable<std::expected<std::vector<ResolvedInstrument>, SnapshotError>> read_many(
      json::Value params) const {
    auto read = host::read_snapshot_params<InstrumentsParams>(params);
    if (!read) co_return std::unexpected(read.error());
    auto hub = hub_;
    co_return co_await resolve_snapshot_instruments(hub->router(), std::move(read->instruments));
  }

  // Joins a hub stream for the subscription's life.
  std::optional<SnapshotError> hold(SnapshotReply& reply, const StreamKey& key) const {
    // A refused join becomes the snapshot's error. The caller then returns without its reply,
    // which destroys the attachments, so streams joined for earlier instruments in the same
    // request are let go too.
    auto guard = hub_->subscribe(key, false);
    if (!guard) return snapshot_stream_error(guard.error());
    reply.attachments.push_back(std::make_shared<HubStreamGuard>(std::move(*guard)));
    return std::nullopt;
  }
  // The same, the stream kept for the hub's linger time after the subscription ends.
  std::optional<SnapshotError> hold_lingering(SnapshotReply& reply, const StreamKey& key) const {
    auto sub = hub_->subscribe_with_wait(key, false);
    if (!sub) return snapshot_stream_error(sub.error());
    // The subscription is moved into a shared attachment, so the reply and whoever takes it over
    // own the join together and the last owner ends it.
    reply.attachments.push_back(std::make_shared<HubSubscription>(std::move(*sub)));
    return std::nullopt;
  }

  std::shared_ptr<MarketHub> hub_;
  std::string name_;
  std::size_t capacity_;
  // Zero for every topic but history, which passes 32.
  std::size_t replay_;
};

// The current quote of each instrument, asked all at once; none for one that failed or
// took longer than the wait. Answers in the order of the instruments.
boost::asio::awaitable<std::vector<std::optional<core::Quote>>> current_quotes(MarketHub& hub,
                                                                              std::vector<std::string> ids) {
  auto ex = co_await boost::asio::this_coro::executor;
  auto router = &hub.router();
  std::vector<async::TaskHandle<MarketResult<core::Quote>>> asks;
  asks.reserve(ids.size());
  // Every request is started before the first is awaited, so the instruments are asked side by
  // side and the slowest sets the total time, not the sum.
  for (auto& id : ids) asks.push_back(async::spawn(ex, router->quote(std::move(id)), "snapshot quote"));
  auto clock = hub.clock();
  // One deadline is shared by all requests. With three instruments the snapshot waits about two
  // seconds at most in total, not two for each.
  const auto deadline = clock->now() + kSnapshotQuoteWait;
  std::vector<std::optional<core::Quote>> out;
  out.reserve(asks.size());
  for (auto& ask : asks) {
    const bool ended = co_await async::ended_by(ask, *clock, deadline);
    if (!ended) {
      // A request past the deadline is stopped and leaves an empty slot, which keeps the answers
      // in step with the order of the ids.
      ask.abort();
      out.emplace_back();
      continue;
    }
    auto result = co_await ask.join();
    // Two layers have to succeed: the task itself must have ended normally, and the market result
    // inside it must hold a quote. Either failure gives an empty slot, not an error for the whole
    // snapshot.
    if (result && *result) {
      out.emplace_back(std::move(**result));
    } else {
      out.emplace_back();
    }
  }
  co_return out;
}

// Sends one quote for each instrument that answered in time. An instrument without one still has
// its stream joined and its id in the filter, so its later events arrive as usual.
class QuotesTopic final : public MarketTopic {
 public:
  explicit QuotesTopic(std::shared_ptr<MarketHub> hub) : MarketTopic(std::move(hub), kQuotesTopic, 8192) {}

  boost::asio::awaitable<SnapshotResult> snapshot(json::Value params) override {
    auto hub = hub_;
    auto resolved = co_await read_many(std::move(params));
    if (!resolved) co_return std::unexpected(resolved.error());
    SnapshotReply reply;
    std::set<std::string> filter;
    std::vector<std::string> ids;
    for (const auto& r : *resolved) {
      const auto& id = r.instrument.id.str();
      // Joined before any quote is asked for. The other way round, a quote published between the
      // read and the join would reach nobody.
      if (auto e = hold(reply, StreamKey::quotes(id))) co_return std::unexpected(*e);
      filter.insert(id);
      ids.push_back(id);
    }
    auto quotes = co_await current_quotes(*hub, std::move(ids));
    std::map<std::string, core::Quote, std::less<>> shown;
    for (auto& q : quotes) {
      if (!q) continue;
      // The text is made before the next line moves the quote into the map.
      reply.events.push_back(json::to_text(*q));
      shown.insert_or_assign(q->instrument.str(), std::move(*q));
    }
    reply.filter = host::EventFilter::Instruments{std::move(filter)};
    // The stream was joined before the quotes were read: what it published meanwhile
    // comes after them, older than they are.
    if (!shown.empty()) {
      // The test owns its copy of the quotes, since it runs after this coroutine has ended. An
      // event that can't be read as a quote, or whose instrument has no quote in the snapshot, is
      // not covered and goes through.
      reply.covered = [shown = std::move(shown)](const host::BusEvent& event) {
        auto q = json::from_text<core::Quote>(event.json());
        if (!q) return false;
        const auto it = shown.find(q->instrument.str());
        return it != shown.end() && quote_covered(it->second, *q);
      };
    }
    co_return reply;
  }
};

// Sends one update per instrument with its latest prints, at most kSnapshotPrints, along with the
// source, the recording segment and the big trades where a live state exists. Its streams are held
// with the linger, so a short gap between two subscriptions doesn't stop them.
class TradesTopic final : public MarketTopic {
 public:
  explicit TradesTopic(std::shared_ptr<MarketHub> hub) : MarketTopic(std::move(hub), kTradesTopic, 8192) {}

  boost::asio::awaitable<SnapshotResult> snapshot(json::Value params) override {
    auto hub = hub_;
    auto resolved = co_await read_many(std::move(params));
    if (!resolved) co_return std::unexpected(resolved.error());
    SnapshotReply reply;
    std::set<std::string> filter;
    // The filter takes all the instruments up front, so one that is skipped below for want of a
    // snapshot still gets its live events.
    for (const auto& r : *resolved) filter.insert(r.instrument.id.str());
    for (const auto& r : *resolved) {
      const std::string id = r.instrument.id.str();
      if (auto e = hold_lingering(reply, StreamKey::trades(id))) co_return std::unexpected(*e);
      auto prints = co_await hub->read_prints_for(id, std::nullopt, std::nullopt, kSnapshotPrints);
      auto source = hub->source_for(id);
      if (!prints || !source) {
        spdlog::warn("corvane_market::module: no trades snapshot id={} error={}", id,
                     !prints ? prints.error().to_string() : source.error().to_string());
        // A failed read costs only this instrument's first event: the join made above stays in the
        // reply, and the other instruments go on.
        continue;
      }
      TradesUpdate update{id, prints->seq, PrintRows{std::move(prints->prints)}, std::nullopt, core::DataSource{*source},
                          std::nullopt, std::nullopt};
      // Without a live state there is neither a recording segment nor big trades.
      if (auto live = hub->instrument_state(id)) {
        {
          // The inner block limits the lock to these two reads of the tape. It is released before
          // latest_big_trades is called and before the update is turned into text.
          std::lock_guard lock(live->tape_mutex);
          update.aggressor_source = live->tape.last_aggressor_source();
          update.segment = live->tape.recording();
        }
        if (auto big = live->latest_big_trades(); !big.empty()) update.big_trades = std::move(big);
      }
      // Without an answer from the live tape, the last print of the list tells the aggressor
      // source. An empty list leaves it unset.
      if (!update.aggressor_source && !update.trades.prints.empty())
        update.aggressor_source = update.trades.prints.back().aggressor_source;
      reply.events.push_back(trades_update_text(update));
    }
    reply.filter = host::EventFilter::Instruments{std::move(filter)};
    co_return reply;
  }
};

// Sends no first event: the reply carries only the joined stream and the filter, so a subscriber
// sees nothing until the next bar update.
class BarsTopic final : public MarketTopic {
 public:
  explicit BarsTopic(std::shared_ptr<MarketHub> hub) : MarketTopic(std::move(hub), kBarsTopic, 8192) {}

  boost::asio::awaitable<SnapshotResult> snapshot(json::Value params) override {
    auto read = co_await read_one<BarsParams>(std::move(params));
    if (!read) co_return std::unexpected(read.error());
    const BarsParams& bars = read->first;
    const std::string id = read->second.instrument.id.str();
    const auto& connection = *read->second.connection;
    // Checked against the connection that serves this instrument and before the join, so an
    // unsupported timeframe never starts a stream.
    if (!offers_live_bars(connection.capabilities(), bars.tf))
      co_return std::unexpected(unsupported_stream(
          fmt::format("{} offers no live {} bars for {}", connection.id(), bars.tf.to_string(), id)));
    SnapshotReply reply;
    if (auto e = hold(reply, StreamKey::bars(id, bars.tf))) co_return std::unexpected(*e);
    // The filter needs the count as well as the unit, so a subscriber to 5-minute bars of an
    // instrument doesn't receive its 1-minute bars, which go out on the same topic.
    reply.filter = host::EventFilter::Bars{
        id, host::BarTimeframe{bars.tf.count, static_cast<std::uint8_t>(bars.tf.unit)}};
    co_return reply;
  }
};

// A subscription in a minute or hour timeframe keeps the instrument's background fill
// running for as long as it lives; the fill's notices go out on this topic. The first
// event is the newest kept stretch of the instrument's minute bars; without a history
// context it says that nothing is kept and no fill runs.
class HistoryTopic final : public MarketTopic {
 public:
  HistoryTopic(std::shared_ptr<MarketHub> hub, HistoryFillHook fill)
      : MarketTopic(std::move(hub), kHistoryTopic, 512, 32), fill_(std::move(fill)) {}

  boost::asio::awaitable<SnapshotResult> snapshot(json::Value params) override {
    auto read = co_await read_one<BarsParams>(std::move(params));
    if (!read) co_return std::unexpected(read.error());
    const std::string id = read->second.instrument.id.str();
    SnapshotReply reply;
    reply.filter = host::EventFilter::Instruments{{id}};
    HistoryProgress progress{id, std::nullopt, std::nullopt, false};
    if (auto history = fill_.history) {
      // The callback holds the bus weakly, so a running fill doesn't keep it alive. A notice that
      // comes after the bus is gone is dropped.
      auto publish = [bus = std::weak_ptr<host::Bus>(fill_.bus)](HistoryCoverage notice) {
        auto b = bus.lock();
        if (!b) return;
        // Copies the instrument before the next line moves it out of the notice into the event
        // key.
        HistoryProgress progress{notice.instrument, notice.from, notice.to, notice.filling};
        b->publish(kHistoryTopic, host::EventKey::Instrument{std::move(notice.instrument)}, json::to_text(progress));
      };
      // Registered before the stored coverage is read, so a change the fill makes during that read
      // is still announced by a notice.
      auto interest = history->register_fill(fill_.executor, hub_->router_handle(), id, read->first.tf,
                                             std::move(publish));
      auto kept = co_await newest_minute_coverage(*history, hub_->router_handle(), id, false);
      // A registered interest counts as filling even when the coverage read doesn't report a
      // running fill yet.
      progress = HistoryProgress{id, kept.from, kept.to, kept.filling || interest != nullptr};
      // The attachment is what keeps the interest, and so the fill, for the subscription's life.
      // Dropping it here would give it up at once.
      if (interest) reply.attachments.push_back(std::move(interest));
    }
    reply.events.push_back(json::to_text(progress));
    co_return reply;
  }

 private:
  HistoryFillHook fill_;
};

// Serves the order book at a level count fitted to the connection. The first event and every later
// resync come from the same function, so both have the same form.
class DepthTopic final : public MarketTopic {
 public:
  explicit DepthTopic(std::shared_ptr<MarketHub> hub) : MarketTopic(std::move(hub), kDepthTopic, 2048) {}

  bool is_available() const override {
    // One connection with depth is enough to show the topic. The snapshot checks again for the
    // connection that serves the instrument, which may be another one.
    for (const auto& c : hub_->router().connections())
      if (c->capabilities().depth_levels) return true;
    return false;
  }

  boost::asio::awaitable<SnapshotResult> snapshot(json::Value params) override {
    auto hub = hub_;
    auto read = co_await read_one<DepthParams>(std::move(params));
    if (!read) co_return std::unexpected(read.error());
    const DepthParams& depth = read->first;
    const std::string id = read->second.instrument.id.str();
    const auto& connection = *read->second.connection;
    const auto offered = connection.capabilities().depth_levels;
    if (!offered) co_return std::unexpected(unsupported_stream(fmt::format("{} offers no depth for {}", connection.id(), id)));
    // Without a level count the subscriber gets all that is offered. With 10 offered, a request
    // for 50 gives 10 and a request for 0 gives 1. The stream key and the filter use this fitted
    // number, so they agree.
    const auto levels = book_levels(depth.levels.value_or(*offered), *offered);
    SnapshotReply reply;
    // The book stream records the book; it runs on for the hub's linger time.
    if (auto e = hold_lingering(reply, StreamKey::book(id))) co_return std::unexpected(*e);
    if (auto e = hold(reply, StreamKey::depth(id, levels))) co_return std::unexpected(*e);
    reply.filter = host::EventFilter::Depth{id, levels};
    // Held weakly: the bus keeps the subscription, and the hub must not outlive its shutdown through it.
    reply.resync = [weak = std::weak_ptr<MarketHub>(hub), id, levels] { return depth_resync_snapshot(weak, id, levels); };
    // Read after both joins, so later changes arrive as events. If no book can be read yet, the
    // subscription stands without a first event.
    if (auto now = reply.resync()) {
      // The stream numbers its events; those up to the book just read were published
      // after the subscription was made and are in that book already.
      if (const auto through = depth_event_seq(*now))
        reply.covered = [through = *through](const host::BusEvent& e) {
          // If the book read has number 41, events 40 and 41 are dropped and 42 is delivered. An
          // event without a readable number is delivered.
          const auto seq = depth_event_seq(e.json());
          return seq && *seq <= through;
        };
      reply.events.push_back(std::move(*now));
    }
    co_return reply;
  }

 private:
  // The "seq" of a market.depth event's text.
  static std::optional<std::uint64_t> depth_event_seq(std::string_view text) {
    const auto parsed = json::parse(text);
    if (!parsed || !parsed->is_object()) return std::nullopt;
    const auto* seq = parsed->find("seq");
    // Only an unsigned number counts. Anything else gives no number, and for the first book that
    // means no covered test is set at all.
    if (seq == nullptr || seq->kind() != json::Kind::unsigned_int) return std::nullopt;
    return seq->as_uint();
  }
};

// Serves the forming footprint of one instrument, timeframe and row size. These three make the
// stream key, and the filter is derived from the same key, so subscribers with different row sizes
// don't see each other's events.
class FootprintTopic final : public MarketTopic {
 public:
  static constexpr std::uint32_t kMaxRowTicks = 100'000;
  explicit FootprintTopic(std::shared_ptr<MarketHub> hub) : MarketTopic(std::move(hub), kFootprintTopic, 256) {}

  bool is_available() const override {
    for (const auto& c : hub_->router().connections())
      if (described_capabilities(c->capabilities()).footprint) return true;
    return false;
  }

  boost::asio::awaitable<SnapshotResult> snapshot(json::Value params) override {
    auto hub = hub_;
    auto read = co_await read_one<FootprintParams>(std::move(params));
    if (!read) co_return std::unexpected(read.error());
    const FootprintParams& footprint = read->first;
    const std::string id = read->second.instrument.id.str();
    const auto& connection = *read->second.connection;
    if (!described_capabilities(connection.capabilities()).footprint)
      co_return std::unexpected(unsupported_stream(fmt::format("{} offers no footprint for {}", connection.id(), id)));
    const auto row_ticks = footprint.row_ticks.value_or(1);
    // Refused before the key is built, so an out-of-range row size can't open a hub stream. An
    // absent value has become 1 by now and passes.
    if (row_ticks == 0 || row_ticks > kMaxRowTicks)
      co_return std::unexpected(SnapshotError{host::kInvalidParamsCode, fmt::format("rowTicks must be 1..={}", kMaxRowTicks)});
    const auto key = StreamKey::footprint(id, footprint.tf, row_ticks);
    SnapshotReply reply;
    if (auto e = hold(reply, key)) co_return std::unexpected(*e);
    reply.filter = host::EventFilter::Id{footprint_scope(key)};
    // There may be no forming footprint yet; then the first event is the next one the stream
    // publishes.
    if (auto forming = hub->current_footprint(key)) reply.events.push_back(std::move(*forming));
    co_return reply;
  }
};

}  // namespace

// All the topics share one hub. Only the history topic takes the fill hook, and it is built even
// when the hook is empty.
std::vector<std::shared_ptr<host::Topic>> market_topics(std::shared_ptr<MarketHub> hub, HistoryFillHook fill) {
  return {std::make_shared<QuotesTopic>(hub), std::make_shared<TradesTopic>(hub),
          std::make_shared<BarsTopic>(hub), std::make_shared<HistoryTopic>(hub, fill),
          std::make_shared<DepthTopic>(hub), std::make_shared<FootprintTopic>(hub)};
}

}  // namespace corvane::market
