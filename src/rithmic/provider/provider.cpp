/*
 * Answers market-data questions for a login by sending ticker-plant requests through the shared
 * session, and turns the session's feed registry into typed streams. Contract details and front
 * months are cached after a good reply; the front-month cache also decides the is_front flag on
 * contract details. Typed text goes through parsing to either a front-month request or a
 * reference-data check, and search runs many of both side by side. The stream adapters differ in
 * how they treat a reader that fell behind: quotes skip on, prints end, and the order book is
 * replaced by a fresh picture from which price levels are rebuilt.
 */
#include "rithmic/provider/provider.hpp"

#include <chrono>
#include <optional>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "core/contract_months.hpp"
#include "core/text.hpp"
#include "async/task.hpp"
#include "core/clock.hpp"
#include "rithmic/proto/ticker.pb.h"
#include "rithmic/redaction.hpp"
#include "rithmic/wire.hpp"

namespace corvane::rithmic {
namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
namespace rp = rprotocol;
using market::MarketError;
using market::MarketResult;
using P = core::ConnectionPhase;

namespace {

// Quotes: a reader that fell behind skips what it missed, counts it for take_dropped and
// goes on.
class QuoteFeed final : public market::Feed<core::Quote> {
 public:
  QuoteFeed(FeedReceiver<core::Quote> feed, std::shared_ptr<async::Clock> clock)
      : feed_(std::move(feed)), clock_(std::move(clock)) {}
  // Logs the drops that the once-a-second limit was still holding back, so they are not lost with
  // the feed.
  ~QuoteFeed() override { warn_dropped(); }
  asio::awaitable<std::optional<core::Quote>> next() override {
    for (;;) {
      auto item = co_await feed_.items.recv();
      if (auto* quote = std::get_if<core::Quote>(&item)) {
        warn_if_due();
        co_return std::move(*quote);
      }
      // A lag report carries no quote, so it is counted and the loop reads again. The two counters
      // part here: take_dropped resets only dropped_, and a warning resets only unwarned_, so
      // reading the count never hides drops from the log.
      if (const auto* lag = std::get_if<async::Lagged>(&item)) {
        dropped_ += lag->missed;
        unwarned_ += lag->missed;
        warn_if_due();
        continue;
      }
      // Neither a quote nor a lag means the channel has ended, which the caller sees as an empty
      // optional.
      co_return std::nullopt;
    }
  }
  std::uint64_t take_dropped() override { return std::exchange(dropped_, 0); }

 private:
  // A reader that stays behind loses an update or two at each read, and a warning each
  // time would cost more than the updates and keep it behind: the warning comes at most
  // once a second, with what was dropped since the last one (the rest when the feed goes).
  static constexpr std::chrono::seconds kWarnEvery{1};
  // The first drop warns at once because warned_at_ is still empty. For example, 3 drops at 0.0 s
  // are logged right away, 2 more at 0.4 s are held, and the first read at or after 1.0 s logs
  // those 2. It runs on good quotes too, so held drops come out even when the reader has caught
  // up.
  void warn_if_due() {
    if (unwarned_ > 0 && (!warned_at_ || clock_->now() >= *warned_at_ + kWarnEvery)) warn_dropped();
  }
  void warn_dropped() {
    if (unwarned_ == 0) return;
    spdlog::warn("corvane_rithmic::feeds: a rithmic stream fell behind; updates were dropped; symbol={} dropped={}",
                 feed_.guard.symbol(), unwarned_);
    unwarned_ = 0;
    warned_at_ = clock_->now();
  }

  FeedReceiver<core::Quote> feed_;
  std::shared_ptr<async::Clock> clock_;
  std::uint64_t dropped_ = 0;
  std::uint64_t unwarned_ = 0;  // dropped since the last warning
  std::optional<async::MonoTime> warned_at_;
};

// Prints: a reader that fell behind ends at the gap, so it never sees prints with a
// hole between them.
class PrintFeed final : public market::Feed<market::PrintEvent> {
 public:
  explicit PrintFeed(FeedReceiver<core::Print> feed) : feed_(std::move(feed)) {}
  asio::awaitable<std::optional<market::PrintEvent>> next() override {
    if (ended_) co_return std::nullopt;
    auto item = co_await feed_.items.recv();
    if (auto* print = std::get_if<core::Print>(&item)) co_return market::PrintEvent{std::move(*print)};
    // A lag is logged and then falls through to the same ending as a closed channel; prints still
    // queued behind the gap are not delivered.
    if (const auto* lag = std::get_if<async::Lagged>(&item))
      spdlog::warn("corvane_rithmic::feeds: a rithmic print stream fell behind; it ends at the gap; symbol={} dropped={}",
                   feed_.guard.symbol(), lag->missed);
    ended_ = true;
    co_return std::nullopt;
  }

 private:
  FeedReceiver<core::Print> feed_;
  // Once set, next() answers without touching the receiver again, so the end is final even if more
  // prints arrive.
  bool ended_ = false;
};

// The order book event by event; a reader that fell behind gets a fresh picture of the
// book (or a lone Clear when it is not live) in place of what it missed.
class OrderBookFeed final : public market::Feed<DepthEvent> {
 public:
  OrderBookFeed(DepthReceiver feed, std::weak_ptr<RithmicSession> session)
      : feed_(std::move(feed)), session_(std::move(session)) {
    // The picture handed over with the subscription, when there is one, is served before anything
    // is received, so the reader has a base to apply later slices to.
    if (feed_.book) batch_ = *feed_.book;
  }

  asio::awaitable<std::optional<DepthEvent>> next() override {
    for (;;) {
      // Hands out one event per call from the current batch. The slice is shared and const, so the
      // event is copied out rather than moved. An empty or null batch falls through to the next
      // receive.
      if (batch_ && position_ < batch_->size()) co_return (*batch_)[position_++];
      batch_.reset();
      position_ = 0;
      auto item = co_await feed_.items.recv();
      if (auto* slice = std::get_if<DepthSlice>(&item)) {
        batch_ = std::move(*slice);
      } else if (std::holds_alternative<async::Lagged>(item)) {
        // Replaces the missed slices with the registry's current book. A null result, when the
        // session is gone, is no end of stream: the loop simply receives again.
        batch_ = fresh_picture();
      } else {
        co_return std::nullopt;
      }
    }
  }

 private:
  // Builds the events a lagged reader restarts from. Without a live book it returns a batch of a
  // single Clear stamped with the current UTC time, so the reader drops its old orders instead of
  // keeping a book with a hole in it.
  DepthSlice fresh_picture() const {
    auto session = session_.lock();
    if (!session) return nullptr;
    if (auto events = session->feeds().book_events(feed_.guard.symbol(), feed_.guard.exchange()))
      return std::make_shared<const DepthEvents>(std::move(*events));
    return std::make_shared<const DepthEvents>(
        DepthEvents{DepthEvent{DepthEvent::Kind::clear, {}, {}, {}, session->clock()->utc_now(), {}}});
  }

  DepthReceiver feed_;
  // Weak, so this member does not keep the session alive; it is locked only for the time it takes
  // to build a picture.
  std::weak_ptr<RithmicSession> session_;
  DepthSlice batch_;
  std::size_t position_ = 0;
};

// Price levels from the book by order: a snapshot of the best levels after every batch
// that leaves the book complete. A Clear means the feed is gone until the next snapshot.
class LevelsFeed final : public market::Feed<market::DepthEvent> {
 public:
  // A request for zero levels is raised to one, since zero would make snapshots with both sides
  // empty.
  LevelsFeed(OrderBookFeed events, std::string source, std::uint32_t levels)
      : events_(std::move(events)), source_(std::move(source)), levels_(levels == 0 ? 1 : levels) {}

  asio::awaitable<std::optional<market::DepthEvent>> next() override {
    for (;;) {
      // One book event can produce two outputs, or none, so outputs are queued and drained in
      // order before the next event is read.
      if (!pending_.empty()) {
        auto out = std::move(pending_.front());
        pending_.erase(pending_.begin());
        co_return out;
      }
      auto event = co_await events_.next();
      if (!event) co_return std::nullopt;
      apply(*event);
    }
  }

 private:
  // Applies one book event to orders_ and queues what the reader should see. While the book is
  // being loaded, adds and changes only fill orders_; snapshot_end makes it complete and queues
  // the first snapshot. From then on each add, change or remove queues a snapshot of its own.
  void apply(const DepthEvent& e) {
    last_time_ = e.time;
    switch (e.kind) {
      case DepthEvent::Kind::clear:
        orders_.clear();
        // Only the loss of a complete book is reported, so a second Clear in a row, or one before
        // the first load, queues nothing.
        if (complete_) {
          pending_.push_back(market::FeedDisconnected{});
          lost_ = true;
        }
        complete_ = false;
        return;
      case DepthEvent::Kind::snapshot_end:
        // FeedConnected goes out on the first complete book and after a reported loss, ahead of
        // the snapshot. A snapshot_end on a book that was never lost queues the snapshot alone.
        if (!announced_ || lost_) pending_.push_back(market::FeedConnected{source_});
        announced_ = true;
        lost_ = false;
        complete_ = true;
        pending_.push_back(snapshot());
        return;
      case DepthEvent::Kind::add:
      // Add and change both write the whole order under its key, so a change for an unknown key
      // creates the order and a repeated add overwrites it instead of counting twice.
      case DepthEvent::Kind::change:
        orders_[e.order_key] = Order{e.side, e.price, e.size};
        break;
      case DepthEvent::Kind::remove: orders_.erase(e.order_key); break;
    }
    if (complete_) pending_.push_back(snapshot());
  }

  // Sums the single orders into price levels, rebuilt from scratch on each call, so its cost grows
  // with the number of orders in the book and not with levels_. With bids of 2 and 3 at 100 and 1
  // at 99, and levels_ at 1, the bid side is one level: price 100, size 5, 2 orders.
  market::BookSnapshot snapshot() const {
    // The descending order puts the highest bid first, while asks keep the default ascending
    // order, so cutting either side at levels_ keeps its best prices.
    std::map<core::Price, std::pair<core::Qty, std::uint32_t>, std::greater<>> bids;
    std::map<core::Price, std::pair<core::Qty, std::uint32_t>> asks;
    for (const auto& [key, o] : orders_) {
      auto& level = o.side == BookSide::bid ? bids[o.price] : asks[o.price];
      // On overflow the sum stays at its last value, while the order is still counted below.
      level.first = level.first.checked_add(o.size).value_or(level.first);
      ++level.second;
    }
    market::BookSnapshot s;
    s.ts = last_time_;
    for (const auto& [price, level] : bids) {
      if (s.bids.size() >= levels_) break;
      s.bids.push_back({price, level.first, level.second});
    }
    for (const auto& [price, level] : asks) {
      if (s.asks.size() >= levels_) break;
      s.asks.push_back({price, level.first, level.second});
    }
    return s;
  }

  struct Order {
    BookSide side;
    core::Price price;
    core::Qty size;
  };
  OrderBookFeed events_;
  std::string source_;
  std::size_t levels_;
  std::map<std::string, Order> orders_;
  std::vector<market::DepthEvent> pending_;
  core::Timestamp last_time_;
  // True from a snapshot_end until the next Clear; it keeps a half-loaded book from being shown as
  // a snapshot.
  bool complete_ = false;
  bool announced_ = false;
  // Set when a FeedDisconnected was queued and cleared by the next FeedConnected, so the two
  // notices alternate.
  bool lost_ = false;
};

}  // namespace

std::int32_t current_year(const async::Clock& clock) {
  // Floor, and not truncation toward zero, keeps times before 1970 on the right day: one
  // nanosecond before the epoch belongs to 1969, where truncation would give 1970.
  const auto days = date::floor<date::days>(date::sys_time<std::chrono::nanoseconds>(
      std::chrono::nanoseconds(clock.utc_now().ns)));
  return static_cast<std::int32_t>(date::year_month_day(days).year());
}

// The trading calendar is chosen from the contract's symbol; the instrument id is carried along
// unchanged beside the symbol and exchange.
FeedTarget target_of(const RithmicContract& contract, std::string instrument) {
  return FeedTarget{contract.symbol, contract.exchange, std::move(instrument), calendar_for_symbol(contract.symbol)};
}

// The last branch takes every phase not named above it, so a newly added phase compiles without
// complaint and reads as unreachable until it gets a branch of its own.
std::optional<std::string> rithmic_status_word(const core::ConnectionPhase& phase) {
  return std::visit(
      [](const auto& s) -> std::optional<std::string> {
        using S = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<S, P::Stopped>) return "Rithmic is not connected";
        else if constexpr (std::is_same_v<S, P::Connecting>) return "connecting to Rithmic";
        else if constexpr (std::is_same_v<S, P::Live> || std::is_same_v<S, P::Reconnecting>) return std::nullopt;
        else if constexpr (std::is_same_v<S, P::Waiting>) return "Rithmic logged out; logging in again";
        else if constexpr (std::is_same_v<S, P::LoggedOut>) return "Rithmic ended the session";
        else if constexpr (std::is_same_v<S, P::TakenOver>) return "the connection was taken by another login";
        else if constexpr (std::is_same_v<S, P::Refused>) return "Rithmic refused the login";
        else return "Rithmic can't be reached";
      },
      phase.state);
}

RithmicProvider::RithmicProvider(std::shared_ptr<RithmicSession> session) : session_(std::move(session)) {}

// One list of timeframes serves both history and live, so a frame added here is advertised for
// both and has to work in both.
core::MarketCapabilities RithmicProvider::capabilities() const {
  using core::TimeUnit;
  const std::vector<core::Timeframe> frames{{1, TimeUnit::seconds},  {15, TimeUnit::seconds}, {30, TimeUnit::seconds},
                                            {1, TimeUnit::minutes},  {5, TimeUnit::minutes},  {15, TimeUnit::minutes},
                                            {30, TimeUnit::minutes}, {1, TimeUnit::hours},    {4, TimeUnit::hours},
                                            {1, TimeUnit::sessions}};
  core::MarketCapabilities c;
  c.history_timeframes = frames;
  c.live_timeframes = frames;
  c.quotes = true;
  c.trades = true;
  c.depth_levels = 100;
  c.footprint = false;
  c.asset_classes = {core::AssetClass::future};
  c.max_intraday_history_days = 400;
  c.max_daily_history_days = 4000;
  c.realtime = true;
  c.aggressor_source = core::AggressorSource::exchange;
  return c;
}

// Only Live counts. A reconnecting session is not logged in, although rithmic_status_word has no
// word for it either.
bool RithmicProvider::is_logged_in() const { return std::holds_alternative<P::Live>(session_->status().state); }

// Compares the id with the front months learned so far, whatever their age, so it is false for a
// root whose front month was never asked. contract() calls this while holding contracts_mutex_;
// code that holds front_months_mutex_ must therefore never take contracts_mutex_, or the two could
// deadlock.
bool RithmicProvider::is_front(const std::string& instrument) const {
  std::lock_guard lock(front_months_mutex_);
  for (const auto& [root, front] : front_months_)
    if (front.instrument == instrument) return true;
  return false;
}

// The message is held by reference across the wait, so the caller has to keep it alive until the
// answer is in, as contract() does by awaiting with a local message. Without a ticker plant its
// error is returned and nothing is sent.
asio::awaitable<MarketResult<Answers>> RithmicProvider::send(RequestKind kind, int template_id,
                                                             const google::protobuf::Message& message) {
  auto plant = session_->ticker_plant();
  if (!plant) co_return std::unexpected(plant.error());
  co_return co_await session_->request(std::move(*plant), kind, template_id, message);
}

// Serves the details from the cache or asks for reference data and caches the result. Failures are
// not cached, so an unknown instrument is asked again on the next call. Two callers that miss at
// the same time both send a request, and the later reply replaces the earlier one.
asio::awaitable<MarketResult<ContractDetails>> RithmicProvider::contract(std::string instrument) {
  {
    std::lock_guard lock(contracts_mutex_);
    if (auto it = contracts_.find(instrument); it != contracts_.end()) {
      auto details = it->second;
      // The front flag and the expiry state change with time while the cached entry does not, so
      // both are worked out again on the copy at each hit.
      details.first.is_front = is_front(instrument);
      core::settle_expiry(details.first, core::utc_date(session_->clock()->utc_now()));
      co_return details;
    }
  }
  const auto contract = rithmic_symbol_exchange(instrument);
  if (!contract) co_return std::unexpected(MarketError::unknown_instrument(instrument));
  rp::RequestReferenceData m;
  m.set_template_id(templates::kRequestReferenceData);
  m.set_symbol(contract->symbol);
  m.set_exchange(contract->exchange);
  auto answers = co_await send(RequestKind::reference_data, templates::kRequestReferenceData, m);
  if (!answers) co_return std::unexpected(std::move(answers.error()));
  // Points into answers, which must stay alive until reference_data_from has read it.
  const rp::ResponseReferenceData* ref = nullptr;
  if (answers->size() == 1) ref = dynamic_cast<const rp::ResponseReferenceData*>(answers->front().get());
  // A reply counts only if it is a single message of the expected type, is no refusal and names at
  // least one of symbol, exchange or product code. A reply with none of the three is treated like
  // an unknown instrument, so no blank contract enters the cache.
  if (!ref || reply_refusal(rp_code(*ref)) || (!ref->has_symbol() && !ref->has_exchange() && !ref->has_product_code()))
    co_return std::unexpected(MarketError::unknown_instrument(instrument));

  const auto reference = reference_data_from(*ref);
  auto details = instrument_from_reference(contract->symbol, contract->exchange, &reference, is_front(instrument),
                                           current_year(*session_->clock()));
  // The registry learns the tick size only here, on a fresh reply; a cache hit does not set it
  // again.
  if (auto tick = reference_tick_size(reference)) session_->feeds().set_tick_size(contract->symbol, contract->exchange, tick);
  {
    std::lock_guard lock(contracts_mutex_);
    // Stored before settle_expiry runs, so the cache holds the details as received and each reader
    // settles its copy against its own day.
    contracts_.insert_or_assign(instrument, details);
  }
  core::settle_expiry(details.first, core::utc_date(session_->clock()->utc_now()));
  co_return details;
}

asio::awaitable<MarketResult<std::optional<ContractDetails>>> RithmicProvider::contract_details_for(
    core::ExchangeContract contract) {
  // A missing month is a successful result holding nothing, not an error.
  if (!contract.expiry) co_return std::nullopt;
  const std::string symbol = core::contract_symbol(contract.root, *contract.expiry);
  // The parameter hides the method of the same name, hence the explicit this.
  auto details = co_await this->contract(rithmic_instrument_text(symbol, contract.exchange));
  if (details) co_return std::optional<ContractDetails>(std::move(*details));
  // Only an unknown instrument becomes "none"; other errors, such as a lost connection, are passed
  // on so that the caller does not take them for a contract that does not exist.
  if (details.error().kind == MarketError::Kind::unknown_instrument) co_return std::nullopt;
  co_return std::unexpected(std::move(details.error()));
}

asio::awaitable<MarketResult<core::Instrument>> RithmicProvider::instrument(core::InstrumentId id) {
  auto details = co_await contract(id.str());
  if (!details) co_return std::unexpected(std::move(details.error()));
  co_return std::move(details->first);
}

asio::awaitable<MarketResult<std::optional<core::Instrument>>> RithmicProvider::contract_instrument(
    core::ExchangeContract contract) {
  auto details = co_await contract_details_for(std::move(contract));
  if (!details) co_return std::unexpected(std::move(details.error()));
  if (!*details) co_return std::optional<core::Instrument>();
  co_return std::optional<core::Instrument>(std::move((*details)->first));
}

asio::awaitable<MarketResult<core::ContractSpec>> RithmicProvider::contract_details(std::string instrument) {
  auto details = co_await contract(std::move(instrument));
  if (!details) co_return std::unexpected(std::move(details.error()));
  co_return std::move(details->second);
}

// Returns the cached id while it is fresh, otherwise asks for it and stores the answer. The row is
// read again after the request, so it must outlive the whole call.
asio::awaitable<MarketResult<std::string>> RithmicProvider::front_month(const core::FuturesRoot& row) {
  // The plant is checked before the cache, so even a fresh cached month is returned only while the
  // ticker plant is available.
  auto plant = session_->ticker_plant();
  if (!plant) co_return std::unexpected(plant.error());
  const std::string root(row.root);
  {
    std::lock_guard lock(front_months_mutex_);
    if (auto it = front_months_.find(root); it != front_months_.end()) {
      const auto now = session_->clock()->now();
      // With a limit of 900 s, an entry learned at 1000 s is served at 1899 s and asked again at
      // 1900 s. A clock reading earlier than the stored time counts as fresh too, which avoids a
      // negative age.
      if (now < it->second.learned || now - it->second.learned < kFrontMonthFresh) co_return it->second.instrument;
    }
  }
  rp::RequestFrontMonthContract m;
  m.set_template_id(templates::kRequestFrontMonthContract);
  m.set_symbol(root);
  m.set_exchange(std::string(row.exchange));
  auto answers = co_await session_->request(std::move(*plant), RequestKind::front_month_contract,
                                            templates::kRequestFrontMonthContract, m);
  if (!answers) co_return std::unexpected(std::move(answers.error()));
  const rp::ResponseFrontMonthContract* r = nullptr;
  if (answers->size() == 1) r = dynamic_cast<const rp::ResponseFrontMonthContract*>(answers->front().get());
  // The refusal is looked for before the type is judged, so a refusal in another message type is
  // still reported with its reason. Its text passes through the redaction with the session's
  // credentials because it ends up in an error others may show or log.
  if (answers->size() == 1 && answers->front())
    if (auto refusal = reply_refusal(rp_code(*answers->front())))
      co_return std::unexpected(MarketError::unknown_instrument(
          fmt::format("{}: {}", root, redact_session_secrets(session_->credentials(), reply_refusal_text(*refusal)))));
  if (!r) co_return std::unexpected(MarketError::unavailable("unexpected reply to a front-month request"));
  if (!r->has_trading_symbol()) co_return std::unexpected(MarketError::unknown_instrument(root));
  // The reply may leave out the exchange; the one asked for then stands in.
  const std::string exchange = r->has_trading_exchange() ? r->trading_exchange() : std::string(row.exchange);
  const std::string id = rithmic_instrument_text(r->trading_symbol(), exchange);
  {
    std::lock_guard lock(front_months_mutex_);
    // Only a good reply is stored. After a failed refresh the old entry stays, so is_front still
    // matches it while front_month returns the error and asks again next time.
    front_months_.insert_or_assign(root, FrontMonth{id, session_->clock()->now()});
  }
  co_return id;
}

// A bare root becomes its front month. A full contract is confirmed through contract(), whose
// details are discarded here but stay cached for the calls that usually follow. Text that parses
// as neither is an unknown instrument.
asio::awaitable<MarketResult<std::string>> RithmicProvider::resolve_instrument(std::string text) {
  const auto typed = parse_rithmic_contract(text, current_year(*session_->clock()));
  if (const auto* root = std::get_if<const core::FuturesRoot*>(&typed)) co_return co_await front_month(**root);
  if (const auto* c = std::get_if<RithmicContract>(&typed)) {
    std::string id = rithmic_instrument_text(c->symbol, c->exchange);
    auto details = co_await contract(id);
    if (!details) co_return std::unexpected(std::move(details.error()));
    co_return id;
  }
  co_return std::unexpected(MarketError::unknown_instrument(text));
}

asio::awaitable<MarketResult<core::InstrumentId>> RithmicProvider::resolve_text(std::string text) {
  // Passes a copy, since the text is needed again for the error below.
  auto resolved = co_await resolve_instrument(text);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto id = core::InstrumentId::parse(*resolved);
  if (!id) co_return std::unexpected(MarketError::unknown_instrument(std::move(text)));
  co_return std::move(*id);
}

// Collects candidate ids from the typed contract and from the front months of matching roots, then
// loads the details of each. Only futures exist here, so another asset class gives an empty list
// and not an error.
asio::awaitable<MarketResult<std::vector<core::Instrument>>> RithmicProvider::search_instruments(
    std::string query, std::optional<core::AssetClass> asset_class, std::uint32_t limit) {
  std::vector<core::Instrument> found;
  if ((asset_class && *asset_class != core::AssetClass::future) || limit == 0) co_return found;
  const std::string upper = core::ascii_upper(query);
  const std::string lower = core::ascii_lower(query);
  std::vector<std::string> candidates;
  const auto direct = parse_rithmic_contract(upper, current_year(*session_->clock()));
  // A contract typed in full goes first, so the cut to limit below cannot drop it.
  if (const auto* c = std::get_if<RithmicContract>(&direct)) candidates.push_back(rithmic_instrument_text(c->symbol, c->exchange));

  std::vector<const core::FuturesRoot*> roots;
  for (const auto root : rithmic_roots()) {
    if (roots.size() >= limit) break;
    const auto* row = core::futures_root_lookup(root);
    if (!row) continue;
    // An empty query matches every root. Otherwise the root must start with the query, its name
    // contain it, or its exchange equal it; upper and lower case make no difference to the first
    // two, and the exchange is compared with the upper-case query.
    const bool matches = query.empty() || std::string_view(row->root).starts_with(upper) ||
                         (!row->name.empty() && core::ascii_lower(row->name).find(lower) != std::string::npos) ||
                         row->exchange == upper;
    if (matches) roots.push_back(row);
  }
  std::optional<MarketError> error;
  // Front months run side by side; answers are taken in root order.
  std::vector<async::TaskHandle<MarketResult<std::string>>> fronts;
  const auto ex = co_await asio::this_coro::executor;
  for (const auto* row : roots) fronts.push_back(async::spawn(ex, front_month(*row), "rithmic front month"));
  for (auto& f : fronts) {
    auto r = co_await f.join();
    if (!r) continue;
    if (*r) {
      // The typed contract may itself be a front month; the check keeps it from being listed
      // twice.
      if (std::find(candidates.begin(), candidates.end(), **r) == candidates.end()) candidates.push_back(**r);
    } else {
      error = r->error();
    }
  }
  // The typed contract comes on top of up to limit roots: with a limit of 3 there can be 4
  // candidates, and the last is cut before its details are requested.
  if (candidates.size() > limit) candidates.resize(limit);
  std::vector<async::TaskHandle<MarketResult<ContractDetails>>> details;
  for (const auto& id : candidates) details.push_back(async::spawn(ex, contract(id), "rithmic contract"));
  for (auto& d : details) {
    auto r = co_await d.join();
    if (!r) continue;
    if (*r) found.push_back(std::move((*r)->first));
    else error = r->error();
  }
  // Errors count only when nothing was found, and then only the last one seen. If that is
  // unavailable, the caller learns that the search failed; an unknown instrument just leaves the
  // list empty.
  if (found.empty() && error && error->kind == MarketError::Kind::unavailable) co_return std::unexpected(*error);
  co_return found;
}

// Returns the registry's current quote at once if it has one. Otherwise it subscribes and waits up
// to data_wait for a first quote, then up to data_wait more for one with session data. With a
// data_wait of 5 s the two waits add up to about 10 s at most.
asio::awaitable<MarketResult<core::Quote>> RithmicProvider::quote(std::string instrument) {
  const auto contract = rithmic_symbol_exchange(instrument);
  if (!contract) co_return std::unexpected(MarketError::unknown_instrument(instrument));
  if (auto now = session_->feeds().quote(contract->symbol, contract->exchange)) co_return std::move(*now);
  auto feed = session_->feeds().subscribe_quotes(session_, target_of(*contract, instrument));
  auto& clock = *session_->clock();
  const auto wait = session_->profile().data_wait;

  // Gives the next queued quote, or nothing when the deadline passes or the channel closes. The
  // queue is tried before the clock, so a quote already waiting is taken even at the deadline. The
  // captures are references, so this must be awaited while the locals of quote() are alive, as
  // both calls below do.
  auto next_until = [&](async::MonoTime deadline) -> asio::awaitable<std::optional<core::Quote>> {
    for (;;) {
      if (auto r = feed.items.try_recv()) {
        if (auto* q = std::get_if<core::Quote>(&*r)) co_return std::move(*q);
        if (std::holds_alternative<async::Closed>(*r)) co_return std::nullopt;
        continue;  // lagged: the next one is newer anyway
      }
      if (clock.now() >= deadline) co_return std::nullopt;
      // Wakes on whichever comes first, new items or the deadline; the loop then checks both
      // again.
      co_await (feed.items.ready() || clock.sleep_until(deadline));
    }
  };

  auto first = co_await next_until(clock.now() + wait);
  if (!first) co_return std::unexpected(MarketError::unavailable(fmt::format("no quote for {} from Rithmic yet", instrument)));
  core::Quote latest = std::move(*first);
  const auto deadline = clock.now() + wait;
  // Early quotes may lack the session's open and volume, so later ones are awaited until both are
  // set. If they never come, the newest quote is returned as it is.
  auto complete = [](const core::Quote& q) { return q.session && q.session->open && q.session->volume; };
  while (!complete(latest)) {
    auto more = co_await next_until(deadline);
    if (!more) break;
    latest = std::move(*more);
  }
  co_return latest;
}

// Fails only when the id yields no symbol and exchange. The contract is not checked against
// reference data, so success here does not prove that Rithmic knows it; the same holds for the
// other subscribe methods.
MarketResult<market::FeedPtr<core::Quote>> RithmicProvider::subscribe_quotes(std::string instrument) {
  const auto contract = rithmic_symbol_exchange(instrument);
  if (!contract) return std::unexpected(MarketError::unknown_instrument(instrument));
  return std::make_unique<QuoteFeed>(session_->feeds().subscribe_quotes(session_, target_of(*contract, instrument)),
                                     session_->clock());
}

MarketResult<market::FeedPtr<market::PrintEvent>> RithmicProvider::subscribe_prints(std::string instrument) {
  const auto contract = rithmic_symbol_exchange(instrument);
  if (!contract) return std::unexpected(MarketError::unknown_instrument(instrument));
  return std::make_unique<PrintFeed>(session_->feeds().subscribe_prints(session_, target_of(*contract, instrument)));
}

MarketResult<market::FeedPtr<DepthEvent>> RithmicProvider::subscribe_order_book(std::string instrument) {
  const auto contract = rithmic_symbol_exchange(instrument);
  if (!contract) return std::unexpected(MarketError::unknown_instrument(instrument));
  return std::make_unique<OrderBookFeed>(session_->feeds().subscribe_depth(session_, target_of(*contract, instrument)),
                                         session_);
}

MarketResult<market::FeedPtr<market::DepthEvent>> RithmicProvider::subscribe_depth(std::string instrument,
                                                                                   std::uint32_t levels) {
  const auto contract = rithmic_symbol_exchange(instrument);
  if (!contract) return std::unexpected(MarketError::unknown_instrument(instrument));
  // Price levels sit on top of the same event stream that subscribe_order_book hands out, so a
  // lagging reader here also recovers through a fresh picture.
  OrderBookFeed events(session_->feeds().subscribe_depth(session_, target_of(*contract, instrument)), session_);
  // The provider id is copied into a string of its own because the feed names it as the source in
  // each FeedConnected and may outlive this call.
  return std::make_unique<LevelsFeed>(std::move(events), std::string(id()), levels);
}

}  // namespace corvane::rithmic
