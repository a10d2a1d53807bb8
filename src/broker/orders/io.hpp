#pragma once
// The input and output records of the order, portfolio and risk tools, with their
// JSON forms and schemas (declared once, read and written by the record layer).
//
// Inputs refuse unknown keys, read from an object (keys in byte order) or from an array
// in declaration order; an optional key absent or null is not given. Outputs write every
// key, null where there is no value, except `copies` and `placed`, which are left out
// when absent. Plain values, safe from any thread.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "broker/orders/copies.hpp"
#include "core/accounts.hpp"
#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/limits.hpp"
#include "core/orders.hpp"
#include "protocol/topics.hpp"

namespace corvane::broker::orders::io {

using core::json::Value;

// What copying an action to the accounts following this one came to.
using orders::CopyReport;

// ---- order tools ----

struct OrderInput {
  std::string account_id;
  std::string instrument;
  core::Side side = core::Side::buy;
  core::Qty qty;
  core::OrderType order_type = core::OrderType::market;
  std::optional<core::Price> limit_price;
  std::optional<core::Price> stop_price;
  std::optional<core::TimeInForce> tif;
  std::optional<core::Bracket> bracket;
  std::optional<bool> reduce_only;
  std::optional<std::string> client_order_id;
  friend bool operator==(const OrderInput&, const OrderInput&) = default;
};

struct SubmitOutput {
  core::Order order;
  std::vector<core::Order> bracket;
  std::optional<CopyReport> copies;
};

struct ModifyOrderInput {
  std::string account_id;
  core::OrderId order_id;
  std::optional<core::Qty> qty;
  std::optional<core::Price> limit_price;
  std::optional<core::Price> stop_price;
  friend bool operator==(const ModifyOrderInput&, const ModifyOrderInput&) = default;
};

struct CancelOrderInput {
  std::string account_id;
  core::OrderId order_id;
  friend bool operator==(const CancelOrderInput&, const CancelOrderInput&) = default;
};

struct OrderOutput {
  core::Order order;
  std::optional<CopyReport> copies;
};

struct CancelAllInput {
  std::string account_id;
  std::optional<std::string> instrument;
  std::optional<bool> keep_protection;
  friend bool operator==(const CancelAllInput&, const CancelAllInput&) = default;
};

struct CancelAllOutput {
  std::vector<core::Order> cancelled;
  std::optional<CopyReport> copies;
};

struct AccountScopeInput {
  std::string account_id;
  std::optional<std::string> instrument;
  friend bool operator==(const AccountScopeInput&, const AccountScopeInput&) = default;
};
// Same keys as AccountScopeInput; only its messages name it apart.
struct GetLockInput {
  std::string account_id;
  std::optional<std::string> instrument;
  friend bool operator==(const GetLockInput&, const GetLockInput&) = default;
};

struct FlattenOutput {
  std::vector<core::Order> cancelled;
  std::vector<core::Order> closing;
  bool flat = false;
  std::optional<CopyReport> copies;
};

struct MergeOutput {
  std::string summary;
  std::vector<core::Order> orders;
};

struct ReverseInput {
  std::string account_id;
  std::string instrument;
  std::optional<core::Bracket> bracket;
  friend bool operator==(const ReverseInput&, const ReverseInput&) = default;
};

struct ReverseOutput {
  std::string summary;
  core::Side side = core::Side::buy;
  core::Qty qty;
  std::vector<core::Order> cancelled;
  core::Order closing;
  core::Order entry;
  std::vector<core::Order> bracket;
  std::optional<CopyReport> copies;
};

struct BreakevenStopInput {
  std::string account_id;
  std::string instrument;
  std::optional<std::uint32_t> offset_ticks;
  friend bool operator==(const BreakevenStopInput&, const BreakevenStopInput&) = default;
};

struct BreakevenStopOutput {
  std::string summary;
  core::Price price;
  core::Price entry;
  std::uint32_t offset_ticks = 0;
  std::vector<core::Order> moved;
  std::optional<core::Order> placed;
  std::uint32_t kept = 0;
  std::optional<CopyReport> copies;
};

struct ContractForInput {
  std::string account_id;
  std::optional<std::string> instrument;
  std::optional<std::string> exchange;
  std::optional<std::string> root;
  std::optional<core::ContractMonth> expiry;
  friend bool operator==(const ContractForInput&, const ContractForInput&) = default;
};

struct ContractForOutput {
  core::AccountId account_id;
  std::string account;
  std::optional<core::ExchangeContract> wanted;
  std::optional<core::Instrument> instrument;
  std::optional<core::ContractSpec> spec;
  std::optional<std::string> refused;
};

// ---- portfolio tools ----

struct GetAccountsInput {
  friend bool operator==(const GetAccountsInput&, const GetAccountsInput&) = default;
};

// One account with its standing: the event of the `accounts` topic.
using protocol::AccountUpdate;

struct AccountsOutput {
  std::vector<AccountUpdate> accounts;
};

struct AccountFilterInput {
  std::optional<std::string> account_id;
  friend bool operator==(const AccountFilterInput&, const AccountFilterInput&) = default;
};
struct GetLimitsInput {
  std::optional<std::string> account_id;
  friend bool operator==(const GetLimitsInput&, const GetLimitsInput&) = default;
};

struct PositionsOutput {
  std::vector<core::Position> positions;
};

struct GetOrdersInput {
  std::optional<std::string> account_id;
  std::optional<bool> open_only;
  friend bool operator==(const GetOrdersInput&, const GetOrdersInput&) = default;
};

struct OrdersOutput {
  std::vector<core::Order> orders;
};

struct GetFillsInput {
  std::optional<std::string> account_id;
  std::optional<core::Timestamp> since;
  friend bool operator==(const GetFillsInput&, const GetFillsInput&) = default;
};

struct FillsOutput {
  std::vector<core::Fill> fills;
};

struct RiskStatusInput {
  std::string account_id;
  friend bool operator==(const RiskStatusInput&, const RiskStatusInput&) = default;
};

struct RiskStatusOutput {
  std::optional<core::RiskStatus> risk;
  std::optional<core::LimitsStatus> limits;
};

// ---- risk tools ----

struct AccountLimits {
  core::AccountId account_id;
  std::string display_name;
  bool own = false;
  std::optional<core::LimitsStatus> status;
  std::optional<core::RiskStatus> firm;
};

struct LimitsOutput {
  core::LimitsSetting setting;
  std::vector<AccountLimits> accounts;
};

struct LockState {
  core::LockKind kind = core::LockKind::manual;
  core::Timestamp since;
  core::Timestamp until;
  std::optional<core::LockedBy> by;
  std::optional<core::LockSpan> span;
  std::string words;
  bool liftable = false;
};

struct LockOption {
  core::LockSpan span;
  std::string label;
  std::optional<core::Timestamp> until;
  std::optional<std::string> unavailable;
};

struct AccountLockOutput {
  core::AccountId account_id;
  std::string display_name;
  std::optional<LockState> lock;
  std::vector<LockOption> options;
  std::string exchange_zone;
  std::optional<std::string> copy;
  core::Timestamp as_of;
};

struct LockAccountInput {
  std::string account_id;
  core::LockSpan span;
  std::optional<std::string> instrument;
  friend bool operator==(const LockAccountInput&, const LockAccountInput&) = default;
};

struct LockAccountOutput {
  core::AccountId account_id;
  LockState lock;
  bool extended = false;
  std::vector<core::OrderId> cancelled;
  std::optional<std::string> copy;
  std::string summary;
};

struct UnlockAccountInput {
  std::string account_id;
  std::string confirm;
  friend bool operator==(const UnlockAccountInput&, const UnlockAccountInput&) = default;
};

struct UnlockAccountOutput {
  core::AccountId account_id;
  LockState lifted;
};

// ---- records read by broker code outside the tools (unknown keys skipped) ----

// The snapshot parameters of the broker topics.
struct AccountParams {
  std::optional<std::string> account_id;
  friend bool operator==(const AccountParams&, const AccountParams&) = default;
};

// ---- words ----

// A bracket in words: "stop 20,590.00 and target 8 ticks from the fill"; its stop leg and
// target leg joined by " and ", a leg without a price or distance left out. Prices go
// through `price_text` (the instrument's format, or plain decimals).
using PriceText = std::function<std::string(const core::Price&)>;
std::string bracket_words(const core::Bracket& bracket, const PriceText& price_text = {});

#define CORVANE_IO_DECL(T) const core::json::Record& json_decl(core::json::Tag<T>);
CORVANE_IO_DECL(OrderInput)
CORVANE_IO_DECL(SubmitOutput)
CORVANE_IO_DECL(ModifyOrderInput)
CORVANE_IO_DECL(CancelOrderInput)
CORVANE_IO_DECL(OrderOutput)
CORVANE_IO_DECL(CancelAllInput)
CORVANE_IO_DECL(CancelAllOutput)
CORVANE_IO_DECL(AccountScopeInput)
CORVANE_IO_DECL(GetLockInput)
CORVANE_IO_DECL(FlattenOutput)
CORVANE_IO_DECL(MergeOutput)
CORVANE_IO_DECL(ReverseInput)
CORVANE_IO_DECL(ReverseOutput)
CORVANE_IO_DECL(BreakevenStopInput)
CORVANE_IO_DECL(BreakevenStopOutput)
CORVANE_IO_DECL(ContractForInput)
CORVANE_IO_DECL(ContractForOutput)
CORVANE_IO_DECL(GetAccountsInput)
CORVANE_IO_DECL(AccountsOutput)
CORVANE_IO_DECL(AccountFilterInput)
CORVANE_IO_DECL(GetLimitsInput)
CORVANE_IO_DECL(PositionsOutput)
CORVANE_IO_DECL(GetOrdersInput)
CORVANE_IO_DECL(OrdersOutput)
CORVANE_IO_DECL(GetFillsInput)
CORVANE_IO_DECL(FillsOutput)
CORVANE_IO_DECL(RiskStatusInput)
CORVANE_IO_DECL(RiskStatusOutput)
CORVANE_IO_DECL(AccountLimits)
CORVANE_IO_DECL(LimitsOutput)
CORVANE_IO_DECL(LockState)
CORVANE_IO_DECL(LockOption)
CORVANE_IO_DECL(AccountLockOutput)
CORVANE_IO_DECL(LockAccountInput)
CORVANE_IO_DECL(LockAccountOutput)
CORVANE_IO_DECL(UnlockAccountInput)
CORVANE_IO_DECL(UnlockAccountOutput)
CORVANE_IO_DECL(AccountParams)
#undef CORVANE_IO_DECL

}  // namespace corvane::broker::orders::io
