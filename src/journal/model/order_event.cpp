/*
 * Turns an order snapshot into an event whose id depends only on the order id, the kind, the time
 * and the from/to pair. OrderEvent::make asks order_event_id for the id, which hashes the text
 * built by order_event_key, which in turn spells its numbers through append_option and
 * append_number. That spelling is therefore part of every id: altering a separator, a word or a
 * number format gives known changes new ids, and they no longer match events already stored. The
 * json_decl functions give the events and their enums a JSON form.
 */
#include "journal/model/order_event.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include "core/json/canonical.hpp"
#include "core/json/declare.hpp"
#include "core/json/writer.hpp"

namespace corvane::journal {

namespace {

// Keeps absence apart from zero: an order without a stop price gives nullopt, not 0.
std::optional<double> to_double(const std::optional<core::Price>& p) {
  if (!p) return std::nullopt;
  return p->to_f64();
}

// The shortest digits that read back as `d`: plain with a fraction (4501.0, 0.0) from
// 1e-4 up to 1e16, else digits, "e" and the exponent without sign or padding (1e16,
// 1.5e-5, -2e-7).
void append_number(std::string& out, double d) {
  const double a = std::fabs(d);
  // Infinities, NaN and both zeros go to the plain writer first, since they have no exponent to
  // reshape. The range test uses the magnitude, so -4501 is written plain while -2e-7 goes on to
  // the exponent form.
  if (!std::isfinite(d) || d == 0 || (a >= 1e-4 && a < 1e16)) {
    json::write_double(out, d);
    return;
  }
  // The longest shortest-form double takes 24 characters (sign, 17 digits, point, "e", exponent
  // sign, three exponent digits), so 40 cannot overflow and the error code needs no check.
  char buf[40];
  const auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
  const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  // Scientific to_chars output has an "e", a sign and at least two exponent digits, so this search
  // succeeds and the exponent is never empty.
  const std::size_t e = text.find('e');
  out.append(text.substr(0, e));
  out += 'e';
  // Drops a plus, keeps a minus and strips leading zeros down to one digit at least. 1.5e-5
  // arrives as "1.5e-05" and leaves as "1.5e-5"; 1e16 arrives as "1e+16" and leaves as "1e16".
  std::string_view exponent = text.substr(e + 1);
  if (exponent.front() == '+') {
    exponent.remove_prefix(1);
  } else if (exponent.front() == '-') {
    out += '-';
    exponent.remove_prefix(1);
  }
  while (exponent.size() > 1 && exponent.front() == '0') exponent.remove_prefix(1);
  out.append(exponent);
}

// The words keep an absent value apart from a real zero in the hashed text: "None" against
// "Some(0.0)".
void append_option(std::string& out, std::optional<double> v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  append_number(out, *v);
  out += ')';
}

}  // namespace

// The time goes in as whole nanoseconds, so two sources agree on an id only if they report the
// same instant to the nanosecond, and the same from and to. When the event was seen, its source
// and whether its time is approximate are left out, so these may differ without splitting one
// change into two.
std::string order_event_key(std::string_view order_id, OrderEventKind kind, core::Timestamp ts,
                            std::optional<double> from, std::optional<double> to) {
  std::string text;
  // Only a guess at the final size to spare reallocations; a longer text still grows.
  text.reserve(order_id.size() + 64);
  text.append(order_id);
  text += '|';
  text += json::word_of(kind);
  text += '|';
  text += std::to_string(ts.ns);
  text += '|';
  append_option(text, from);
  text += '|';
  append_option(text, to);
  return text;
}

std::string order_event_id(std::string_view order_id, OrderEventKind kind, core::Timestamp ts,
                           std::optional<double> from, std::optional<double> to) {
  const std::string digest = json::sha256_hex(order_event_key(order_id, kind, ts, from, to));
  // Twenty hex digits keep 80 of the digest's 256 bits, which makes every id 22 characters long.
  // Another length would change all ids.
  return "ev" + digest.substr(0, 20);
}

// The snapshot should be the order as it stands after the change, because quantity, prices and
// status are copied from it and declared as the values after it. Nothing is compared with an
// earlier state: kind, from and to are taken from the caller as given. For a stop moved from
// 4500.25 to 4501.0, the caller passes both prices and an order whose stop is already 4501.0.
OrderEvent OrderEvent::make(const core::Order& order, OrderEventKind kind, core::Timestamp ts,
                            std::optional<double> from, std::optional<double> to,
                            std::optional<core::Timestamp> seen_at, EventSource source, bool approx) {
  OrderEvent e;
  e.id = order_event_id(order.id.text(), kind, ts, from, to);
  e.order_id = order.id.text();
  // Orders without a parent leave parent_id empty, so a bracket leg can be told from a standalone
  // order.
  if (order.parent_id) e.parent_id = order.parent_id->text();
  e.account_id = order.request.account_id.text();
  e.instrument = order.request.instrument.str();
  e.side = order.request.side;
  e.role = order.role;
  e.order_type = order.request.order_type;
  e.reduce_only = order.request.reduce_only;
  e.kind = kind;
  e.ts = ts;
  e.seen_at = seen_at;
  e.from = from;
  e.to = to;
  e.qty = order.request.qty.to_f64();
  e.filled_qty = order.filled_qty.to_f64();
  e.avg_fill_price = to_double(order.avg_fill_price);
  e.stop_price = to_double(order.request.stop_price);
  e.limit_price = to_double(order.request.limit_price);
  e.status = order.status;
  e.reason = order.reason;
  e.stop_rules = order.stop_rules;
  e.source = source;
  e.approx = approx;
  return e;
}

const json::Enum& json_decl(json::Tag<OrderEventKind>) {
  using K = OrderEventKind;
  // These words also enter the hashed key through json::word_of, so renaming one changes the id of
  // each event of that kind, besides its JSON.
  static const json::Enum e =
      json::enumeration<K>("OrderEventKind", "What changed on an order.")
          .word(K::placed, "placed", "First seen: placed (a bracket's leg is held until its entry fills).")
          .word(K::stop_moved, "stop_moved", "Its stop price changed.")
          .word(K::limit_moved, "limit_moved", "Its limit price changed.")
          .word(K::qty_changed, "qty_changed", "Its quantity changed.")
          .word(K::activated, "activated", "A bracket leg began working: its entry filled.")
          .word(K::triggered, "triggered", "A stop triggered.")
          .word(K::part_filled, "part_filled", "Part of it filled.")
          .word(K::filled, "filled", "It filled completely.")
          .word(K::cancelled, "cancelled")
          .word(K::rejected, "rejected", "Refused by the broker.")
          .word(K::expired, "expired", "Its time in force ran out.");
  return e;
}

const json::Enum& json_decl(json::Tag<EventSource>) {
  using S = EventSource;
  static const json::Enum e =
      json::enumeration<S>("EventSource", "How the journal knows of an event.")
          .word(S::live, "live", "Seen as it happened, on the connection's stream of order updates.")
          .word(S::resync, "resync",
                "Found changed when the journal read the connection's orders again (after a restart, or a\n"
                "stream that fell behind): what happened in between is not known.")
          .word(S::stored, "stored", "Reconstructed from an order as the paper broker stored it (its last state).")
          .word(S::audit, "audit", "Reconstructed from Corvane's own order call, as the audit kept it.");
  return e;
}

const json::Record& json_decl(json::Tag<OrderEvent>) {
  using E = OrderEvent;
  // stopRules is the only field left out of the JSON when empty. Its two modifiers belong
  // together: a key that may be omitted on writing must also be allowed to be absent on reading,
  // or such an event could not be read back.
  static const json::Record r =
      json::record<E>("OrderEvent", "One change of one order.")
          .field("id", &E::id, "Stable id (the order, the change and its time).")
          .field("orderId", &E::order_id, "The order.")
          .field("parentId", &E::parent_id, "The entry a bracket leg belongs to.")
          .field("accountId", &E::account_id, "Account.")
          .field("instrument", &E::instrument, "Exact instrument (`NQZ6.CME`).")
          .field("side", &E::side, "Side of the order.")
          .field("role", &E::role, "What the order is for, as the connection says.")
          .field("orderType", &E::order_type, "Its type.")
          .field("reduceOnly", &E::reduce_only, "Exit only.")
          .field("kind", &E::kind, "What changed.")
          .field("ts", &E::ts, "When: the broker's time of the change, else when the journal received it.")
          .field("seenAt", &E::seen_at, "When the journal received it (events seen live).")
          .field("from", &E::from,
                 "Before the change: the price moved from, the quantity before, the quantity filled before.")
          .field("to", &E::to, "After it.")
          .field("qty", &E::qty, "The order's quantity after it.")
          .field("filledQty", &E::filled_qty, "Filled so far.")
          .field("avgFillPrice", &E::avg_fill_price, "Average fill price so far.")
          .field("stopPrice", &E::stop_price, "Stop price after it.")
          .field("limitPrice", &E::limit_price, "Limit price after it.")
          .field("status", &E::status, "Status after it.")
          .field("reason", &E::reason, "The broker's reason (a cancel's, a refusal's).")
          .field("stopRules", &E::stop_rules,
                 "The stop's own breakeven or trailing rule, which the broker applies by itself.")
          .defaulted()
          .skip_if_none()
          .field("source", &E::source, "How the journal knows of it.")
          .field("approx", &E::approx, "Its time is a bound: the change happened at or before it.")
          .field("callId", &E::call_id, "The Corvane call it was reconstructed from.")
          .field("seq", &E::seq, "Order among events at one instant.");
  return r;
}

}  // namespace corvane::journal
