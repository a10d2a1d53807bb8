/*
 * Offers the lock functions to the host as three tools: one reads the lock, one sets it and one
 * lifts it. Each handler forwards its input to the matching function in lock_account and turns the
 * output into a one-line summary. The rules stay in those functions, and the handlers that change
 * a lock pass the caller's origin along so the rules can tell the trader from an agent.
 * register_lock_tools ties each handler to its specification and to the shared service.
 */
#include "broker/lockout/lock_tools.hpp"

#include "broker/lockout/lock_account.hpp"
#include "host/invoker.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"

namespace corvane::broker::lockout {

namespace {

namespace asio = boost::asio;
template <class T>
using Answer = asio::awaitable<std::expected<T, host::ToolErrorInfo>>;

// Takes the string by value so that the coroutine frame owns it. The target() methods below are
// plain functions whose input is gone once they return, possibly before this body has run, so a
// reference would dangle.
asio::awaitable<std::expected<std::optional<host::ToolTarget>, host::ToolErrorInfo>> account_target(std::string account) {
  host::ToolTarget t;
  t.account_id = std::move(account);
  co_return std::optional<host::ToolTarget>(std::move(t));
}

template <class In, class Out>
using Handler = host::ServiceHandler<orders::OrderService, In, Out>;

// Reading changes nothing, so this handler names no target account and ignores the caller's
// context.
class GetLockHandler : public Handler<orders::io::GetLockInput, orders::io::AccountLockOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext&) const { co_return co_await get_lock(*service_, std::move(in)); }
  // A held lock answers with its own words, so the summary matches what the trader is told
  // elsewhere; otherwise the account's display name is used.
  std::optional<std::string> summary(const Output& out) const {
    if (out.lock) return out.lock->words;
    return out.display_name + " is not locked";
  }
};

class LockAccountHandler : public Handler<orders::io::LockAccountInput, orders::io::LockAccountOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  // The origin comes from the host's context and not from the input, so a caller cannot claim to
  // be the trader through the arguments.
  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await lock_account(*service_, ctx.origin, std::move(in));
  }
  std::optional<std::string> summary(const Output& out) const { return out.summary; }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return account_target(in.account_id);
  }
};

class UnlockAccountHandler : public Handler<orders::io::UnlockAccountInput, orders::io::UnlockAccountOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  // The origin decides the outcome here: unlock_account refuses a caller other than the user
  // before it reads the account.
  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await unlock_account(*service_, ctx.origin, std::move(in));
  }
  std::optional<std::string> summary(const Output&) const { return "Lifted the trading lock"; }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return account_target(in.account_id);
  }
};

}  // namespace

// Registers in a fixed order and returns the first error, so the later tools are then not
// registered, while those already added are not taken back here. The unlock description spells out
// the confirmation word by hand, so it has to change together with kConfirmWord.
std::expected<void, host::RegisterError> register_lock_tools(host::ToolRegistry& registry,
                                                             std::shared_ptr<orders::OrderService> service) {
  using host::ToolRisk;
  using host::ToolSpec;
  auto get = ToolSpec::make("risk.get_lock", "Trading lock", ToolRisk::read)
                 .with_activity_label("Read the trading lock")
                 .with_description(
                     "Whether an account is locked to new entries, and how it could be locked now. A lock refuses "
                     "every order that opens or adds, from the app, an agent or the copier, on every connection; "
                     "exits, stops and targets always work. `lock` is the lock holding now (a reached daily loss "
                     "limit's, or one the trader set) with its end and its words to relay; `options` are the spans "
                     "that risk.lock_account takes, each with when it would end if set now, in the exchange's own "
                     "clock (CME: New York; the caller passes the chart's contract as `instrument`). `copy` says what "
                     "a lock does to the account's copy group.");
  // The spans named in this text repeat the list built in get_lock, where the longest fixed one is
  // 240 minutes, the "4 hours" here. A span added there needs a mention here as well.
  auto lock = ToolSpec::make("risk.lock_account", "Lock trading", ToolRisk::modify)
                  .with_activity_label("Locked trading")
                  .with_description(
                      "Locks an account to new entries for a span (risk.get_lock lists them: 5 min to 4 hours, until "
                      "market close, until tomorrow's open, the rest of the trading day, or a New York, London or "
                      "Tokyo session), to stop revenge trading. Agents use it only when the trader asks. Every order "
                      "that opens or adds is refused until then, with the lock's words; exits, stops and targets work "
                      "and positions stay. Working entry orders are cancelled. The lock survives a restart and is "
                      "never shortened: a span ending sooner than the lock holding changes nothing. Only the trader "
                      "can lift it early, in the app, when they allowed that; an agent never can.");
  // The trader's alone: never offered to agents or outside clients. The handler refuses
  // them too, should a call reach it some other way.
  auto unlock = ToolSpec::make("risk.unlock_account", "Lift a trading lock", ToolRisk::modify)
                    .with_description(
                        "Lifts the trader's own lock before its time, when they allowed early unlock (Settings \u203a "
                        "Trading and risk) and typed RELENT. A reached daily loss limit's lock never lifts early.")
                    .with_user_only()
                    .with_hidden();
  // Each handler gets its own shared pointer, so the service lives at least as long as a handler
  // that uses it.
  if (auto r = registry.register_tool(host::make_tool(std::move(get), std::make_shared<const GetLockHandler>(service)));
      !r)
    return r;
  if (auto r = registry.register_tool(host::make_tool(std::move(lock), std::make_shared<const LockAccountHandler>(service)));
      !r)
    return r;
  return registry.register_tool(host::make_tool(std::move(unlock), std::make_shared<const UnlockAccountHandler>(service)));
}

}  // namespace corvane::broker::lockout
