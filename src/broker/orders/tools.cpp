#include "broker/orders/tools.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "broker/orders/io.hpp"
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

constexpr const char* kApproval =
    "From an agent or MCP client the call creates a draft and an approval request (status `pending_approval`, with "
    "`draftId` and `approvalId`) that only the user can approve in Corvane, unless the user put the session in Full "
    "access: then it executes at once, as the user's own call would, under the trader's limits.";

ToolErrorInfo invalid(std::string message) { return ToolErrorInfo(ToolErrorCode::invalid_input, std::move(message)); }

std::expected<core::AccountId, ToolErrorInfo> account_of(const std::string& text) {
  if (text.empty()) return std::unexpected(invalid("accountId must not be empty"));
  return core::AccountId(text);
}

// The account a call acts on, so the caller's surface and the account's kind decide
// whether it runs at once or waits for the user's approval.
asio::awaitable<std::expected<std::optional<host::ToolTarget>, ToolErrorInfo>> target_of(
    const OrderService& service, std::string account, std::optional<std::string> instrument) {
  host::ToolTarget t;
  t.account_id = account;
  t.instrument = std::move(instrument);
  if (auto env = service.account_environment(core::AccountId(account))) {
    switch (*env) {
      case core::Environment::paper: t.environment = host::AccountEnvironment::paper; break;
      case core::Environment::sim: t.environment = host::AccountEnvironment::sim; break;
      case core::Environment::eval: t.environment = host::AccountEnvironment::eval; break;
      case core::Environment::funded: t.environment = host::AccountEnvironment::funded; break;
      case core::Environment::live: t.environment = host::AccountEnvironment::live; break;
    }
  }
  co_return std::optional<host::ToolTarget>(std::move(t));
}

// The target of a call on one order: its account, and the order's instrument when known.
asio::awaitable<std::expected<std::optional<host::ToolTarget>, ToolErrorInfo>> order_target(
    const OrderService& service, std::string account, const core::OrderId& order) {
  std::optional<std::string> instrument;
  if (auto o = service.broker()->order(order)) instrument = o->request.instrument.str();
  return target_of(service, std::move(account), std::move(instrument));
}

class SubmitHandler {
 public:
  using Input = io::OrderInput;
  using Output = io::SubmitOutput;
  explicit SubmitHandler(std::shared_ptr<OrderService> s) : service_(std::move(s)) {}

  Answer<Output> run(Input in, host::ToolContext& ctx) const {
    std::optional<core::DraftId> draft;
    if (ctx.draft_id) draft = core::DraftId(*ctx.draft_id);
    co_return co_await service_->submit(std::move(in), std::move(draft), ctx.idempotency_key);
  }
  std::optional<std::string> summary(const Output& out) const { return submit_summary(out); }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return target_of(*service_, in.account_id, in.instrument);
  }

 private:
  std::shared_ptr<OrderService> service_;
};

template <class In, class Out>
using Handler = host::ServiceHandler<OrderService, In, Out>;

// Nothing is sent: the order service's preview, relayed.
class PreviewHandler : public Handler<io::OrderInput, core::OrderPreview> {
 public:
  using ServiceHandler::ServiceHandler;
  Answer<Output> run(Input in, host::ToolContext&) const { co_return co_await service_->preview(std::move(in)); }
};

class ModifyHandler {
 public:
  using Input = io::ModifyOrderInput;
  using Output = io::OrderOutput;
  explicit ModifyHandler(std::shared_ptr<OrderService> s) : service_(std::move(s)) {}

  Answer<Output> run(Input in, host::ToolContext&) const {
    auto order = co_await service_->modify(std::move(in));
    if (!order) co_return std::unexpected(std::move(order.error()));
    co_return Output{std::move(*order), std::nullopt};
  }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return order_target(*service_, in.account_id, in.order_id);
  }

 private:
  std::shared_ptr<OrderService> service_;
};

class CancelHandler {
 public:
  using Input = io::CancelOrderInput;
  using Output = io::OrderOutput;
  explicit CancelHandler(std::shared_ptr<OrderService> s) : service_(std::move(s)) {}

  Answer<Output> run(Input in, host::ToolContext&) const {
    auto order = co_await service_->cancel(std::move(in));
    if (!order) co_return std::unexpected(std::move(order.error()));
    co_return Output{std::move(*order), std::nullopt};
  }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return order_target(*service_, in.account_id, in.order_id);
  }
  std::optional<std::string> summary(const Output& out) const {
    const auto& r = out.order.request;
    return fmt::format("cancelled {} {} {}", r.side == core::Side::buy ? "BUY" : "SELL", r.qty.normalized().to_string(),
                       r.instrument.str());
  }

 private:
  std::shared_ptr<OrderService> service_;
};

class CancelAllHandler {
 public:
  using Input = io::CancelAllInput;
  using Output = io::CancelAllOutput;
  explicit CancelAllHandler(std::shared_ptr<OrderService> s) : service_(std::move(s)) {}
  Answer<Output> run(Input in, host::ToolContext&) const { co_return co_await service_->cancel_all(std::move(in)); }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return target_of(*service_, in.account_id, in.instrument);
  }

 private:
  std::shared_ptr<OrderService> service_;
};

class FlattenHandler {
 public:
  using Input = io::AccountScopeInput;
  using Output = io::FlattenOutput;
  explicit FlattenHandler(std::shared_ptr<OrderService> s) : service_(std::move(s)) {}
  Answer<Output> run(Input in, host::ToolContext&) const { co_return co_await service_->flatten(std::move(in)); }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return target_of(*service_, in.account_id, in.instrument);
  }

 private:
  std::shared_ptr<OrderService> service_;
};

class ReverseHandler {
 public:
  using Input = io::ReverseInput;
  using Output = io::ReverseOutput;
  explicit ReverseHandler(std::shared_ptr<OrderService> s) : service_(std::move(s)) {}
  Answer<Output> run(Input in, host::ToolContext&) const { co_return co_await service_->reverse(std::move(in)); }
  std::optional<std::string> summary(const Output& out) const { return out.summary; }
  Answer<std::optional<host::ToolTarget>> target(Input in, host::ToolContext&) const {
    return target_of(*service_, in.account_id, in.instrument);
  }

 private:
  std::shared_ptr<OrderService> service_;
};

// The accounts a portfolio read covers: the one named, else every account.
asio::awaitable<std::expected<std::vector<core::AccountId>, ToolErrorInfo>> scope(const OrderService& service,
                                                                                 const std::optional<std::string>& id) {
  if (id) {
    auto account = account_of(*id);
    if (!account) co_return std::unexpected(account.error());
    if (!service.account_environment(*account))
      co_return std::unexpected(to_tool_error(BrokerError::no_account(*account)));
    co_return std::vector<core::AccountId>{*account};
  }
  auto all = co_await service.broker()->accounts();
  if (!all) co_return std::unexpected(to_tool_error(all.error()));
  std::vector<core::AccountId> out;
  for (const auto& a : *all) out.push_back(a.id);
  co_return out;
}

// What `read` answers for each account in scope, in account order.
template <class T, class Read>
asio::awaitable<std::expected<std::vector<T>, ToolErrorInfo>> over_accounts(const OrderService& service,
                                                                           const std::optional<std::string>& id,
                                                                           Read read) {
  auto accounts = co_await scope(service, id);
  if (!accounts) co_return std::unexpected(accounts.error());
  std::vector<T> out;
  for (const auto& a : *accounts) {
    auto items = co_await read(a);
    if (!items) co_return std::unexpected(to_tool_error(items.error()));
    for (auto& item : *items) out.push_back(std::move(item));
  }
  co_return out;
}

class GetOrdersHandler {
 public:
  using Input = io::GetOrdersInput;
  using Output = io::OrdersOutput;
  explicit GetOrdersHandler(std::shared_ptr<OrderService> s) : service_(std::move(s)) {}

  Answer<Output> run(Input in, host::ToolContext&) const {
    auto broker = service_->broker();
    // Named, not built inside the co_await (g++ 12 would destroy the closure twice).
    auto read = [broker](const core::AccountId& a) { return broker->orders(a); };
    auto all = co_await over_accounts<core::Order>(*service_, in.account_id, std::move(read));
    if (!all) co_return std::unexpected(all.error());
    Output out;
    for (auto& o : *all)
      if (!in.open_only.value_or(false) || core::is_live(o.status)) out.orders.push_back(std::move(o));
    std::stable_sort(out.orders.begin(), out.orders.end(),
                     [](const auto& a, const auto& b) { return a.created_at.ns < b.created_at.ns; });
    co_return out;
  }

 private:
  std::shared_ptr<OrderService> service_;
};

class GetPositionsHandler {
 public:
  using Input = io::AccountFilterInput;
  using Output = io::PositionsOutput;
  explicit GetPositionsHandler(std::shared_ptr<OrderService> s) : service_(std::move(s)) {}

  Answer<Output> run(Input in, host::ToolContext&) const {
    auto broker = service_->broker();
    auto read = [broker](const core::AccountId& a) { return broker->positions(a); };
    auto all = co_await over_accounts<core::Position>(*service_, in.account_id, std::move(read));
    if (!all) co_return std::unexpected(all.error());
    co_return Output{std::move(*all)};
  }

 private:
  std::shared_ptr<OrderService> service_;
};

class GetFillsHandler {
 public:
  using Input = io::GetFillsInput;
  using Output = io::FillsOutput;
  explicit GetFillsHandler(std::shared_ptr<OrderService> s) : service_(std::move(s)) {}

  Answer<Output> run(Input in, host::ToolContext&) const {
    // By default the start of the trading day: the open of today's Globex session.
    const auto now = service_->clock()->utc_now();
    auto session = core::session(core::SessionCalendar::cme_globex, core::trade_date(core::SessionCalendar::cme_globex, now));
    const auto since = in.since.value_or(session ? session->open : now);
    auto broker = service_->broker();
    auto read = [broker, since](const core::AccountId& a) { return broker->fills(a, since); };
    auto all = co_await over_accounts<core::Fill>(*service_, in.account_id, std::move(read));
    if (!all) co_return std::unexpected(all.error());
    co_return Output{std::move(*all)};
  }

 private:
  std::shared_ptr<OrderService> service_;
};

}  // namespace

std::string submit_summary(const io::SubmitOutput& out) {
  const auto& o = out.order;
  const auto& r = o.request;
  std::string_view type = "MKT";
  switch (r.order_type) {
    case core::OrderType::market: type = "MKT"; break;
    case core::OrderType::limit: type = "LMT"; break;
    case core::OrderType::stop: type = "STP"; break;
    case core::OrderType::stop_limit: type = "STP LMT"; break;
  }
  std::string state;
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

std::expected<void, host::RegisterError> register_order_tools(host::ToolRegistry& registry,
                                                              std::shared_ptr<OrderService> service) {
  using host::ToolRisk;
  using host::ToolSpec;
  auto submit = ToolSpec::make("orders.submit", "Submit order", ToolRisk::financial)
                    .with_description(std::string("Sends an order (market, limit, stop or stop-limit), optionally with "
                                                  "a bracket: a stop and a target that work once the entry fills, as "
                                                  "one OCO pair. ") +
                                      kApproval);
  auto modify = ToolSpec::make("orders.modify", "Modify order", ToolRisk::financial)
                    .with_description(std::string("Moves or resizes a working order (its limit or stop price, or an "
                                                  "entry's quantity; a bracket follows its entry). Tightening a "
                                                  "protective stop or moving a target is an exit; moving a stop away, "
                                                  "or making an entry larger, is weighed against the trader's limits "
                                                  "while one is on (`risk.get_limits`). ") +
                                      kApproval);
  auto cancel = ToolSpec::make("orders.cancel", "Cancel order", ToolRisk::financial)
                    .with_description(std::string("Cancels one working order (an entry that has not filled takes its "
                                                  "bracket with it). It is an exit: the user's own cancel is never "
                                                  "covered. ") +
                                      kApproval);
  auto cancel_all = ToolSpec::make("orders.cancel_all", "Cancel all orders", ToolRisk::financial)
                        .with_description(std::string("Cancels every working order of an account, or of one "
                                                      "instrument (an entry takes its held bracket with it). "
                                                      "`keepProtection` true is the Trade panel's Cancel: each open "
                                                      "position's own stop and target stay working and everything "
                                                      "else goes. It is an exit: the user's own cancel is never "
                                                      "covered. ") +
                                          kApproval);
  auto flatten = ToolSpec::make("orders.flatten", "Flatten", ToolRisk::financial)
                     .with_description(std::string("Flattens an account, or one instrument: it cancels the working "
                                                   "orders, then closes every position at market with a reduce-only "
                                                   "order. It is an exit: the user's own flatten is never covered. It "
                                                   "is refused with `rejected` (details: what was cancelled and "
                                                   "closed) when a position was not closed, for example while the "
                                                   "market is closed; such a position keeps its stops and targets. ") +
                                       kApproval);
  auto reverse = ToolSpec::make("orders.reverse", "Reverse", ToolRisk::financial)
                     .with_description(std::string("Reverses a position at market: long 2 becomes short 2. Two orders, "
                                                   "never one for twice the size: everything working on the contract "
                                                   "is cancelled first; the position is closed with a reduce-only "
                                                   "market order; once it is flat the new side goes at market, with "
                                                   "the optional bracket. The new side is weighed before anything is "
                                                   "sent, from flat. ") +
                                       kApproval);
  auto preview = ToolSpec::make("orders.preview", "Preview order", ToolRisk::read)
                     .with_description("Previews one order without sending it: its restatement, estimated price, value "
                                       "and fees, the risk to its bracket stop, the position and buying power after a "
                                       "fill, and the pre-trade checks. A `block` check means the order would be "
                                       "refused; the trader's own limits are among the checks while one is on.");
  auto orders = ToolSpec::make("portfolio.get_orders", "Orders", ToolRisk::read)
                    .with_description("Working and held orders, and today's finished ones (filled, cancelled, rejected "
                                      "with their reasons, expired), oldest first.");
  auto positions = ToolSpec::make("portfolio.get_positions", "Positions", ToolRisk::read)
                       .with_description("Open positions with average price, mark, open and realized P&L.");
  auto fills = ToolSpec::make("portfolio.get_fills", "Fills", ToolRisk::read)
                   .with_description("Executions since a time (default: the start of the trading day), oldest first, "
                                     "with fees and the realized P&L of closing fills.");
  if (auto r = registry.register_tool(host::make_tool(std::move(submit), std::make_shared<const SubmitHandler>(service)));
      !r)
    return r;
  if (auto r = registry.register_tool(host::make_tool(std::move(preview), std::make_shared<const PreviewHandler>(service)));
      !r)
    return r;
  if (auto r = registry.register_tool(host::make_tool(std::move(modify), std::make_shared<const ModifyHandler>(service)));
      !r)
    return r;
  if (auto r = registry.register_tool(host::make_tool(std::move(cancel), std::make_shared<const CancelHandler>(service)));
      !r)
    return r;
  if (auto r = registry.register_tool(
          host::make_tool(std::move(cancel_all), std::make_shared<const CancelAllHandler>(service)));
      !r)
    return r;
  if (auto r = registry.register_tool(host::make_tool(std::move(flatten), std::make_shared<const FlattenHandler>(service)));
      !r)
    return r;
  if (auto r = registry.register_tool(host::make_tool(std::move(reverse), std::make_shared<const ReverseHandler>(service)));
      !r)
    return r;
  if (auto r =
          registry.register_tool(host::make_tool(std::move(positions), std::make_shared<const GetPositionsHandler>(service)));
      !r)
    return r;
  if (auto r = registry.register_tool(host::make_tool(std::move(orders), std::make_shared<const GetOrdersHandler>(service)));
      !r)
    return r;
  return registry.register_tool(host::make_tool(std::move(fills), std::make_shared<const GetFillsHandler>(service)));
}

}  // namespace corvane::broker::orders
