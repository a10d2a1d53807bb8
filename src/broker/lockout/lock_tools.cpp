#include "broker/lockout/lock_tools.hpp"

#include "broker/lockout/lock_account.hpp"
#include "host/invoker.hpp"
#include "host/tool.hpp"

namespace corvane::broker::lockout {

namespace {

namespace asio = boost::asio;
template <class T>
using Answer = asio::awaitable<std::expected<T, host::ToolErrorInfo>>;

asio::awaitable<std::expected<std::optional<host::ToolTarget>, host::ToolErrorInfo>> account_target(std::string account) {
  host::ToolTarget t;
  t.account_id = std::move(account);
  co_return std::optional<host::ToolTarget>(std::move(t));
}

class LockAccountHandler {
 public:
  using Input = orders::io::LockAccountInput;
  using Output = orders::io::LockAccountOutput;
  explicit LockAccountHandler(std::shared_ptr<orders::OrderService> s) : service_(std::move(s)) {}
  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await lock_account(*service_, ctx.origin, std::move(in));
  }
  std::optional<std::string> summary(const Output& out) const { return out.summary; }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return account_target(in.account_id);
  }

 private:
  std::shared_ptr<orders::OrderService> service_;
};

class UnlockAccountHandler {
 public:
  using Input = orders::io::UnlockAccountInput;
  using Output = orders::io::UnlockAccountOutput;
  explicit UnlockAccountHandler(std::shared_ptr<orders::OrderService> s) : service_(std::move(s)) {}
  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await unlock_account(*service_, ctx.origin, std::move(in));
  }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return account_target(in.account_id);
  }

 private:
  std::shared_ptr<orders::OrderService> service_;
};

}  // namespace

std::expected<void, host::RegisterError> register_lock_tools(host::ToolRegistry& registry,
                                                             std::shared_ptr<orders::OrderService> service) {
  using host::ToolRisk;
  using host::ToolSpec;
  auto lock = ToolSpec::make("risk.lock_account", "Lock trading", ToolRisk::modify)
                  .with_activity_label("Locked trading")
                  .with_description(
                      "Locks an account to new entries for a span (5 min to 4 hours, until market close, until "
                      "tomorrow's open, the rest of the trading day, or a New York, London or Tokyo session), only "
                      "when the trader asks. Every order that opens or adds is refused until then, with the lock's "
                      "words; exits, stops and targets work and positions stay. Working entry orders are cancelled. "
                      "The lock survives a restart and is never shortened: a span ending sooner than the lock holding "
                      "changes nothing. Only the trader can lift it early, in the app, when they allowed that.");
  // Listed to every caller and refused to agents and outside clients by the handler
  // itself, so a caller asked to lift a lock learns that only the trader can.
  auto unlock = ToolSpec::make("risk.unlock_account", "Lift a trading lock", ToolRisk::modify)
                    .with_description(
                        "Lifts the trader's own lock before its time, when they allowed early unlock (Settings \u203a "
                        "Trading and risk) and typed RELENT. A reached daily loss limit's lock never lifts early.");
  if (auto r = registry.register_tool(host::make_tool(std::move(lock), std::make_shared<const LockAccountHandler>(service)));
      !r)
    return r;
  return registry.register_tool(host::make_tool(std::move(unlock), std::make_shared<const UnlockAccountHandler>(service)));
}

}  // namespace corvane::broker::lockout
