#pragma once
// Rithmic's order and PnL plant reports as the system's records: orders from order
// notifications, fills from exchange notifications, positions and account figures from
// P&L updates, the status words of an order and the reason of a rejected one. A report
// is merged with what the routing already holds, so a partial report never erases a
// known field.
// Pure functions over protobuf messages; safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/accounts.hpp"
#include "core/instrument.hpp"
#include "core/money.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "rithmic/symbols.hpp"

namespace corvane::rprotocol {
class RithmicOrderNotification;
class ExchangeOrderNotification;
class ResponseShowFillHistory;
class InstrumentPnLPositionUpdate;
class AccountPnLPositionUpdate;
}  // namespace corvane::rprotocol

namespace corvane::rithmic {

// What the routing passes with every report of one account.
struct ReportContext {
  std::string prefix;  // the connection id; ids are "{prefix}-{basket or fill key}"
  core::AccountId account_id;
  core::Currency currency = core::Currency::kUsd;
  core::Environment environment = core::Environment::live;
};

// A trimmed decimal text in plain or scientific notation, normalised; none when the text
// is missing or does not read.
std::optional<core::ExactDecimal> decimal_from_text(std::optional<std::string_view> text);

// "Rejected: {trimmed reason}." (no full stop added after ".", "!" or "?"); none for a
// missing or blank reason.
std::optional<std::string> rejection_reason(std::optional<std::string_view> reason);

// The status of an order that Rithmic reports complete, from its completion reason
// ("fill", then "reject"/"fail", "expire", "cancel" anywhere in it), else from its sizes.
core::OrderStatus completed_order_status(std::optional<std::string_view> completion_reason, std::int64_t filled,
                                         std::optional<std::int64_t> unfilled);

// Rithmic's status text, else its notify type, as an order status; none when neither
// tells (an unknown text with notify type 16, 17, a missing one or one outside 1..18).
std::optional<core::OrderStatus> order_status_from_rithmic(std::optional<std::string_view> status,
                                                           std::optional<int> notify_type,
                                                           std::optional<std::string_view> completion_reason,
                                                           std::int64_t filled, std::optional<std::int64_t> unfilled);

// The order's new state from one notification; none without a basket id, or without an
// instrument (no symbol or exchange) for an order not known before. A final status is
// only replaced by another final one.
std::optional<core::Order> order_from_notification(const core::Order* previous,
                                                   const rprotocol::RithmicOrderNotification& n,
                                                   const ReportContext& context, core::Timestamp received);

// A fill (notify type 5) with its price, size, key, time, instrument and side; none when
// any of them is missing.
std::optional<core::Fill> fill_from_exchange_notification(const rprotocol::ExchangeOrderNotification& n,
                                                          const ReportContext& context);

// One entry of Rithmic's fill history (the side given as text), read as a fill the
// same way; none when any part of it is missing.
std::optional<core::Fill> fill_from_history(const rprotocol::ResponseShowFillHistory& r, const ReportContext& context);

// "1", "B", "BUY" buy; "2", "3", "S", "SS", "SELL" sell (trimmed, any case).
std::optional<core::Side> side_from_text(std::string_view text);

// A report's own time: ssboe seconds and usecs when ssboe is above 0.
std::optional<core::Timestamp> report_time(std::optional<std::int32_t> ssboe, std::optional<std::int32_t> usecs);

// The PnL plant's position of one instrument, merged with the previous one; none without
// an instrument or a quantity.
std::optional<core::Position> position_from_update(const core::AccountId& account,
                                                   const rprotocol::InstrumentPnLPositionUpdate& u,
                                                   const core::Position* previous, core::Currency currency,
                                                   core::Timestamp received);

// The last figures the PnL plant reported for an account; a figure stays until a later
// report carries it again.
struct AccountPnl {
  std::optional<core::Timestamp> time;
  std::optional<std::int32_t> net_quantity;
  std::optional<core::ExactDecimal> account_balance;
  std::optional<core::ExactDecimal> cash_on_hand;
  std::optional<core::ExactDecimal> open_position_pnl;
  std::optional<core::ExactDecimal> closed_position_pnl;
  std::optional<core::ExactDecimal> day_pnl;
  std::optional<core::ExactDecimal> day_open_pnl;
  std::optional<core::ExactDecimal> day_closed_pnl;
  std::optional<core::ExactDecimal> available_buying_power;
  std::optional<core::ExactDecimal> min_account_balance;
  std::optional<core::ExactDecimal> account_commission;
  friend bool operator==(const AccountPnl&, const AccountPnl&) = default;
};

// Takes every field the update carries and reads; the others stay.
void update_account_pnl(AccountPnl& pnl, const rprotocol::AccountPnLPositionUpdate& u);

// The account's summary from its figures, every amount in `currency`.
core::AccountSummary account_summary_of(const core::AccountId& account, const AccountPnl& pnl,
                                        core::Currency currency, core::Timestamp received);

}  // namespace corvane::rithmic
