#pragma once
// What the layout service asks of the market router: the instrument a chart stores for
// a text, and the routing facts that charts follow (the desk's connection, the
// per-exchange overrides, which connection serves an instrument and what it offers, its
// contract, and a contract resolved on one given connection). An interface so that
// tests can script the routing; `router_market` is the real one.
// Threading: every call is safe from any task; the router takes its own locks.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "core/capabilities.hpp"
#include "core/instrument.hpp"
#include "market/market_error.hpp"
#include "market/provider.hpp"

namespace corvane::market {
class MarketRouter;
}

namespace corvane::runtime::layout {

class LayoutMarket {
 public:
  virtual ~LayoutMarket() = default;
  // The instrument id a chart stores for `text` (a root, a dated contract, a
  // connection-qualified id), as the router resolves it.
  virtual boost::asio::awaitable<market::MarketResult<core::InstrumentId>> resolve(std::string text) = 0;
  // The connection that feeds the desk, none without one.
  virtual std::optional<market::ProviderIdentity> desk_identity() const = 0;
  // Exchange to connection id, in exchange order.
  virtual std::map<std::string, std::string> exchange_overrides() const = 0;
  // The override's connection for the exchange when it names a registered one, else
  // the desk's; none with neither.
  virtual std::optional<market::ProviderIdentity> chosen_for_exchange(std::string_view exchange) const = 0;
  // The connection that serves the instrument (resolving it first).
  virtual boost::asio::awaitable<market::MarketResult<market::ProviderIdentity>> serving_identity(
      std::string instrument) = 0;
  // The id of the connection that serves the instrument (resolving it first) and what
  // it offers, footprint set when its prints carry an aggressor side.
  virtual boost::asio::awaitable<market::MarketResult<std::pair<std::string, core::MarketCapabilities>>>
  serving_capabilities(std::string instrument) = 0;
  // The instrument's contract record, with its exchange.
  virtual boost::asio::awaitable<market::MarketResult<core::Instrument>> contract_details(std::string instrument) = 0;
  // The id under which `connection` answers `contract`, recorded as served by it; none
  // when it does not list it; unavailable "{id} is not connected" when no registered
  // connection has that id.
  virtual boost::asio::awaitable<market::MarketResult<std::optional<core::InstrumentId>>> resolve_on(
      std::string connection, core::ExchangeContract contract) = 0;
};

std::shared_ptr<LayoutMarket> router_market(std::shared_ptr<market::MarketRouter> router);

}  // namespace corvane::runtime::layout
