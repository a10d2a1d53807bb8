/*
 * Answers the layout service's routing questions by forwarding them to a shared market router. The
 * adapter holds no state beyond the router pointer: some calls pass straight through, while others
 * reshape what comes back into plain values. Router errors are handed on as they came.
 */
#include "runtime/layout/layout_market.hpp"

#include "market/market_router.hpp"

namespace corvane::runtime::layout {

namespace {

class RouterMarket final : public LayoutMarket {
 public:
  explicit RouterMarket(std::shared_ptr<market::MarketRouter> router) : router_(std::move(router)) {}

  boost::asio::awaitable<market::MarketResult<core::InstrumentId>> resolve(std::string text) override {
    co_return co_await router_->resolve_text(std::move(text));
  }
  std::optional<market::ProviderIdentity> desk_identity() const override { return router_->data_source_info(); }
  std::map<std::string, std::string> exchange_overrides() const override { return router_->exchange_overrides(); }
  std::optional<market::ProviderIdentity> chosen_for_exchange(std::string_view exchange) const override {
    return router_->source_info_for_exchange(exchange);
  }
  boost::asio::awaitable<market::MarketResult<market::ProviderIdentity>> serving_identity(
      std::string instrument) override {
    auto serving = co_await router_->resolve(std::move(instrument));
    if (!serving) co_return std::unexpected(std::move(serving).error());
    // The id and name are copied into strings, so the answer does not depend on the provider
    // staying alive.
    co_return market::ProviderIdentity{std::string((*serving)->id()), std::string((*serving)->name())};
  }
  boost::asio::awaitable<market::MarketResult<std::pair<std::string, core::MarketCapabilities>>>
  serving_capabilities(std::string instrument) override {
    co_return co_await router_->capabilities_for(std::move(instrument));
  }
  boost::asio::awaitable<market::MarketResult<core::Instrument>> contract_details(std::string instrument) override {
    // A text that parses as an id goes straight to the look-up. Otherwise the router resolves it
    // first, and its error, not the parse error, reaches the caller.
    auto id = core::InstrumentId::parse(instrument);
    if (!id) {
      auto resolved = co_await router_->resolve_text(instrument);
      if (!resolved) co_return std::unexpected(std::move(resolved).error());
      id = std::move(*resolved);
    }
    co_return co_await router_->instrument(std::move(*id));
  }
  boost::asio::awaitable<market::MarketResult<std::optional<core::InstrumentId>>> resolve_on(
      std::string connection, core::ExchangeContract contract) override {
    auto found = co_await router_->contract_instrument_on(std::move(connection), std::move(contract));
    if (!found) co_return std::unexpected(std::move(found).error());
    // Callers must test two levels: a failed look-up is an error, while a missing record is a
    // success that holds an empty optional.
    if (!*found) co_return std::optional<core::InstrumentId>();
    co_return std::optional<core::InstrumentId>((*found)->id);
  }

 private:
  std::shared_ptr<market::MarketRouter> router_;
};

}  // namespace

// The adapter shares ownership of the router, which must not be null because each method calls
// through it.
std::shared_ptr<LayoutMarket> router_market(std::shared_ptr<market::MarketRouter> router) {
  return std::make_shared<RouterMarket>(std::move(router));
}

}  // namespace corvane::runtime::layout
