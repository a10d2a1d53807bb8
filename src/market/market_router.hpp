#pragma once
// MarketRouter: the registered market-data connections and the choice of the one that
// serves an instrument. Connections are registered and removed as they are configured;
// every change advances the router's change signal, which login waits watch.
// Connections call notify_changed() when their login state moves.
//
// Threading: safe from any thread; the connection list sits behind a short lock that
// is never held across a wait.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "async/watch.hpp"
#include "market/provider.hpp"
#include "market/routing_check.hpp"

namespace corvane::market {

class MarketRouter {
 public:
  MarketRouter();

  // Registers a connection, replacing one of the same id.
  void add(std::shared_ptr<MarketDataProvider> connection);
  // Removes the connection of that id; answers whether there was one.
  bool remove(std::string_view id);
  std::vector<std::shared_ptr<MarketDataProvider>> connections() const;

  // The connection that serves the instrument: unavailable "no market-data connection
  // is configured" with none registered; with several, unknown instrument
  // "<instrument> (not resolved on any connection yet)".
  MarketResult<std::shared_ptr<MarketDataProvider>> provider_for(std::string_view instrument) const;
  // Whether the serving connection is logged in; false when none serves it.
  bool is_logged_in(std::string_view instrument) const;

  // The change signal: its value moves with every change of the router or of a
  // connection's login state.
  async::WatchReceiver<std::uint64_t> changes() const { return changed_.subscribe(); }
  void notify_changed();

  // The default connection (none: the first registered) and the connection of each
  // exchange (upper-case exchange text -> connection id). A change that moves no
  // exchange's route keeps every remembered resolution and leaves the change signal
  // alone; one that does forgets the resolutions that no longer hold.
  void set_default_connection(std::optional<std::string> id);
  void set_exchange_connections(std::map<std::string, std::string> by_exchange);
  // Remembers which connection resolved an instrument (and its exchange).
  void remember_resolution(std::string instrument, std::string connection, std::optional<std::string> exchange);
  std::optional<ResolutionEntry> resolution(std::string_view instrument) const;

  // One request to the serving connection.
  boost::asio::awaitable<MarketResult<core::ContractSpec>> contract_spec(std::string instrument);
  // The serving connection's past prints of [from, to).
  boost::asio::awaitable<MarketResult<std::vector<core::Print>>> prints(std::string instrument,
                                                                        std::optional<std::int64_t> from,
                                                                        std::optional<std::int64_t> to,
                                                                        std::optional<std::uint64_t> limit);
  // The serving connection's latest quote, its source set to that connection's id.
  boost::asio::awaitable<MarketResult<core::Quote>> quote(std::string instrument);

 private:
  mutable std::shared_mutex mutex_;
  std::vector<std::shared_ptr<MarketDataProvider>> connections_;  // registration order
  std::optional<std::string> default_id_;
  std::map<std::string, std::string> overrides_;
  std::unordered_map<std::string, ResolutionEntry> resolutions_;
  // Under the write lock.
  std::vector<std::string> connection_ids() const;
  RoutingSnapshot snapshot() const;
  bool prune(const RoutingSnapshot& before);
  async::WatchSender<std::uint64_t> changed_{0};
};

}  // namespace corvane::market
