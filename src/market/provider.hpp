#pragma once
// MarketDataProvider: the interface of a market-data connection (the Rithmic
// connection, the replay provider, the market router). This holds the operations the
// shared default answers rely on; the market subsystems add the rest.
//
// Operations are coroutines (boost::asio::awaitable): nothing runs until the caller
// awaits, so a default captures its arguments at the call and starts at the first await.
// Implementations are shared between tasks: every operation is safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "core/instrument.hpp"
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

  // Default: unsupported "<id> keeps no trade history for <instrument>".
  virtual boost::asio::awaitable<MarketResult<std::vector<PastTrade>>> trade_history(
      TradeHistoryRequest request);

  // History requests sent and answer bytes received since the connection
  // started (cumulative). Default: none.
  virtual HistoryUse history_use() const { return {}; }
};

}  // namespace corvane::market
