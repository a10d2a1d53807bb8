#pragma once
// PaperEngine: the in-memory book of every paper account (orders, positions, fills,
// money, trading days) and the latest market facts of each instrument its orders
// trade, with the simulation that fills orders against them.
//
// A pure function of (state, input, now): every operation takes the current time from
// its caller and answers a change set (`PaperChanges`) of what it changed; it does no
// input or output, keeps no clock and never blocks. Fills never beat what the market
// offered and have no slippage and no random part: a fill price is a limit price, a
// price of a fresh stored quote, or a print's price. All money, price and quantity
// arithmetic is exact decimal.
//
// Threading: single-threaded data. The paper broker serialises every call under its
// own lock.
#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "broker/connection.hpp"
#include "broker/market_port.hpp"
#include "broker/paper/account.hpp"
#include "core/market.hpp"
#include "core/orders.hpp"
#include "core/session_calendar.hpp"

namespace corvane::broker::paper {

struct EngineConfig {
  core::ExactDecimal commission_standard = core::ExactDecimal::from_scaled(287, 2);
  core::ExactDecimal commission_micro = core::ExactDecimal::from_scaled(94, 2);
  // How old an instrument's data may be for an order to fill at once or for a market
  // order to be taken.
  std::int64_t max_data_age_ns = 5'000'000'000;
};

using broker::MarketPrint;

// What one engine operation changed; the paper broker publishes and stores exactly it.
struct PaperChanges {
  std::vector<core::Order> orders;        // a second record of an order replaces the first in place
  std::vector<core::Fill> fills;          // in the order made
  std::vector<core::Position> positions;  // by (account, instrument), replaced in place
  std::vector<core::AccountId> accounts;  // whose money or day changed, each once

  void record(const core::Order& order);
  void record(const core::Position& position);
  void touch(const core::AccountId& account);
  void merge(PaperChanges other);
  bool empty() const { return orders.empty() && fills.empty() && positions.empty() && accounts.empty(); }
};

struct PaperEngineError {
  enum class Kind : std::uint8_t { unknown_account, no_market_data, unknown_order, rejected };
  Kind kind = Kind::rejected;
  std::string text;  // the id, the instrument, or the refusal's sentence

  std::string message() const;
  BrokerError to_broker_error() const;
  friend bool operator==(const PaperEngineError&, const PaperEngineError&) = default;
};

template <class T>
using EngineResult = std::expected<T, PaperEngineError>;

// An order the caller wants counted in the margin before it exists.
struct AddedOrder {
  core::InstrumentId instrument;
  core::Side side = core::Side::buy;
  core::Qty qty;
};

// The margin facts the buying-power check weighs.
enum class MarginFigure : std::uint8_t { known, missing_future, missing };
struct PaperMarginFacts {
  std::string root;
  core::Qty order_qty;
  core::Qty opening_qty;
  core::ExactDecimal equity;
  core::ExactDecimal margin_now;
  core::ExactDecimal margin_after;
  std::optional<core::Qty> max_order_qty;
  MarginFigure margin = MarginFigure::known;
};

// The buying-power checks of an order that opens exposure (at most a margin result,
// then a size result), each ending with `tail`.
std::vector<core::PreTradeCheck> paper_margin_checks(const PaperMarginFacts& facts, std::string_view tail);
// The largest opening quantity paper takes in one order of a future root.
core::Qty paper_max_order_qty(std::string_view root);

class PaperEngine {
 public:
  using IdSource = std::function<std::string(std::string_view prefix)>;

  // `ids` makes "ord_"/"fill_" ids; by default time-ordered UUIDs.
  explicit PaperEngine(EngineConfig config = {}, IdSource ids = {});

  void set_commissions(core::ExactDecimal standard, core::ExactDecimal micro);
  const EngineConfig& config() const { return config_; }

  // ---- loading (no change set) ----
  // A refresh keeps the instrument's stored quote and data time.
  void register_instrument(core::ContractSpec spec, bool tradable);
  void load_account(PaperAccount account);
  void load_order(core::Order order);
  void load_position(core::Position position);  // a flat one is dropped
  void load_fill(core::Fill fill);

  // ---- reads ----
  bool has_account(const core::AccountId& account) const;
  const PaperAccount* account(const core::AccountId& account) const;
  std::vector<core::TradingAccount> trading_accounts() const;
  std::optional<core::Order> order(const core::OrderId& id) const;
  std::vector<core::Order> orders(const core::AccountId& account) const;
  std::vector<core::Fill> fills(const std::optional<core::AccountId>& account, core::Timestamp since) const;
  std::vector<core::Position> positions(const std::optional<core::AccountId>& account) const;
  const core::ContractSpec* contract(const core::InstrumentId& instrument) const;
  // Last, else the exact mid of bid and ask, else the one side present.
  std::optional<core::Price> mark_price(const core::InstrumentId& instrument) const;
  core::Qty position_qty(const core::AccountId& account, const core::InstrumentId& instrument) const;
  // The account's open position in the instrument, as `positions` lists it.
  std::optional<core::Position> position(const core::AccountId& account, const core::InstrumentId& instrument) const;
  // Instruments of live orders and open positions, sorted, each once.
  std::vector<core::InstrumentId> instruments_to_follow() const;

  // ---- valuation ----
  static core::Money value_position(const core::Position& position, const core::Price& mark,
                                    const core::ContractSpec& spec);
  std::optional<core::Money> net_liq(const core::AccountId& account) const;
  std::optional<core::AccountSummary> account_summary(const core::AccountId& account, core::Timestamp now) const;
  std::optional<core::ExactDecimal> margin_per_contract(const core::InstrumentId& instrument) const;
  core::ExactDecimal margin_in_use(const core::AccountId& account, const std::optional<core::OrderId>& excluded,
                                   const std::optional<AddedOrder>& added) const;
  std::optional<core::Money> buying_power(const core::AccountId& account) const;

  // ---- market data ----
  PaperChanges on_quote(const core::Quote& quote, core::Timestamp now);
  PaperChanges on_market(const MarketPrint& print, core::Timestamp now);
  // The feed's word on an instrument: its data time moves forward, or is cleared when
  // the feed ended.
  void note_live_data(const core::InstrumentId& instrument, bool ended, core::Timestamp at);

  // ---- orders ----
  EngineResult<core::OrderPreview> check_order(const core::OrderRequest& request, core::Timestamp now) const;
  EngineResult<std::pair<core::Order, PaperChanges>> place_order(core::OrderRequest request,
                                                                 std::optional<core::DraftId> draft,
                                                                 core::Timestamp now);
  EngineResult<std::pair<core::Order, PaperChanges>> cancel_order(const core::OrderId& id, core::Timestamp now);
  EngineResult<std::pair<core::Order, PaperChanges>> modify_order(const core::OrderId& id, const OrderChanges& changes,
                                                                  core::Timestamp now);
  // Stop and target legs for an entry that has filled.
  EngineResult<std::pair<std::vector<core::Order>, PaperChanges>> attach_legs(const core::OrderId& entry,
                                                                              const core::Bracket& bracket,
                                                                              const core::Qty& qty,
                                                                              core::Timestamp now);
  // Starts each account's new trading day when it has changed: expires day orders and
  // prunes what ended before the new session.
  PaperChanges roll_days(core::Timestamp now);
  PaperChanges expire_day_orders(core::Timestamp now) { return roll_days(now); }

 private:
  struct Market {
    core::ContractSpec spec;
    bool tradable = true;
    std::optional<core::Timestamp> data_time;
    std::optional<core::Quote> quote;
    // The open session segment last found for the contract's calendar.
    mutable std::optional<core::SessionWindow> open_segment;
  };
  struct ResolvedBracket {
    std::optional<core::Price> stop;
    std::optional<core::Price> target;
    std::optional<core::BreakevenRule> breakeven;
    std::optional<core::TrailRule> trail;
  };
  using PositionKey = std::pair<std::string, std::string>;

  // The stored order of an id (the end of `orders_` when there is none); order_at
  // throws std::out_of_range then.
  std::map<std::string, core::Order>::iterator find_order(std::string_view id);
  std::map<std::string, core::Order>::const_iterator find_order(std::string_view id) const;
  core::Order& order_at(std::string_view id);
  const core::Order& read_order(std::string_view id) const;  // a look-up that changes nothing
  const Market* market(const core::InstrumentId& instrument) const;
  const Market* market_by_text(const std::string& instrument) const;
  static std::optional<core::ExactDecimal> margin_of(const core::ContractSpec& spec);
  Market* market(const core::InstrumentId& instrument);
  bool fresh(const Market& m, core::Timestamp now) const;
  bool open_at(const Market& m, core::Timestamp now) const;
  std::optional<core::Price> quote_price(const Market& m, core::Side side) const;
  std::optional<core::Price> mark_of(const Market& m) const;
  core::ExactDecimal fee_per_contract(const core::ContractSpec& spec) const;
  std::string new_id(std::string_view prefix);
  void update_data_time(Market& m, core::Timestamp event, core::Timestamp now);

  std::optional<core::ExactDecimal> apply_fill_to_position(const core::AccountId& account,
                                                           const core::InstrumentId& instrument, core::Side side,
                                                           const core::Qty& qty, const core::Price& price,
                                                           const core::ContractSpec& spec, core::Timestamp now,
                                                           PaperChanges& changes);
  void apply_fill(const core::OrderId& id, const core::Qty& offered, const core::Price& price, core::Timestamp now,
                  PaperChanges& changes);
  // The queue ahead of a working limit that has no estimate yet, from the stored quote;
  // none when the quote gives none.
  std::optional<core::Qty> queue_estimate(const core::Order& order) const;
  bool estimate_queue_ahead(const core::OrderId& id);
  void try_fill_now(const core::OrderId& id, core::Timestamp now, PaperChanges& changes);
  core::Order& mark_triggered(const core::OrderId& id, core::Timestamp now, PaperChanges& changes);
  void fill_on_print(const core::OrderId& id, const MarketPrint& print, core::Timestamp now, PaperChanges& changes);

  std::optional<ResolvedBracket> resolve_bracket(const core::Bracket& bracket, const std::optional<core::Price>& from,
                                                 const core::ContractSpec& spec, core::Side side,
                                                 bool distances) const;
  void create_legs(const core::Order& entry, const ResolvedBracket& bracket, core::Timestamp now,
                   PaperChanges& changes);
  void sync_bracket(const core::OrderId& entry, core::Timestamp now, PaperChanges& changes);
  void cancel_with_reason(const core::OrderId& id, std::string_view reason, core::Timestamp now,
                          PaperChanges& changes);
  void cancel_and_sync(const core::OrderId& id, std::string_view reason, core::Timestamp now, PaperChanges& changes);
  std::vector<core::OrderId> children_of(const core::OrderId& parent) const;
  // Puts an order into `orders_` and the indexes below; an existing order of the same id
  // is replaced when `replace`, else kept and answered.
  core::Order& store_order(core::Order order, bool replace);
  void index_order(core::Order& order);
  void unindex_order(const core::Order& order);
  // Drops a stored order from the live index once its status has turned final.
  void retire(const core::Order& order);
  const std::vector<const core::Order*>* live_orders(const core::InstrumentId& instrument) const;

  // The open quantity of the live orders that may add exposure (not reduce-only), of
  // one account in one instrument on one side. The total is exact; `scales` counts its
  // terms by scale, so that it reads back at the scale that adding the same terms one
  // by one gives (the largest of theirs), whatever came and went before.
  struct OpenSum {
    core::ExactDecimal total;
    std::array<std::uint32_t, core::ExactDecimal::kMaxScale + 1> scales{};
    void add(const core::ExactDecimal& q);
    void remove(const core::ExactDecimal& q);
    core::ExactDecimal value() const;
  };
  struct LiveExposure {
    OpenSum buys, sells;
    std::size_t orders = 0;  // live orders of any kind, reduce-only ones too
  };
  // Keeps `exposure_` right as an order enters or leaves the live index.
  void count_live(const core::Order& order, bool entering);
  // Runs `change` on a stored order; the live sums follow what it changes.
  template <class F>
  void change_order(core::Order& order, F&& change);

  std::pair<core::ExactDecimal, core::ExactDecimal> margin_now_and_after(
      const core::AccountId& account, const std::optional<core::OrderId>& excluded,
      const std::optional<AddedOrder>& added) const;
  std::optional<PaperMarginFacts> margin_facts(const core::OrderRequest& request, const core::ContractSpec& spec,
                                               const core::Order* modified) const;

  EngineConfig config_;
  IdSource ids_;
  std::vector<core::Fill> fills_;
  std::unordered_map<std::string, Market> markets_;
  std::unordered_map<std::string, core::Qty> leg_qty_;
  std::map<std::string, PaperAccount> accounts_;
  using OrderMap = std::map<std::string, core::Order>;
  OrderMap orders_;
  // Every order of `orders_` by id, for the look-ups of each placement and fill: a
  // busy session holds many thousands of ids that share their time prefix, which the
  // ordered map compares level after level.
  std::unordered_map<std::string_view, OrderMap::iterator> by_id_;
  // The live orders (held, working, pending) of each instrument, in id order, pointing
  // into `orders_`: what market data, margin and closing walk, so that the session's
  // finished orders cost them nothing. An order leaves when it turns final.
  std::unordered_map<std::string, std::vector<const core::Order*>> live_;
  // The legs of each entry in `orders_`, in id order, finished ones included.
  std::unordered_map<std::string, std::vector<core::OrderId>> children_;
  // The first order (in id order) of each account and client order id.
  std::unordered_map<std::string, const core::Order*> by_client_id_;
  // Every order of `orders_` by account, in id order (the keys view `orders_`' own): what
  // an account's order list, its day's pruning and its client ids walk, so that one
  // account's reads do not grow with every other account's orders.
  using AccountOrders = std::map<std::string_view, const core::Order*>;
  std::unordered_map<std::string, AccountOrders> by_account_;
  const AccountOrders* account_orders(const core::AccountId& account) const;
  void list_for_account(OrderMap::iterator it);
  void unlist_for_account(OrderMap::iterator it);
  // Every way to change a stored order goes through a non-const look-up (find_order,
  // order_at) or store_order of an id already stored; each counts here, so that what was
  // worked out from the orders (`reach_`, `queue_reach_`) knows when it may be out of
  // date. A new order changes no other: store_order widens what is current by it in
  // place of counting. The indexes above hold const pointers to keep it so.
  std::uint64_t order_changes_ = 0;
  // How far the working orders of an instrument reach, as of `order_changes_` = `as_of`:
  // a print that reaches none of these prices can fill or trigger nothing, and needs no
  // walk of the orders. `walk` when some order must be looked at on every print (a
  // market order, a stop whose rules follow prints).
  struct PrintReach {
    std::uint64_t as_of = 0;
    bool known = false;
    bool walk = false;
    std::optional<core::Price> buy_limit;   // the highest: a print at or below it reaches it
    std::optional<core::Price> sell_limit;  // the lowest: at or above it
    std::optional<core::Price> buy_stop;    // the lowest: at or above it
    std::optional<core::Price> sell_stop;   // the highest: at or below it
    bool reached_by(const core::Price& p) const;
    void take(const core::Order& order);  // widens the reach by one working order
  };
  std::unordered_map<std::string, PrintReach> reach_;
  const PrintReach& print_reach(const std::string& instrument, const std::vector<const core::Order*>& live);
  // How far the working limits of an instrument that have no queue estimate yet reach,
  // kept as `PrintReach` is: a quote whose bid is above every such buy and whose ask is
  // below every such sell gives none of them an estimate.
  struct QueueReach {
    std::uint64_t as_of = 0;
    bool known = false;
    std::optional<core::Price> buy_limit;   // the highest
    std::optional<core::Price> sell_limit;  // the lowest
    bool reached_by(const core::Quote& quote) const;
    void take(const core::Order& order);
  };
  std::unordered_map<std::string, QueueReach> queue_reach_;
  const QueueReach& queue_reach(const std::string& instrument, const std::vector<const core::Order*>& live);
  // The live orders' exposure by account, then instrument, kept with `live_`: what the
  // margin of every placement and modification weighs, without a walk of the orders.
  std::unordered_map<std::string, std::map<std::string, LiveExposure>> exposure_;
  std::map<PositionKey, core::Position> positions_;
  // The open positions of one account, in instrument order.
  struct PositionRange {
    std::map<PositionKey, core::Position>::const_iterator first, last;
    auto begin() const { return first; }
    auto end() const { return last; }
  };
  PositionRange positions_of(const std::string& account) const;
  std::optional<std::pair<std::int64_t, core::CalendarDate>> day_cache_;  // (UTC minute, trade date)
  // The trade date every account is on, when roll_days found them all there (and no
  // account came since): the calls between two day turns ask none of them.
  std::optional<core::CalendarDate> accounts_on_;
  // False once a quote found no account waiting for a day mark, until a day turns with
  // positions to mark or an account comes: the quotes between ask none of them.
  bool marks_awaited_ = true;
};

}  // namespace corvane::broker::paper
