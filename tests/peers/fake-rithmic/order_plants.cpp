/*
 * Answers the order and P&L requests of the fake server from an in-memory book of orders, fills
 * and positions, and lets a test drive that book through control commands. Handlers registered by
 * install, and the public calls, lock the state's mutex, change the book and only queue the
 * resulting notifications. A later flush pushes the queue to the plants, so the order faults can
 * decide whether reports go before the answer, after it or nowhere. A fill updates the order and
 * the position, then may place bracket legs or cancel a linked order.
 */
#include "order_plants.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>

#include <boost/json.hpp>
#include <google/protobuf/message.h>

#include "rithmic/proto/order.pb.h"
#include "rithmic/wire.hpp"
#include "core/instrument.hpp"
#include "tape.hpp"

namespace corvane::fake_rithmic {
namespace rp = corvane::rprotocol;
namespace pb = google::protobuf;
namespace json = boost::json;

namespace {

// Request template ids that order_changing_requests counts. Seven of them get their handlers in
// install; a new handler that changes orders needs its id here too, or the count misses it.
constexpr int kOrderChanging[] = {312, 314, 316, 328, 330, 332, 334, 346, 3504};
// The largest quantity place accepts: 100 passes, 101 is rejected. The account limits answered in
// install report the same number.
constexpr std::int64_t kMaxOrderQuantity = 100;

// Marks a message as a successful final answer. Writing template_id back into itself marks the
// field as set, so a default from the message definition is serialized as well.
template <class M>
void ok(M& m) {
  m.set_template_id(m.template_id());
  m.clear_rp_code();
  m.add_rp_code("0");
}

// Marks a message as a refusal: rp_code holds two entries, the code first and the readable text
// second. Clearing first keeps an earlier "0" from staying in front of them.
template <class M>
void refuse(M& m, std::string code, std::string text) {
  m.set_template_id(m.template_id());
  m.clear_rp_code();
  m.add_rp_code(std::move(code));
  m.add_rp_code(std::move(text));
}

// Marks one row of a list answer. Rows carry rq_handler_rp_code, while the closing message of the
// list carries rp_code from ok, and that difference tells a client where the list ends.
template <class M>
void part(M& m) {
  m.set_template_id(m.template_id());
  m.add_rq_handler_rp_code("0");
}

// The price market orders fill at: the contract's base in ticks times its tick size, so 400 ticks
// of 0.25 give 100. An unlisted contract gives 0.
double base_price(const std::string& symbol, const std::string& exchange, core::CalendarDate today) {
  if (const auto c = find_contract(symbol, exchange, today)) return static_cast<double>(c->base_ticks) * c->tick;
  return 0;
}

// Tick size used to turn bracket ticks into prices; 0.25 stands in when the contract is not listed
// today.
double tick_of(const std::string& symbol, const std::string& exchange, core::CalendarDate today) {
  if (const auto c = find_contract(symbol, exchange, today)) return c->tick;
  return 0.25;
}

// Money per whole point of price for one contract, used for realized P&L; 50 stands in when the
// contract is not listed today.
double point_value_of(const std::string& symbol, const std::string& exchange, core::CalendarDate today) {
  if (const auto c = find_contract(symbol, exchange, today)) return c->point_value;
  return 50;
}

// Formats money for the P&L fields that are strings, with two decimals: 1250.5 becomes "1250.50".
std::string fixed(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

// One booked execution, kept so that replays and fill history can send it again with its first
// time. Side 1 is a buy, 2 a sell; ssboe holds whole seconds and usecs the microseconds within
// that second.
struct FakeFill {
  std::string fill_id;
  std::string basket_id;
  std::string account_id;
  std::string symbol;
  std::string exchange;
  int side = 1;
  std::int64_t size = 0;
  double price = 0;
  std::int64_t ssboe = 0;
  std::int32_t usecs = 0;
};

// An account's position in one contract. The net is signed, negative when short, while buys and
// sells only grow. The average belongs to the open net and goes stale once the net is 0, so
// readers must check the net first. Realized P&L is in money, not points.
struct FakePosition {
  std::int64_t net = 0;
  std::int64_t buys = 0;
  std::int64_t sells = 0;
  double avg = 0;
  double realized = 0;
};

// The book shared by the public calls and the request handlers. Handlers hold it by shared_ptr, so
// it can outlive the OrderPlants that made it. Its methods take no lock themselves: the caller
// must already hold the mutex, which is not recursive.
struct OrderPlants::State {
  std::mutex mutex;
  // Cleared by the OrderPlants destructor and checked in flush, so that a late flush does not go
  // through the raw fake pointer. It is atomic because the destructor writes it without the mutex.
  std::atomic<bool> alive{true};
  FakeRithmic* fake = nullptr;
  std::shared_ptr<async::Clock> clock;
  std::vector<FakeAccount> accounts;
  std::vector<std::string> exchanges;
  OrderFaults faults;
  // A std::map on purpose to rely on: references to its orders stay valid while bracket legs are
  // inserted, and book_fill and after_fill need that. Keys sort as text, so basket "10" comes
  // before "2".
  std::map<std::string, FakeOrder> orders;  // by basket id
  std::vector<FakeFill> fills;
  std::map<std::string, std::map<std::pair<std::string, std::string>, FakePosition>> positions;  // account
  std::uint64_t next_basket = 1;
  // Numbers both the "F" ids of booked fills and the "H" ids made by hostile, so the two kinds
  // never share a number.
  std::uint64_t next_fill = 1;
  // Messages of one change, sent once the change is complete (and after the answer,
  // unless the faults say otherwise).
  std::vector<std::pair<InfraType, std::shared_ptr<pb::Message>>> outbox;
  // Answers held back by `hold_answers`, in the order their requests came.
  std::vector<std::function<void()>> held;

  // Sends the held answers in request order, then forgets them, so a second release sends nothing
  // twice. Called with the mutex held.
  void release_held() {
    for (auto& send : held) send();
    held.clear();
  }

  // Returns a pointer into accounts, or null for an unknown id. The pointer stays good because the
  // list is set once, in the constructor, and not changed afterwards.
  const FakeAccount* account(const std::string& id) const {
    for (const auto& a : accounts)
      if (a.account_id == id) return &a;
    return nullptr;
  }

  // The contracts the fake lists follow its clock's date.
  core::CalendarDate today() const { return core::utc_date(clock->utc_now()); }

  // Splits the clock's nanoseconds into whole seconds and the microseconds left over:
  // 1,700,000,000,123,456,789 ns gives ssboe 1700000000 and usecs 123456.
  template <class M>
  void stamp(M& m) {
    const auto ns = clock->utc_now().ns;
    m.set_ssboe(static_cast<std::int32_t>(ns / 1'000'000'000));
    m.set_usecs(static_cast<std::int32_t>((ns % 1'000'000'000) / 1000));
  }

  // Keeps a message for the next flush. The message is stored as it is now, so later changes to an
  // order do not alter reports already queued; cancel relies on this to report two states in a
  // row.
  template <class M>
  void queue(InfraType plant, M m) {
    m.set_template_id(m.template_id());
    outbox.emplace_back(plant, std::make_shared<M>(std::move(m)));
  }

  // Sends the queued messages in the order they were queued. Under the silent fault, or once the
  // owner is gone, they are dropped rather than kept, so they do not turn up after the fault is
  // lifted. The caller holds the mutex during the sends.
  void flush() {
    auto out = std::move(outbox);
    outbox.clear();
    if (!alive.load() || (faults.silent)) return;
    for (const auto& [plant, m] : out) fake->send_to_plant(plant, *m);
  }

  // Builds an order notification from the order's state at this moment, so callers set status and
  // done before calling it. An unknown account only leaves out the fcm and ib ids.
  rp::RithmicOrderNotification report(const FakeOrder& o, int notify, bool snapshot = false) {
    const auto* a = account(o.account_id);
    rp::RithmicOrderNotification n;
    n.set_template_id(351);
    if (a) {
      n.set_fcm_id(a->fcm_id);
      n.set_ib_id(a->ib_id);
    }
    n.set_account_id(o.account_id);
    n.set_basket_id(o.basket_id);
    if (!o.user_tag.empty()) n.set_user_tag(o.user_tag);
    if (!o.original_basket_id.empty()) n.set_original_basket_id(o.original_basket_id);
    if (!o.sibling.empty()) n.set_linked_basket_ids(o.sibling);
    n.set_notify_type(static_cast<rp::RithmicOrderNotification::NotifyType>(notify));
    n.set_status(o.status);
    if (!o.completion_reason.empty()) n.set_completion_reason(o.completion_reason);
    n.set_symbol(o.symbol);
    n.set_exchange(o.exchange);
    n.set_quantity(static_cast<std::int32_t>(o.quantity));
    n.set_quantity_64(static_cast<std::uint64_t>(o.quantity));
    n.set_total_fill_size(static_cast<std::int32_t>(o.filled));
    // A finished order has nothing left working: one for 5 canceled after 2 fills reports 0
    // unfilled, not 3.
    n.set_total_unfilled_size(static_cast<std::int32_t>(o.done ? 0 : o.quantity - o.filled));
    n.set_transaction_type(static_cast<rp::RithmicOrderNotification::TransactionType>(o.side));
    n.set_duration(static_cast<rp::RithmicOrderNotification::Duration>(o.duration));
    n.set_price_type(static_cast<rp::RithmicOrderNotification::PriceType>(o.price_type));
    // Prices are sent only where the price type uses them: types 1 and 3 carry a price, 3 and 4 a
    // trigger. A market order, type 2, carries neither.
    if (o.price_type == 1 || o.price_type == 3) n.set_price(o.price);
    if (o.price_type == 3 || o.price_type == 4) n.set_trigger_price(o.trigger_price);
    if (o.avg_fill_price > 0) n.set_avg_fill_price(o.avg_fill_price);
    if (o.stop_ticks || o.target_ticks)
      n.set_bracket_type(o.stop_ticks && o.target_ticks ? rp::RithmicOrderNotification::TARGET_AND_STOP
                         : o.stop_ticks                 ? rp::RithmicOrderNotification::STOP_ONLY
                                                        : rp::RithmicOrderNotification::TARGET_ONLY);
    if (snapshot) n.set_is_snapshot(true);
    stamp(n);
    return n;
  }

  // Builds the execution notice of a fill. Times come from the fill, not from the clock, so a
  // replay shows when the fill was booked.
  rp::ExchangeOrderNotification execution(const FakeFill& f, bool snapshot) {
    rp::ExchangeOrderNotification n;
    n.set_template_id(352);
    n.set_account_id(f.account_id);
    n.set_basket_id(f.basket_id);
    n.set_notify_type(rp::ExchangeOrderNotification::FILL);
    n.set_fill_id(f.fill_id);
    n.set_fill_price(f.price);
    n.set_fill_size(static_cast<std::int32_t>(f.size));
    n.set_fill_size_64(static_cast<std::uint64_t>(f.size));
    n.set_symbol(f.symbol);
    n.set_exchange(f.exchange);
    n.set_transaction_type(static_cast<rp::ExchangeOrderNotification::TransactionType>(f.side));
    n.set_ssboe(static_cast<std::int32_t>(f.ssboe));
    n.set_usecs(f.usecs);
    n.set_source_ssboe(static_cast<std::int32_t>(f.ssboe));
    n.set_source_usecs(f.usecs);
    if (snapshot) n.set_is_snapshot(true);
    return n;
  }

  // Queues one update per contract the account has traded, then one for the account as a whole. An
  // account that has not traded still gets the account update; an unknown one gets nothing. Open
  // P&L is always sent as zero, since positions are not revalued against a market price.
  void pnl_reports(const std::string& account_id, bool snapshot) {
    const auto* a = account(account_id);
    if (!a) return;
    double realized = 0;
    std::int64_t net_total = 0;
    for (const auto& [key, p] : positions[account_id]) {
      rp::InstrumentPnLPositionUpdate u;
      u.set_fcm_id(a->fcm_id);
      u.set_ib_id(a->ib_id);
      u.set_account_id(account_id);
      u.set_symbol(key.first);
      u.set_exchange(key.second);
      u.set_net_quantity(static_cast<std::int32_t>(p.net));
      u.set_buy_qty(static_cast<std::int32_t>(p.buys));
      u.set_sell_qty(static_cast<std::int32_t>(p.sells));
      // The stored average is left over from the last open position when the net is 0, so 0 is
      // sent instead.
      u.set_avg_open_fill_price(p.net == 0 ? 0 : p.avg);
      u.set_day_closed_pnl(p.realized);
      u.set_day_open_pnl(0);
      u.set_open_position_pnl("0.00");
      u.set_closed_position_pnl(fixed(p.realized));
      if (snapshot) u.set_is_snapshot(true);
      stamp(u);
      queue(InfraType::pnl, std::move(u));
      realized += p.realized;
      net_total += p.net;
    }
    rp::AccountPnLPositionUpdate u;
    u.set_fcm_id(a->fcm_id);
    u.set_ib_id(a->ib_id);
    u.set_account_id(account_id);
    u.set_net_quantity(static_cast<std::int32_t>(net_total));
    // Balance, cash and buying power are the starting balance plus realized P&L: 1000 with 250
    // realized is sent as "1250.00" in each of the three.
    u.set_account_balance(fixed(a->balance + realized));
    u.set_cash_on_hand(fixed(a->balance + realized));
    u.set_open_position_pnl("0.00");
    u.set_closed_position_pnl(fixed(realized));
    u.set_day_pnl(fixed(realized));
    u.set_day_closed_pnl(fixed(realized));
    u.set_day_open_pnl("0.00");
    u.set_available_buying_power(fixed(a->balance + realized));
    u.set_rms_account_commission("0.00");
    if (snapshot) u.set_is_snapshot(true);
    stamp(u);
    queue(InfraType::pnl, std::move(u));
  }

  // Books a fill of qty at price: records it, updates the order and the position, then queues the
  // execution, the order report and the P&L, in that order. The quantity must be positive, as the
  // new filled total is a divisor. Nothing is sent until the caller flushes.
  void book_fill(FakeOrder& o, std::int64_t qty, double price) {
    const auto ns = clock->utc_now().ns;
    FakeFill f{"F" + std::to_string(next_fill++), o.basket_id, o.account_id, o.symbol, o.exchange, o.side, qty, price,
               ns / 1'000'000'000, static_cast<std::int32_t>((ns % 1'000'000'000) / 1000)};
    fills.push_back(f);
    // Weighted by size and computed before filled grows: 2 filled at 100 and then 1 at 103 give
    // (200 + 103) / 3 = 101.
    o.avg_fill_price = (o.avg_fill_price * static_cast<double>(o.filled) + price * static_cast<double>(qty)) /
                       static_cast<double>(o.filled + qty);
    o.filled += qty;

    auto& p = positions[o.account_id][{o.symbol, o.exchange}];
    const std::int64_t signed_qty = o.side == 1 ? qty : -qty;
    (o.side == 1 ? p.buys : p.sells) += qty;
    // Flat, or adding to the same side: the average is weighted over the old and new contracts.
    // From flat, the old average is multiplied by 0, so a stale one has no effect and the result
    // is simply the fill price.
    if (p.net == 0 || (p.net > 0) == (signed_qty > 0)) {
      p.avg = (p.avg * std::abs(static_cast<double>(p.net)) + price * static_cast<double>(qty)) /
              std::abs(static_cast<double>(p.net + signed_qty));
    } else {
      // Against the position: only the part that closes it realizes P&L. Long 2 at 100, selling 3
      // at 101 with a point value of 50 closes 2 and realizes 1 * 2 * 50 = 100. The third contract
      // opens a short, so the average becomes 101. A partial close leaves the average alone.
      const auto closed = std::min(std::abs(p.net), qty);
      p.realized += (price - p.avg) * static_cast<double>(closed) * (p.net > 0 ? 1 : -1) *
                    point_value_of(o.symbol, o.exchange, today());
      if (qty > std::abs(p.net)) p.avg = price;
    }
    // Has to come after the branches above, which compare the fill with the net as it was before.
    p.net += signed_qty;

    queue(InfraType::order, execution(f, false));
    if (o.filled < o.quantity) {
      o.status = "partially filled";
      queue(InfraType::order, report(o, 13));
    } else {
      o.status = "complete";
      o.completion_reason = "Fill";
      o.done = true;
      queue(InfraType::order, report(o, 15));
    }
    pnl_reports(o.account_id, false);
    // Runs last, so the messages about legs or a canceled sibling follow the filled order's own
    // report and P&L. A partly filled bracket entry has no legs yet.
    if (o.done) after_fill(o);
  }

  // A filled bracket entry places its legs; a filled leg cancels its sibling.
  void after_fill(const FakeOrder& o) {
    // The result is ignored because the sibling may already be done. cancel does not follow
    // sibling links itself, so two linked orders cannot cancel each other in a loop.
    if (!o.sibling.empty()) cancel(o.sibling, "Canceled by OCO");
    if (!o.stop_ticks && !o.target_ticks) return;
    const double tick = tick_of(o.symbol, o.exchange, today());
    const int exit_side = o.side == 1 ? 2 : 1;
    // Puts the stop on the losing side and the target on the winning side. A buy filled at 100
    // with a tick of 0.25, 8 stop ticks and 12 target ticks gets a stop at 98 and a target at 103;
    // a sell gets 102 and 97.
    const double dir = o.side == 1 ? 1 : -1;
    std::string stop_basket, target_basket;
    if (o.stop_ticks) {
      FakeOrder stop = leg_of(o, exit_side);
      stop.price_type = 4;
      stop.trigger_price = o.avg_fill_price - dir * *o.stop_ticks * tick;
      stop_basket = stop.basket_id;
      // Legs go straight into the book rather than through place, so they get no quantity check
      // and no pending report, only the single open report below.
      orders[stop_basket] = stop;
    }
    if (o.target_ticks) {
      FakeOrder target = leg_of(o, exit_side);
      target.price_type = 1;
      target.price = o.avg_fill_price + dir * *o.target_ticks * tick;
      target_basket = target.basket_id;
      orders[target_basket] = target;
    }
    // Linked only when both legs exist, and before the reports are built, so that each report
    // already names the other leg.
    if (!stop_basket.empty() && !target_basket.empty()) {
      orders[stop_basket].sibling = target_basket;
      orders[target_basket].sibling = stop_basket;
    }
    for (const auto& b : {stop_basket, target_basket})
      if (!b.empty()) queue(InfraType::order, report(orders[b], 13));
  }

  // Makes an exit order for the whole entry quantity, pointing back to the entry's basket. The
  // bracket ticks are not copied, so a filled leg places no further legs. The caller sets the
  // price type and price, and stores the order.
  FakeOrder leg_of(const FakeOrder& entry, int side) {
    FakeOrder leg;
    leg.basket_id = std::to_string(next_basket++);
    leg.account_id = entry.account_id;
    leg.symbol = entry.symbol;
    leg.exchange = entry.exchange;
    leg.side = side;
    leg.quantity = entry.quantity;
    leg.duration = entry.duration;
    leg.original_basket_id = entry.basket_id;
    leg.status = "open";
    return leg;
  }

  // Cancels a working order and queues two reports, the request passed on and then the final
  // state. Returns false, with nothing queued, when the basket is unknown or already done.
  bool cancel(const std::string& basket, const std::string& reason) {
    auto it = orders.find(basket);
    if (it == orders.end() || it->second.done) return false;
    auto& o = it->second;
    o.status = "cancel sent to exch";
    queue(InfraType::order, report(o, 12));
    o.status = "canceled";
    o.completion_reason = reason;
    o.done = true;
    queue(InfraType::order, report(o, 15));
    return true;
  }

  // A new order: rejected, filled at once (market) or resting.
  void place(FakeOrder o) {
    const bool known_symbol = find_contract(o.symbol, o.exchange, today()).has_value();
    o.status = "open pending";
    // Stored before the first report, so a rejected order stays in the book as well. From here on
    // the code works on the stored copy; changes to the parameter would be lost.
    orders[o.basket_id] = o;
    auto& placed = orders[o.basket_id];
    queue(InfraType::order, report(placed, 4));
    // Rejected here: a contract not listed on the clock's date, a quantity over the maximum, or
    // one under 1. The exchange's reject notice is queued before the order's final report.
    if (!known_symbol || placed.quantity > kMaxOrderQuantity || placed.quantity < 1) {
      const std::string why = !known_symbol ? "instrument not found" : "quantity over the account's limit";
      rp::ExchangeOrderNotification reject;
      reject.set_account_id(placed.account_id);
      reject.set_basket_id(placed.basket_id);
      reject.set_notify_type(rp::ExchangeOrderNotification::REJECT);
      reject.set_text(why);
      reject.set_symbol(placed.symbol);
      reject.set_exchange(placed.exchange);
      stamp(reject);
      queue(InfraType::order, std::move(reject));
      placed.status = "complete";
      placed.completion_reason = "Rejected: " + why;
      placed.done = true;
      auto n = report(placed, 15);
      // Only the notification says "rejected"; the stored order keeps the status "complete" with
      // the reason beside it, and that is what later history and the orders command show.
      n.set_status("rejected");
      n.set_text(why);
      queue(InfraType::order, std::move(n));
      return;
    }
    placed.status = "open";
    queue(InfraType::order, report(placed, 13));
    // A market order fills in full at the base price. Under market_rests it stays open instead
    // until the fill call executes it.
    if (placed.price_type == 2 && !faults.market_rests)
      book_fill(placed, placed.quantity, base_price(placed.symbol, placed.exchange, today()));
  }

  // Builds an order and uses up a basket id, but does not store it; place does that. Side 3 is
  // folded into 2, so the rest of the code deals with just buy and sell, and a duration of 0
  // becomes 1.
  FakeOrder order_of(const std::string& account, const std::string& symbol, const std::string& exchange,
                     std::string tag, int side, std::int64_t qty, int price_type, double price, double trigger,
                     int duration) {
    FakeOrder o;
    o.basket_id = std::to_string(next_basket++);
    o.account_id = account;
    o.symbol = symbol;
    o.exchange = exchange;
    o.user_tag = std::move(tag);
    o.side = side == 3 ? 2 : side;
    o.quantity = qty;
    o.price_type = price_type;
    o.price = price;
    o.trigger_price = trigger;
    o.duration = duration == 0 ? 1 : duration;
    return o;
  }
};

// Only sets up the state. No request is answered until install has registered the handlers.
OrderPlants::OrderPlants(FakeRithmic& fake, std::shared_ptr<async::Clock> clock, std::vector<FakeAccount> accounts,
                         std::vector<std::string> exchanges)
    : fake_(fake), state_(std::make_shared<State>()) {
  state_->fake = &fake;
  state_->clock = std::move(clock);
  state_->accounts = std::move(accounts);
  state_->exchanges = std::move(exchanges);
}

// Stops later flushes from reaching the fake. The state itself lives on for as long as a
// registered handler holds it.
OrderPlants::~OrderPlants() { state_->alive.store(false); }

// Replaces the whole set of faults. Answers already held go out at once when the new set does not
// hold answers, so none stay stuck.
void OrderPlants::set_faults(OrderFaults faults) {
  std::lock_guard lock(state_->mutex);
  state_->faults = faults;
  if (!faults.hold_answers) state_->release_held();
}

namespace {

// Answers an order-changing request under the faults: the queued reports before or after
// the answer, a late answer, a dropped connection around it, or nothing at all.
template <class Answer>
void answer_order_request(OrderPlants::State& s, RequestContext& ctx, Answer answer) {
  // The caller holds the mutex, has made its change and has queued the reports. Refusals do not
  // come through here; handlers answer them directly, so the faults do not touch them.
  const auto faults = s.faults;
  // The change stays in the book; only the client hears nothing. The queue is emptied so that the
  // reports do not appear later.
  if (faults.silent) {
    s.outbox.clear();
    return;
  }
  // The client sees what happened to its order but never gets an answer to its request.
  if (faults.close_plant == OrderFaults::Close::before_answer) {
    s.flush();
    ctx.drop();
    return;
  }
  // Empties the queue early, so the flush after the answer then has nothing left to send.
  if (faults.notify_before_answer) s.flush();
  // Holding wins over a delay. Either way only the answer waits: the flush below sends the reports
  // at once, so they reach the client first.
  if (faults.hold_answers) s.held.push_back(ctx.answer_later(std::make_shared<Answer>(answer)));
  else if (faults.answer_delay.count() > 0) ctx.answer_after(faults.answer_delay, std::make_shared<Answer>(answer));
  else ctx.answer(answer);
  s.flush();
  if (faults.close_plant == OrderFaults::Close::after_answer) ctx.drop();
}

}  // namespace

// Registers a handler for requests that name an account and get one answer. It refuses an unknown
// account, lets the body queue messages, and flushes them before answering. The mutex is held
// throughout, so the body must not lock it. The order faults do not delay or drop this answer,
// though the silent fault still drops what the body queued.
template <class Request, class Response, class Body>
void OrderPlants::on_account_request(InfraType plant, int template_id, Body body) {
  fake_.on_request(plant, template_id, [s = state_, body](RequestContext& ctx) {
    const auto& req = static_cast<const Request&>(ctx.request());
    std::lock_guard lock(s->mutex);
    Response r;
    if (!s->account(req.account_id())) {
      refuse(r, "5", "unknown account " + req.account_id());
      ctx.answer(r);
      return;
    }
    body(*s, req);
    ok(r);
    s->flush();  // what the request brings out comes before its answer
    ctx.answer(r);
  });
}

// Registers the handlers for the order and P&L plants. They capture the shared state rather than
// this object, so they do not depend on its lifetime. Those that read or change the book lock the
// mutex first.
void OrderPlants::install() {
  auto s = state_;
  const auto order = InfraType::order;
  const auto pnl = InfraType::pnl;
  // Answers that every account request shares: an unknown account is refused.
  const auto known = [s](RequestContext& ctx, const std::string& account, auto refusal) -> bool {
    // The caller must hold the mutex. A false result means the refusal has already been sent, so
    // the handler just returns.
    if (s->account(account)) return true;
    refuse(refusal, "5", "unknown account " + account);
    ctx.answer(refusal);
    return false;
  };

  fake_.on_request(order, 300, [s](RequestContext& ctx) {
    rp::ResponseLoginInfo r;
    ok(r);
    std::lock_guard lock(s->mutex);
    if (!s->accounts.empty()) {
      r.set_fcm_id(s->accounts.front().fcm_id);
      r.set_ib_id(s->accounts.front().ib_id);
    }
    r.set_user_type(rp::ResponseLoginInfo::USER_TYPE_TRADER);
    r.set_first_name("Fake");
    r.set_last_name("Trader");
    ctx.answer(r);
  });
  // One row per account, then a closing message without account data. With no accounts the closing
  // message still goes out, so the client is not left waiting. The other lists below work the same
  // way.
  fake_.on_request(order, 302, [s](RequestContext& ctx) {
    std::lock_guard lock(s->mutex);
    for (const auto& a : s->accounts) {
      rp::ResponseAccountList r;
      part(r);
      r.set_fcm_id(a.fcm_id);
      r.set_ib_id(a.ib_id);
      r.set_account_id(a.account_id);
      r.set_account_name(a.account_name);
      r.set_account_currency(a.currency);
      r.set_account_auto_liquidate("enabled");
      r.set_loss_limit("2500");
      ctx.answer(r);
    }
    rp::ResponseAccountList last;
    ok(last);
    ctx.answer(last);
  });
  fake_.on_request(order, 310, [s](RequestContext& ctx) {
    std::lock_guard lock(s->mutex);
    for (const auto& e : s->exchanges) {
      rp::ResponseTradeRoutes r;
      part(r);
      if (!s->accounts.empty()) {
        r.set_fcm_id(s->accounts.front().fcm_id);
        r.set_ib_id(s->accounts.front().ib_id);
      }
      r.set_exchange(e);
      r.set_trade_route("simulator");
      r.set_status("UP");
      r.set_is_default(true);
      ctx.answer(r);
    }
    rp::ResponseTradeRoutes last;
    ok(last);
    ctx.answer(last);
  });
  fake_.on_request(order, 304, [s](RequestContext& ctx) {
    std::lock_guard lock(s->mutex);
    for (const auto& a : s->accounts) {
      rp::ResponseAccountRmsInfo r;
      part(r);
      r.set_fcm_id(a.fcm_id);
      r.set_ib_id(a.ib_id);
      r.set_account_id(a.account_id);
      r.set_currency(a.currency);
      r.set_status("active");
      r.set_algorithm("Max Loss");
      r.set_loss_limit(2500);
      r.set_max_order_quantity(static_cast<std::int32_t>(kMaxOrderQuantity));
      r.set_buy_limit(20);
      r.set_sell_limit(20);
      r.set_auto_liquidate(rp::ResponseAccountRmsInfo::ENABLED);
      r.set_auto_liquidate_threshold(47'500);
      r.set_check_min_account_balance(false);
      ctx.answer(r);
    }
    rp::ResponseAccountRmsInfo last;
    ok(last);
    ctx.answer(last);
  });
  // Subscriptions: the fake pushes every account's updates to every logged-in plant.
  const auto nothing = [](State&, const auto&) {};
  on_account_request<rp::RequestSubscribeForOrderUpdates, rp::ResponseSubscribeForOrderUpdates>(order, 308, nothing);
  on_account_request<rp::RequestSubscribeToBracketUpdates, rp::ResponseSubscribeToBracketUpdates>(order, 336, nothing);
  on_account_request<rp::RequestAccountRmsUpdates, rp::ResponseAccountRmsUpdates>(order, 3508, nothing);
  on_account_request<rp::RequestPnLPositionUpdates, rp::ResponsePnLPositionUpdates>(pnl, 400, nothing);
  // Sends the account's working orders as snapshot reports ahead of the answer, so the answer
  // marks the end of them.
  on_account_request<rp::RequestShowOrders, rp::ResponseShowOrders>(order, 320, [](State& st, const auto& req) {
    for (const auto& [b, o] : st.orders)
      if (o.account_id == req.account_id() && !o.done) st.queue(InfraType::order, st.report(o, 13, true));
  });
  // Unlike the request above, this includes finished orders. Without a basket id it covers the
  // whole account; with one, just that order.
  on_account_request<rp::RequestShowOrderHistory, rp::ResponseShowOrderHistory>(order, 322, [](State& st,
                                                                                               const auto& req) {
    for (const auto& [b, o] : st.orders)
      if (o.account_id == req.account_id() && (!req.has_basket_id() || req.basket_id() == b))
        st.queue(InfraType::order, st.report(o, o.done ? 15 : 13, true));
  });
  on_account_request<rp::RequestReplayExecutions, rp::ResponseReplayExecutions>(order, 3506, [](State& st,
                                                                                                 const auto& req) {
    // The range takes in its start but not its end: from 100 to 200, a fill at second 200 is left
    // out. Back-to-back ranges therefore never repeat a fill.
    for (const auto& f : st.fills)
      if (f.account_id == req.account_id() && f.ssboe >= req.start_index() && f.ssboe < req.finish_index())
        st.queue(InfraType::order, st.execution(f, true));
  });
  on_account_request<rp::RequestPnLPositionSnapshot, rp::ResponsePnLPositionSnapshot>(
      pnl, 402, [](State& st, const auto& req) { st.pnl_reports(req.account_id(), true); });
  // Here fills come back as rows of the answer itself, not as execution notices through the queue
  // as in the replay above.
  fake_.on_request(order, 3512, [s, known](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestShowFillHistory&>(ctx.request());
    std::lock_guard lock(s->mutex);
    if (!known(ctx, req.account_id(), rp::ResponseShowFillHistory{})) return;
    for (const auto& f : s->fills) {
      if (f.account_id != req.account_id()) continue;
      rp::ResponseShowFillHistory r;
      part(r);
      r.set_account_id(f.account_id);
      r.set_basket_id(f.basket_id);
      r.set_fill_id(f.fill_id);
      r.set_symbol(f.symbol);
      r.set_exchange(f.exchange);
      r.set_transaction_type(f.side == 1 ? "B" : "S");
      r.set_fill_price(f.price);
      r.set_fill_size(static_cast<std::uint64_t>(f.size));
      r.set_ssboe(static_cast<std::int32_t>(f.ssboe));
      r.set_usecs(f.usecs);
      ctx.answer(r);
    }
    rp::ResponseShowFillHistory last;
    ok(last);
    ctx.answer(last);
  });

  // New orders and brackets: the answer names the basket (unless a fault says not to).
  const auto place = [s, known](RequestContext& ctx, const auto& req, auto answer,
                                std::optional<std::int32_t> stop_ticks, std::optional<std::int32_t> target_ticks) {
    std::lock_guard lock(s->mutex);
    if (!known(ctx, req.account_id(), answer)) return;
    // The 64-bit quantity wins when the request carries both.
    const auto qty = req.has_quantity_64() ? static_cast<std::int64_t>(req.quantity_64()) : req.quantity();
    auto o = s->order_of(req.account_id(), req.symbol(), req.exchange(), req.user_tag(),
                         static_cast<int>(req.transaction_type()), qty, static_cast<int>(req.price_type()),
                         req.price(), req.trigger_price(), static_cast<int>(req.duration()));
    // Kept on the order until it is completely filled, when after_fill turns them into exit
    // orders.
    o.stop_ticks = stop_ticks;
    o.target_ticks = target_ticks;
    ok(answer);
    // Taken from the order before it is moved into place below.
    if (!s->faults.answer_without_ids) answer.set_basket_id(o.basket_id);
    answer.set_user_tag(req.user_tag());
    s->stamp(answer);
    // place only queues its reports, even for a rejection or an instant fill, so
    // answer_order_request can still choose whether the answer goes first. The answer accepts the
    // request; a rejected order is told through the notifications.
    s->place(std::move(o));
    answer_order_request(*s, ctx, answer);
  };
  fake_.on_request(order, 312, [place](RequestContext& ctx) {
    place(ctx, static_cast<const rp::RequestNewOrder&>(ctx.request()), rp::ResponseNewOrder{}, std::nullopt,
          std::nullopt);
  });
  // An absent tick count means no leg on that side. A count of 0 that is present still makes a
  // leg, at the entry's fill price.
  fake_.on_request(order, 330, [place](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestBracketOrder&>(ctx.request());
    place(ctx, req, rp::ResponseBracketOrder{}, req.has_stop_ticks() ? std::optional(req.stop_ticks()) : std::nullopt,
          req.has_target_ticks() ? std::optional(req.target_ticks()) : std::nullopt);
  });
  fake_.on_request(order, 328, [s, known](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestOCOOrder&>(ctx.request());
    std::lock_guard lock(s->mutex);
    if (!known(ctx, req.account_id(), rp::ResponseOCOOrder{})) return;
    // These four lists must hold exactly two entries, because the loop below indexes them without
    // a check. Quantity, price, trigger, duration and tag may be shorter and fall back to
    // defaults.
    if (req.symbol_size() != 2 || req.exchange_size() != 2 || req.transaction_type_size() != 2 ||
        req.price_type_size() != 2) {
      rp::ResponseOCOOrder r;
      refuse(r, "3", "an OCO order needs two legs");
      ctx.answer(r);
      return;
    }
    rp::ResponseOCOOrder r;
    ok(r);
    std::vector<std::string> baskets;
    for (int i = 0; i < 2; ++i) {
      // Chosen per leg: the 64-bit list, then the 32-bit one, then 0, which place rejects as under
      // 1.
      const auto qty = i < req.quantity_64_size()  ? static_cast<std::int64_t>(req.quantity_64(i))
                       : i < req.quantity_size()   ? req.quantity(i)
                                                   : 0;
      auto o = s->order_of(req.account_id(), req.symbol(i), req.exchange(i),
                           i < req.user_tag_size() ? req.user_tag(i) : "", static_cast<int>(req.transaction_type(i)),
                           qty, static_cast<int>(req.price_type(i)), i < req.price_size() ? req.price(i) : 0,
                           i < req.trigger_price_size() ? req.trigger_price(i) : 0,
                           i < req.duration_size() ? static_cast<int>(req.duration(i)) : 1);
      baskets.push_back(o.basket_id);
      r.add_user_tag(o.user_tag);
      if (!s->faults.answer_without_ids) r.add_basket_id(o.basket_id);
      s->orders[o.basket_id] = o;
    }
    // Both legs are in the book and linked before either is placed, so the first report of each
    // already names the other.
    s->orders[baskets[0]].sibling = baskets[1];
    s->orders[baskets[1]].sibling = baskets[0];
    for (const auto& b : baskets) {
      // Copied out before the erase, since place stores the order again under the same basket.
      auto o = s->orders[b];
      s->orders.erase(b);
      s->place(std::move(o));
    }
    answer_order_request(*s, ctx, r);
  });
  // Finds the order by basket id alone; the request's account is not looked at.
  fake_.on_request(order, 316, [s](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestCancelOrder&>(ctx.request());
    std::lock_guard lock(s->mutex);
    rp::ResponseCancelOrder r;
    if (!s->cancel(req.basket_id(), "Canceled by user")) {
      refuse(r, "5", "no working order " + req.basket_id());
      ctx.answer(r);
      return;
    }
    ok(r);
    if (!s->faults.answer_without_ids) r.set_basket_id(req.basket_id());
    answer_order_request(*s, ctx, r);
  });
  // Changes only the fields the request carries, on a working order found by its basket id. An
  // unknown or finished order is refused and left as it is.
  fake_.on_request(order, 314, [s](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestModifyOrder&>(ctx.request());
    std::lock_guard lock(s->mutex);
    rp::ResponseModifyOrder r;
    auto it = s->orders.find(req.basket_id());
    if (it == s->orders.end() || it->second.done) {
      refuse(r, "5", "no working order " + req.basket_id());
      ctx.answer(r);
      return;
    }
    auto& o = it->second;
    if (req.has_quantity_64()) o.quantity = static_cast<std::int64_t>(req.quantity_64());
    else if (req.has_quantity()) o.quantity = req.quantity();
    if (req.has_price()) o.price = req.price();
    if (req.has_trigger_price()) o.trigger_price = req.trigger_price();
    if (req.has_price_type()) o.price_type = static_cast<int>(req.price_type());
    o.status = "open";
    // Queued before the possible fill below, so the client sees the change first and the execution
    // after it.
    s->queue(InfraType::order, s->report(o, 14));
    ok(r);
    if (!s->faults.answer_without_ids) r.set_basket_id(o.basket_id);
    // Turning an order into a market order executes what is left of it: 5 with 2 already filled
    // books 3 more.
    if (o.price_type == 2) s->book_fill(o, o.quantity - o.filled, base_price(o.symbol, o.exchange, s->today()));
    answer_order_request(*s, ctx, r);
  });
  const auto bracket_level = [s](RequestContext& ctx, const std::string& basket, std::int32_t level,
                                 std::optional<std::int32_t> stop, std::optional<std::int32_t> target, auto answer) {
    // Changes one side of a bracket whose entry is still working. The caller passes just the stop
    // or just the target, and the empty one leaves the stored ticks alone. Once the entry has
    // filled it is done and refused here.
    std::lock_guard lock(s->mutex);
    auto it = s->orders.find(basket);
    if (it == s->orders.end() || it->second.done) {
      refuse(answer, "5", "no working bracket " + basket);
      ctx.answer(answer);
      return;
    }
    // The level matters only under this fault; otherwise the change applies to the order whatever
    // level is named.
    if (s->faults.first_level_only && level != 1) {
      refuse(answer, "7", "no bracket level " + std::to_string(level));
      ctx.answer(answer);
      return;
    }
    auto& o = it->second;
    if (stop) o.stop_ticks = stop;
    if (target) o.target_ticks = target;
    // Carries both sides as they now stand, not just the one that changed.
    rp::BracketUpdates u;
    u.set_account_id(o.account_id);
    u.set_basket_id(o.basket_id);
    if (o.stop_ticks) u.set_stop_ticks(*o.stop_ticks);
    if (o.target_ticks) u.set_target_ticks(*o.target_ticks);
    s->queue(InfraType::order, std::move(u));
    ok(answer);
    answer_order_request(*s, ctx, answer);
  };
  fake_.on_request(order, 332, [bracket_level](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestUpdateTargetBracketLevel&>(ctx.request());
    bracket_level(ctx, req.basket_id(), req.level(), std::nullopt, req.target_ticks(),
                  rp::ResponseUpdateTargetBracketLevel{});
  });
  fake_.on_request(order, 334, [bracket_level](RequestContext& ctx) {
    const auto& req = static_cast<const rp::RequestUpdateStopBracketLevel&>(ctx.request());
    bracket_level(ctx, req.basket_id(), req.level(), req.stop_ticks(), std::nullopt,
                  rp::ResponseUpdateStopBracketLevel{});
  });

}

// Executes a working order on demand, in part or in full, and pushes the messages at once. Returns
// nothing on success and an error text when the order is unknown or done.
std::optional<std::string> OrderPlants::fill(const std::string& basket_id, std::optional<std::int64_t> qty,
                                              std::optional<double> price) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->orders.find(basket_id);
  if (it == state_->orders.end()) return "no order " + basket_id;
  auto& o = it->second;
  if (o.done) return "order " + basket_id + " is done";
  const auto rest = o.quantity - o.filled;
  // Without a quantity the rest is filled. With 3 left, asking for 0 fills 1 and asking for 10
  // fills 3.
  const auto n = std::clamp<std::int64_t>(qty.value_or(rest), 1, rest);
  // The price when none is given: a stop's trigger, otherwise the order's own price. A resting
  // market order has price 0 and so falls back to the contract's base price.
  const double own = o.price_type == 4 ? o.trigger_price : o.price;
  state_->book_fill(o, n, price.value_or(own > 0 ? own : base_price(o.symbol, o.exchange, state_->today())));
  state_->flush();
  return std::nullopt;
}

// Places an order no client asked for: reports go out, but no answer and no user tag. The single
// price serves as the limit price for type 1 and as the trigger for types 3 and up. The basket id
// comes back even when place rejects the order.
std::string OrderPlants::foreign_order(const std::string& account_id, const std::string& symbol,
                                       const std::string& exchange, int side, std::int64_t qty, int price_type,
                                       double price) {
  std::lock_guard lock(state_->mutex);
  auto o = state_->order_of(account_id, symbol, exchange, "", side, qty, price_type, price_type == 1 ? price : 0,
                            price_type >= 3 ? price : 0, 1);
  const auto basket = o.basket_id;
  state_->place(std::move(o));
  state_->flush();
  return basket;
}

// Sends the same snapshot report count times in one flush, to load the receiving side. The order
// behind it is never stored, so its basket cannot be filled or canceled afterwards.
void OrderPlants::burst(std::size_t count) {
  std::lock_guard lock(state_->mutex);
  FakeOrder o = state_->order_of(state_->accounts.empty() ? "" : state_->accounts.front().account_id, "NQZ5", "CME",
                                 "", 1, 1, 1, 1.0, 0, 1);
  const auto n = state_->report(o, 13, true);
  for (std::size_t i = 0; i < count; ++i) state_->queue(InfraType::order, n);
  state_->flush();
}

// Sends a message that contradicts the book or holds extreme values, to test how a client copes.
// The stored order, fills and positions stay unchanged. Returns an error text for an unknown
// basket or kind, and then sends nothing.
std::optional<std::string> OrderPlants::hostile(const std::string& kind, const std::string& basket_id) {
  std::lock_guard lock(state_->mutex);
  auto it = state_->orders.find(basket_id);
  if (it == state_->orders.end()) return "no order " + basket_id;
  const auto& o = it->second;
  const auto ns = state_->clock->utc_now().ns;
  FakeFill f{"H" + std::to_string(state_->next_fill++), o.basket_id, o.account_id, o.symbol, o.exchange, o.side,
             1, o.price > 0 ? o.price : 21000.0, ns / 1'000'000'000,
             static_cast<std::int32_t>((ns % 1'000'000'000) / 1000)};
  if (kind == "huge_fill") {
    auto n = state_->execution(f, false);
    // The two size fields disagree: -1 in the 32-bit one, the largest unsigned value in the 64-bit
    // one.
    n.set_fill_size(-1);
    n.set_fill_size_64(std::numeric_limits<std::uint64_t>::max());
    state_->queue(InfraType::order, std::move(n));
  } else if (kind == "overfill") {
    // More than was ordered: an order for 3 gets a fill of 7.
    f.size = o.quantity + 4;
    state_->queue(InfraType::order, state_->execution(f, false));
  } else if (kind == "nan_fill_price") {
    // The price sent is infinity, which a check for NaN alone lets through.
    f.price = std::numeric_limits<double>::infinity();
    state_->queue(InfraType::order, state_->execution(f, false));
  } else if (kind == "report_overfill") {
    auto n = state_->report(o, 13);
    n.set_total_fill_size(static_cast<std::int32_t>(o.quantity + 9));
    state_->queue(InfraType::order, std::move(n));
  } else if (kind == "huge_position") {
    rp::InstrumentPnLPositionUpdate u;
    u.set_account_id(o.account_id);
    u.set_symbol(o.symbol);
    u.set_exchange(o.exchange);
    u.set_net_quantity(std::numeric_limits<std::int32_t>::max());
    u.set_buy_qty(std::numeric_limits<std::int32_t>::max());
    u.set_sell_qty(0);
    state_->stamp(u);
    state_->queue(InfraType::pnl, std::move(u));
  } else {
    return "unknown hostile kind " + kind;
  }
  state_->flush();
  return std::nullopt;
}

// Returns copies, so the caller can read them without the lock. They come in text order of the
// basket ids, not in the order they were placed.
std::vector<FakeOrder> OrderPlants::orders() const {
  std::lock_guard lock(state_->mutex);
  std::vector<FakeOrder> out;
  for (const auto& [b, o] : state_->orders) out.push_back(o);
  return out;
}

// Counts from the fake's own list of requests rather than from the book, so refused requests count
// too.
std::size_t OrderPlants::order_changing_requests() const {
  std::size_t n = 0;
  for (const auto& r : fake_.requests())
    if (std::find(std::begin(kOrderChanging), std::end(kOrderChanging), r.template_id) != std::end(kOrderChanging)) ++n;
  return n;
}

// Runs one JSON command and returns its JSON answer. An empty result means the text is not a
// command handled here: it is not a JSON object, has no string "cmd", or names an unknown command.
// A command that fails returns "ok": false with the error. It must not hold the mutex around the
// calls below, since they lock it themselves.
std::optional<std::string> OrderPlants::control(const std::string& text) {
  boost::system::error_code ec;
  auto parsed = json::parse(text, ec);
  if (ec || !parsed.is_object()) return std::nullopt;
  const auto& obj = parsed.as_object();
  const auto* cmd = obj.if_contains("cmd");
  if (!cmd || !cmd->is_string()) return std::nullopt;
  const std::string name(cmd->as_string());
  const auto text_of = [&obj](const char* key) -> std::string {
    const auto* v = obj.if_contains(key);
    return v && v->is_string() ? std::string(v->as_string()) : std::string();
  };
  // Takes whole and fractional numbers alike. A missing key or another type gives an empty result,
  // so each command picks its own default.
  const auto number_of = [&obj](const char* key) -> std::optional<double> {
    const auto* v = obj.if_contains(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return static_cast<double>(v->as_int64());
    if (v->is_double()) return v->as_double();
    return std::nullopt;
  };
  // A missing key counts as false, so order_faults describes the full set each time: a fault left
  // out of the command is switched off.
  const auto flag = [&obj](const char* key) {
    const auto* v = obj.if_contains(key);
    return v && v->is_bool() && v->as_bool();
  };
  json::object answer{{"ok", true}};
  if (name == "fill") {
    // A fractional quantity is cut toward zero, so 2.7 asks for 2.
    const auto qty = number_of("qty");
    if (auto error = fill(text_of("basket"), qty ? std::optional<std::int64_t>(static_cast<std::int64_t>(*qty))
                                                 : std::nullopt,
                          number_of("price")))
      return json::serialize(json::object{{"ok", false}, {"error", *error}});
  } else if (name == "foreign_order") {
    answer["basket"] = foreign_order(text_of("account"), text_of("symbol"), text_of("exchange"),
                                     static_cast<int>(number_of("side").value_or(1)),
                                     static_cast<std::int64_t>(number_of("qty").value_or(1)),
                                     static_cast<int>(number_of("price_type").value_or(2)),
                                     number_of("price").value_or(0));
  } else if (name == "order_faults") {
    OrderFaults f;
    f.answer_without_ids = flag("answer_without_ids");
    f.notify_before_answer = flag("notify_before_answer");
    f.answer_delay = std::chrono::milliseconds(static_cast<std::int64_t>(number_of("answer_delay_ms").value_or(0)));
    const auto close = text_of("close_plant");
    f.close_plant = close == "before_answer"  ? OrderFaults::Close::before_answer
                    : close == "after_answer" ? OrderFaults::Close::after_answer
                                              : OrderFaults::Close::none;
    f.silent = flag("silent");
    f.first_level_only = flag("first_level_only");
    f.market_rests = flag("market_rests");
    f.hold_answers = flag("hold_answers");
    set_faults(f);
  } else if (name == "release_answers") {
    // This branch touches the state directly, so it takes the lock itself. The count is read
    // first, because releasing empties the list.
    std::lock_guard lock(state_->mutex);
    answer["released"] = state_->held.size();
    state_->release_held();
  } else if (name == "hostile_orders") {
    if (auto error = hostile(text_of("kind"), text_of("basket")))
      return json::serialize(json::object{{"ok", false}, {"error", *error}});
  } else if (name == "burst_orders") {
    // A negative count becomes 0 before the cast, as a negative value cannot be converted to an
    // unsigned size.
    burst(static_cast<std::size_t>(std::max(0.0, number_of("count").value_or(1))));
  } else if (name == "orders") {
    json::array list;
    for (const auto& o : orders())
      list.push_back(json::object{{"basket", o.basket_id}, {"account", o.account_id}, {"status", o.status},
                                  {"filled", o.filled}, {"quantity", o.quantity}, {"tag", o.user_tag}});
    answer["orders"] = std::move(list);
    answer["order_changing_requests"] = order_changing_requests();
  } else {
    return std::nullopt;
  }
  return json::serialize(answer);
}

}  // namespace corvane::fake_rithmic
