/*
 * Binds the order, portfolio and limit tools to one shared order service and registers them with
 * the host. A handler's run hands the typed input to the service, or to its leader copies where
 * the action can reach followers. Where a handler defines them, target says which account and
 * instrument a call touches and whether it may run directly, and preview gives the approval card
 * as JSON. Reads of orders, positions and fills share over_accounts, which joins the accounts'
 * lists or fails as a whole. Handlers keep no state between calls; what an approved call needs
 * from its preview is asked of the leader copies.
 */
#include "broker/orders/tools.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "broker/orders/action_preview.hpp"
#include "broker/orders/io.hpp"
#include "broker/orders/specs.hpp"
#include "broker/words.hpp"
#include "core/calendar.hpp"
#include "host/invoker.hpp"
#include "host/service_handler.hpp"
#include "host/tool.hpp"

namespace corvane::broker::orders {

namespace {

namespace asio = boost::asio;
using host::ToolErrorCode;
using host::ToolErrorInfo;
template <class T>
using Answer = asio::awaitable<std::expected<T, ToolErrorInfo>>;

// Paragraphs that several descriptions end with, word for word.
constexpr std::string_view kApproval =
    "From an agent or MCP client it creates a draft and an approval request (status pending_approval, with draftId "
    "and approvalId) that only the user can approve in Corvane, unless the user put the session in Full access: then "
    "it executes at once, as the user's own call would, under the trader's limits.";
// Only orders.submit appends this paragraph; the spec of orders.create_draft refers to the same
// rule in its own words.
constexpr std::string_view kContract =
    "The contract is named by the account's own connection: give any connection's id for it, or a symbol or root (NQ "
    "is the front month), and the order trades that connection's contract of the same exchange, root and month "
    "(orders.contract_for shows which). A connection that lists no such contract is refused before anything is sent, "
    "in words naming the account.";
// Goes with tools whose handlers run through leader_copies. orders.merge_brackets leaves it out,
// because its handler calls the service directly; a handler moved from one way to the other needs
// its description changed with it.
constexpr std::string_view kCopy =
    "On an account leading a copy group that is on (copy.list), it is copied to the group's followers that are not "
    "paused, each at its own size, under its own limits (one refused is skipped, the others go; `copies` in the result "
    "says each); an approval of it says `and N accounts by copy` and covers those accounts.";
constexpr std::string_view kPositionBracket =
    "A position's bracket follows the trader's setting (trade.positionBracket). With `per_entry` (the default) every "
    "entry keeps its own stop and target; a partial exit shrinks the newest entry's first. With `grow` a position has "
    "one stop and one target for all of it: an entry on the side of a position that has them is an add, sent without "
    "its own legs (the pre-trade checks and the trader's limits weigh it at the position's stop), and Corvane grows "
    "the stop and the target to the position's size when it fills, shrinks them on a partial exit and cancels them "
    "when flat (audited as orders.protect; journal.get_activity names Corvane; no limit refuses these).";

// A tool's own opening text, then its shared paragraphs, one blank between them.
std::string described(std::string_view opening, std::initializer_list<std::string_view> paragraphs) {
  // The openings below end in a blank and the shared paragraphs do not; the test gives one blank
  // either way. An empty opening starts straight with the first paragraph.
  std::string out(opening);
  for (auto p : paragraphs) {
    if (!out.empty() && out.back() != ' ') out += ' ';
    out += p;
  }
  return out;
}

// Fixes the service type, so a handler names only its input and output.
template <class In, class Out>
using Handler = host::ServiceHandler<OrderService, In, Out>;

// What a copied action's follower records take from the leader's call.
LeaderCall leader_call(const host::ToolContext& ctx) {
  // The braces fill the fields by position, so their order here must follow LeaderCall's own. The
  // covered field is not set here; SubmitHandler fills it from the preview that the approval
  // showed.
  LeaderCall call{ctx.origin, ctx.session_id, ctx.approval_id};
  call.call_id = ctx.call_id;
  return call;
}

using TargetAnswer = asio::awaitable<std::expected<std::optional<host::ToolTarget>, ToolErrorInfo>>;

// An account the broker does not list is refused here, before the invoker makes an
// approval or a draft for it.
TargetAnswer ready(const OrderService& service, host::ToolTarget target) {
  // Only the account's existence matters; the answer itself is dropped. The target comes by value
  // because this coroutine may run on after the function that built it has returned.
  auto known = co_await service.accounts().require_account(core::AccountId(target.account_id));
  if (!known) co_return std::unexpected(std::move(known.error()));
  co_return std::optional<host::ToolTarget>(std::move(target));
}

std::optional<core::Environment> environment_of(const OrderService& service, const std::string& account) {
  return service.reach_environment(core::AccountId(account));
}

// The account a call acts on, so the caller's surface and the account's kind decide
// whether it runs at once or waits for the user's approval. `exit` says the call can
// only lower the account's risk: the user's own then runs at once.
TargetAnswer target_of(const OrderService& service, const std::string& account,
                       const std::optional<std::string>& instrument, bool exit) {
  // This has to stay a plain function as long as it takes references: handlers pass it parts of an
  // input that dies when their own target returns. They are read here at once, and only a finished
  // target goes into the coroutine.
  host::ToolTarget t;
  t.account_id = account;
  t.run_direct = exit;
  t.environment = environment_of(service, account);
  if (instrument) {
    // A name the service cannot match leaves the target without an instrument; the call is not
    // refused for it here.
    if (auto id = service.instrument_for(account, *instrument)) t.instrument = id->str();
  }
  return ready(service, std::move(t));
}

// Whether a change to an order can only lower risk: a reduce-only order's stop moved
// tighter or its size made no larger; an entry only made smaller.
bool change_is_exit(const core::Order& o, const io::ModifyOrderInput& in) {
  const auto& r = o.request;
  if (r.reduce_only) {
    if (in.stop_price && r.stop_price) {
      // For a reduce-only sell stop at 100.00, a move to 101.00 tightens it and a move to 99.00
      // takes it away, which is no exit; for a buy stop the directions swap.
      const bool away = r.side == core::Side::sell ? *in.stop_price < *r.stop_price : *in.stop_price > *r.stop_price;
      if (away) return false;
    }
    // No size in the change means that the size stays, so a moved target or a tighter stop alone
    // still counts as an exit.
    return !in.qty || *in.qty <= r.qty;
  }
  // An entry must shrink and keep its prices: 3 to 2 is an exit, while 3 to 3, or 3 to 2 with a
  // new limit price, is not.
  return in.qty && !in.limit_price && !in.stop_price && *in.qty < r.qty;
}

// The target of a call on one order: its account, the order's instrument when known;
// never an exit when the order is unknown.
template <class Exit>
TargetAnswer order_target(const OrderService& service, const std::string& account, const core::OrderId& order,
                          Exit exit) {
  // Like target_of, this is no coroutine: it calls exit before it returns, so the lambda may hold
  // a reference to the handler's input.
  auto o = service.broker()->order(order);
  host::ToolTarget t;
  t.account_id = account;
  // The order is tested first, so exit is not called without one. That also keeps a cancel of an
  // unknown order from running directly, although its own test accepts each order.
  t.run_direct = o && exit(*o);
  if (o) t.instrument = o->request.instrument.str();
  t.environment = environment_of(service, account);
  return ready(service, std::move(t));
}

// A preview of an action on an account that leads a copy group that is on says which
// followers its copies go to (and keeps them for the approval); `preview` is the tool's
// own preview of the input, written as JSON.
// A preview made while an approval is resolved (its input edited) was never shown with
// copies: it covers no follower, so the edited action is not copied.
asio::awaitable<core::json::Value> with_copies(const OrderService& service, const host::ToolContext& ctx,
                                               std::string_view tool, const core::json::Value& input,
                                               core::json::Value preview) {
  // The input is held by reference while this coroutine waits, so callers await it in the same
  // expression that makes the JSON; stored and awaited later, it could refer to a dead temporary.
  co_await service.leader_copies().preview_copies(tool, input, preview, ctx.approval_id.has_value());
  co_return preview;
}

// orders.submit and orders.create_draft: the same order; a draft carries no idempotency
// key of its own. A draft's card shows the order service's preview of the order.
class SubmitHandler : public Handler<io::OrderInput, io::SubmitOutput> {
 public:
  // One class serves both tools; the flag picks the tool's name and whether an idempotency key is
  // passed on.
  SubmitHandler(std::shared_ptr<OrderService> s, bool draft) : ServiceHandler(std::move(s)), draft_(draft) {}

  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    std::optional<core::DraftId> draft;
    // The draft id comes from the call's context for either tool and travels with the order to the
    // service.
    if (ctx.draft_id) draft = core::DraftId(*ctx.draft_id);
    auto key = draft_ ? std::nullopt : ctx.idempotency_key;
    // An approved call copies only to the followers its preview listed.
    LeaderCall leader = leader_call(ctx);
    // Must come before the input is moved into submit below. The lookup uses the approval, the
    // tool's name and the input's JSON; preview gives with_copies the same name and the same form
    // of JSON, so the two sides have to change together.
    leader.covered = service_->leader_copies().covered_by_preview(ctx.approval_id, tool(), core::json::to_value(in));
    co_return co_await service_->submit(std::move(in), std::move(draft), std::move(key), std::move(leader));
  }
  std::optional<std::string> summary(const Output& out) const { return submit_summary(out); }
  Answer<core::json::Value> preview(Input in, host::ToolContext& ctx) const {
    // The JSON is taken first because the service's preview consumes the input, and with_copies
    // still needs it afterwards.
    auto input = core::json::to_value(in);
    // The draft's card: an order whose price no market can mean is refused, never drafted.
    auto p = co_await service_->preview(std::move(in), OrderService::BadPrices::refused);
    if (!p) co_return std::unexpected(std::move(p.error()));
    co_return co_await with_copies(*service_, ctx, tool(), input,
                                   core::json::to_value(*p));
  }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    // A reduce-only order counts as an exit; a missing flag means an ordinary order. The flag as
    // given decides, before a ticket is made.
    return target_of(*service_, in.account_id, in.instrument, in.reduce_only.value_or(false));
  }

 private:
  // These must match the names the specs are registered under, and run and preview must use the
  // same one, since the copies are looked up with it.
  std::string_view tool() const { return draft_ ? "orders.create_draft" : "orders.submit"; }
  bool draft_;
};

// A contract that the account cannot trade is an answer, not an error: its words come in refused,
// and the summary shows them in place of the instrument. With neither, the summary is the account.
class ContractForHandler : public Handler<io::ContractForInput, io::ContractForOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext&) const { co_return co_await service_->contract_for(std::move(in)); }
  std::optional<std::string> summary(const Output& out) const {
    if (out.instrument) return fmt::format("{} for {}", out.instrument->id.str(), out.account);
    return out.refused.value_or(out.account);
  }
};

// Nothing is sent: the order service's preview, relayed.
class PreviewHandler : public Handler<io::OrderInput, core::OrderPreview> {
 public:
  using ServiceHandler::ServiceHandler;
  // SubmitHandler's card comes from the same service method but asks it to refuse a price no
  // market can mean; here the method's default applies.
  Answer<Output> run(Input in, host::ToolContext&) const { co_return co_await service_->preview(std::move(in)); }
};

// Whether a change may run directly depends on the change itself: target looks the order up and
// compares it with the input through change_is_exit.
class ModifyHandler : public Handler<io::ModifyOrderInput, io::OrderOutput> {
 public:
  using ServiceHandler::ServiceHandler;

  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await service_->leader_copies().modify(std::move(in), leader_call(ctx));
  }
  Answer<core::json::Value> preview(Input in, host::ToolContext& ctx) const {
    // The input is not moved here, because its JSON is still needed for the copies below.
    auto p = co_await modify_preview(*service_, in);
    if (!p) co_return std::unexpected(std::move(p.error()));
    co_return co_await with_copies(*service_, ctx, "orders.modify", core::json::to_value(in), core::json::to_value(*p));
  }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return order_target(*service_, in.account_id, in.order_id,
                        [&in](const core::Order& o) { return change_is_exit(o, in); });
  }
};

class CancelHandler : public Handler<io::CancelOrderInput, io::OrderOutput> {
 public:
  using ServiceHandler::ServiceHandler;

  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await service_->leader_copies().cancel(std::move(in), leader_call(ctx));
  }
  Answer<core::json::Value> preview(Input in, host::ToolContext& ctx) const {
    auto p = co_await cancel_preview(*service_, in);
    if (!p) co_return std::unexpected(std::move(p.error()));
    co_return co_await with_copies(*service_, ctx, "orders.cancel", core::json::to_value(in), core::json::to_value(*p));
  }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return order_target(*service_, in.account_id, in.order_id, [](const core::Order&) { return true; });
  }
  std::optional<std::string> summary(const Output& out) const {
    const auto& r = out.order.request;
    // A cancelled buy of 2 reads cancelled BUY 2, followed by the whole instrument id, where
    // submit_summary shows just the symbol.
    return fmt::format("cancelled {} {} {}", r.side == core::Side::buy ? "BUY" : "SELL", r.qty.normalized().to_string(),
                       r.instrument.str());
  }
};

class CancelAllHandler : public Handler<io::CancelAllInput, io::CancelAllOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await service_->leader_copies().cancel_all(std::move(in), leader_call(ctx));
  }
  Answer<core::json::Value> preview(Input in, host::ToolContext& ctx) const {
    auto p = co_await cancel_all_preview(*service_, in);
    if (!p) co_return std::unexpected(std::move(p.error()));
    co_return co_await with_copies(*service_, ctx, "orders.cancel_all", core::json::to_value(in), core::json::to_value(*p));
  }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    // An exit for either scope: without an instrument the whole account is meant, and the target
    // then carries none.
    return target_of(*service_, in.account_id, in.instrument, true);
  }
};

// Takes the same input type as MergeBracketsHandler but runs through the leader copies, so the
// action can reach followers, and its preview can name them.
class FlattenHandler : public Handler<io::AccountScopeInput, io::FlattenOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await service_->leader_copies().flatten(std::move(in), leader_call(ctx));
  }
  Answer<core::json::Value> preview(Input in, host::ToolContext& ctx) const {
    auto p = co_await flatten_preview(*service_, in);
    if (!p) co_return std::unexpected(std::move(p.error()));
    co_return co_await with_copies(*service_, ctx, "orders.flatten", core::json::to_value(in), core::json::to_value(*p));
  }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return target_of(*service_, in.account_id, in.instrument, true);
  }
};

// Runs on the service itself and not through the leader copies, so it needs nothing from the
// call's context and has no followers to show. It defines no preview of its own.
class MergeBracketsHandler : public Handler<io::AccountScopeInput, io::MergeOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext&) const {
    co_return co_await service_->merge_brackets(std::move(in));
  }
  std::optional<std::string> summary(const Output& out) const { return out.summary; }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return target_of(*service_, in.account_id, in.instrument, true);
  }
};

// The approval card words what breakeven would do from the same plan.
class BreakevenHandler : public Handler<io::BreakevenStopInput, io::BreakevenStopOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    // The call's origin, session and approval go along for the followers' records, as with the
    // other copied actions.
    co_return co_await service_->leader_copies().breakeven(std::move(in), leader_call(ctx));
  }
  std::optional<std::string> summary(const Output& out) const { return out.summary; }
  Answer<core::json::Value> preview(Input in, host::ToolContext& ctx) const {
    auto p = co_await breakeven_preview(*service_, in);
    if (!p) co_return std::unexpected(std::move(p.error()));
    co_return co_await with_copies(*service_, ctx, "orders.breakeven", core::json::to_value(in), core::json::to_value(*p));
  }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return target_of(*service_, in.account_id, in.instrument, true);
  }
};

class ReverseHandler : public Handler<io::ReverseInput, io::ReverseOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    co_return co_await service_->leader_copies().reverse(std::move(in), leader_call(ctx));
  }
  std::optional<std::string> summary(const Output& out) const { return out.summary; }
  Answer<core::json::Value> preview(Input in, host::ToolContext& ctx) const {
    auto p = co_await reverse_preview(*service_, in);
    if (!p) co_return std::unexpected(std::move(p.error()));
    co_return co_await with_copies(*service_, ctx, "orders.reverse", core::json::to_value(in), core::json::to_value(*p));
  }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    // Marked as no exit whatever the position is: a reverse closes one side but opens the other,
    // so it gets no direct run from this flag.
    return target_of(*service_, in.account_id, in.instrument, false);
  }
};

// What `read` answers for each account in scope, in account order.
template <class T, class Read>
asio::awaitable<std::expected<std::vector<T>, ToolErrorInfo>> over_accounts(const OrderService& service,
                                                                           const std::optional<std::string>& id,
                                                                           Read read) {
  // Accounts are read one after the other, and the first failure ends the whole answer, since a
  // partial list would look complete. With accounts A and B, all of A's items come before B's, so
  // callers that promise time order sort afterwards.
  std::optional<core::AccountId> named;
  if (id) named = core::AccountId(*id);
  const auto& router = service.accounts().router();
  // Over every account, a connection still bringing in its accounts is waited for, so that
  // none is left out of an answer that looks whole.
  if (!named) co_await router->first_load();
  auto accounts = co_await service.accounts().accounts_in_scope(named);
  // A named account not listed yet may be on its way: asked for again once it is in.
  if (!accounts && named && accounts.error().code == ToolErrorCode::not_found) {
    // Only a missing account is asked for twice; other errors go straight back, and a second miss
    // is final.
    co_await router->first_load();
    accounts = co_await service.accounts().accounts_in_scope(named);
  }
  if (!accounts) co_return std::unexpected(accounts.error());
  std::vector<T> out;
  for (const auto& a : *accounts) {
    auto items = co_await read(a);
    if (!items) co_return std::unexpected(to_tool_error(items.error()));
    for (auto& item : *items) out.push_back(std::move(item));
  }
  co_return out;
}

// These two overloads let oldest_first serve both orders and fills; a further type needs its own
// time_of to be sorted with it.
core::Timestamp time_of(const core::Order& o) { return o.created_at; }
core::Timestamp time_of(const core::Fill& f) { return f.ts; }

// By time, then by id byte by byte.
template <class T>
bool oldest_first(const T& a, const T& b) {
  // Times can be equal, and the id then decides, so the same data gives the same order at each
  // call. Two fills at one instant with ids a1 and a2 come in that order.
  if (time_of(a).ns != time_of(b).ns) return time_of(a).ns < time_of(b).ns;
  return a.id.text() < b.id.text();
}

class GetOrdersHandler : public Handler<io::GetOrdersInput, io::OrdersOutput> {
 public:
  using ServiceHandler::ServiceHandler;

  Answer<Output> run(Input in, host::ToolContext&) const {
    auto broker = service_->broker();
    // Named, not built inside the co_await (g++ 12 would destroy the closure twice).
    auto read = [broker](const core::AccountId& a) { return broker->orders(a); };
    auto all = co_await over_accounts<core::Order>(*service_, in.account_id, std::move(read));
    if (!all) co_return std::unexpected(all.error());
    Output out;
    // A missing open_only keeps the finished orders too. The filter runs before the sort, so only
    // what is returned gets sorted.
    for (auto& o : *all)
      if (!in.open_only.value_or(false) || core::is_live(o.status)) out.orders.push_back(std::move(o));
    std::stable_sort(out.orders.begin(), out.orders.end(), oldest_first<core::Order>);
    co_return out;
  }
};

// No sort here, unlike orders and fills: positions stay in account order, and within an account as
// the broker gave them.
class GetPositionsHandler : public Handler<io::AccountFilterInput, io::PositionsOutput> {
 public:
  using ServiceHandler::ServiceHandler;

  Answer<Output> run(Input in, host::ToolContext&) const {
    auto broker = service_->broker();
    auto read = [broker](const core::AccountId& a) { return broker->positions(a); };
    auto all = co_await over_accounts<core::Position>(*service_, in.account_id, std::move(read));
    if (!all) co_return std::unexpected(all.error());
    co_return Output{std::move(*all)};
  }
};

class GetFillsHandler : public Handler<io::GetFillsInput, io::FillsOutput> {
 public:
  using ServiceHandler::ServiceHandler;

  Answer<Output> run(Input in, host::ToolContext&) const {
    // By default the start of the trading day: the open of today's Globex session.
    const auto since = in.since.value_or(service_->session_start());
    // The start time is fixed before the first read, so each account is asked for the same span
    // even if a new session opens while the reads run.
    auto broker = service_->broker();
    auto read = [broker, since](const core::AccountId& a) { return broker->fills(a, since); };
    auto all = co_await over_accounts<core::Fill>(*service_, in.account_id, std::move(read));
    if (!all) co_return std::unexpected(all.error());
    std::stable_sort(all->begin(), all->end(), oldest_first<core::Fill>);
    co_return Output{std::move(*all)};
  }
  std::optional<std::string> summary(const Output& out) const { return fmt::format("{} fills", out.fills.size()); }
};

// Relays limits_status as it stands. portfolio.get_risk_status and risk.get_limits take an
// account's limits from the same method, so a change in it shows in all three.
class GetAccountsHandler : public Handler<io::GetAccountsInput, io::AccountsOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input, host::ToolContext&) const {
    auto all = co_await service_->limits_status();
    if (!all) co_return std::unexpected(std::move(all.error()));
    co_return Output{std::move(*all)};
  }
};

// Joins two sources: the firm's rules straight from the broker, and the trader's own limits from
// limits_status. The account is settled first, so an unknown id fails before either is asked.
class GetRiskStatusHandler : public Handler<io::RiskStatusInput, io::RiskStatusOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext&) const {
    auto account = co_await service_->accounts().require_account(core::AccountId(in.account_id));
    if (!account) co_return std::unexpected(std::move(account.error()));
    auto firm = co_await service_->broker()->firm_risk(*account);
    if (!firm) co_return std::unexpected(to_tool_error(firm.error()));
    auto all = co_await service_->limits_status();
    if (!all) co_return std::unexpected(std::move(all.error()));
    Output out;
    out.risk = std::move(*firm);
    // limits_status takes no account, so the entry is looked up by id. When there is none, limits
    // stays empty and the call still succeeds.
    for (auto& u : *all)
      if (u.account.id == *account) {
        out.limits = std::move(u.limits);
        break;
      }
    co_return out;
  }
};

class GetLimitsHandler : public Handler<io::GetLimitsInput, io::LimitsOutput> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext&) const {
    std::optional<core::AccountId> named;
    if (in.account_id) named = core::AccountId(*in.account_id);
    auto scope = co_await service_->accounts().accounts_in_scope(std::move(named));
    if (!scope) co_return std::unexpected(std::move(scope.error()));
    Output out;
    // The full setting is returned even when one account is named, and own below is read from it.
    out.setting = service_->limits();
    auto all = co_await service_->limits_status();
    if (!all) co_return std::unexpected(std::move(all.error()));
    for (auto& u : *all) {
      // Entries outside the scope are passed over here. The output keeps the order of
      // limits_status, and an account in scope that has no entry there is left out.
      if (std::find(scope->begin(), scope->end(), u.account.id) == scope->end()) continue;
      io::AccountLimits a;
      a.account_id = u.account.id;
      a.display_name = u.account.display_name;
      // True when the setting holds an entry under this account's id, whatever that entry says.
      a.own = out.setting.accounts.contains(u.account.id.text());
      a.status = std::move(u.limits);
      a.firm = std::move(u.risk);
      out.accounts.push_back(std::move(a));
    }
    co_return out;
  }
  std::optional<std::string> summary(const Output& out) const {
    // An account counts when it has a status at all: 2 of 3 gives Limits on 2 of 3 accounts. An
    // empty list and a list without a status both read No limits on.
    const auto on = std::count_if(out.accounts.begin(), out.accounts.end(), [](const auto& a) { return a.status.has_value(); });
    if (out.accounts.empty() || on == 0) return "No limits on";
    return fmt::format("Limits on {} of {} accounts", on, out.accounts.size());
  }
};

}  // namespace

// Gives side, size, symbol and type, then the state, and a last word when the order has legs. A
// limit buy of 3 with 1 filled reads BUY 3, the symbol, LMT, then 1 of 3 filled. The legs are the
// ones place could read, so bracket is missing from the text when that read failed.
std::string submit_summary(const io::SubmitOutput& out) {
  const auto& o = out.order;
  const auto& r = o.request;
  std::string_view type = "MKT";
  // There is no default case, so a compiler that warns about unhandled enum values points here
  // when a type is added; without a case it would show as MKT.
  switch (r.order_type) {
    case core::OrderType::market: type = "MKT"; break;
    case core::OrderType::limit: type = "LMT"; break;
    case core::OrderType::stop: type = "STP"; break;
    case core::OrderType::stop_limit: type = "STP LMT"; break;
  }
  std::string state;
  // A status without a case would leave the state empty. Fills show numbers, and the other states
  // a fixed word.
  switch (o.status) {
    case core::OrderStatus::partially_filled:
      state = fmt::format("{} of {} filled", plain_decimal(o.filled_qty), plain_decimal(r.qty));
      break;
    case core::OrderStatus::filled:
      state = "filled at " + (o.avg_fill_price ? plain_decimal(*o.avg_fill_price) : std::string());
      break;
    case core::OrderStatus::pending_submit: state = "PendingSubmit"; break;
    case core::OrderStatus::held: state = "Held"; break;
    case core::OrderStatus::working: state = "Working"; break;
    case core::OrderStatus::pending_cancel: state = "PendingCancel"; break;
    case core::OrderStatus::cancelled: state = "Cancelled"; break;
    case core::OrderStatus::rejected: state = "Rejected"; break;
    case core::OrderStatus::expired: state = "Expired"; break;
  }
  auto text = fmt::format("{} {} {} {} · {}", r.side == core::Side::buy ? "BUY" : "SELL", plain_decimal(r.qty),
                          r.instrument.symbol(), type, state);
  if (!out.bracket.empty()) text += " · bracket";
  return text;
}

// A paragraph of its own follows the shared ones, because a reverse treats a follower's position
// in a way the copy paragraph does not tell.
host::ToolSpec reverse_tool_spec() {
  return host::ToolSpec::make("orders.reverse", "Reverse", host::ToolRisk::financial)
      .with_description(
          described("Reverses a position at market: long 2 becomes short 2 (the Trade panel's Reverse, the chart's "
                     "and the DOM's). Two orders, never one for twice the size: everything working on the contract is "
                     "cancelled first (the old side's stop and target, entries, the rest of a part-filled exit), the "
                     "position is closed with a reduce-only market order, and once it is flat the new side goes at "
                     "market for the size closed, with `bracket` (the new side's stop and target as prices, as "
                     "orders.submit takes them: a short's stop above the market; the Trade panel sends its own; left "
                     "out, none), which the position's bracket then follows. The close is an exit; the new side is an "
                     "entry like any: the pre-trade checks and the trader's limits weigh it from flat before anything "
                     "is sent, and a block refuses the whole reverse (`rejected`, nothing sent, the position stays). "
                     "Refused, nothing sent, without a position. Should the new side be refused after the close, the "
                     "position is left flat and the error says so (details: flat, closing). Give the account and the "
                     "instrument. ",
                     {kApproval, kCopy, "A follower's own position on the contract is flattened, whatever it is, then it opens "
                      "the leader's new side at its own size."}));
}

// GetAccountsHandler fills the fields described here from limits_status, so a change in what that
// returns belongs in this text too.
host::ToolSpec accounts_tool_spec() {
  return host::ToolSpec::make("portfolio.get_accounts", "Accounts", host::ToolRisk::read)
      .with_description(
          "Every trading account: name, environment (paper, eval…), balance, net liquidation value, today's P&L, "
           "open P&L, the rules a prop firm's platform reports for it (`risk`: daily loss left, trailing room, lock; "
           "informational unless the user holds the account to them) and, while one of the trader's own limits is "
           "on, where it stands against them (`limits`: daily loss left, trades today, the lock).");
}

// The whole list is built first and then registered in list order. Each handler takes a copy of
// the shared pointer, so the service lives at least as long as a handler does.
std::expected<void, host::RegisterError> register_order_tools(host::ToolRegistry& registry,
                                                              std::shared_ptr<OrderService> service) {
  using host::ToolRisk;
  using host::ToolSpec;
  using host::make_tool;
  using std::make_shared;
  std::vector<std::shared_ptr<host::Tool>> tools;
  auto spec = [](const char* name, const char* title, ToolRisk risk, std::string description) {
    return ToolSpec::make(name, title, risk).with_description(std::move(description));
  };

  // Handlers are made const, so one instance can serve the calls of its tool: what belongs to a
  // single call travels in its input and context.
  tools.push_back(make_tool(contract_for_spec(), make_shared<const ContractForHandler>(service)));
  // The one spec here that sets idempotence itself. The answer moves with the quote, the position
  // and the limits, so the same input can give another answer a moment later.
  tools.push_back(make_tool(
      spec("orders.preview", "Preview order", ToolRisk::read,
           "Previews an order without sending it: the restatement, estimated price, value and fees, the risk to its "
           "bracket stop, the position after a fill and the pre-trade checks (a `block` check means it would be "
           "refused), the trader's own limits among them while one is on (risk.get_limits). An add to a position "
           "whose bracket grows (trade.positionBracket) is weighed at the position's stop, as its submit will be.")
          .with_idempotent(false),
      make_shared<const PreviewHandler>(service)));
  tools.push_back(make_tool(
      spec("orders.submit", "Submit order", ToolRisk::financial,
           described("Sends an order (market, limit, stop or stop-limit, optionally with a bracket: a stop and a "
                     "target that work once the entry fills, as one OCO pair; the stop may move by breakeven or "
                     "trailing, only ever tighter: Paper moves it itself, and on Rithmic Corvane moves it while it "
                     "runs) to an account that takes orders: paper, or an evaluation, funded or live account whose "
                     "order entry the user turned on (connections.list: accountOrderEntry). Refused with `rejected` "
                     "when a pre-trade check blocks it (market closed, no price, or one of the trader's own limits "
                     "while the user has it on: risk.get_limits; details carry the checks), and a market order that "
                     "would open or add while its instrument's market data has no live prices (details.code "
                     "`no_live_prices`; a close, orders.flatten and orders.reverse still go). ",
                     {kContract, kPositionBracket, kApproval, kCopy})),
      make_shared<const SubmitHandler>(service, false)));
  // The same handler as for orders.submit with the draft flag on; the demand for approval comes
  // from the spec, not from the handler.
  tools.push_back(make_tool(create_draft_spec(), make_shared<const SubmitHandler>(service, true)));
  // Financial even for a change that only lowers risk: the class is fixed per tool, and the
  // target's run_direct tells exits apart call by call.
  tools.push_back(make_tool(
      spec("orders.modify", "Modify order", ToolRisk::financial,
           described("Moves or resizes a working order (its limit or stop price, or an entry's quantity; a bracket "
                     "follows its entry). Tightening a protective stop or moving a target is an exit; moving a stop "
                     "away, or making an entry larger, is weighed against the trader's limits while one is on "
                     "(risk.get_limits). ",
                     {kApproval, kCopy})),
      make_shared<const ModifyHandler>(service)));
  tools.push_back(make_tool(
      spec("orders.cancel", "Cancel order", ToolRisk::financial,
           described("Cancels one working order (an entry that has not filled takes its bracket with it). An exit: "
                     "the user's own cancel is never covered. ",
                     {kApproval, kCopy})),
      make_shared<const CancelHandler>(service)));
  // The handler does not look at keepProtection: the input goes whole to the leader copies, and
  // the target is an exit with or without it.
  tools.push_back(make_tool(
      spec("orders.cancel_all", "Cancel all orders", ToolRisk::financial,
           described("Cancels every working order of an account, or of one instrument (an entry takes its held "
                     "bracket with it). keepProtection: true is the Trade panel's Cancel: each open position's own "
                     "stop and target stay working, everything else goes. An exit: the user's own cancel is never "
                     "covered. ",
                     {kApproval, kCopy})),
      make_shared<const CancelAllHandler>(service)));
  tools.push_back(make_tool(
      spec("orders.flatten", "Flatten", ToolRisk::financial,
           described("Flattens an account, or one instrument: cancels its working orders, then closes every position "
                     "at market with a reduce-only order. An exit: the user's own flatten is never covered. Refused "
                     "with `rejected` (details: what was cancelled and closed) when a position could not be closed, "
                     "e.g. the market is closed; such a position keeps its stops and targets. ",
                     {kApproval, kCopy})),
      make_shared<const FlattenHandler>(service)));
  tools.push_back(make_tool(
      spec("orders.merge_brackets", "Merge into one bracket", ToolRisk::financial,
           described("Merges a position's stop and target pairs (one per entry, as they were before the trader's "
                     "setting was to grow the position's bracket) into one bracket: the tightest stop and the nearest "
                     "target, for the whole position. The others are cancelled first, then the one kept is moved and "
                     "grown. Give the account and the instrument. An exit: it never adds risk; never copied (each "
                     "account keeps its own bracket). ",
                     {kApproval})),
      make_shared<const MergeBracketsHandler>(service)));
  tools.push_back(make_tool(
      spec("orders.breakeven", "Breakeven", ToolRisk::financial,
           described("Moves a position's stop to breakeven now (the Trade panel's Breakeven, the chart's and the DOM's): "
                     "its average entry plus offsetTicks toward profit (left out: the offset of the breakeven rule its "
                     "stops carry, else 0), rounded to the tick toward profit. With one bracket per position that is "
                     "its one stop; with each entry its own bracket, every pair's stop goes to the position's average "
                     "entry. Only stops behind that price move; one already at or past it stays. A position with no "
                     "stop gets one there: a reduce-only stop for the whole position (`placed`). Refused with "
                     "`rejected`, nothing moved or sent, when there is no position, every stop is already there, or "
                     "the market has not passed that price yet (a stop there would trigger at once). Give the account "
                     "and the instrument. An exit: it only tightens, and the trader's limits never refuse it. ",
                     {kApproval, kCopy})),
      make_shared<const BreakevenHandler>(service)));
  tools.push_back(make_tool(reverse_tool_spec(), make_shared<const ReverseHandler>(service)));
  tools.push_back(make_tool(accounts_tool_spec(), make_shared<const GetAccountsHandler>(service)));
  tools.push_back(make_tool(spec("portfolio.get_positions", "Positions", ToolRisk::read,
                                 "Open positions with average price, mark, open and realized P&L."),
                            make_shared<const GetPositionsHandler>(service)));
  // The promise of oldest first is kept by the handler's own sort, after the accounts are joined,
  // and not by the broker. The same goes for portfolio.get_fills.
  tools.push_back(make_tool(spec("portfolio.get_orders", "Orders", ToolRisk::read,
                                 "Working and held orders, and today's finished ones (filled, cancelled, rejected "
                                 "with their reasons, expired), oldest first."),
                            make_shared<const GetOrdersHandler>(service)));
  tools.push_back(make_tool(spec("portfolio.get_fills", "Fills", ToolRisk::read,
                                 "Executions since a time (default: the start of the trading day), oldest first, "
                                 "with fees and the realized P&L of closing fills."),
                            make_shared<const GetFillsHandler>(service)));
  // The two parts come from separate reads, and either can be null while the other is filled, so a
  // reader has to test both.
  tools.push_back(make_tool(
      spec("portfolio.get_risk_status", "Risk status", ToolRisk::read,
           "Where an account stands: `risk`, the rules its prop firm's platform reports (daily loss limit and what is "
           "left today, the firm's drawdown threshold and the room above it, a lock, its own contract limits; null "
           "without them; informational unless the user turned on Use my firm's limits), and `limits`, the trader's "
           "own limits in force on it and what they leave (null while none is on: nothing is refused for risk)."),
      make_shared<const GetRiskStatusHandler>(service)));
  tools.push_back(make_tool(
      spec("risk.get_limits", "Risk limits", ToolRisk::read,
           "The trader's own risk limits (Settings › Trading and risk) and where each account stands against them: "
           "the daily loss limit and what is left today, the max risk per trade (at the stop), max contracts an "
           "order and held, max trades a day with today's count, whether a prop firm's own rules count too, and the "
           "lock holding. Each limit is off until the user sets it; with none on, nothing is refused for risk. Every "
           "order is checked against them before it is sent, on every connection. Only the user changes them (the "
           "user-only setting risk.limits): an agent or MCP client is refused, and may suggest a change for the "
           "user to make.")
          .with_activity_label("Read the risk limits"),
      make_shared<const GetLimitsHandler>(service)));

  // Registration moves the tools out of the list. The loop returns at the first failure, so the
  // tools after it stay unregistered.
  for (auto& tool : tools)
    if (auto r = registry.register_tool(std::move(tool)); !r) return r;
  return {};
}

}  // namespace corvane::broker::orders
