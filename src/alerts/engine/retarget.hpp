#pragma once
// Alerts follow the chosen market data: when the connection that serves a group's
// instrument is not the one chosen for the instrument's exchange, every alert of the group
// moves onto today's contract as the chosen connection names it (its symbol too when the
// symbol was the old instrument text; a root such as NQ stays). Each alert moves through
// the service's write path on its own; a failure is logged and the rest go on.
//
// Threading: runs in the supervisor's task; the routing answers from any thread.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "alerts/service/alert_service.hpp"
#include "async/watch.hpp"
#include "core/instrument.hpp"
#include "market/market_error.hpp"
#include "market/provider.hpp"

namespace corvane::market {
class MarketRouter;
}

namespace corvane::alerts {

// What moving alerts asks of the market routing.
class AlertRouting {
 public:
  virtual ~AlertRouting() = default;
  // The connection that serves the instrument now.
  virtual boost::asio::awaitable<market::MarketResult<market::ProviderIdentity>> serving_connection(
      std::string instrument) = 0;
  // The instrument's contract as its connection describes it.
  virtual boost::asio::awaitable<market::MarketResult<core::Instrument>> contract(std::string instrument) = 0;
  // The connection chosen for an exchange (else the default one); none without connections.
  virtual std::optional<market::ProviderIdentity> connection_for_exchange(std::string_view exchange) const = 0;
  // The contract as that connection names it; none when it has no such contract.
  virtual boost::asio::awaitable<market::MarketResult<std::optional<core::InstrumentId>>> resolve_on_connection(
      std::string connection_id, core::ExchangeContract contract) = 0;
  // The display name of a registered connection; none for an id no connection has.
  virtual std::optional<std::string> connection_name(std::string_view id) const = 0;
  // Raised whenever the choice of market data changes (a connection added, removed or
  // replaced); none once the routing is gone.
  virtual std::optional<async::WatchReceiver<std::uint64_t>> changes() const = 0;
  // Why the instrument's market data cannot come in now, in words (no connection serves
  // it, or the one that does is not logged in); none when it can. Never waits.
  virtual std::optional<std::string> feed_down(std::string_view instrument) const {
    (void)instrument;
    return std::nullopt;
  }
};

// The routing of the market router (held weakly: unavailable once it is gone).
std::shared_ptr<AlertRouting> router_routing(std::shared_ptr<market::MarketRouter> router);

// One pass over the active alerts, group by group in instrument order.
boost::asio::awaitable<void> retarget(AlertService& service, AlertRouting& routing);

}  // namespace corvane::alerts
