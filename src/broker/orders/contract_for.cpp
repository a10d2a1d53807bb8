// The contract an order for an account trades, named by the account's own connection.
// The paper connection names no contracts of its own: the contract is the market side's,
// found by its instrument id (a dated contract from exchange, root and month).
#include <fmt/format.h>

#include "broker/orders/service.hpp"
#include "core/futures_roots.hpp"

namespace corvane::broker::orders {

namespace asio = boost::asio;

namespace {

using host::ToolErrorCode;
using host::ToolErrorInfo;

// NQ, 2026-12, CME -> NQZ6.CME
std::optional<core::InstrumentId> dated_id(const core::ExchangeContract& c) {
  if (!c.expiry) return std::nullopt;
  auto id = core::InstrumentId::from_str(
      fmt::format("{}{}{}.{}", c.root, core::month_code(c.expiry->month), c.expiry->year % 10, c.exchange));
  if (!id) return std::nullopt;
  return *id;
}

}  // namespace

asio::awaitable<std::expected<core::InstrumentId, market::MarketError>> OrderService::market_named(AccountId account,
                                                                                                 std::string text) {
  using Result = std::expected<core::InstrumentId, market::MarketError>;
  if (!router_) co_return Result(std::unexpected(market::MarketError::unknown_instrument(text)));
  auto resolved = co_await router_->resolve_text(text);
  if (!resolved) co_return Result(std::unexpected(std::move(resolved.error())));
  auto instrument = co_await router_->instrument(*resolved);
  if (!instrument) co_return *resolved;
  auto contract = core::ExchangeContract::of_instrument(*instrument, current_year());
  if (!contract) co_return *resolved;
  // The account's own connection's name for that contract; a connection that names no
  // contracts of its own (paper) trades the market side's dated contract.
  auto own = co_await broker()->instrument_for(account, *contract);
  if (own) co_return own->id;
  if (auto dated = dated_id(*contract)) co_return *dated;
  co_return *resolved;
}

std::int32_t OrderService::current_year() const {
  const auto now = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(clock_->utc_now().ns));
  return static_cast<std::int32_t>(date::year_month_day(date::floor<date::days>(now)).year());
}

ToolFuture<io::ContractForOutput> OrderService::contract_for(io::ContractForInput input) {
  auto account = co_await context_.require_account(AccountId(input.account_id));
  if (!account) co_return std::unexpected(std::move(account.error()));
  io::ContractForOutput out;
  out.account_id = *account;
  out.account = co_await context_.account_title(*account);
  auto refuse = [&](std::string why) {
    out.refused = std::move(why);
    return std::move(out);
  };

  std::optional<core::InstrumentId> id;
  // A text the market side had to name (a root's front month) is not remembered: the
  // front month moves on at the roll.
  bool named_by_market = false;
  if (input.instrument) {
    auto typed = instrument_for(account->text(), *input.instrument);
    // A text without an exchange (a root, a bare symbol) means what the market side
    // names for it.
    if (router_ && (!typed || !typed->venue())) {
      auto named = co_await market_named(*account, *input.instrument);
      if (!named && named.error().kind == market::MarketError::Kind::unavailable)
        co_return refuse(
            fmt::format("{} cannot name {} now: {}", out.account, *input.instrument, named.error().text));
      if (named) {
        typed = std::move(*named);
        named_by_market = true;
      }
    }
    std::optional<core::ContractSpec> spec;
    if (typed) spec = co_await spec_of(*typed);
    if (!typed || !spec)
      co_return refuse(fmt::format("{}: {} names no exchange contract", out.account, *input.instrument));
    const auto root = spec->root.value_or(std::string(typed->symbol()));
    std::optional<core::ContractMonth> month;
    if (spec->expiry) month = core::ContractMonth{spec->expiry->year(), spec->expiry->month()};
    else if (auto code = core::parse_contract_code(typed->symbol(), current_year()))
      month = core::ContractMonth{code->year, code->month};
    out.wanted = core::ExchangeContract::make(typed->venue().value_or(""), root, month);
    id = typed;
    if (input.root) {
      // The family sibling: the same exchange and month under another root.
      out.wanted = out.wanted->with_root(*input.root);
      const auto symbol = std::string(typed->symbol());
      auto sibling = core::InstrumentId::from_str(
          fmt::format("{}{}{}", out.wanted->root, symbol.substr(std::min(root.size(), symbol.size())),
                      typed->venue() ? "." + std::string(*typed->venue()) : std::string()));
      id = sibling ? std::optional<core::InstrumentId>(*sibling) : std::nullopt;
    }
  } else if (input.exchange && input.root) {
    out.wanted = core::ExchangeContract::make(*input.exchange, *input.root, input.expiry);
    id = dated_id(*out.wanted);
    if (!id)
      co_return refuse(fmt::format("{} cannot name {} now: give its month", out.account, out.wanted->to_string()));
  } else {
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::invalid_input,
                                            "give an instrument, or an exchange and a root (and an expiry for a dated "
                                            "contract)"));
  }

  std::optional<paper::ContractFacts> facts;
  if (id && market_) {
    if (auto f = co_await market_->contract(*id)) facts = std::move(*f);
  }
  if (!facts) co_return refuse(fmt::format("{} has no {}", out.account, out.wanted->to_string()));
  if (!named_by_market) remember_contract(account->text(), input.instrument.value_or(id->str()), *id);

  core::Instrument instrument;
  instrument.id = *id;
  instrument.symbol = std::string(id->symbol());
  instrument.asset_class = facts->spec.asset_class;
  instrument.exchange = std::string(id->venue().value_or(""));
  instrument.currency = facts->spec.currency;
  instrument.root = facts->spec.root;
  instrument.expiry = facts->spec.expiry;
  instrument.tradable = facts->tradable;
  if (const auto* row = facts->spec.root ? core::futures_root_lookup(*facts->spec.root) : nullptr)
    instrument.name = std::string(row->name);
  out.instrument = std::move(instrument);
  out.spec = std::move(facts->spec);
  co_return out;
}

}  // namespace corvane::broker::orders
