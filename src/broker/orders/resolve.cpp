// One contract, one instrument: every form a trader types for a contract (a root, a
// symbol, a symbol with its venue, a connection's id) becomes the one instrument the
// order road keys orders, positions, margin, flatten and cancel-all by.
#include <fmt/format.h>

#include "broker/orders/service.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"
#include "market/contract_reader.hpp"

namespace corvane::broker::orders {

using host::ToolErrorCode;
using host::ToolErrorInfo;

ToolFuture<OrderService::ResolvedContract> OrderService::resolve_contract(AccountId account, std::string text) {
  using R = std::expected<ResolvedContract, ToolErrorInfo>;
  const std::string shown(core::trim_unicode_whitespace(text));
  const std::string typed = core::ascii_upper(shown);
  const auto parsed = core::InstrumentId::from_str(typed);
  auto unknown = [&] {
    if (parsed && parsed->venue())
      return R(std::unexpected(
          ToolErrorInfo(ToolErrorCode::not_found, fmt::format("no connection serves {} now", parsed->symbol()))));
    return R(std::unexpected(ToolErrorInfo(
        ToolErrorCode::not_found, fmt::format("unknown instrument {}; try market.search_instruments", shown))));
  };
  auto unavailable = [](const market::MarketError& e) {
    return R(std::unexpected(ToolErrorInfo(ToolErrorCode::unavailable, e.text).with_retryable(true)));
  };

  const bool routed = router_ && !router_->connections().empty();
  if (!routed) {
    // No market-data connection: the paper market's own instruments (the development
    // feed file, tests).
    if (!parsed || !market_) co_return unknown();
    auto facts = co_await market_->contract(*parsed);
    if (!facts) {
      if (facts.error().kind == market::MarketError::Kind::unknown_instrument) co_return unknown();
      co_return unavailable(facts.error());
    }
    co_return ResolvedContract{*parsed, std::move(facts->spec), facts->tradable};
  }

  auto read = co_await market::read_contract(*router_, typed);
  if (!read) {
    if (read.error().kind == market::MarketError::Kind::unknown_instrument) co_return unknown();
    co_return unavailable(read.error());
  }
  core::InstrumentId id = std::move(read->id);
  core::ContractSpec spec = std::move(read->spec);
  std::optional<core::Instrument> described = std::move(read->described);

  // A connection that names contracts of its own trades its own instrument for it; the
  // paper broker and the Rithmic logins trade the market side's.
  if (described) {
    if (auto contract = core::ExchangeContract::of_instrument(*described, current_year())) {
      if (auto own = co_await broker()->instrument_for(account, *contract); own && own->id != id) {
        if (auto theirs = co_await market::contract_of(*router_, own->id)) {
          id = own->id;
          spec = std::move(theirs->spec);
          described = std::move(theirs->described);
        }
      }
    }
  }
  const auto today = core::utc_date(clock_->utc_now());
  bool tradable = !core::has_expired(spec.expiry, today);
  if (described) {
    core::settle_expiry(*described, today);
    tradable = tradable && described->tradable;
  }
  co_return ResolvedContract{std::move(id), std::move(spec), tradable};
}

std::optional<ToolErrorInfo> OrderService::expired_refusal(const ResolvedContract& contract) const {
  if (!core::has_expired(contract.spec.expiry, core::utc_date(clock_->utc_now()))) return std::nullopt;
  core::json::Object details{{"code", core::json::Value("contract_expired")}, {"sent", core::json::Value(false)}};
  return ToolErrorInfo(ToolErrorCode::rejected,
                       fmt::format("{} expired on {}: it takes no new orders. Nothing sent.", contract.id.symbol(),
                                   *contract.spec.expiry))
      .with_details(core::json::Value(std::move(details)));
}

}  // namespace corvane::broker::orders
