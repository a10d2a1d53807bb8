// The contract an order for an account trades: the one instrument the order road keys it
// by (resolve.cpp), with the contract it names as the exchange lists it.
#include <fmt/format.h>

#include "broker/orders/service.hpp"
#include "core/contract_months.hpp"
#include "core/futures_roots.hpp"
#include "core/text.hpp"

namespace corvane::broker::orders {

namespace asio = boost::asio;

namespace {

using host::ToolErrorCode;
using host::ToolErrorInfo;

// NQ, 2026-12, CME -> NQZ6.CME
std::optional<core::InstrumentId> dated_id(const core::ExchangeContract& c) {
  // No expiry means no month code to build a symbol from, so the empty result becomes the "give
  // its month" refusal in contract_for. A symbol and exchange that do not parse as an instrument
  // id end the same way.
  if (!c.expiry) return std::nullopt;
  auto id = core::InstrumentId::from_str(
      fmt::format("{}.{}", core::contract_symbol(c.root, *c.expiry), c.exchange));
  if (!id) return std::nullopt;
  return *id;
}

}  // namespace

// The calendar year in UTC, taken from the injected clock. contract_for hands it to
// parse_contract_code as the reference year, since the single digit in a code like NQZ6 does not
// fix the decade.
std::int32_t OrderService::current_year() const {
  const auto now = std::chrono::sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(clock_->utc_now().ns));
  return static_cast<std::int32_t>(date::year_month_day(date::floor<date::days>(now)).year());
}

// Fails outright only for an account that cannot be used or for input that names no contract at
// all. A contract that cannot be named or found comes back as a normal output with `refused` set,
// so callers must check that field before reading the instrument.
ToolFuture<io::ContractForOutput> OrderService::contract_for(io::ContractForInput input) {
  auto account = co_await context_.require_account(AccountId(input.account_id));
  if (!account) co_return std::unexpected(std::move(account.error()));
  io::ContractForOutput out;
  out.account_id = *account;
  out.account = co_await context_.account_title(*account);
  // Moves `out` away, so each call has to be followed at once by co_return; the message argument
  // is built from out.account before the move happens.
  auto refuse = [&](std::string why) {
    out.refused = std::move(why);
    return std::move(out);
  };

  std::optional<core::InstrumentId> id;
  // A text the market side had to name (a root's front month) is not remembered: the
  // front month moves on at the roll.
  bool named_by_market = false;
  if (input.instrument) {
    auto resolved = co_await resolve_contract(*account, *input.instrument);
    if (!resolved) {
      // Only `unavailable` passes the resolver's own message on, because the name may still be
      // good later; other errors say that the text names no contract.
      if (resolved.error().code == ToolErrorCode::unavailable)
        co_return refuse(
            fmt::format("{} cannot name {} now: {}", out.account, *input.instrument, resolved.error().message));
      co_return refuse(fmt::format("{}: {} names no exchange contract", out.account, *input.instrument));
    }
    const auto typed = resolved->id;
    const auto& spec = resolved->spec;
    // Compares the trimmed, upper-cased text with the resolved id: "nqz6.cme" equals NQZ6.CME and
    // is not market-named, whereas a bare root that resolves to that id is.
    if (auto as_typed = core::InstrumentId::from_str(core::ascii_upper(core::trim_unicode_whitespace(*input.instrument))))
      named_by_market = *as_typed != typed;
    // The exchange as the catalogue lists it (a connection's id carries the connection
    // in its venue: NQZ6.CME-RITHMIC is CME's).
    std::string exchange(typed.venue().value_or(""));
    if (router_ && !router_->connections().empty()) {
      if (auto described = co_await router_->instrument(typed); described && !described->exchange.empty())
        exchange = described->exchange;
    }
    // An instrument without a root uses its whole symbol as one.
    const auto root = spec.root.value_or(std::string(typed.symbol()));
    std::optional<core::ContractMonth> month;
    // The spec's expiry wins over the month read from the symbol; if neither gives one, the wanted
    // contract has no month.
    if (spec.expiry) month = core::ContractMonth{spec.expiry->year(), spec.expiry->month()};
    else if (auto code = core::parse_contract_code(typed.symbol(), current_year()))
      month = core::ContractMonth{code->year, code->month};
    out.wanted = core::ExchangeContract::make(exchange, root, month);
    id = typed;
    if (input.root) {
      // The family sibling: the same exchange and month under another root.
      out.wanted = out.wanted->with_root(*input.root);
      // Swaps the root and keeps the rest: NQZ6.CME with root NQ and input root MNQ leaves "Z6",
      // giving MNQZ6.CME. The min stops substr from throwing when the root is longer than the
      // symbol.
      const auto symbol = std::string(typed.symbol());
      auto sibling = core::InstrumentId::from_str(
          fmt::format("{}{}{}", out.wanted->root, symbol.substr(std::min(root.size(), symbol.size())),
                      typed.venue() ? "." + std::string(*typed.venue()) : std::string()));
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

  std::optional<ResolvedContract> found;
  if (id) {
    if (auto r = co_await resolve_contract(*account, id->str())) found = std::move(*r);
  }
  if (!found) co_return refuse(fmt::format("{} has no {}", out.account, out.wanted->to_string()));
  id = found->id;
  if (!named_by_market) remember_contract(account->text(), input.instrument.value_or(id->str()), *id);

  // Built from the spec first, so there is an answer even with no connection or when the router
  // cannot describe the id.
  core::Instrument instrument;
  instrument.id = *id;
  instrument.symbol = std::string(id->symbol());
  instrument.asset_class = found->spec.asset_class;
  instrument.exchange = std::string(id->venue().value_or(""));
  instrument.currency = found->spec.currency;
  instrument.root = found->spec.root;
  instrument.expiry = found->spec.expiry;
  instrument.tradable = found->tradable;
  if (const auto* row = found->spec.root ? core::futures_root_lookup(*found->spec.root) : nullptr)
    instrument.name = std::string(row->name);
  if (router_ && !router_->connections().empty()) {
    if (auto described = co_await router_->instrument(*id)) {
      // The described instrument replaces the whole fallback, name included. It stays tradable
      // only if both the description and the resolved contract say so, and that is judged after
      // the expiry is settled against today's UTC date.
      instrument = std::move(*described);
      core::settle_expiry(instrument, core::utc_date(clock_->utc_now()));
      instrument.tradable = instrument.tradable && found->tradable;
    }
  }
  out.instrument = std::move(instrument);
  out.spec = std::move(found->spec);
  co_return out;
}

}  // namespace corvane::broker::orders
