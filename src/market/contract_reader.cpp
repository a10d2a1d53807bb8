/*
 * Finds the contract a text or id means and reads its details, together with the instrument's
 * description when there is one. Typed text is first tried as an exact id and, failing that,
 * resolved by name; the resolved id then goes through the same read as a known one. The remaining
 * functions pass a single question on to the provider or the router.
 */
#include "market/contract_reader.hpp"

#include "core/text.hpp"
#include "market/market_router.hpp"
#include "market/provider.hpp"

namespace corvane::market {

boost::asio::awaitable<MarketResult<ReadContract>> contract_of(MarketDataProvider& market, core::InstrumentId id) {
  auto details = co_await market.contract_details(id.str());
  if (!details) co_return std::unexpected(std::move(details.error()));
  // The description is optional: if reading it fails, the error is dropped and the contract is
  // returned without it. Only missing details fail the call.
  std::optional<core::Instrument> described;
  if (auto i = co_await market.instrument(id)) described = std::move(*i);
  co_return ReadContract{std::move(id), std::move(*details), std::move(described)};
}

boost::asio::awaitable<MarketResult<ReadContract>> read_contract(MarketDataProvider& market, std::string_view text) {
  const std::string typed = core::ascii_upper(core::trim_unicode_whitespace(text));
  const auto parsed = core::InstrumentId::from_str(typed);
  std::optional<MarketError> failure;
  // An id a connection knows as it stands.
  if (parsed) {
    auto known = co_await market.contract_details(parsed->str());
    if (known) {
      std::optional<core::Instrument> described;
      if (auto i = co_await market.instrument(*parsed)) described = std::move(*i);
      co_return ReadContract{*parsed, std::move(*known), std::move(described)};
    }
    // An unknown instrument just means the text is not an exact id, so nothing is recorded. Any
    // other error is remembered but does not yet end the search, as resolving by name may still
    // succeed.
    if (known.error().kind != MarketError::Kind::unknown_instrument) failure = known.error();
  }
  auto named = co_await market.resolve_text(typed);
  if (!named) {
    // A real failure outranks "unknown instrument". If the id lookup failed otherwise and the name
    // is merely unknown, the first error is returned; if both failed otherwise, the later one is.
    if (named.error().kind != MarketError::Kind::unknown_instrument) failure = named.error();
    if (failure) co_return std::unexpected(std::move(*failure));
    co_return std::unexpected(std::move(named.error()));
  }
  co_return co_await contract_of(market, std::move(*named));
}

boost::asio::awaitable<MarketResult<core::InstrumentId>> instrument_named(MarketDataProvider& market,
                                                                         std::string text) {
  co_return co_await market.resolve_text(std::move(text));
}

boost::asio::awaitable<MarketResult<core::ContractSpec>> spec_of(MarketDataProvider& market,
                                                                 const core::InstrumentId& id) {
  co_return co_await market.contract_details(id.str());
}

boost::asio::awaitable<MarketResult<core::ContractSpec>> routed_spec(MarketRouter& router,
                                                                     const core::InstrumentId& id) {
  co_return co_await router.contract_spec(id.str());
}

}  // namespace corvane::market
