#pragma once
// MarketDataProvider: the interface of a market-data connection (the Rithmic
// connection, the replay provider, the market router). This holds the operations the
// shared default answers rely on; the market subsystems add the rest.
//
// Operations are coroutines (boost::asio::awaitable): nothing runs until the caller
// awaits, so a default captures its arguments at the call and starts at the first await.
// Implementations are shared between tasks: every operation is safe from any thread.
//
// Older names of these operations, as other documents call them: title is name();
// search_instruments is search(); resolve is resolve_text(); history is history_bars();
// subscribe_trades is subscribe_prints(); depth is subscribe_depth(); contract_lookup
// and contract_lookup_on are contract_instrument() and contract_instrument_on(), the
// latter refusing another connection's id with "no market-data connection <id>";
// serving_label is connection_for(); tick_replay answers through history_prints().
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <variant>

#include "core/bars.hpp"
#include "core/capabilities.hpp"
#include "core/health.hpp"
#include "core/instrument.hpp"
#include "core/market.hpp"
#include "core/print.hpp"
#include "core/timeframe.hpp"
#include "core/time.hpp"
#include "market/market_error.hpp"

namespace corvane::market {

template <class T>
using MarketResult = std::expected<T, MarketError>;

// Who serves an instrument: owned copies of a provider's id and display name.
struct ProviderIdentity {
  std::string id;
  std::string name;
  friend bool operator==(const ProviderIdentity&, const ProviderIdentity&) = default;
};

// A read of past trades; the default answer looks only at the instrument.
struct TradeHistoryRequest {
  core::InstrumentId instrument;
};

// What a connection has drawn from its history service.
struct HistoryUse {
  std::uint64_t requests = 0;
  std::uint64_t bytes = 0;
  friend bool operator==(const HistoryUse&, const HistoryUse&) = default;
};

// One past trade as a history read answers it.
struct PastTrade {
  core::Timestamp time;
  core::Price price;
  core::Qty size;
  std::string source;  // the connection id that answered it
};

// A live feed of one subscription: next() answers the next item, or none once the
// subscription has ended. Dropping the feed ends the subscription. One task reads it.
//
// take_dropped() answers how many items the source lost before the item next() answered
// last, because this reader fell behind it, and resets the count; a feed that never
// loses items answers 0. Only kinds whose items each stand alone (quotes) go on past
// such a loss; the others end or start afresh at it.
template <class T>
class Feed {
 public:
  virtual ~Feed() = default;
  virtual boost::asio::awaitable<std::optional<T>> next() = 0;
  virtual std::uint64_t take_dropped() { return 0; }
  // The source time the feed's items start at, when its source can say: every
  // item stamped before it belongs to the source's history and never comes on
  // the feed, every later one does. None: the source cannot say.
  virtual std::optional<std::int64_t> starts_at() const { return std::nullopt; }
};
template <class T>
using FeedPtr = std::unique_ptr<Feed<T>>;

// The connection lost the instrument's feed.
struct FeedDisconnected {
  friend bool operator==(const FeedDisconnected&, const FeedDisconnected&) = default;
};
// The feed runs again, served by the named connection; comes before its items.
struct FeedConnected {
  std::string source;
  std::optional<std::int64_t> starts_at;  // the new subscription's start (Feed::starts_at)
  friend bool operator==(const FeedConnected&, const FeedConnected&) = default;
};

using PrintEvent = std::variant<core::Print, FeedDisconnected, FeedConnected>;

// One level of an order book side.
struct BookLevel {
  core::Price price;
  core::Qty size;
  std::optional<std::uint32_t> orders;
  friend bool operator==(const BookLevel&, const BookLevel&) = default;
};
// An order book, best levels first on each side.
struct BookSnapshot {
  std::vector<BookLevel> bids;
  std::vector<BookLevel> asks;
  core::Timestamp ts;
  friend bool operator==(const BookSnapshot&, const BookSnapshot&) = default;
};
using DepthEvent = std::variant<BookSnapshot, FeedDisconnected, FeedConnected>;
// One bar of a live bar feed: `closed` once its period is over; false while it is
// the forming bar, whose later updates replace it.
struct LiveBar {
  core::Bar bar;
  bool closed = false;
  friend bool operator==(const LiveBar&, const LiveBar&) = default;
};
using BarEvent = std::variant<LiveBar, FeedDisconnected, FeedConnected>;

// A read of past bars: from `from` (inclusive), up to `to` when given.
struct BarHistoryRequest {
  std::string instrument;
  core::Timeframe tf;
  std::optional<core::Timestamp> from;
  std::optional<core::Timestamp> to;
  std::optional<std::uint32_t> count;
  // Regular trading hours only (intraday timeframes).
  bool rth_only = false;
};
// How a bar read may use the local bar store: the default read, the order-flow
// read (which may reuse a live tail fetched moments ago) and the cached-only read
// (the kept bars alone, never asking the connection).
enum class HistoryMode : std::uint8_t { Default = 0, Flow = 1, CachedOnly = 2 };

struct BarHistory {
  std::vector<core::Bar> bars;  // in time order
  bool last_bar_open = false;   // the last bar is still forming
};

class ForegroundReads;

class MarketDataProvider {
 public:
  virtual ~MarketDataProvider() = default;

  // The connection id ("rithmic-<system>", "replay", "market"), fixed for life.
  virtual std::string_view id() const = 0;
  // The display name, fixed for life.
  virtual std::string_view name() const = 0;

  // The connection's details of an instrument.
  virtual boost::asio::awaitable<MarketResult<core::Instrument>> instrument(
      core::InstrumentId id) = 0;
  // The connection's own instrument for an exchange contract; none for a contract
  // without expiry.
  virtual boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>>
  contract_instrument(core::ExchangeContract contract) = 0;

  // Default: the contract's instrument when `connection_id` names this provider
  // (exact bytes), else unavailable "no market-data connection <id>".
  virtual boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>>
  contract_instrument_on(std::string connection_id, core::ExchangeContract contract);

  // Default: this provider's identity when it can look the instrument up, else the
  // look-up's error unchanged.
  virtual boost::asio::awaitable<MarketResult<ProviderIdentity>> connection_for(
      core::InstrumentId instrument);

  // The connection's instruments matching a typed query (symbol or name), at most
  // `limit`, optionally of one asset class. Default: unsupported "<id> offers no
  // instrument search".
  virtual boost::asio::awaitable<MarketResult<std::vector<core::Instrument>>> search(
      std::string query, std::optional<core::AssetClass> asset_class, std::uint32_t limit);
  // A typed text ("nq", "NQZ6", "NQZ6.CME") as this connection's instrument id.
  // Default: unknown instrument with the text as given.
  virtual boost::asio::awaitable<MarketResult<core::InstrumentId>> resolve_text(std::string text);

  // Default: unsupported "<id> keeps no trade history for <instrument>".
  virtual boost::asio::awaitable<MarketResult<std::vector<PastTrade>>> trade_history(
      TradeHistoryRequest request);

  // History requests sent and answer bytes received since the connection
  // started (cumulative). Default: none.
  virtual HistoryUse history_use() const { return {}; }

  // Live market data. Instruments are the texts the callers asked with. The defaults
  // answer as a connection that offers none of it: no capabilities, never logged in,
  // and every call unavailable "<id> offers no <what>".
  virtual core::MarketCapabilities capabilities() const { return {}; }
  // True for a connection that plays saved data back (the replay connection).
  virtual bool replays_saved_data() const { return false; }
  virtual bool is_logged_in() const { return false; }
  virtual core::ProviderHealth health() const;
  virtual boost::asio::awaitable<MarketResult<core::ContractSpec>> contract_details(std::string instrument);
  virtual boost::asio::awaitable<MarketResult<core::Quote>> quote(std::string instrument);
  virtual boost::asio::awaitable<MarketResult<BarHistory>> history_bars(BarHistoryRequest request);
  // The connection's past prints of [from, to) (absent bounds: as far as it keeps),
  // time order; with a limit the newest. Default: unsupported "<id> offers no print
  // history".
  virtual boost::asio::awaitable<MarketResult<std::vector<core::Print>>> history_prints(
      std::string instrument, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
      std::optional<std::uint64_t> limit);
  virtual MarketResult<FeedPtr<core::Quote>> subscribe_quotes(std::string instrument);
  virtual MarketResult<FeedPtr<PrintEvent>> subscribe_prints(std::string instrument);
  virtual MarketResult<FeedPtr<BarEvent>> subscribe_bars(std::string instrument, core::Timeframe tf);
  virtual MarketResult<FeedPtr<DepthEvent>> subscribe_depth(std::string instrument, std::uint32_t levels);

  // The router's count of bar reads a user waits for, handed over when the connection
  // is registered. A connection whose live streams read history of their own (a live
  // bar stream's forming bar) counts those reads in it, so that background history
  // work lets them go first. Default: nothing is counted.
  virtual void share_foreground_reads(std::shared_ptr<ForegroundReads> reads) { (void)reads; }
};

}  // namespace corvane::market
