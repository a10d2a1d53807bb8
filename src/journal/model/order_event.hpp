#pragma once
// One stored change of one order, with the stable id that lets the same change, seen
// again from any source, be stored once. Plain values and pure functions, safe from any
// thread.
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/fwd.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"

namespace corvane::journal {

namespace json = core::json;

enum class OrderEventKind : std::uint8_t {
  placed,
  stop_moved,
  limit_moved,
  qty_changed,
  activated,
  triggered,
  part_filled,
  filled,
  cancelled,
  rejected,
  expired,
};

enum class EventSource : std::uint8_t { live, resync, stored, audit };

struct OrderEvent {
  std::string id;
  std::string order_id;
  std::optional<std::string> parent_id;
  std::string account_id;
  std::string instrument;
  core::Side side = core::Side::buy;
  core::OrderRole role = core::OrderRole::entry;
  core::OrderType order_type = core::OrderType::market;
  bool reduce_only = false;
  OrderEventKind kind = OrderEventKind::placed;
  core::Timestamp ts;
  std::optional<core::Timestamp> seen_at;
  std::optional<double> from;
  std::optional<double> to;
  double qty = 0;
  double filled_qty = 0;
  std::optional<double> avg_fill_price;
  std::optional<double> stop_price;
  std::optional<double> limit_price;
  core::OrderStatus status = core::OrderStatus::pending_submit;
  std::optional<std::string> reason;
  std::optional<core::StopRules> stop_rules;
  EventSource source = EventSource::live;
  bool approx = false;
  std::optional<std::string> call_id;
  std::int64_t seq = 0;

  // The event of `kind` at `ts` built from an order snapshot: the order's fields copied,
  // its decimals as the nearest doubles, `callId` none and `seq` 0 (the recorder and the
  // backfill fill those in), and the id of (order id, kind, ts, from, to). Never fails.
  static OrderEvent make(const core::Order& order, OrderEventKind kind, core::Timestamp ts,
                         std::optional<double> from, std::optional<double> to,
                         std::optional<core::Timestamp> seen_at, EventSource source, bool approx);

  friend bool operator==(const OrderEvent&, const OrderEvent&) = default;
};

// "ev" and the first 20 hex digits of the SHA-256 of
// "{orderId}|{kind}|{ts}|{from}|{to}", each of from/to "None" or "Some({shortest double})".
std::string order_event_id(std::string_view order_id, OrderEventKind kind, core::Timestamp ts,
                           std::optional<double> from, std::optional<double> to);

// The text that order_event_id hashes ("ord_1|stop_moved|42|Some(4500.25)|Some(4501.0)").
std::string order_event_key(std::string_view order_id, OrderEventKind kind, core::Timestamp ts,
                            std::optional<double> from, std::optional<double> to);

const json::Enum& json_decl(json::Tag<OrderEventKind>);
const json::Enum& json_decl(json::Tag<EventSource>);
const json::Record& json_decl(json::Tag<OrderEvent>);

}  // namespace corvane::journal
