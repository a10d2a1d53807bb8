#include "market/market_router.hpp"

#include <algorithm>
#include <mutex>

#include <fmt/format.h>

namespace corvane::market {

MarketRouter::MarketRouter() = default;

void MarketRouter::add(std::shared_ptr<MarketDataProvider> connection) {
  {
    std::unique_lock lock(mutex_);
    auto same = std::find_if(connections_.begin(), connections_.end(),
                             [&](const auto& c) { return c->id() == connection->id(); });
    if (same != connections_.end()) *same = std::move(connection);
    else connections_.push_back(std::move(connection));
  }
  notify_changed();
}

bool MarketRouter::remove(std::string_view id) {
  bool removed = false;
  {
    std::unique_lock lock(mutex_);
    auto gone = std::remove_if(connections_.begin(), connections_.end(), [&](const auto& c) { return c->id() == id; });
    removed = gone != connections_.end();
    connections_.erase(gone, connections_.end());
  }
  notify_changed();
  return removed;
}

std::vector<std::shared_ptr<MarketDataProvider>> MarketRouter::connections() const {
  std::shared_lock lock(mutex_);
  return connections_;
}

MarketResult<std::shared_ptr<MarketDataProvider>> MarketRouter::provider_for(std::string_view instrument) const {
  std::shared_lock lock(mutex_);
  if (connections_.empty())
    return std::unexpected(MarketError::unavailable("no market-data connection is configured"));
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

}  // namespace corvane::market
