// The road of one new order through the order service: the order ticket, the live-price
// guard, the trader's limit checks, the order rate guard, the guarded send and the
// broker's answer.
#include <algorithm>
#include <map>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "broker/amounts.hpp"
#include "broker/orders/service.hpp"
#include "broker/paper/engine.hpp"
#include "broker/words.hpp"
#include "core/calendar.hpp"
#include "core/json/json.hpp"
#include "core/order_parts.hpp"
#include "market/replay/replay_messages.hpp"

namespace corvane::broker::orders {

namespace asio = boost::asio;
using core::ExactDecimal;
using host::ToolErrorCode;
using host::ToolErrorInfo;

namespace {

// Looked up by name at each call: spdlog::get gives null while no logger of that name is
// registered, and the default logger then takes the line.
std::shared_ptr<spdlog::logger> orders_log() {
  auto l = spdlog::get("corvane_broker::orders");
  return l ? l : spdlog::default_logger();
}


// An order for 5 with 2 filled counts as 3 in check_limits, since the 2 are already in the
// position.
ExactDecimal remaining(const core::Order& o) { return sub(o.request.qty, o.filled_qty); }

// An exit can never open: it does not count toward where the position can go.
bool exit_order(const core::Order& o) { return o.request.reduce_only || o.role != core::OrderRole::entry; }

ToolErrorInfo limits_unreadable(const BrokerError& e) {
  return ToolErrorInfo(ToolErrorCode::rejected,
                       fmt::format("Your limits cannot be checked now: {}. Nothing sent.", e.display()));
}

std::string trim_end(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// A bracket with no field set asks for nothing, and the ticket leaves it out, so it does not trip
// the reduce-only refusal. A new bracket field has to be tested here too, or a bracket with only
// that field would be dropped.
bool bracket_is_empty(const core::Bracket& b) {
  return !b.stop_loss && !b.take_profit && !b.stop_ticks && !b.target_ticks && !b.breakeven && !b.trail;
}

// Empty both without a market service and when the contract is not found, so callers must allow
// for it: check_limits then leaves the risk at the stop uncomputed.
asio::awaitable<std::optional<core::ContractSpec>> OrderService::spec_of(core::InstrumentId instrument) {
  if (!market_) co_return std::nullopt;
  auto facts = co_await market_->contract(std::move(instrument));
  if (!facts) co_return std::nullopt;
  co_return std::move(facts->spec);
}

// The price the order would meet, or the last price when that side of the quote is missing. With
// bid 100.00 and ask 100.25 a buy is estimated at 100.25.
asio::awaitable<std::optional<core::Price>> OrderService::entry_estimate(core::InstrumentId instrument,
                                                                         core::Side side) {
  if (!market_) co_return std::nullopt;
  auto q = co_await market_->latest_quote(std::move(instrument));
  if (!q) co_return std::nullopt;
  const auto& near = side == core::Side::buy ? q->ask : q->bid;
  if (near) co_return *near;
  co_return q->last;
}

// ---- the ticket ----

ToolFuture<OrderTicket> OrderService::order_ticket(io::OrderInput input, std::optional<std::string> idempotency_key) {
  co_return checked(co_await unchecked_ticket(std::move(input), std::move(idempotency_key)));
}

std::expected<OrderTicket, ToolErrorInfo> OrderService::checked(std::expected<OrderTicket, ToolErrorInfo> ticket) {
  if (!ticket) return ticket;
  if (auto refused = ticket_refusal(*ticket)) return std::unexpected(std::move(*refused));
  return ticket;
}

// Judges a finished ticket without a broker call. It needs the resolved contract, because the
// request is validated against that contract's own spec.
std::optional<ToolErrorInfo> OrderService::ticket_refusal(const OrderTicket& ticket) {
  const auto& r = ticket.request;
  if (auto valid = r.validate(ticket.spec); !valid)
    return ToolErrorInfo(ToolErrorCode::invalid_input, fmt::format("{}: {}", r.restatement(), valid.error().message()));
  if (r.reduce_only && r.bracket)
    return ToolErrorInfo(ToolErrorCode::invalid_input, "a reduce-only order closes a position: it takes no bracket");
  return std::nullopt;
}

ToolFuture<OrderTicket> OrderService::unchecked_ticket(io::OrderInput input,
                                                       std::optional<std::string> idempotency_key) {
  // A replay instrument plays a saved day back: nothing about it may reach a broker.
  if (auto refused = replay_refusal(input.instrument)) co_return std::unexpected(std::move(*refused));
  co_return co_await ticket_past_replay(std::move(input), std::move(idempotency_key));
}

// Callers must have run replay_refusal on the instrument first; this step does not. The title is
// read before the contract so that a contract refusal can already name the account.
ToolFuture<OrderTicket> OrderService::ticket_past_replay(io::OrderInput input,
                                                         std::optional<std::string> idempotency_key) {
  auto account = co_await context_.require_account(AccountId(input.account_id));
  if (!account) co_return std::unexpected(std::move(account.error()));
  OrderTicket ticket;
  ticket.title = co_await context_.account_title(*account);

  // What is meant: the one instrument the typed contract names on the order road.
  auto resolved = co_await resolve_contract(*account, input.instrument);
  if (!resolved) co_return std::unexpected(mention(ticket.title, std::move(resolved.error())));
  if (auto expired = expired_refusal(*resolved)) co_return std::unexpected(mention(ticket.title, std::move(*expired)));
  ticket.spec = resolved->spec;
  remember_contract(account->text(), input.instrument, resolved->id);
  const auto id = resolved->id;

  auto& r = ticket.request;
  r.account_id = *account;
  r.instrument = id;
  r.side = input.side;
  r.qty = input.qty;
  r.order_type = input.order_type;
  r.limit_price = input.limit_price;
  r.stop_price = input.stop_price;
  r.tif = input.tif.value_or(core::TimeInForce::day);
  if (input.bracket && !bracket_is_empty(*input.bracket)) r.bracket = input.bracket;
  // An id given in the order wins over the call's idempotency key; with neither, the field stays
  // empty.
  r.client_order_id = input.client_order_id ? input.client_order_id : std::move(idempotency_key);
  r.reduce_only = input.reduce_only.value_or(false);
  co_return ticket;
}

// Refuses only an id that parses and whose serving provider replays saved data. A symbol or root
// that does not parse passes and is left to resolve_contract. Without a router nothing can be
// told, so nothing is refused.
std::optional<ToolErrorInfo> OrderService::replay_refusal(std::string_view instrument) const {
  if (!router_) return std::nullopt;
  auto id = core::InstrumentId::parse(instrument);
  if (!id) return std::nullopt;
  auto serving = router_->provider_for(id->str());
  if (!serving || !(*serving)->replays_saved_data()) return std::nullopt;
  return ToolErrorInfo(ToolErrorCode::rejected, fmt::format(fmt::runtime(market::replay_text::kTakesNoOrders), id->str()));
}

// Only market orders are held back; the other types carry a price of their own. submit runs this
// before placing, and place does not repeat it.
ToolFuture<void> OrderService::check_live_prices(core::OrderRequest request) {
  if (request.order_type != core::OrderType::market || !market_) co_return std::expected<void, ToolErrorInfo>{};
  auto problem = market_->price_problem(request.instrument);
  if (!problem) co_return std::expected<void, ToolErrorInfo>{};
  core::Qty position;
  if (auto p = co_await broker()->position(request.account_id, request.instrument); p && *p) position = (*p)->qty;
  // From long 2, a sell of 2 opens nothing and may go without live prices; a sell of 3 would open
  // 1 short and is refused.
  if (core::split_order(position, request.side, request.qty, false).opening.is_zero())
    co_return std::expected<void, ToolErrorInfo>{};
  // The connection that serves the instrument, named as the user knows it.
  core::ProviderHealth feed;
  // A health record made just to reuse the wording of prices_down_message. The generic name stays
  // when there is no router or it finds no provider.
  feed.display_name = "Market data";
  if (router_) {
    if (auto serving = router_->provider_for(request.instrument.str()))
      feed.display_name = std::string((*serving)->name());
  }
  feed.status = core::HealthStatus::down;
  feed.message = *problem;
  core::json::Object details{{"code", core::json::Value("no_live_prices")},
                             {"provider", core::json::Value(feed.display_name)},
                             {"sent", core::json::Value(false)}};
  co_return std::unexpected(
      ToolErrorInfo(ToolErrorCode::rejected, prices_down_message(feed)).with_details(core::json::Value(std::move(details))));
}

// ---- limits ----

asio::awaitable<std::map<std::string, ExactDecimal>> OrderService::point_values(
    const std::vector<core::Position>& positions, const std::vector<core::Order>& orders) {
  // An instrument whose spec cannot be had is left out of the map rather than given a value, so a
  // reader must allow for a missing key.
  std::map<std::string, ExactDecimal> out;
  std::vector<core::InstrumentId> wanted;
  for (const auto& p : positions) wanted.push_back(p.instrument);
  for (const auto& o : orders) wanted.push_back(o.request.instrument);
  for (const auto& i : wanted) {
    if (out.contains(i.str())) continue;
    if (auto spec = co_await spec_of(i)) out.emplace(i.str(), spec->multiplier);
  }
  co_return out;
}

core::Timestamp OrderService::session_start() const {
  // When the calendar has no session for this trade date, or its open still lies ahead, the start
  // is now, so it is not later than the present.
  const auto now = clock_->utc_now();
  auto session = core::session(core::SessionCalendar::cme_globex, core::trade_date(core::SessionCalendar::cme_globex, now));
  return core::Timestamp{session && session->open.ns < now.ns ? session->open.ns : now.ns};
}

// Counts entries, not fills: a trade begins when a fill takes a contract from flat into a position
// or across to the other side. The fills are undone from the current positions to find where each
// contract stood at the session's start, then replayed in time order. Long 1 now, after buying 2
// and selling 1, gives a start of 0; replayed, 0 to 2 counts one and 2 to 1 counts none. From long
// 2, a sell of 3 ends 1 short and counts one.
BrokerFuture<std::uint32_t> OrderService::count_trades_today(AccountId account, bool fresh) {
  const auto start = session_start();
  // A known count serves only for the same session start, so an earlier session's is not reused.
  // check_limits asks for a fresh one, so that the latest fills are in it.
  if (!fresh) {
    if (auto known = trades_today(account); known && known->first == start) co_return known->second;
  }
  auto fills = co_await broker()->fills(account, start);
  if (!fills) co_return std::unexpected(std::move(fills.error()));
  auto positions = co_await broker()->positions(account);
  if (!positions) co_return std::unexpected(std::move(positions.error()));
  // The replay below depends on time order; fills with equal times keep the order in which the
  // broker gave them.
  std::stable_sort(fills->begin(), fills->end(), [](const auto& a, const auto& b) { return a.ts.ns < b.ts.ns; });
  auto signed_qty = [](const core::Fill& f) {
    return f.side == core::Side::buy ? ExactDecimal(f.qty) : ExactDecimal(f.qty).negated();
  };
  std::map<std::string, ExactDecimal> at;  // position per instrument, from the start of counting
  for (const auto& p : *positions) at[p.instrument.str()] = p.qty;
  for (const auto& f : *fills) at[f.instrument.str()] = sub(at[f.instrument.str()], signed_qty(f));
  std::uint32_t count = 0;
  for (const auto& f : *fills) {
    auto& q = at[f.instrument.str()];
    const auto before = q;
    q = add(q, signed_qty(f));
    if (q.is_zero()) continue;
    if (before.is_zero() || before.negative() != q.negative()) ++count;
  }
  set_trades_today(account, start, count);
  co_return count;
}

// An empty list means the limits have nothing to say; an error text means they could not be
// weighed, and assess turns it into a rejection. Exits return as soon as the opening size is known
// to be zero, before the account summary, trade count and prices are read. as_if_flat drops the
// contract's position and orders, so the request is weighed from flat; replaced_order keeps an
// order being changed from counting twice.
asio::awaitable<std::expected<std::vector<core::PreTradeCheck>, std::string>> OrderService::check_limits(
    core::OrderRequest request, std::optional<core::Price> entry_price, bool as_if_flat,
    std::optional<core::OrderId> replaced_order) {
  using Result = std::expected<std::vector<core::PreTradeCheck>, std::string>;
  auto fail = [](const BrokerError& e) { return Result(std::unexpected(limits_unreadable(e).message)); };
  // Held in the coroutine frame because the reference below can point into it across the
  // co_awaits. From the next line on, the name limits means this account's limits and hides the
  // method.
  const auto setting = limits();
  const auto& limits = setting.limits_for(request.account_id);
  AccountDayState day;
  day.lock = lock_in_force(request.account_id, clock_->utc_now());

  // Kept rather than returned at once: it stops only an order that opens something while no lock
  // is in force, so an exit still goes when the firm's rules cannot be read.
  std::optional<BrokerError> firm_failure;
  if (setting.use_firm_limits) {
    auto firm = co_await broker()->firm_risk(request.account_id);
    if (firm) day.firm = std::move(*firm);
    else firm_failure = std::move(firm.error());
  }
  // With nothing to weigh, the positions and orders are not read. A failed firm read keeps the
  // check going, or a rule that could not be read would pass as no rule.
  if (!any_limit_on(limits) && !day.firm && !firm_failure && !day.lock) co_return Result{};

  auto positions = co_await broker()->positions(request.account_id);
  if (!positions) co_return fail(positions.error());
  if (as_if_flat)
    std::erase_if(*positions, [&](const core::Position& p) { return p.instrument == request.instrument; });
  ExactDecimal position;
  for (const auto& p : *positions)
    if (p.instrument == request.instrument) position = p.qty;

  auto orders = co_await broker()->orders(request.account_id);
  if (!orders) co_return fail(orders.error());
  if (as_if_flat) std::erase_if(*orders, [&](const core::Order& o) { return o.request.instrument == request.instrument; });
  // The replaced order and the legs hanging from it count only as the request.
  std::erase_if(*orders, [&](const core::Order& o) {
    return replaced_order && (o.id == *replaced_order || o.parent_id == *replaced_order);
  });

  // Working entries on the instrument: where the position can go once they fill.
  ExactDecimal open_buys, open_sells;
  // Finished orders, exits and orders on other contracts do not count. The rest is summed by side,
  // since only orders on the request's own side can use up the position it would close.
  for (const auto& o : *orders) {
    if (!core::is_live(o.status) || o.request.instrument != request.instrument || exit_order(o)) continue;
    (o.request.side == core::Side::buy ? open_buys : open_sells) = add(
        o.request.side == core::Side::buy ? open_buys : open_sells, remaining(o));
  }
  // The order opens what goes beyond the position it may meet: a sell is weighed against
  // the long that remains if every working sell fills first, and so on.
  const auto worst_base = request.side == core::Side::buy ? add(position, open_buys) : sub(position, open_sells);
  OrderRiskFacts facts;
  facts.qty = request.qty;
  // Long 2 with a working sell of 1 leaves a base of 1, so a new sell of 2 opens 1, though against
  // the position alone it would open none.
  facts.opening = core::split_order(worst_base, request.side, request.qty, request.reduce_only).opening;
  // While locked, a resting order that is not reduce-only is an entry: by the time it
  // fills, the position it would close may be gone.
  if (day.lock && !request.reduce_only && request.order_type != core::OrderType::market) facts.opening = request.qty;
  // Must come before the returns below: an order that opens nothing is not held back by a limit, a
  // lock or the firm's failed read.
  if (facts.opening.is_zero()) co_return Result{};
  if (day.lock) co_return evaluate_limits(limits, facts, day);
  if (firm_failure) co_return fail(*firm_failure);

  auto summary = co_await broker()->account_summary(request.account_id);
  if (!summary) co_return fail(summary.error());
  day.day_pnl = summary->day_pnl.amount;
  // Counting costs two more broker reads, so it is done only while this limit is on.
  if (limit_on(limits.max_trades_per_day)) {
    auto trades = co_await count_trades_today(request.account_id, true);
    if (!trades) co_return fail(trades.error());
    day.trades_today = *trades;
  }

  auto spec = co_await spec_of(request.instrument);
  auto entry = entry_price;
  if (!entry) entry = co_await entry_estimate(request.instrument, request.side);
  std::optional<ExactDecimal> stop;
  if (request.bracket) {
    if (request.bracket->stop_loss) stop = *request.bracket->stop_loss;
    else if (spec && entry && request.bracket->stop_ticks) {
      // A buy at 100.00 with 8 stop ticks of 0.25 has its stop 2.00 away, at 98.00; a sell has it
      // at 102.00.
      const auto distance = mul(ExactDecimal::from_u64(*request.bracket->stop_ticks), spec->tick_size);
      stop = request.side == core::Side::buy ? sub(*entry, distance) : add(*entry, distance);
    }
  }
  // Only the opening part is at risk: entry 100.00, stop 98.00, 1 contract opening and a
  // multiplier of 20 give 40. Without an entry, a stop or a spec the field is left unset.
  if (entry && stop && spec) facts.risk = mul(mul(sub(*entry, *stop).abs(), facts.opening), spec->multiplier);

  const auto after_buys = request.side == core::Side::buy ? add(open_buys, request.qty) : open_buys;
  const auto after_sells = request.side == core::Side::sell ? add(open_sells, request.qty) : open_sells;
  facts.position_after = worst_exposure(position, after_buys, after_sells);
  // The same rule as in count_trades_today, since an order that gets this far opens something.
  // Long 1 and sell 3 starts a short; long 1 and buy 1 only adds.
  facts.starts_trade = position.is_zero() || (position.negative() != (request.side == core::Side::sell));

  facts.open_stop_risk = working_stop_risk(*positions, *orders, co_await point_values(*positions, *orders));
  co_return evaluate_limits(limits, facts, day);
}

// Looks at the lock alone, without a broker read. The check's name tells a daily loss lock from
// another kind.
std::optional<core::PreTradeCheck> OrderService::lock_check(const core::AccountId& account) const {
  auto lock = lock_in_force(account, clock_->utc_now());
  if (!lock) return std::nullopt;
  return core::PreTradeCheck{lock->daily_loss ? "limit_daily_loss" : "account_locked", core::CheckSeverity::block,
                             std::move(lock->words)};
}

// ---- assessment and placement ----

ToolFuture<core::OrderPreview> OrderService::assess(core::OrderRequest request) {
  // Joins the broker's own checks with the trader's limits, weighed at the price the broker
  // estimated. A blocking check does not fail the call: preview shows it and place refuses on it.
  // A failed read on either side does fail it.
  auto preview = co_await broker()->preview(request);
  if (!preview) co_return std::unexpected(to_tool_error(preview.error()));
  auto checks = co_await check_limits(request, preview->est_price, false, std::nullopt);
  if (!checks) co_return std::unexpected(ToolErrorInfo(ToolErrorCode::rejected, checks.error()));
  for (auto& c : *checks) preview->checks.push_back(std::move(c));
  co_return std::move(*preview);
}

ToolFuture<core::OrderPreview> OrderService::preview(io::OrderInput input, BadPrices bad_prices) {
  // Tested here as well as in unchecked_ticket, so that a replay refusal goes back as it is,
  // without the account being named.
  if (auto refused = replay_refusal(input.instrument)) co_return std::unexpected(std::move(*refused));
  // Taken before the input is moved into the ticket, since the errors below still need to name the
  // account.
  const AccountId account(input.account_id);
  auto ticket = co_await unchecked_ticket(std::move(input), std::nullopt);
  if (!ticket) co_return std::unexpected(co_await context_.mention_account(account, std::move(ticket.error())));
  // A price no market can mean stops the preview before the broker or the limits weigh
  // anything: the one failed check of the answer, or the refusal of a draft.
  if (auto valid = ticket->request.validate(ticket->spec);
      !valid && valid.error().is_bad_price() && bad_prices == BadPrices::as_check) {
    core::OrderPreview refused;
    refused.request = ticket->request;
    refused.environment = account_environment(account).value_or(core::Environment::paper);
    refused.restatement = ticket->request.restatement();
    refused.checks.push_back({"invalid_price", core::CheckSeverity::block, valid.error().message() + ". Nothing sent."});
    refused.created_at = clock_->utc_now();
    co_return refused;
  }
  if (auto refused = ticket_refusal(*ticket))
    co_return std::unexpected(co_await context_.mention_account(account, std::move(*refused)));
  // place has the same form of the order weighed, so a preview and its submit are judged by the
  // same rule.
  auto shape = co_await shape_entry(ticket->request);
  auto preview = co_await assess(std::move(shape.weigh));
  if (!preview) co_return std::unexpected(mention(ticket->title, std::move(preview.error())));
  co_return std::move(*preview);
}

// Shapes the request, checks it, asks the rate guard, sends it and reads its legs, in that order.
// It does not validate the request again, so callers hand in a checked one. Once the broker has
// accepted the order, no later step turns the answer into an error.
ToolFuture<io::SubmitOutput> OrderService::place(core::OrderRequest request, std::optional<core::DraftId> draft,
                                                 PlaceReads reads) {
  auto shape = co_await shape_entry(request);
  auto preview = co_await assess(shape.weigh);
  if (!preview) co_return std::unexpected(std::move(preview.error()));
  if (auto refused = blocking_check_error(preview->checks, "")) {
    refused->message = trim_end(std::move(refused->message));
    co_return std::unexpected(std::move(*refused));
  }

  // The rate guard applies only to orders that open, so exits get out however many orders went
  // before. It stands after the checks, so a blocked order does not reach it.
  if (!request.reduce_only) {
    core::Qty position;
    if (reads.position) {
      position = *reads.position;
    } else if (auto p = co_await broker()->position(request.account_id, request.instrument); p && *p) {
      position = (*p)->qty;
    }
    if (!core::split_order(position, request.side, request.qty, false).opening.is_zero()) {
      if (auto refused = rate_.check(request.account_id, clock_->utc_now())) co_return std::unexpected(std::move(*refused));
    }
  }

  const auto account = request.account_id;
  auto order = co_await broker_->submit_exit_guarded(std::move(shape.send), std::move(draft), std::move(reads.gate));
  if (!order) co_return std::unexpected(to_tool_error(order.error()));
  // The broker can answer with an order it rejected, which is not a failure of the call itself. It
  // is made an error here, with sent set to true because the order did go out, unlike the refusal
  // for missing prices.
  if (order->status == core::OrderStatus::rejected) {
    core::json::Object details{{"order", core::json::to_value(*order)}, {"sent", core::json::Value(true)}};
    co_return std::unexpected(ToolErrorInfo(ToolErrorCode::rejected, order->reason.value_or("Rejected by the broker."))
                                  .with_details(core::json::Value(std::move(details))));
  }
  // Only an accepted order has its bracket asked for, and this must happen before the order is
  // moved into the result below.
  if (shape.asked)
    if (auto state = protection()) state->ask_bracket(*order, std::move(*shape.asked));
  io::SubmitOutput out;
  out.order = std::move(*order);
  // The order went out: a failed read of its legs must not make the call look failed.
  if (auto all = co_await broker()->orders(account)) {
    for (auto& o : *all)
      if (o.parent_id == out.order.id) out.bracket.push_back(std::move(o));
  } else {
    orders_log()->warn("the order went out but its bracket could not be read message={} account={} order={}",
                       all.error().display(), account.text(), out.order.id.text());
  }
  co_return out;
}

// Errors past the replay refusal come back naming the account, so that a caller with several
// accounts knows which one refused.
ToolFuture<io::SubmitOutput> OrderService::submit(io::OrderInput input, std::optional<core::DraftId> draft,
                                                  std::optional<std::string> idempotency_key,
                                                  std::optional<LeaderCall> leader) {
  // Checked once, before anything else: the ticket is made past it.
  if (auto refused = replay_refusal(input.instrument)) co_return std::unexpected(std::move(*refused));
  const AccountId account(input.account_id);
  auto ticket = checked(co_await ticket_past_replay(std::move(input), std::move(idempotency_key)));
  if (!ticket) co_return std::unexpected(co_await context_.mention_account(account, std::move(ticket.error())));
  if (auto live = co_await check_live_prices(ticket->request); !live)
    co_return std::unexpected(mention(ticket->title, std::move(live.error())));

  std::expected<io::SubmitOutput, ToolErrorInfo> placed;
  // SubmitHandler passes a leader with each of its calls, so a value here means that the order may
  // be copied, not that the account leads a group.
  if (leader) {
    // A leader's order is copied to its followers (the report under `copies`).
    placed = co_await copies_->place(ticket->request, std::move(draft), std::move(*leader));
  } else {
    placed = co_await place(ticket->request, std::move(draft));
  }
  if (!placed) co_return std::unexpected(mention(ticket->title, std::move(placed.error())));
  co_return placed;
}

}  // namespace corvane::broker::orders
