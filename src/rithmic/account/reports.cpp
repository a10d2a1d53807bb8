/*
 * Turns protobuf reports about orders, fills, positions and account P&L into core records, with
 * functions that keep no state of their own. Small readers at the top map wire codes and sizes to
 * optionals, so a missing or unknown value falls through to the previous record or a default
 * further down. Order and position reports are laid over the record the caller passes as previous,
 * while a fill is built from one message alone. Account figures gather in an AccountPnl that
 * update_account_pnl fills and account_summary_of reads. An order, fill or position report that
 * cannot be tied to an instrument gives no record.
 */
#include "rithmic/account/reports.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "core/text.hpp"
#include "rithmic/price.hpp"
#include "rithmic/proto/order.pb.h"

namespace corvane::rithmic {
namespace rp = corvane::rprotocol;
using core::ExactDecimal;

namespace {

// Lets status words be compared whatever their case and outer spaces. The lambda takes unsigned
// char because std::tolower is undefined for the negative values a plain char can hold.
std::string lower_trimmed(std::string_view text) {
  std::string out(core::trim_unicode_whitespace(text));
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

bool is_blank(std::string_view text) { return core::trim_unicode_whitespace(text).empty(); }

// A size: the 64-bit field when present, else the 32-bit one.
std::optional<std::int64_t> size_of(bool has64, std::uint64_t v64, bool has32, std::int32_t v32) {
  // A value above INT64_MAX is held at INT64_MAX, since the cast alone would turn it negative:
  // 2^63 would become -9223372036854775808.
  if (has64) return static_cast<std::int64_t>(std::min<std::uint64_t>(v64, INT64_MAX));
  if (has32) return v32;
  // None is not the same as a reported 0: order_from_notification writes a filled size of 0 over
  // the old one, but keeps the old one on none.
  return std::nullopt;
}

std::optional<core::OrderType> order_type_of(int code) {
  switch (code) {
    case 1: return core::OrderType::limit;
    case 2: return core::OrderType::market;
    case 3: return core::OrderType::stop_limit;
    case 4: return core::OrderType::stop;
    default: return std::nullopt;
  }
}

// Codes 2 and 3 both read as sell, as the texts "2" and "3" do in side_from_text, so notifications
// and the fill history agree on the side.
std::optional<core::Side> side_of(int code) {
  if (code == 1) return core::Side::buy;
  if (code == 2 || code == 3) return core::Side::sell;
  return std::nullopt;
}

std::optional<core::TimeInForce> tif_of(int code) {
  switch (code) {
    case 1: return core::TimeInForce::day;
    case 2: return core::TimeInForce::gtc;
    case 3: return core::TimeInForce::ioc;
    case 4: return core::TimeInForce::fok;
    default: return std::nullopt;
  }
}

// Defined as the opposite of core::is_live, so the guard on final statuses in
// order_from_notification follows whatever that function counts as live.
bool is_final(core::OrderStatus s) { return !core::is_live(s); }

// When the addition gives no result the first amount comes back unchanged, so the order of the
// arguments matters: account_summary_of passes the balance first, and net_liq then falls back to
// the balance.
ExactDecimal sum(const ExactDecimal& a, const ExactDecimal& b) { return a.checked_add(b).value_or(a); }

}  // namespace

// Missing, blank and unreadable text all end as none, so callers can treat them alike and keep the
// figure they already have.
std::optional<ExactDecimal> decimal_from_text(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const auto trimmed = core::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  auto parsed = core::parse_decimal_text(trimmed);
  if (!parsed) return std::nullopt;
  return parsed->normalized();
}

std::optional<std::string> rejection_reason(std::optional<std::string_view> reason) {
  if (!reason || is_blank(*reason)) return std::nullopt;
  std::string out = fmt::format("Rejected: {}", core::trim_unicode_whitespace(*reason));
  // The fixed prefix means out is never empty here, so back() is valid. "  no funds " becomes
  // "Rejected: no funds." and "Market closed!" gets no full stop.
  const char last = out.back();
  if (last != '.' && last != '!' && last != '?') out.push_back('.');
  return out;
}

// The order of the word tests decides when a reason holds several of them: "Failed: order expired"
// gives rejected, because "fail" is looked for before "expire".
core::OrderStatus completed_order_status(std::optional<std::string_view> completion_reason, std::int64_t filled,
                                         std::optional<std::int64_t> unfilled) {
  std::string reason(completion_reason.value_or(""));
  std::transform(reason.begin(), reason.end(), reason.begin(), [](unsigned char c) { return std::tolower(c); });
  const auto has = [&reason](std::string_view word) { return reason.find(word) != std::string::npos; };
  if (has("fill")) return core::OrderStatus::filled;
  if (has("reject") || has("fail")) return core::OrderStatus::rejected;
  if (has("expire")) return core::OrderStatus::expired;
  if (has("cancel")) return core::OrderStatus::cancelled;
  // With no telling word the sizes decide. Nothing filled is cancelled; 3 filled with 2 unfilled
  // is cancelled too, as the order is over with a rest left; 3 filled with 0 unfilled, or with no
  // unfilled size given, is filled.
  if (filled < 1) return core::OrderStatus::cancelled;
  if (unfilled && *unfilled != 0) return core::OrderStatus::cancelled;
  return core::OrderStatus::filled;
}

std::optional<core::OrderStatus> order_status_from_rithmic(std::optional<std::string_view> status,
                                                           std::optional<int> notify_type,
                                                           std::optional<std::string_view> completion_reason,
                                                           std::int64_t filled, std::optional<std::int64_t> unfilled) {
  using S = core::OrderStatus;
  // Shared by the open status words and the open notify types, so both tell working from
  // partially_filled by the size and not by the wording.
  const S open_status = filled > 0 ? S::partially_filled : S::working;
  if (status) {
    const auto word = lower_trimmed(*status);
    // Even "partial" does not settle it alone: with a filled size of 0 it still gives working.
    if (word == "open" || word == "partial" || word == "partially filled" || word == "modify pending" ||
        word == "trigger pending")
      return open_status;
    if (word == "pending" || word == "open pending" || word == "order received" || word == "order sent to exch")
      return S::pending_submit;
    if (word == "cancel pending" || word == "cancel received" || word == "cancel sent to exch")
      return S::pending_cancel;
    if (word == "filled") return S::filled;
    if (word == "canceled" || word == "cancelled") return S::cancelled;
    if (word == "rejected") return S::rejected;
    if (word == "expired") return S::expired;
    if (word == "complete" || word == "completed") return completed_order_status(completion_reason, filled, unfilled);
  }
  // The range is tested before the switch so that its default can stand for the remaining open
  // types (2, 5, 8, 11, 13, 14 and 18) without also catching a number outside the range.
  if (!notify_type || *notify_type < 1 || *notify_type > 18) return std::nullopt;
  switch (*notify_type) {
    case 1: case 4: case 7: case 10: return S::pending_submit;
    case 3: case 6: case 9: case 12: return S::pending_cancel;
    case 15: return completed_order_status(completion_reason, filled, unfilled);
    case 16: case 17: return std::nullopt;
    default: return open_status;
  }
}

std::optional<core::Timestamp> report_time(std::optional<std::int32_t> ssboe, std::optional<std::int32_t> usecs) {
  if (!ssboe || *ssboe <= 0) return std::nullopt;
  // Counted in nanoseconds: ssboe 10 with usecs 5 gives 10'000'005'000. The casts come before the
  // multiplications because the products do not fit 32 bits.
  return core::Timestamp(static_cast<std::int64_t>(*ssboe) * 1'000'000'000 +
                         static_cast<std::int64_t>(usecs.value_or(0)) * 1'000);
}

// Starts from a copy of previous and overwrites what the notification carries; previous itself is
// not changed. A null previous marks an order first seen here, whose unread fields get defaults
// instead. The steps depend on each other: the order type decides which prices are kept, and the
// filled size goes into the status.
std::optional<core::Order> order_from_notification(const core::Order* previous, const rp::RithmicOrderNotification& n,
                                                   const ReportContext& context, core::Timestamp received) {
  if (!n.has_basket_id() || n.basket_id().empty()) return std::nullopt;
  const auto time = report_time(n.has_ssboe() ? std::optional(n.ssboe()) : std::nullopt,
                                n.has_usecs() ? std::optional(n.usecs()) : std::nullopt)
                        .value_or(received);

  std::optional<core::InstrumentId> instrument;
  if (n.has_symbol() && n.has_exchange()) instrument = rithmic_instrument_id(n.symbol(), n.exchange());
  // A symbol and exchange that do not make an instrument fall back to the known one, just as
  // missing ones do.
  if (!instrument && previous) instrument = previous->request.instrument;
  if (!instrument) return std::nullopt;

  core::Order o;
  if (previous) o = *previous;
  auto& r = o.request;
  r.account_id = context.account_id;
  r.instrument = *instrument;
  // The request copied from previous may hold a bracket; a record built here leaves without one.
  r.bracket.reset();

  // Type, side and time in force each take the reported code if it maps, else the previous value,
  // else a default. An unknown code counts as missing, so a type code of 9 on a known stop order
  // leaves it a stop.
  const auto type = n.has_price_type() ? order_type_of(static_cast<int>(n.price_type())) : std::nullopt;
  r.order_type = type.value_or(previous ? previous->request.order_type : core::OrderType::market);
  const auto side = n.has_transaction_type() ? side_of(static_cast<int>(n.transaction_type())) : std::nullopt;
  r.side = side.value_or(previous ? previous->request.side : core::Side::buy);
  const auto tif = n.has_duration() ? tif_of(static_cast<int>(n.duration())) : std::nullopt;
  r.tif = tif.value_or(previous ? previous->request.tif : core::TimeInForce::day);

  const auto qty = size_of(n.has_quantity_64(), n.quantity_64(), n.has_quantity(), n.quantity());
  // A reported size of 0 or less does not replace a known quantity. Only an order first seen here
  // gets the default Qty in that case.
  if (qty && *qty > 0) r.qty = core::Qty(ExactDecimal(*qty));
  else if (!previous) r.qty = core::Qty();

  // A price is kept only where the settled type uses it. Say previous is a stop_limit with limit
  // 100 and stop 99, and the notification makes it a limit order without a price: limit_price
  // stays 100 and stop_price becomes none.
  const bool has_limit = r.order_type == core::OrderType::limit || r.order_type == core::OrderType::stop_limit;
  const bool has_stop = r.order_type == core::OrderType::stop || r.order_type == core::OrderType::stop_limit;
  const auto price = n.has_price() ? rithmic_f64_decimal(n.price()) : std::nullopt;
  const auto trigger = n.has_trigger_price() ? rithmic_f64_decimal(n.trigger_price()) : std::nullopt;
  r.limit_price = !has_limit ? std::nullopt
                  : price    ? std::optional<core::Price>(*price)
                  : previous ? previous->request.limit_price
                             : std::nullopt;
  r.stop_price = !has_stop  ? std::nullopt
                 : trigger  ? std::optional<core::Price>(*trigger)
                 : previous ? previous->request.stop_price
                            : std::nullopt;

  if (n.has_user_tag()) r.client_order_id = n.user_tag();
  // Read from the tag only when the order is first seen; later notifications keep the copied
  // value, whatever tag they bring. A tag such as "a1-ro" sets it.
  if (!previous) r.reduce_only = n.has_user_tag() && n.user_tag().ends_with("-ro");

  const auto filled = size_of(n.has_total_fill_size_64(), n.total_fill_size_64(), n.has_total_fill_size(),
                              n.total_fill_size());
  // Unlike the order quantity, a reported 0 is taken here, so the filled size can return to 0.
  if (filled) o.filled_qty = core::Qty(ExactDecimal(*filled));
  else if (!previous) o.filled_qty = core::Qty();
  const auto unfilled = size_of(n.has_total_unfilled_size_64(), n.total_unfilled_size_64(),
                                n.has_total_unfilled_size(), n.total_unfilled_size());

  // The merged filled size is passed, not just the reported one. An "open" notification without a
  // fill size therefore still gives partially_filled when 2 were filled before.
  const auto status = order_status_from_rithmic(
      n.has_status() ? std::optional<std::string_view>(n.status()) : std::nullopt,
      n.has_notify_type() ? std::optional(static_cast<int>(n.notify_type())) : std::nullopt,
      n.has_completion_reason() ? std::optional<std::string_view>(n.completion_reason()) : std::nullopt,
      o.filled_qty.to_i64().value_or(0), unfilled);
  // A late "open" leaves a filled order filled, while a cancelled one may still become filled. For
  // a known order, a status that tells nothing changes nothing; a new order then starts as
  // working.
  if (!previous) o.status = status.value_or(core::OrderStatus::working);
  else if (status && (!is_final(previous->status) || is_final(*status))) o.status = *status;

  if (o.status == core::OrderStatus::cancelled || o.status == core::OrderStatus::rejected) {
    // The first field that is not blank wins, in this order. The list holds pointers into the
    // message, with null for an absent field. If none has text, the reason copied from previous
    // stays.
    for (const auto* field : {n.has_text() ? &n.text() : nullptr, n.has_report_text() ? &n.report_text() : nullptr,
                              n.has_completion_reason() ? &n.completion_reason() : nullptr}) {
      if (field && !is_blank(*field)) {
        o.reason = *field;
        break;
      }
    }
  }

  // An average of 0 or less is not taken as a price, so the earlier average stays.
  if (n.has_avg_fill_price() && n.avg_fill_price() > 0)
    if (auto avg = rithmic_f64_decimal(n.avg_fill_price())) o.avg_fill_price = core::Price(*avg);

  // fill_from_report builds a fill's order_id from the same prefix and basket id, for example
  // "r1-77". That match links fills to orders, so the two formats have to change together.
  o.id = core::OrderId(fmt::format("{}-{}", context.prefix, n.basket_id()));
  o.broker_order_id = n.basket_id();
  o.queue_ahead.reset();
  o.environment = context.environment;
  // Set once, at the first report. Later ones move only updated_at, so created_at stays fit for
  // the sorting in RithmicBroker::orders.
  if (!previous) {
    o.role = core::OrderRole::entry;
    o.created_at = time;
  }
  o.updated_at = time;
  return o;
}

// The whole trimmed word has to match: "buy" reads as buy, "buying" gives none.
std::optional<core::Side> side_from_text(std::string_view text) {
  std::string word(core::trim_unicode_whitespace(text));
  std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
  if (word == "1" || word == "B" || word == "BUY") return core::Side::buy;
  if (word == "2" || word == "3" || word == "S" || word == "SS" || word == "SELL") return core::Side::sell;
  return std::nullopt;
}

namespace {

// One fill from the fields an exchange notification and a fill-history answer share;
// the caller has read the size and the side, which the two carry differently.
template <class M>
std::optional<core::Fill> fill_from_report(const M& n, std::optional<std::int64_t> size, std::optional<core::Side> side,
                                           const ReportContext& context) {
  // A size of 0 or less ends the reading, since it is no trade. The price is not tested for its
  // sign here.
  const auto price = n.has_fill_price() ? rithmic_f64_decimal(n.fill_price()) : std::nullopt;
  if (!price || !size || *size <= 0) return std::nullopt;

  // An empty fill id is no id: taken as one, every such fill would share it and all but
  // the first would be dropped as repeats.
  std::string key;
  // Without a fill id, the basket id and sequence number together form the key, such as "77-3". It
  // comes from the report alone, so the same report read twice gets the same key.
  if (n.has_fill_id() && !n.fill_id().empty()) key = n.fill_id();
  else if (n.has_basket_id() && !n.basket_id().empty() && n.has_sequence_number())
    key = fmt::format("{}-{}", n.basket_id(), n.sequence_number());
  else return std::nullopt;

  std::optional<core::Timestamp> ts;
  if (n.has_source_ssboe() && n.source_ssboe() > 0) {
    std::int64_t sub = 0;
    // source_nsecs is read in two ways. From 1'000 to 999'999'999 it is the whole part below the
    // second and source_usecs is ignored; under 1'000 it is only the rest beyond the microseconds.
    // So usecs 250 with nsecs 7, and nsecs 250'007 alone, both give 250'007.
    const bool nsecs_full = n.has_source_nsecs() && n.source_nsecs() >= 1'000 && n.source_nsecs() <= 999'999'999;
    if (nsecs_full) sub = n.source_nsecs();
    else if (n.has_source_usecs()) {
      sub = static_cast<std::int64_t>(n.source_usecs()) * 1'000;
      if (n.has_source_nsecs() && n.source_nsecs() >= 0 && n.source_nsecs() < 1'000) sub += n.source_nsecs();
    }
    ts = core::Timestamp(static_cast<std::int64_t>(n.source_ssboe()) * 1'000'000'000 + sub);
  } else {
    ts = report_time(n.has_ssboe() ? std::optional(n.ssboe()) : std::nullopt,
                     n.has_usecs() ? std::optional(n.usecs()) : std::nullopt);
  }
  // Orders and positions fall back to the time of receipt, but a fill with neither a source time
  // nor a report time is refused.
  if (!ts) return std::nullopt;
  if (!n.has_symbol() || !n.has_exchange()) return std::nullopt;
  const auto instrument = rithmic_instrument_id(n.symbol(), n.exchange());
  if (!instrument || !side) return std::nullopt;

  core::Fill f;
  f.id = core::FillId(fmt::format("{}-{}", context.prefix, key));
  // Holds the combined key, such as "77-3", when the report gave no fill id.
  f.broker_fill_id = key;
  // A fill known by its fill id may come without a basket id; order_id then keeps its default and
  // names no order.
  if (n.has_basket_id() && !n.basket_id().empty())
    f.order_id = core::OrderId(fmt::format("{}-{}", context.prefix, n.basket_id()));
  f.account_id = context.account_id;
  f.instrument = *instrument;
  f.side = *side;
  f.qty = core::Qty(ExactDecimal(*size));
  f.price = core::Price(*price);
  f.ts = *ts;
  // No fee is read from the report, so it is zero in the context's currency. Commission reaches
  // the summary through the account figures instead.
  f.fee = core::Money{ExactDecimal(), context.currency};
  f.source = "rithmic";
  return f;
}

}  // namespace

std::optional<core::Fill> fill_from_exchange_notification(const rp::ExchangeOrderNotification& n,
                                                          const ReportContext& context) {
  // Tested before anything else, so a notification of another type gives none even when it carries
  // a fill price and size.
  if (!n.has_notify_type() || static_cast<int>(n.notify_type()) != 5) return std::nullopt;
  return fill_from_report(n, size_of(n.has_fill_size_64(), n.fill_size_64(), n.has_fill_size(), n.fill_size()),
                          n.has_transaction_type() ? side_of(static_cast<int>(n.transaction_type())) : std::nullopt,
                          context);
}

std::optional<core::Fill> fill_from_history(const rp::ResponseShowFillHistory& r, const ReportContext& context) {
  // There is one size field here, so it goes in as the 64-bit argument and the 32-bit one is
  // marked absent. Sharing fill_from_report means a fill that carries the same fill id live and in
  // the history gets the same FillId both times.
  return fill_from_report(r, size_of(r.has_fill_size(), r.fill_size(), false, 0),
                          r.has_transaction_type() ? side_from_text(r.transaction_type()) : std::nullopt, context);
}

std::optional<core::Position> position_from_update(const core::AccountId& account,
                                                   const rp::InstrumentPnLPositionUpdate& u,
                                                   const core::Position* previous, core::Currency currency,
                                                   core::Timestamp received) {
  std::optional<core::InstrumentId> instrument;
  if (u.has_symbol() && u.has_exchange()) instrument = rithmic_instrument_id(u.symbol(), u.exchange());
  if (!instrument && previous) instrument = previous->instrument;
  if (!instrument) return std::nullopt;

  std::optional<core::Qty> qty;
  // The net quantity wins; without it, buys less sells give the signed size, so buy 3 and sell 5
  // make -2. The cast widens the sum to 64 bits before the subtraction.
  if (u.has_net_quantity()) qty = core::Qty(ExactDecimal(u.net_quantity()));
  else if (u.has_buy_qty() && u.has_sell_qty())
    qty = core::Qty(ExactDecimal(static_cast<std::int64_t>(u.buy_qty()) - u.sell_qty()));
  else if (previous) qty = previous->qty;
  if (!qty) return std::nullopt;

  const auto time = report_time(u.has_ssboe() ? std::optional(u.ssboe()) : std::nullopt,
                                u.has_usecs() ? std::optional(u.usecs()) : std::nullopt)
                        .value_or(received);

  core::Position p;
  p.account_id = account;
  p.instrument = *instrument;
  p.qty = *qty;
  if (auto avg = u.has_avg_open_fill_price() ? rithmic_f64_decimal(u.avg_open_fill_price()) : std::nullopt)
    p.avg_price = core::Price(*avg);
  else if (previous) p.avg_price = previous->avg_price;

  // The day's closed figure comes first, then the closed position text, then the previous value,
  // then zero. A figure that is sent but cannot be read moves on to the next source.
  if (auto v = u.has_day_closed_pnl() ? core::decimal_from_f64(u.day_closed_pnl()) : std::nullopt)
    p.realized_pnl = core::Money{*v, currency};
  else if (auto t = decimal_from_text(u.has_closed_position_pnl()
                                          ? std::optional<std::string_view>(u.closed_position_pnl())
                                          : std::nullopt))
    p.realized_pnl = core::Money{*t, currency};
  else if (previous) p.realized_pnl = previous->realized_pnl;
  else p.realized_pnl = core::Money{ExactDecimal(), currency};

  // Here the position text comes before the day figure, the reverse of the realized side. With no
  // source and no previous position the field keeps its default, where realized is set to zero.
  if (auto t = decimal_from_text(u.has_open_position_pnl() ? std::optional<std::string_view>(u.open_position_pnl())
                                                           : std::nullopt))
    p.unrealized_pnl = core::Money{*t, currency};
  else if (auto v = u.has_day_open_pnl() ? core::decimal_from_f64(u.day_open_pnl()) : std::nullopt)
    p.unrealized_pnl = core::Money{*v, currency};
  else if (previous) p.unrealized_pnl = previous->unrealized_pnl;

  // No mark is read from the update, so the old one is carried over; RithmicBroker::positions
  // fills one that is empty.
  if (previous) p.mark = previous->mark;
  // The opening time restarts when the position was flat before: going from 2 to 5 keeps it, going
  // from 0 to 1 takes this report's time.
  p.opened_at = previous && !previous->qty.is_zero() ? previous->opened_at : time;
  return p;
}

void update_account_pnl(AccountPnl& pnl, const rp::AccountPnLPositionUpdate& u) {
  // A report without a usable time still updates the figures below, and the earlier time stays
  // with them.
  if (auto t = report_time(u.has_ssboe() ? std::optional(u.ssboe()) : std::nullopt,
                           u.has_usecs() ? std::optional(u.usecs()) : std::nullopt))
    pnl.time = t;
  if (u.has_net_quantity()) pnl.net_quantity = u.net_quantity();
  // Text that is blank or unreadable leaves the slot as it was, so a figure once known is never
  // emptied here. A reported "0" does replace it.
  const auto take = [](std::optional<ExactDecimal>& slot, bool has, const std::string& text) {
    if (!has) return;
    if (auto v = decimal_from_text(text)) slot = v;
  };
  take(pnl.account_balance, u.has_account_balance(), u.account_balance());
  take(pnl.cash_on_hand, u.has_cash_on_hand(), u.cash_on_hand());
  take(pnl.open_position_pnl, u.has_open_position_pnl(), u.open_position_pnl());
  take(pnl.closed_position_pnl, u.has_closed_position_pnl(), u.closed_position_pnl());
  take(pnl.day_pnl, u.has_day_pnl(), u.day_pnl());
  take(pnl.day_open_pnl, u.has_day_open_pnl(), u.day_open_pnl());
  take(pnl.day_closed_pnl, u.has_day_closed_pnl(), u.day_closed_pnl());
  take(pnl.available_buying_power, u.has_available_buying_power(), u.available_buying_power());
  take(pnl.min_account_balance, u.has_min_account_balance(), u.min_account_balance());
  take(pnl.account_commission, u.has_rms_account_commission(), u.rms_account_commission());
}

core::AccountSummary account_summary_of(const core::AccountId& account, const AccountPnl& pnl,
                                        core::Currency currency, core::Timestamp received) {
  const ExactDecimal zero;
  const auto money = [currency](const ExactDecimal& v) { return core::Money{v, currency}; };
  const auto balance = pnl.account_balance.value_or(pnl.cash_on_hand.value_or(zero));
  // A balance of 50'000 with an open P&L of -200 gives 49'800. The same value stands in for the
  // buying power when none was reported.
  const auto net_liq = sum(balance, pnl.open_position_pnl.value_or(zero));
  // A reported day figure is used as it is. Otherwise open and closed are added, a missing part
  // counting as zero: -200 and 350 make 150.
  const auto day = pnl.day_pnl ? *pnl.day_pnl : sum(pnl.day_open_pnl.value_or(zero), pnl.day_closed_pnl.value_or(zero));
  core::AccountSummary s;
  s.account_id = account;
  s.balance = money(balance);
  s.net_liq = money(net_liq);
  s.day_pnl = money(day);
  s.realized_today = money(pnl.day_closed_pnl.value_or(zero));
  s.fees_today = money(pnl.account_commission.value_or(zero));
  s.unrealized_today = money(pnl.day_open_pnl.value_or(zero));
  s.open_pnl = money(pnl.open_position_pnl.value_or(zero));
  s.buying_power = money(pnl.available_buying_power.value_or(net_liq));
  s.as_of = pnl.time.value_or(received);
  return s;
}

}  // namespace corvane::rithmic
