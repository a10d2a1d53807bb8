#pragma once
// OrderService: the one shared state of order entry for the whole runtime: the guarded
// broker over every connection, the clock, the contracts already resolved per
// connection, the trader's risk limits, today's trade counts and the order rate guard.
// Tools, copy trading, protection and the broker's own tasks all go through it.
//
// Threading: safe from any thread. Each member that changes has its own lock, held only
// for a look-up or a replacement and never across a wait; no operation holds two.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <utility>

#include "async/clock.hpp"
#include "broker/guarded.hpp"
#include "broker/orders/order_rate.hpp"
#include "core/limits.hpp"

namespace corvane::broker::orders {

class OrderService {
 public:
  OrderService(std::shared_ptr<GuardedBroker> broker, std::shared_ptr<async::Clock> clock);

  const std::shared_ptr<GuardedBroker>& guarded() const { return broker_; }
  const std::shared_ptr<BrokerConnection>& broker() const { return broker_->router(); }
  const std::shared_ptr<async::Clock>& clock() const { return clock_; }
  OrderRateGuard& rate_guard() { return rate_; }

  // The combined connection's answer.
  std::optional<core::Environment> account_environment(const core::AccountId& account) const;

  // The instrument a typed symbol means on a connection: a contract resolved before
  // (the symbol trimmed and upper-cased), else the text itself read as an instrument id.
  std::optional<core::InstrumentId> instrument_for(std::string_view connection_id, std::string_view symbol) const;
  void remember_contract(std::string_view connection_id, std::string_view symbol, core::InstrumentId instrument);

  core::LimitsSetting limits() const;
  // Replaces the trader's limits whole; today's trade counts are read afresh after it.
  void set_limits(core::LimitsSetting limits);

  // Today's trade count of an account as last counted, with the time counting started.
  std::optional<std::pair<core::Timestamp, std::uint32_t>> trades_today(const core::AccountId& account) const;
  void set_trades_today(const core::AccountId& account, core::Timestamp since, std::uint32_t count);
  // A new fill of the account: its count is read afresh next time.
  void forget_trades_today(const core::AccountId& account);

 private:
  std::shared_ptr<GuardedBroker> broker_;
  std::shared_ptr<async::Clock> clock_;
  mutable std::shared_mutex contracts_mutex_;
  std::map<std::pair<std::string, std::string>, core::InstrumentId> resolved_;
  mutable std::shared_mutex limits_mutex_;
  core::LimitsSetting limits_;
  mutable std::mutex trades_mutex_;
  std::map<std::string, std::pair<core::Timestamp, std::uint32_t>> trades_;
  OrderRateGuard rate_;
};

}  // namespace corvane::broker::orders
