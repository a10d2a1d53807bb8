/*
 * Gives the answers a connection inherits for operations it does not override. Some are built on
 * the look-ups and on id(), name() and is_logged_in(), so they follow whatever a subclass answers
 * there; the others refuse with an error value naming the connection. A refusing coroutine
 * delivers its error once awaited, while the subscribe calls return theirs directly.
 */
#include "market/provider.hpp"

#include <fmt/format.h>

namespace corvane::market {

boost::asio::awaitable<MarketResult<std::optional<core::Instrument>>>
MarketDataProvider::contract_instrument_on(std::string connection_id,
                                           core::ExchangeContract contract) {
  // Checked before the look-up, so another connection's id never reaches contract_instrument.
  if (connection_id != id()) {
    co_return std::unexpected(
        MarketError::unavailable(fmt::format("no market-data connection {}", connection_id)));
  }
  co_return co_await contract_instrument(std::move(contract));
}

// The look-up serves only as a test: the instrument it finds is dropped.
boost::asio::awaitable<MarketResult<ProviderIdentity>> MarketDataProvider::connection_for(
    core::InstrumentId instrument_id) {
  auto found = co_await instrument(std::move(instrument_id));
  if (!found) co_return std::unexpected(std::move(found.error()));
  co_return ProviderIdentity{std::string(id()), std::string(name())};
}

boost::asio::awaitable<MarketResult<std::vector<PastTrade>>> MarketDataProvider::trade_history(
    TradeHistoryRequest request) {
  // Unsupported, as for print history below, where offers_none answers unavailable; callers that
  // tell error kinds apart see the difference.
  co_return std::unexpected(MarketError::unsupported(
      fmt::format("{} keeps no trade history for {}", id(), request.instrument.str())));
}

namespace {
MarketError offers_none(std::string_view id, std::string_view what) {
  return MarketError::unavailable(fmt::format("{} offers no {}", id, what));
}
}  // namespace

core::ProviderHealth MarketDataProvider::health() const {
  core::ProviderHealth h;
  h.provider_id = std::string(id());
  // Only these two states come from here; a subclass that overrides neither this nor
  // is_logged_in() reports disconnected.
  h.status = is_logged_in() ? core::HealthStatus::ok : core::HealthStatus::disconnected;
  return h;
}

boost::asio::awaitable<MarketResult<core::ContractSpec>> MarketDataProvider::contract_details(std::string) {
  co_return std::unexpected(offers_none(id(), "contract details"));
}
boost::asio::awaitable<MarketResult<core::Quote>> MarketDataProvider::quote(std::string) {
  co_return std::unexpected(offers_none(id(), "quotes"));
}
boost::asio::awaitable<MarketResult<BarHistory>> MarketDataProvider::history_bars(BarHistoryRequest) {
  co_return std::unexpected(offers_none(id(), "bar history"));
}
boost::asio::awaitable<MarketResult<std::vector<core::Print>>> MarketDataProvider::history_prints(
    std::string, std::optional<std::int64_t>, std::optional<std::int64_t>, std::optional<std::uint64_t>) {
  co_return std::unexpected(MarketError::unsupported(fmt::format("{} offers no print history", id())));
}
MarketResult<FeedPtr<core::Quote>> MarketDataProvider::subscribe_quotes(std::string) {
  return std::unexpected(offers_none(id(), "quotes"));
}
MarketResult<FeedPtr<PrintEvent>> MarketDataProvider::subscribe_prints(std::string) {
  return std::unexpected(offers_none(id(), "prints"));
}
MarketResult<FeedPtr<BarEvent>> MarketDataProvider::subscribe_bars(std::string, core::Timeframe) {
  return std::unexpected(offers_none(id(), "live bars"));
}
MarketResult<FeedPtr<DepthEvent>> MarketDataProvider::subscribe_depth(std::string, std::uint32_t) {
  return std::unexpected(offers_none(id(), "depth"));
}

}  // namespace corvane::market
