#include "market/provider.hpp"

#include <fmt/format.h>

namespace corvane::market {

boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>>
MarketDataProvider::contract_instrument_on(std::string connection_id,
                                           core::ExchangeContract contract) {
  if (connection_id != id()) {
    co_return std::unexpected(
        MarketError::unavailable(fmt::format("no market-data connection {}", connection_id)));
  }
  co_return co_await contract_instrument(std::move(contract));
}

boost::asio::awaitable<MarketResult<ProviderIdentity>> MarketDataProvider::connection_for(
    core::InstrumentId instrument_id) {
  auto found = co_await instrument(std::move(instrument_id));
  if (!found) co_return std::unexpected(std::move(found.error()));
  co_return ProviderIdentity{std::string(id()), std::string(name())};
}

boost::asio::awaitable<MarketResult<std::vector<PastTrade>>> MarketDataProvider::trade_history(
    TradeHistoryRequest request) {
  co_return std::unexpected(MarketError::unsupported(
      fmt::format("{} keeps no trade history for {}", id(), request.instrument.str())));
}

}  // namespace corvane::market
