/*
 * Builds the order service and gives access to the state its operations share: resolved contracts,
 * the trader's limits, trading locks and trade counts. Look-ups hand back copies, so a caller can
 * go on using a result after the mutex is released. Contracts and limits sit behind shared
 * mutexes, which let readers overlap; trade counts use a plain one. Replacing the limits also
 * empties the trade counts.
 */
#include "broker/orders/service.hpp"

namespace corvane::broker::orders {

namespace {

// Trims blanks at both ends and upper-cases ASCII letters only, whatever the locale: " esz5\n"
// becomes "ESZ5". Text of blanks alone gives an empty key.
std::string symbol_key(std::string_view symbol) {
  while (!symbol.empty() && (symbol.front() == ' ' || symbol.front() == '\t' || symbol.front() == '\n' ||
                             symbol.front() == '\r'))
    symbol.remove_prefix(1);
  while (!symbol.empty() &&
         (symbol.back() == ' ' || symbol.back() == '\t' || symbol.back() == '\n' || symbol.back() == '\r'))
    symbol.remove_suffix(1);
  std::string out(symbol);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

}  // namespace

// Members are initialised in the order the class declares them, not the order written here.
// lockout_ reads the member clock_, as the parameter has been moved from, so clock_ must stay
// declared before it. broker_ takes a copy because context_ moves the parameter last.
OrderService::OrderService(std::shared_ptr<GuardedBroker> broker, std::shared_ptr<async::Clock> clock,
                           std::shared_ptr<PaperMarket> market, std::shared_ptr<LeaderCopies> copies)
    : copies_(std::move(copies)),
      broker_(broker),
      clock_(std::move(clock)),
      market_(std::move(market)),
      lockout_(std::make_shared<lockout::Lockout>(clock_)),
      // The market side's name of a connection, once the market router is set.
      context_(std::move(broker), [this](std::string_view connection_id) -> std::optional<std::string> {
        // router_ is read at each call, not captured, so a router set after construction is seen.
        if (!router_) return std::nullopt;
        if (auto connection = router_->provider_by_id(connection_id)) return std::string(connection->name());
        return std::nullopt;
      }) {}

std::optional<core::Environment> OrderService::account_environment(const core::AccountId& account) const {
  return broker()->account_environment(account);
}

std::optional<core::InstrumentId> OrderService::instrument_for(std::string_view connection_id,
                                                                std::string_view symbol) const {
  {
    std::shared_lock lock(contracts_mutex_);
    auto it = resolved_.find({std::string(connection_id), symbol_key(symbol)});
    if (it != resolved_.end()) return it->second;
  }
  // Reached only when nothing was remembered, with the lock already released. The text is parsed
  // as typed, not as the trimmed, upper-cased key.
  auto id = core::InstrumentId::from_str(symbol);
  if (!id) return std::nullopt;
  return std::move(*id);
}

void OrderService::remember_contract(std::string_view connection_id, std::string_view symbol,
                                     core::InstrumentId instrument) {
  std::unique_lock lock(contracts_mutex_);
  // A repeat replaces the earlier contract: "es" and " ES " share one entry on a connection, while
  // another connection keeps its own.
  resolved_.insert_or_assign({std::string(connection_id), symbol_key(symbol)}, std::move(instrument));
}

core::LimitsSetting OrderService::limits() const {
  std::shared_lock lock(limits_mutex_);
  return limits_;
}

void OrderService::set_limits(core::LimitsSetting limits) {
  {
    std::unique_lock lock(limits_mutex_);
    limits_ = std::move(limits);
  }
  // Taken after the limits lock is released, so the two are never held together.
  std::lock_guard lock(trades_mutex_);
  trades_.clear();
}

std::optional<LockInForce> OrderService::lock_in_force(const core::AccountId& account, core::Timestamp at) const {
  auto lock = lockout_->active_lock(account, at);
  if (!lock) return std::nullopt;
  return LockInForce{lock->daily_loss(), lockout_->words(*lock, at), lock->until};
}

std::optional<std::pair<core::Timestamp, std::uint32_t>> OrderService::trades_today(
    const core::AccountId& account) const {
  std::lock_guard lock(trades_mutex_);
  auto it = trades_.find(account.text());
  if (it == trades_.end()) return std::nullopt;
  // The start time is not checked here: a count from an earlier session is returned too, so the
  // caller has to compare it.
  return it->second;
}

void OrderService::set_trades_today(const core::AccountId& account, core::Timestamp since, std::uint32_t count) {
  std::lock_guard lock(trades_mutex_);
  trades_.insert_or_assign(account.text(), std::pair{since, count});
}

void OrderService::forget_trades_today(const core::AccountId& account) {
  std::lock_guard lock(trades_mutex_);
  trades_.erase(account.text());
}

}  // namespace corvane::broker::orders
