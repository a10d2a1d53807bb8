#include "market/market_router.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

namespace corvane::market {

MarketRouter::MarketRouter() = default;

std::vector<std::string> MarketRouter::connection_ids() const {
  std::vector<std::string> ids;
  for (const auto& c : connections_) ids.emplace_back(c->id());
  return ids;
}

RoutingSnapshot MarketRouter::snapshot() const {
  const auto ids = connection_ids();
  return RoutingSnapshot::take(RoutingInputs{ids, default_id_, overrides_});
}

bool MarketRouter::prune(const RoutingSnapshot& before) {
  const auto ids = connection_ids();
  return prune_resolutions(RoutingInputs{ids, default_id_, overrides_}, before, resolutions_);
}

void MarketRouter::add(std::shared_ptr<MarketDataProvider> connection) {
  {
    std::unique_lock lock(mutex_);
    const auto before = snapshot();
    auto same = std::find_if(connections_.begin(), connections_.end(),
                             [&](const auto& c) { return c->id() == connection->id(); });
    if (same != connections_.end()) *same = std::move(connection);
    else connections_.push_back(std::move(connection));
    prune(before);
  }
  notify_changed();
}

bool MarketRouter::remove(std::string_view id) {
  bool removed = false;
  {
    std::unique_lock lock(mutex_);
    const auto before = snapshot();
    auto gone = std::remove_if(connections_.begin(), connections_.end(), [&](const auto& c) { return c->id() == id; });
    removed = gone != connections_.end();
    connections_.erase(gone, connections_.end());
    prune(before);
  }
  notify_changed();
  return removed;
}

void MarketRouter::set_default_connection(std::optional<std::string> id) {
  bool changed = false;
  {
    std::unique_lock lock(mutex_);
    const auto before = snapshot();
    default_id_ = std::move(id);
    changed = prune(before);
  }
  if (changed) notify_changed();
}

void MarketRouter::set_exchange_connections(std::map<std::string, std::string> by_exchange) {
  bool changed = false;
  {
    std::unique_lock lock(mutex_);
    const auto before = snapshot();
    overrides_.clear();
    for (auto& [exchange, id] : by_exchange) {
      const auto first = exchange.find_first_not_of(" \t\r\n");
      if (first == std::string::npos) continue;
      std::string key = exchange.substr(first, exchange.find_last_not_of(" \t\r\n") - first + 1);
      for (auto& c : key)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (!key.empty()) overrides_[key] = std::move(id);
    }
    changed = prune(before);
  }
  if (changed) notify_changed();
}

void MarketRouter::remember_resolution(std::string instrument, std::string connection,
                                       std::optional<std::string> exchange) {
  std::unique_lock lock(mutex_);
  resolutions_[std::move(instrument)] = ResolutionEntry{std::move(connection), std::move(exchange)};
}

std::optional<ResolutionEntry> MarketRouter::resolution(std::string_view instrument) const {
  std::shared_lock lock(mutex_);
  if (auto it = resolutions_.find(std::string(instrument)); it != resolutions_.end()) return it->second;
  return std::nullopt;
}

std::vector<std::shared_ptr<MarketDataProvider>> MarketRouter::connections() const {
  std::shared_lock lock(mutex_);
  return connections_;
}

MarketResult<std::shared_ptr<MarketDataProvider>> MarketRouter::provider_for(std::string_view instrument) const {
  std::shared_lock lock(mutex_);
  if (connections_.empty())
    return std::unexpected(MarketError::unavailable("no market-data connection is configured"));
  if (auto it = resolutions_.find(std::string(instrument)); it != resolutions_.end()) {
    for (const auto& c : connections_)
      if (c->id() == it->second.connection) return c;
  }
  if (connections_.size() > 1)
    return std::unexpected(
        MarketError::unknown_instrument(fmt::format("{} (not resolved on any connection yet)", instrument)));
  return connections_.front();
}

bool MarketRouter::is_logged_in(std::string_view instrument) const {
  auto connection = provider_for(instrument);
  return connection && (*connection)->is_logged_in();
}

void MarketRouter::notify_changed() {
  changed_.modify([](std::uint64_t& v) { ++v; });
}

boost::asio::awaitable<MarketResult<core::ContractSpec>> MarketRouter::contract_spec(std::string instrument) {
  auto connection = provider_for(instrument);
  if (!connection) co_return std::unexpected(std::move(connection.error()));
  co_return co_await (*connection)->contract_details(std::move(instrument));
}

boost::asio::awaitable<MarketResult<core::Quote>> MarketRouter::quote(std::string instrument) {
  auto connection = provider_for(instrument);
  if (!connection) co_return std::unexpected(std::move(connection.error()));
  auto quote = co_await (*connection)->quote(std::move(instrument));
  if (quote) quote->source = core::DataSource{std::string((*connection)->id())};
  co_return quote;
}

boost::asio::awaitable<MarketResult<std::vector<core::Print>>> MarketRouter::prints(
    std::string instrument, std::optional<std::int64_t> from, std::optional<std::int64_t> to,
    std::optional<std::uint64_t> limit) {
  auto connection = provider_for(instrument);
  if (!connection) co_return std::unexpected(std::move(connection.error()));
  co_return co_await (*connection)->history_prints(std::move(instrument), from, to, limit);
}

}  // namespace corvane::market
