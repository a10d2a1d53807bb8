#pragma once
// An in-memory broker connection for the broker tests: accounts, orders, positions and fills
// held in plain tables; each awaited operation yields once, so concurrent callers
// interleave as they would over a network.
#include <chrono>
#include <map>
#include <set>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "async/clock.hpp"
#include "broker/connection.hpp"

namespace corvane::broker {
struct SendPermitForTests {
  static SendPermit make() { return SendPermit{}; }
};
}  // namespace corvane::broker

namespace corvane::broker::testing {

using boost::asio::awaitable;

inline awaitable<void> yield_once() {
  auto ex = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(ex, boost::asio::use_awaitable);
}

template <class T>
T run_sync(awaitable<T> a) {
  boost::asio::io_context io;
  std::optional<T> out;
  boost::asio::co_spawn(io, [&]() -> awaitable<void> { out.emplace(co_await std::move(a)); }, boost::asio::detached);
  io.run();
  return std::move(*out);
}

inline core::Qty qty(std::int64_t n) { return core::Qty(core::ExactDecimal(n)); }
inline core::InstrumentId inst(std::string_view text) { return *core::InstrumentId::from_str(text); }

class FakeConnection final : public BrokerConnection {
 public:
  explicit FakeConnection(std::string id, std::string system = "Corvane Paper",
                          core::Environment env = core::Environment::paper)
      : id_(std::move(id)), system_{std::move(system), env},
        events_(async::make_broadcast<BrokerEvent>(64).first) {}

  // What a submit does: fill at once (the position moves) or rest as working.
  bool fill_market_at_once = true;
  // Whether every call waits for one turn of the executor first, as a connection that
  // asks a server would; without, it answers from memory at once, as paper does.
  bool yield_first = true;
  bool read_only = false;
  bool stop_rules = false;  // moves bracket stops by their rules itself
  bool fail_accounts = false;
  bool fail_orders = false;  // reading the orders fails
  bool fail_positions = false;  // reading the positions fails
  bool fail_fills = false;   // reading the fills fails
  // Submits after this many answer `submit_error` instead (the send's fate unknown, ...).
  std::optional<int> fail_submits_after;
  BrokerError submit_error = BrokerError::sent_unknown("no answer from the broker");
  core::ExactDecimal day_pnl;  // every account's day P&L
  // Changes of these orders are refused ("Order is locked.").
  std::set<std::string> refuse_modify;
  // A preview of every order blocks with this check code.
  std::optional<std::string> preview_block;
  // Submits for these accounts wait this long on `delay_clock` before the fake takes
  // them: a broker slow to answer.
  std::shared_ptr<async::Clock> delay_clock;
  std::map<std::string, std::chrono::seconds> submit_delay;
  // As Paper and Rithmic do: a submit whose client order id the account already has
  // answers that order and places nothing.
  bool standing_client_ids = false;
  // Submits of these accounts are refused ("Insufficient margin.").
  std::set<std::string> reject_submits;
  // Submits of these accounts are placed but their answer is lost (sent_unknown).
  std::set<std::string> lose_answers;

  void add_account(std::string id, core::Environment env) {
    std::lock_guard l(m_);
    core::TradingAccount a;
    a.id = AccountId(id);
    a.display_name = id + " name";
    a.environment = env;
    environments_.insert_or_assign(id, env);
    accounts_.push_back(std::move(a));
  }
  // Every listing of the account shows the new display name.
  void rename_account(const std::string& id, std::string name) {
    std::lock_guard l(m_);
    for (auto& a : accounts_)
      if (a.id.text() == id) a.display_name = name;
  }
  void set_position(const std::string& account, std::string_view instrument, std::int64_t q,
                    std::optional<core::Price> avg_price = std::nullopt) {
    std::lock_guard l(m_);
    core::Position p;
    p.account_id = AccountId(account);
    p.instrument = inst(instrument);
    p.qty = qty(q);
    if (avg_price) p.avg_price = *avg_price;
    positions_[{account, std::string(instrument)}] = p;
  }
  void put_order(core::Order o) {
    std::lock_guard l(m_);
    order_ids_[o.request.account_id.text()].insert(o.id.text());
    orders_[o.id.text()] = std::move(o);
  }
  std::vector<core::OrderRequest> submitted() const {
    std::lock_guard l(m_);
    return submitted_;
  }
  std::vector<std::pair<std::string, OrderChanges>> modified() const {
    std::lock_guard l(m_);
    return modified_;
  }
  std::size_t cancels() const {
    std::lock_guard l(m_);
    return cancels_;
  }
  // Each fills() call: the account and the start asked for.
  std::vector<std::pair<std::string, core::Timestamp>> asked_fills() const {
    std::lock_guard l(m_);
    return fills_asked_;
  }
  void put_fill(core::Fill f) {
    std::lock_guard l(m_);
    fills_.push_back(std::move(f));
  }
  void emit(BrokerEvent e) { events_.send(std::move(e)); }
  // Ends every subscription taken so far (their streams read Closed).
  void close_events() { events_ = async::make_broadcast<BrokerEvent>(64).first; }

  std::string id() const override { return id_; }
  core::BrokerCapabilities capabilities() const override {
    core::BrokerCapabilities c;
    c.order_types = {core::OrderType::market, core::OrderType::limit};
    c.read_only = read_only;
    c.stop_rules = stop_rules;
    c.environments = {system_.environment};
    return c;
  }
  BrokerSystem system() const override { return system_; }
  core::ProviderHealth health() const override {
    core::ProviderHealth h;
    h.provider_id = id_;
    h.kind = core::ProviderKind::broker;
    h.status = core::HealthStatus::ok;
    return h;
  }
  std::optional<core::Environment> account_environment(const AccountId& account) const override {
    std::lock_guard l(m_);
    auto it = environments_.find(account.text());
    if (it == environments_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<core::Order> order(const OrderId& order) const override {
    std::lock_guard l(m_);
    auto it = orders_.find(order.text());
    if (it == orders_.end()) return std::nullopt;
    return it->second;
  }
  BrokerFuture<std::vector<core::TradingAccount>> accounts() override {
    if (yield_first) co_await yield_once();
    if (fail_accounts) co_return std::unexpected(BrokerError::unavailable("not logged in"));
    std::lock_guard l(m_);
    co_return accounts_;
  }
  BrokerFuture<core::AccountSummary> account_summary(AccountId account) override {
    if (yield_first) co_await yield_once();
    core::AccountSummary s;
    s.account_id = account;
    s.day_pnl.amount = day_pnl;
    co_return s;
  }
  BrokerFuture<std::vector<core::Position>> positions(AccountId account) override {
    if (yield_first) co_await yield_once();
    if (fail_positions) co_return std::unexpected(BrokerError::unavailable("positions cannot be read"));
    std::lock_guard l(m_);
    std::vector<core::Position> out;
    out.reserve(4);
    // Keyed by account first: the account's positions sit side by side.
    for (auto it = positions_.lower_bound({account.text(), std::string()});
         it != positions_.end() && it->first.first == account.text(); ++it)
      if (!it->second.qty.is_zero()) out.push_back(it->second);
    co_return out;
  }
  BrokerFuture<std::vector<core::Order>> orders(AccountId account) override {
    if (yield_first) co_await yield_once();
    if (fail_orders) co_return std::unexpected(BrokerError::unavailable("orders cannot be read"));
    std::lock_guard l(m_);
    std::vector<core::Order> out;
    if (auto ids = order_ids_.find(account.text()); ids != order_ids_.end()) {
      out.reserve(ids->second.size());
      for (const auto& id : ids->second)
        if (auto it = orders_.find(id); it != orders_.end() && it->second.request.account_id == account)
          out.push_back(it->second);
    }
    co_return out;
  }
  BrokerFuture<std::vector<core::Fill>> fills(AccountId account, core::Timestamp since) override {
    {
      std::lock_guard l(m_);
      fills_asked_.emplace_back(account.text(), since);
    }
    if (fail_fills) co_return std::unexpected(BrokerError::unavailable("fills cannot be read"));
    std::lock_guard l(m_);
    std::vector<core::Fill> out;
    for (const auto& f : fills_)
      if (f.account_id == account && f.ts.ns >= since.ns) out.push_back(f);
    co_return out;
  }
  BrokerFuture<core::OrderPreview> preview(core::OrderRequest request) override {
    core::OrderPreview p;
    p.request = std::move(request);
    if (preview_block) p.checks.push_back(core::PreTradeCheck{*preview_block, core::CheckSeverity::block, "Market closed. Nothing sent."});
    co_return p;
  }
  BrokerFuture<core::Order> submit(const SendPermit&, core::OrderRequest request,
                                   std::optional<core::DraftId> draft) override {
    if (yield_first) co_await yield_once();
    if (delay_clock) {
      std::chrono::seconds wait{0};
      {
        std::lock_guard l(m_);
        if (auto it = submit_delay.find(request.account_id.text()); it != submit_delay.end()) wait = it->second;
      }
      if (wait.count() > 0) co_await delay_clock->sleep_until(delay_clock->now() + wait);
    }
    std::lock_guard l(m_);
    if (standing_client_ids && request.client_order_id)
      for (const auto& [k, o] : orders_)
        if (o.request.account_id == request.account_id && o.request.client_order_id == request.client_order_id)
          co_return o;
    submitted_.push_back(request);
    if (reject_submits.contains(request.account_id.text()))
      co_return std::unexpected(BrokerError::rejected("Insufficient margin."));
    if (fail_submits_after && static_cast<int>(submitted_.size()) > *fail_submits_after)
      co_return std::unexpected(submit_error);
    core::Order o;
    o.id = OrderId(fmt::format("{}-{}", id_, ++next_id_));
    o.draft_id = std::move(draft);
    o.request = request;
    if (fill_market_at_once && request.order_type == core::OrderType::market) {
      o.status = core::OrderStatus::filled;
      o.filled_qty = request.qty;
      auto& p = positions_[{request.account_id.text(), request.instrument.str()}];
      p.account_id = request.account_id;
      p.instrument = request.instrument;
      auto signed_qty = request.side == core::Side::buy ? request.qty : core::Qty(request.qty.negated());
      p.qty = *p.qty.checked_add(signed_qty);
    } else {
      o.status = core::OrderStatus::working;
    }
    order_ids_[o.request.account_id.text()].insert(o.id.text());
    orders_[o.id.text()] = o;
    if (lose_answers.contains(request.account_id.text()))
      co_return std::unexpected(BrokerError::sent_unknown("no answer from the broker"));
    co_return o;
  }
  BrokerFuture<core::Order> modify(const SendPermit&, OrderId order, OrderChanges changes) override {
    if (yield_first) co_await yield_once();
    std::lock_guard l(m_);
    modified_.emplace_back(order.text(), changes);
    auto it = orders_.find(order.text());
    if (it == orders_.end()) co_return std::unexpected(BrokerError::no_order(order));
    if (refuse_modify.contains(order.text())) co_return std::unexpected(BrokerError::rejected("Order is locked."));
    if (changes.qty) it->second.request.qty = *changes.qty;
    if (changes.stop_price) it->second.request.stop_price = *changes.stop_price;
    if (changes.limit_price) it->second.request.limit_price = *changes.limit_price;
    co_return it->second;
  }
  BrokerFuture<core::Order> cancel(const SendPermit&, OrderId order) override {
    if (yield_first) co_await yield_once();
    std::lock_guard l(m_);
    ++cancels_;
    auto it = orders_.find(order.text());
    if (it == orders_.end()) co_return std::unexpected(BrokerError::no_order(order));
    it->second.status = core::OrderStatus::cancelled;
    co_return it->second;
  }
  async::Receiver<BrokerEvent> events() override { return events_.subscribe(); }

 private:
  std::string id_;
  BrokerSystem system_;
  async::Sender<BrokerEvent> events_;
  mutable std::mutex m_;
  std::vector<std::pair<std::string, core::Timestamp>> fills_asked_;
  std::vector<core::TradingAccount> accounts_;
  std::map<std::string, core::Environment, std::less<>> environments_;  // by account id
  std::map<std::pair<std::string, std::string>, core::Position> positions_;
  std::map<std::string, core::Order> orders_;
  std::map<std::string, std::set<std::string>, std::less<>> order_ids_;  // by account, in id order
  std::vector<core::Fill> fills_;
  std::vector<core::OrderRequest> submitted_;
  std::vector<std::pair<std::string, OrderChanges>> modified_;
  std::size_t cancels_ = 0;
  int next_id_ = 0;
};

}  // namespace corvane::broker::testing
