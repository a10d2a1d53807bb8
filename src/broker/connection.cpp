/*
 * Turns broker refusals and errors into wording for people and into tool errors, and supplies the
 * fallback behaviour of a connection that overrides only the required operations. The error texts
 * build on each other: a refusal's sentence feeds the display, and the display serves as the
 * reason when the error has no words of its own to quote. The fallbacks either answer from the
 * connection's other virtual calls, report the operation as unsupported, or give an empty success.
 */
#include "broker/connection.hpp"

#include <fmt/format.h>

namespace corvane::broker {

std::string RouteRefusal::text() const {
  switch (kind) {
    case Kind::routing_off: return "order routing is not enabled for this connection";
    case Kind::order_entry_off: return "order entry is off for this account; turn it on in Accounts";
    case Kind::read_only: return "this connection is read-only";
    case Kind::foreign_account: return fmt::format("account {} is not on this connection", detail);
    case Kind::mismatch: return fmt::format("the order does not match its account: {}", detail);
  }
  // Reached only if the kind holds a value outside the enum; the switch has no default, so
  // compilers can warn when a new kind lacks a case.
  return {};
}

std::string BrokerError::display() const {
  switch (kind) {
    case Kind::refused: return refusal.text();
    case Kind::rejected: return fmt::format("rejected by broker: {}", text);
    case Kind::unsupported: return fmt::format("unsupported: {}", text);
    case Kind::unavailable: return fmt::format("unavailable: {}", text);
    case Kind::not_found: return fmt::format("not found: {}", text);
    case Kind::sent_unknown: return fmt::format("sent, outcome unknown: {}", text);
  }
  return {};
}

std::string BrokerError::reason() const {
  if (kind != Kind::rejected && kind != Kind::unsupported && kind != Kind::unavailable) return display();
  // Works on a copy, so the stored error keeps its stops. "Market closed.." gives "Market closed";
  // a text of stops alone gives an empty string.
  auto out = text;
  while (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

host::ToolErrorInfo to_tool_error(const BrokerError& error) {
  using host::ToolErrorCode;
  using host::ToolErrorInfo;
  switch (error.kind) {
    case BrokerError::Kind::refused:
      // The refusal sentences end without a full stop, so this reads "this connection is
      // read-only. Nothing sent."; a mismatch detail ending in one would double it.
      return ToolErrorInfo(ToolErrorCode::permission_denied, error.refusal.text() + ". Nothing sent.");
    case BrokerError::Kind::rejected: return ToolErrorInfo(ToolErrorCode::rejected, error.text);
    case BrokerError::Kind::unsupported: return ToolErrorInfo(ToolErrorCode::unsupported, error.text);
    case BrokerError::Kind::unavailable:
      return ToolErrorInfo(ToolErrorCode::unavailable, error.text).with_retryable(true);
    case BrokerError::Kind::not_found:
      // The text names only the thing sought, so "order 7" becomes "order 7 not found".
      return ToolErrorInfo(ToolErrorCode::not_found, error.text + " not found");
    case BrokerError::Kind::sent_unknown:
      return ToolErrorInfo(ToolErrorCode::outcome_unknown, error.text)
          .with_details(core::json::Object{{"sent", "unknown"}});
  }
  return ToolErrorInfo(ToolErrorCode::internal, error.display());
}

BrokerFuture<AccountProfile> BrokerConnection::account_profile(AccountId) {
  auto sys = system();
  co_return AccountProfile{id(), std::move(sys.name), sys.environment, capabilities()};
}

BrokerFuture<core::Instrument> BrokerConnection::instrument_for(AccountId, core::ExchangeContract) {
  co_return std::unexpected(BrokerError::unsupported(id() + " names no contracts of its own"));
}

BrokerFuture<std::optional<core::Position>> BrokerConnection::position(
    AccountId account, core::InstrumentId instrument) {
  auto all = co_await positions(std::move(account));
  // A failed read stays an error; an empty optional means the read succeeded and found no
  // position.
  if (!all) co_return std::unexpected(std::move(all.error()));
  for (auto& p : *all)
    if (p.instrument == instrument) co_return std::optional<core::Position>(std::move(p));
  co_return std::optional<core::Position>{};
}

BrokerFuture<std::vector<core::Order>> BrokerConnection::attach_bracket(const SendPermit&, OrderId, core::Bracket,
                                                                        core::Qty) {
  co_return std::unexpected(BrokerError::unsupported(id() + " attaches no legs to a filled entry"));
}

BrokerFuture<std::optional<core::RiskStatus>> BrokerConnection::firm_risk(AccountId) {
  // Success with no value, so callers can tell "no firm risk here" from a failed read.
  co_return std::optional<core::RiskStatus>{};
}

boost::asio::awaitable<void> BrokerConnection::first_load() { co_return; }

BrokerFuture<std::optional<core::TradingAccount>> BrokerConnection::listed_account(AccountId account) {
  // Fetches the whole list on each call; an override can answer more cheaply but must keep an
  // unlisted account a success without a value.
  auto all = co_await accounts();
  if (!all) co_return std::unexpected(std::move(all.error()));
  for (auto& a : *all)
    if (a.id == account) co_return std::optional<core::TradingAccount>(std::move(a));
  co_return std::optional<core::TradingAccount>{};
}

}  // namespace corvane::broker
