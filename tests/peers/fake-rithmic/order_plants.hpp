#pragma once
// The order and PnL plants of the fake Rithmic server: the login's accounts and trade
// routes, an order engine that keeps orders across client disconnects, and the P&L of
// the positions its fills make.
//
// Orders: RequestNewOrder, RequestBracketOrder and RequestOCOOrder answer with their
// baskets and are followed by RithmicOrderNotification (351) sequences; market orders
// fill at once at the contract's base price, priced orders rest until fill() (partial
// fills too). A bracket entry that fills places its stop and target under new baskets
// (original_basket_id the entry's, linked to each other); a leg that fills cancels its
// sibling, as an OCO pair does. Rejected orders get an ExchangeOrderNotification
// reject (352, notify type 6) and a 351 "rejected". Every fill is a 352 fill followed
// by the PnL plant's InstrumentPnLPositionUpdate (450) and AccountPnLPositionUpdate (451).
// Snapshots: 320 (working orders), 322 (every order), 402 (positions and P&L); replays:
// 3506 (executions in a window) and 3512 (fill history).
//
// Threading: every member is safe from any thread; handlers run on the server's strand.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fake_rithmic.hpp"

namespace corvane::fake_rithmic {

// What the order plant does wrong on purpose. Applies to the order-changing requests
// (312, 314, 316, 328, 330, 332, 334) unless said otherwise.
struct OrderFaults {
  bool answer_without_ids = false;    // answers carry no basket_id
  bool notify_before_answer = false;  // the 351s go out before the answer
  std::chrono::nanoseconds answer_delay{0};  // the answer waits this long on the fake's clock
  bool hold_answers = false;  // answers wait until the control "release_answers" (or the faults change)
  enum class Close : std::uint8_t { none, before_answer, after_answer };
  Close close_plant = Close::none;  // the order plant's connection is dropped around the answer
  bool silent = false;              // no answers and no notifications on the order plant at all
  bool first_level_only = false;    // 332 and 334 refuse every bracket level but 1
  bool market_rests = false;        // market orders rest working until a "fill" control
};

struct FakeOrder {
  std::string basket_id;
  std::string account_id;
  std::string symbol;
  std::string exchange;
  std::string user_tag;
  int side = 1;        // 1 buy, 2 sell
  int price_type = 2;  // 1 limit, 2 market, 3 stop limit, 4 stop market
  int duration = 1;
  std::int64_t quantity = 0;
  std::int64_t filled = 0;
  double price = 0;          // limit price
  double trigger_price = 0;  // stop price
  double avg_fill_price = 0;
  std::string status = "open";
  std::string completion_reason;
  bool done = false;
  // Brackets and OCO pairs.
  std::optional<std::int32_t> stop_ticks;
  std::optional<std::int32_t> target_ticks;
  std::string original_basket_id;  // a leg's entry
  std::string sibling;             // the other leg of a pair
};

class OrderPlants {
 public:
  OrderPlants(FakeRithmic& fake, std::shared_ptr<async::Clock> clock, std::vector<FakeAccount> accounts,
              std::vector<std::string> exchanges);
  ~OrderPlants();
  OrderPlants(const OrderPlants&) = delete;
  OrderPlants& operator=(const OrderPlants&) = delete;

  // Registers the handlers of the order and PnL plants.
  void install();

  void set_faults(OrderFaults faults);
  // Fills a resting order: `qty` contracts (the rest when none) at `price` (its own
  // price, else the contract's base price). An error text when it cannot.
  std::optional<std::string> fill(const std::string& basket_id, std::optional<std::int64_t> qty = std::nullopt,
                                  std::optional<double> price = std::nullopt);
  // An order placed elsewhere (R Trader, another app): no user tag. Market orders fill
  // at once. Answers the basket id.
  std::string foreign_order(const std::string& account_id, const std::string& symbol, const std::string& exchange,
                            int side, std::int64_t qty, int price_type = 2, double price = 0);
  // `count` copies of an order report pushed back to back (to overflow a client).
  void burst(std::size_t count);
  // Untrue reports about an order, changing nothing here: "huge_fill" (a fill of 2^64-1),
  // "overfill" (a fill past its quantity), "nan_fill_price", "report_overfill" (a report
  // of more filled than ordered), "huge_position" (a PnL position of 2^31-1). An error
  // text when it cannot.
  std::optional<std::string> hostile(const std::string& kind, const std::string& basket_id);

  std::vector<FakeOrder> orders() const;
  // Requests that change orders (312, 314, 316, 328, 330, 332, 334, 346, 3504) seen so far.
  std::size_t order_changing_requests() const;
  // The fake's own control commands ("fill", "foreign_order", "order_faults",
  // "burst_orders", "hostile_orders", "orders"); none for a command that is not one of them.
  std::optional<std::string> control(const std::string& json);

  struct State;  // defined in the .cpp

 private:
  // A request about one account: refused for an unknown account, else `body` queues what
  // the request brings out, which goes out before the answer.
  template <class Request, class Response, class Body>
  void on_account_request(InfraType plant, int template_id, Body body);

  FakeRithmic& fake_;
  std::shared_ptr<State> state_;
};

}  // namespace corvane::fake_rithmic
