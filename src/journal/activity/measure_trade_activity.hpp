#pragma once
// What one trade's orders did: its first stop and target, the money put at risk and R on
// it, how the stop moved (directly or by cancel and replace), how long the position went
// without a stop and how the trade ended; with the stop and target step paths, which
// orders were what to the trade and the window of order events listed with it. A
// measurement of the orders, never a judgement. Pure; safe from any thread.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/orders.hpp"
#include "journal/model/activity.hpp"
#include "journal/model/order_event.hpp"
#include "journal/model/activity_records.hpp"

namespace corvane::journal {

struct TradeFactsFill {
  std::optional<std::string> order_id;
  core::Timestamp t;
  double qty = 0;
  double price = 0;
  bool opens = false;  // opened or added to the position
  std::optional<core::OrderRole> role;
};

struct TradeFacts {
  std::optional<core::Timestamp> recorded_since;
  std::vector<TradeFactsFill> fills;  // in time order
  core::Timestamp opened_at;
  core::Timestamp last_at;  // the close of a closed trade, else the latest moment known
  double net = 0;
  double tick_size = 0;  // 0 or less counts as 0.01
  double point_value = 0;
  core::Side side = core::Side::buy;
  bool closed = false;
};

// The measured part of a trade's activity (summary, paths, moves and where the paths end;
// no rows), what each order was to the trade, and the window of events listed with it.
struct TradeActivityBasis {
  TradeActivity activity;
  std::map<std::string, Leg> legs;
  core::Timestamp rows_from;
  core::Timestamp rows_to;
  double tick_size = 0;
  core::Side side = core::Side::buy;  // the trade's
  friend bool operator==(const TradeActivityBasis&, const TradeActivityBasis&) = default;
};

// `orders`: per order, its events in time order (the caller picks the orders near the
// trade). Nothing when no order was linked and the account was not recorded from before
// the trade opened.
std::optional<TradeActivityBasis> measure_trade_activity(const TradeFacts& facts,
                                                         const std::vector<std::vector<const OrderEvent*>>& orders);

}  // namespace corvane::journal
