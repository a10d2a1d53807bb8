/*
 * Builds the record that ties each input and output struct of the order, portfolio and risk tools
 * to its JSON keys, limits and description texts, and puts a bracket into words. A json_decl
 * overload is picked by the struct type in its Tag argument, so the record layer reaches a
 * declaration through the type alone. In a chain, a call such as max_bytes, defaulted or
 * skip_if_none applies to the field just before it, while refuse_unknown and any_of_keys apply to
 * the whole record. Field order counts too: an input given as an array is read by position, so a
 * new field in the middle shifts the later ones. The two helper templates build records that share
 * their keys, and the text constants keep repeated descriptions alike.
 */
#include "broker/orders/io.hpp"

#include <fmt/format.h>

namespace corvane::broker::orders::io {

namespace json = core::json;

namespace {

// Ids and instrument texts in tool inputs: longer ones are refused as they are read,
// before any approval, draft or lookup is made of them.
constexpr std::size_t kIdBytes = 256;

// One text for the six outputs that carry a copy report; a merge has no such key. The two literals
// are joined with nothing between them, so the space after "that" has to stay.
constexpr const char* kCopies =
    "What copying it to the accounts following this one came to, when it leads a copy group\nthat "
    "is on (`corvane::broker::copy`).";
// For records where the account has to be named. Where it may be left out, kOneAccount tells the
// reader what its absence means.
constexpr const char* kAccountId = "Account id.";
// Shared by CancelAllInput and AccountScopeInput. Leaving the key out widens the action to the
// whole account, so it must go with an optional member: nullopt and a given text mean different
// things.
constexpr const char* kScopeInstrument =
    "Only this instrument (id or symbol); all of the account's instruments when absent.";
// Belongs with an optional account_id marked defaulted, since the text promises that a missing id
// is accepted and stands for every account.
constexpr const char* kOneAccount = "One account; every account when absent.";
// Here the instrument picks a clock and does not narrow what is acted on, which is why
// scope_record takes its instrument text as a parameter. LockAccountInput words its own, as it
// speaks of one span.
constexpr const char* kLockInstrument =
    "The contract whose exchange's clock the times follow (`NQZ6.CME`); CME equity index\nfutures' "
    "(New York) when left out.";

// The two records of a pair share their keys; only the names in messages differ.
template <class R>
json::Record scope_record(std::string name, std::string description, const char* instrument_text) {
  // R needs a string account_id and an optional instrument. The account is required and comes
  // first, the instrument may be left out. The limit counts bytes, not characters: 256 ASCII
  // letters pass and 257 do not, while 128 two-byte UTF-8 letters already fill it.
  return json::record<R>(std::move(name), std::move(description))
      .field("accountId", &R::account_id, kAccountId).max_bytes(kIdBytes)
      .field("instrument", &R::instrument, instrument_text).max_bytes(kIdBytes)
      .defaulted()
      .refuse_unknown();
}

template <class R>
json::Record filter_record(std::string name, std::string description, const char* account_text) {
  // R needs an optional account_id. A missing or null key leaves it nullopt, which callers must
  // keep apart from an id that was given.
  return json::record<R>(std::move(name), std::move(description))
      .field("accountId", &R::account_id, account_text).max_bytes(kIdBytes)
      .defaulted()
      .refuse_unknown();
}

}  // namespace

// By position the keys are accountId 0, instrument 1, side 2, qty 3, orderType 4, then the
// optional ones from limitPrice at 5. The struct starts side at buy and order_type at market, but
// neither field is marked defaulted: with that mark, an order with its side left out could be read
// as a buy. The exclusive minimum refuses a qty of 0 and lets 0.5 through. The prices are optional
// whatever the order type, as this declaration does not tie them to it.
const json::Record& json_decl(json::Tag<OrderInput>) {
  static const json::Record r =
      json::record<OrderInput>(
          "OrderInput",
          "One order as the trader writes it: `orders.preview`, `orders.submit` and `orders.create_draft`.")
          .field("accountId", &OrderInput::account_id, "Account id (`paper-main`, `rithmic-apex:APEX-123`).").max_bytes(kIdBytes)
          .field("instrument", &OrderInput::instrument,
                 "Instrument id or symbol. The order trades the account's own connection's contract of it\n"
                 "(the same exchange, root and month), whatever connection's id is given.").max_bytes(kIdBytes)
          .field("side", &OrderInput::side, "Side.")
          .field("qty", &OrderInput::qty, "Quantity (contracts or shares; decimal for crypto).")
          .exclusive_minimum(0)
          .field("orderType", &OrderInput::order_type, "Order type.")
          .field("limitPrice", &OrderInput::limit_price, "Limit price (limit and stop-limit).")
          .defaulted()
          .field("stopPrice", &OrderInput::stop_price, "Stop trigger price (stop and stop-limit).")
          .defaulted()
          .field("tif", &OrderInput::tif, "Time in force (default `day`).")
          .defaulted()
          .field("bracket", &OrderInput::bracket,
                 "Stop and target attached to the entry, working once it fills (one OCO pair).")
          .defaulted()
          .field("reduceOnly", &OrderInput::reduce_only,
                 "Exit only: reduces the position, never opens or flips it. A reduce-only order is an exit,\n"
                 "which the user can always send (it is never covered). A resting reduce-only stop, stop\n"
                 "limit or limit is cancelled once the position is flat or has reversed.")
          .defaulted()
          .field("clientOrderId", &OrderInput::client_order_id,
                 "Client order id (idempotent at the broker; defaults to the call's idempotency key).").max_bytes(kIdBytes)
          .defaulted()
          .refuse_unknown();
  // r is a function-local static: the first call builds it, concurrent first calls wait for that
  // one build, and the reference stays valid after the return. The same holds for the other
  // overloads, so callers may keep the reference but share one object.
  return r;
}

// bracket is a plain list, so an order sent without one shows an empty list. Only copies can be
// missing from the output.
const json::Record& json_decl(json::Tag<SubmitOutput>) {
  static const json::Record r =
      json::record<SubmitOutput>("SubmitOutput",
                                 "`orders.submit` (and an approved `orders.create_draft`) output.")
          .field("order", &SubmitOutput::order,
                 "The order as the broker acknowledged it (working, partially filled or filled).")
          .field("bracket", &SubmitOutput::bracket, "Its bracket's stop and target (held until the entry fills).")
          .field("copies", &SubmitOutput::copies, kCopies)
          .skip_if_none();
  return r;
}

// The two ids are required and the three changes optional. A change left out is nullopt, meaning
// leave that value as it is, and so stays distinct from a value of zero.
const json::Record& json_decl(json::Tag<ModifyOrderInput>) {
  static const json::Record r =
      json::record<ModifyOrderInput>("ModifyOrderInput", "`orders.modify` input. At least one change.")
          .field("accountId", &ModifyOrderInput::account_id, kAccountId).max_bytes(kIdBytes)
          .field("orderId", &ModifyOrderInput::order_id, "The order.").max_bytes(kIdBytes)
          .field("qty", &ModifyOrderInput::qty, "New quantity (entries; a bracket follows its entry).")
          .defaulted()
          .field("limitPrice", &ModifyOrderInput::limit_price, "New limit price.")
          .defaulted()
          .field("stopPrice", &ModifyOrderInput::stop_price,
                 "New stop price. Tightening a protective stop is an exit (never covered); moving it away is\n"
                 "weighed against the trader's limits while one is on.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// Both keys are required: this cancels one named order, and a cancel over a wider scope has its
// own input, CancelAllInput.
const json::Record& json_decl(json::Tag<CancelOrderInput>) {
  static const json::Record r = json::record<CancelOrderInput>("CancelOrderInput")
                                    .field("accountId", &CancelOrderInput::account_id, kAccountId).max_bytes(kIdBytes)
                                    .field("orderId", &CancelOrderInput::order_id, "The order.").max_bytes(kIdBytes)
                                    .refuse_unknown();
  return r;
}

// One shape serves both modify and cancel, so a key added here shows up in the schema of both
// tools.
const json::Record& json_decl(json::Tag<OrderOutput>) {
  static const json::Record r =
      json::record<OrderOutput>("OrderOutput", "One order after a change (`orders.modify`, `orders.cancel`).")
          .field("order", &OrderOutput::order, "The order.")
          .field("copies", &OrderOutput::copies, kCopies)
          .skip_if_none();
  return r;
}

// Written out in full because scope_record has no place for a third key and its refuse_unknown
// would turn keepProtection down. keep_protection is an optional bool with three states; absent
// has to be treated as false, the wider cancel.
const json::Record& json_decl(json::Tag<CancelAllInput>) {
  static const json::Record r =
      json::record<CancelAllInput>("CancelAllInput", "`orders.cancel_all` input.")
          .field("accountId", &CancelAllInput::account_id, kAccountId).max_bytes(kIdBytes)
          .field("instrument", &CancelAllInput::instrument, kScopeInstrument).max_bytes(kIdBytes)
          .defaulted()
          .field("keepProtection", &CancelAllInput::keep_protection,
                 "Leave each open position's own stops and targets working (the Trade panel's Cancel): "
                 "entries go with their\nlegs, and so does every other order; the position stays "
                 "protected. Default false: every working order goes.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The list can be longer than the number of entries cancelled: one entry with a stop and a target
// accounts for three orders.
const json::Record& json_decl(json::Tag<CancelAllOutput>) {
  static const json::Record r =
      json::record<CancelAllOutput>("CancelAllOutput", "`orders.cancel_all` output.")
          .field("cancelled", &CancelAllOutput::cancelled, "The orders cancelled (bracket children included).")
          .field("copies", &CancelAllOutput::copies, kCopies)
          .skip_if_none();
  return r;
}

// The name given here is the one shown in messages, so keep it equal to the template argument; the
// compiler does not compare the two.
const json::Record& json_decl(json::Tag<AccountScopeInput>) {
  static const json::Record r = scope_record<AccountScopeInput>(
      "AccountScopeInput", "`orders.cancel_all` and `orders.flatten` input.", kScopeInstrument);
  return r;
}

// Has a struct of its own although the keys match AccountScopeInput, because overloads are chosen
// by type. One shared struct would force one name and one instrument text on both tools.
const json::Record& json_decl(json::Tag<GetLockInput>) {
  static const json::Record r =
      scope_record<GetLockInput>("GetLockInput", "`risk.get_lock` input.", kLockInstrument);
  return r;
}

// flat is a separate answer because closing lists the orders sent, not what is left afterwards. It
// starts false in the struct, so a result that nobody filled in does not claim to be flat.
const json::Record& json_decl(json::Tag<FlattenOutput>) {
  static const json::Record r =
      json::record<FlattenOutput>("FlattenOutput", "`orders.flatten` output.")
          .field("cancelled", &FlattenOutput::cancelled, "The working orders cancelled first.")
          .field("closing", &FlattenOutput::closing, "The reduce-only market orders that closed the positions.")
          .field("flat", &FlattenOutput::flat, "True when no position is left in scope.")
          .field("copies", &FlattenOutput::copies, kCopies)
          .skip_if_none();
  return r;
}

// orders shows the state after the merge, not a list of what changed; the account of the change is
// in summary.
const json::Record& json_decl(json::Tag<MergeOutput>) {
  static const json::Record r =
      json::record<MergeOutput>("MergeOutput", "`orders.merge_brackets` output.")
          .field("summary", &MergeOutput::summary, "What was done (`Merged 3 brackets into one for 31`).")
          .field("orders", &MergeOutput::orders, "The orders working on the contract after it.");
  return r;
}

// instrument is required, unlike in the cancel and flatten inputs: a reversal concerns one
// position and has no whole-account form. There is no size key either; the size comes from the
// position and is reported back as qty in ReverseOutput.
const json::Record& json_decl(json::Tag<ReverseInput>) {
  static const json::Record r =
      json::record<ReverseInput>("ReverseInput", "`orders.reverse` input: the position to turn around.")
          .field("accountId", &ReverseInput::account_id, kAccountId).max_bytes(kIdBytes)
          .field("instrument", &ReverseInput::instrument, "The position's instrument (id or symbol).").max_bytes(kIdBytes)
          .field("bracket", &ReverseInput::bracket,
                 "The new side's stop and target, priced for the new side (a short's stop above the market,\n"
                 "its target below), as `orders.submit` takes them: the Trade panel sends its bracket. Left\n"
                 "out: the new side goes without one.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The keys from cancelled to bracket follow the order of the steps. Turning long 2 into short 2
// takes a closing order for 2 and an entry for 2, not one order for 4, and qty is then 2. closing
// and entry are plain orders, not optional ones, so this shape can only describe a reversal in
// which both exist.
const json::Record& json_decl(json::Tag<ReverseOutput>) {
  static const json::Record r =
      json::record<ReverseOutput>("ReverseOutput", "`orders.reverse` output.")
          .field("summary", &ReverseOutput::summary, "What was done (`Reversed long 2 NQZ6 to short 2`).")
          .field("side", &ReverseOutput::side, "The new side.")
          .field("qty", &ReverseOutput::qty, "Its size: the position's when it was reversed.")
          .field("cancelled", &ReverseOutput::cancelled,
                 "The position's working orders cancelled first (its old stop and target among them).")
          .field("closing", &ReverseOutput::closing, "The reduce-only market order that closed the old side.")
          .field("entry", &ReverseOutput::entry, "The market order that opened the new side.")
          .field("bracket", &ReverseOutput::bracket, "The new side's stop and target (held until the entry fills).")
          .field("copies", &ReverseOutput::copies, kCopies)
          .skip_if_none();
  return r;
}

// Absent and 0 differ: 0 asks for the entry itself, while absent falls back to the offset of the
// rule the stops carry. The member is unsigned, so an offset on the losing side cannot be
// expressed.
const json::Record& json_decl(json::Tag<BreakevenStopInput>) {
  static const json::Record r =
      json::record<BreakevenStopInput>("BreakevenStopInput",
                                       "`orders.breakeven` input: the position to move to breakeven.")
          .field("accountId", &BreakevenStopInput::account_id, kAccountId).max_bytes(kIdBytes)
          .field("instrument", &BreakevenStopInput::instrument, "The position's instrument (id or symbol).").max_bytes(kIdBytes)
          .field("offsetTicks", &BreakevenStopInput::offset_ticks,
                 "Ticks beyond the average entry, toward profit (the Trade panel sends its bracket's\n"
                 "breakeven offset while its rule is on). Left out: the offset of the breakeven rule the\n"
                 "position's stops carry, else 0.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// price is entry moved by the offset in the direction of profit. With a tick of 0.25 and an entry
// at 20,601.00, an offset of 1 gives 20,601.25 for a long and 20,600.75 for a short. moved and
// placed hold orders, while kept is just a count and is written even when 0. Each skip_if_none
// covers one field, so placed and copies need their own.
const json::Record& json_decl(json::Tag<BreakevenStopOutput>) {
  static const json::Record r =
      json::record<BreakevenStopOutput>("BreakevenStopOutput", "`orders.breakeven` output.")
          .field("summary", &BreakevenStopOutput::summary,
                 "What was done (`Moved the stop to breakeven, 20,601.25 (the entry + 1 tick)`, or `Placed a\n"
                 "stop at breakeven, 20,601.25 (the entry + 1 tick)` for a position that had none).")
          .field("price", &BreakevenStopOutput::price,
                 "Where the stops went: the average entry plus the offset, on the tick toward profit.")
          .field("entry", &BreakevenStopOutput::entry, "The position's average entry.")
          .field("offsetTicks", &BreakevenStopOutput::offset_ticks, "The offset in ticks.")
          .field("moved", &BreakevenStopOutput::moved, "The stops moved, as the broker answered.")
          .field("placed", &BreakevenStopOutput::placed,
                 "The stop sent for a position that had none: reduce-only, for the whole position, at\n"
                 "`price`, as the broker answered.")
          .skip_if_none()
          .field("kept", &BreakevenStopOutput::kept, "Stops already at or past breakeven, left where they were.")
          .field("copies", &BreakevenStopOutput::copies, kCopies)
          .skip_if_none();
  return r;
}

// any_of_keys wants at least one of the two key sets complete. `instrument` alone passes, as does
// `exchange` with `root`; `root` alone is refused, since it does not say which exchange is meant.
// `NQZ6` with root `MNQ` passes through the first set and asks for the MNQ contract of the same
// month.
const json::Record& json_decl(json::Tag<ContractForInput>) {
  static const json::Record r =
      json::record<ContractForInput>(
          "ContractForInput",
          "`orders.contract_for` input: what is meant, for one account. Give `instrument` (a contract as a\n"
          "chart or any connection names it, or a symbol or root, `NQ` for the front month) and, for its\n"
          "family sibling, `root` (`MNQ` for an NQ contract: the same exchange and month); or give\n"
          "`exchange`, `root` and `expiry` without an instrument.")
          .field("accountId", &ContractForInput::account_id, "The account whose connection names the contract.").max_bytes(kIdBytes)
          .field("instrument", &ContractForInput::instrument,
                 "What is meant: `NQZ6.CME`, `NQZ6.CME-RITHMIC`, `NQZ6`, `NQ`.").max_bytes(kIdBytes)
          .defaulted()
          .field("exchange", &ContractForInput::exchange, "The exchange (`CME`), when no instrument is given.")
          .defaulted()
          .field("root", &ContractForInput::root,
                 "The root (`MNQ`): with an instrument, its family sibling of this root; without, the root\nmeant.")
          .defaulted()
          .field("expiry", &ContractForInput::expiry, "The contract month (`2026-12`), when no instrument is given.")
          .defaulted()
          .any_of_keys({{"instrument"}, {"exchange", "root"}})
          .refuse_unknown();
  return r;
}

// A refusal is an ordinary output, not an error: refused then holds the words and instrument is
// null. wanted can still be set in that case, when the contract was understood but the account
// cannot trade it. The nulls are written out, so a reader can test the values without checking
// whether the keys exist.
const json::Record& json_decl(json::Tag<ContractForOutput>) {
  static const json::Record r =
      json::record<ContractForOutput>(
          "ContractForOutput",
          "`orders.contract_for` output: the contract the account trades for what was meant, or why none.")
          .field("accountId", &ContractForOutput::account_id, "The account.")
          .field("account", &ContractForOutput::account,
                 "The account in words: its name and its connection (`TEST-000001 (Test · Rithmic)`).")
          .field("wanted", &ContractForOutput::wanted,
                 "The exchange contract meant (`CME MNQ 2026-12`); null when the input names nothing.")
          .field("instrument", &ContractForOutput::instrument,
                 "The account's connection's own instrument for it: what an order for it sends. Null when\nrefused.")
          .field("spec", &ContractForOutput::spec, "Its contract spec.")
          .field("refused", &ContractForOutput::refused,
                 "Why the account cannot trade it, in words naming the account and the contract; null when\nit can.");
  return r;
}

// The record has no fields but is still needed: refuse_unknown makes a call that passes a key,
// such as `accountId`, fail instead of having its filter silently ignored.
const json::Record& json_decl(json::Tag<GetAccountsInput>) {
  static const json::Record r =
      json::record<GetAccountsInput>("GetAccountsInput", "`portfolio.get_accounts` input.").refuse_unknown();
  return r;
}

// The elements are the protocol's AccountUpdate, the same type the `accounts` topic sends, so a
// change to that type changes this output as well.
const json::Record& json_decl(json::Tag<AccountsOutput>) {
  static const json::Record r =
      json::record<AccountsOutput>("AccountsOutput", "`portfolio.get_accounts` output.")
          .field("accounts", &AccountsOutput::accounts, "Every account: name and environment, summary, prop standing.");
  return r;
}

// Without an id the filter is open and stands for every account.
const json::Record& json_decl(json::Tag<AccountFilterInput>) {
  static const json::Record r = filter_record<AccountFilterInput>(
      "AccountFilterInput", "`portfolio.get_positions`, `portfolio.get_risk_status` input.", kOneAccount);
  return r;
}

// Same shape as AccountFilterInput, kept as its own type so that the tool has its own record name
// and description.
const json::Record& json_decl(json::Tag<GetLimitsInput>) {
  static const json::Record r =
      filter_record<GetLimitsInput>("GetLimitsInput", "`risk.get_limits` input.", "One account (all when left out).");
  return r;
}

// With nothing open the list is empty; the member is not optional, so there is no null to handle.
const json::Record& json_decl(json::Tag<PositionsOutput>) {
  static const json::Record r = json::record<PositionsOutput>("PositionsOutput", "`portfolio.get_positions` output.")
                                    .field("positions", &PositionsOutput::positions, "Open positions.");
  return r;
}

// The two filters are independent and both may be left out. A missing openOnly counts as false, so
// a caller that wants just the live orders has to send true.
const json::Record& json_decl(json::Tag<GetOrdersInput>) {
  static const json::Record r =
      json::record<GetOrdersInput>("GetOrdersInput", "`portfolio.get_orders` input.")
          .field("accountId", &GetOrdersInput::account_id, kOneAccount).max_bytes(kIdBytes)
          .defaulted()
          .field("openOnly", &GetOrdersInput::open_only,
                 "Only orders still working or held (default false: today's finished ones too).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// Nothing in this declaration sorts. Whoever fills the vector has to put the oldest order first to
// keep the promise in the text.
const json::Record& json_decl(json::Tag<OrdersOutput>) {
  static const json::Record r = json::record<OrdersOutput>("OrdersOutput", "`portfolio.get_orders` output.")
                                    .field("orders", &OrdersOutput::orders, "Orders, oldest first.");
  return r;
}

// The bound is inclusive: a fill stamped exactly at `since` is returned. A caller that continues
// from the time of the last fill it saw gets that fill again and has to drop the repeat.
const json::Record& json_decl(json::Tag<GetFillsInput>) {
  static const json::Record r =
      json::record<GetFillsInput>("GetFillsInput", "`portfolio.get_fills` input.")
          .field("accountId", &GetFillsInput::account_id, kOneAccount).max_bytes(kIdBytes)
          .defaulted()
          .field("since", &GetFillsInput::since, "Fills at or after this time (default: the start of the trading day).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// As with OrdersOutput, the code that fills the vector is responsible for the order.
const json::Record& json_decl(json::Tag<FillsOutput>) {
  static const json::Record r = json::record<FillsOutput>("FillsOutput", "`portfolio.get_fills` output.")
                                    .field("fills", &FillsOutput::fills, "Fills, oldest first.");
  return r;
}

// The account is required because the answer holds one risk and one limits value, with no key
// telling accounts apart.
const json::Record& json_decl(json::Tag<RiskStatusInput>) {
  static const json::Record r = json::record<RiskStatusInput>("RiskStatusInput", "`portfolio.get_risk_status` input.")
                                    .field("accountId", &RiskStatusInput::account_id, kAccountId).max_bytes(kIdBytes)
                                    .refuse_unknown();
  return r;
}

// The two parts are null independently: one comes from the prop firm's platform, the other from
// the trader's own limits. Null means that there are no such rules, not that the account is within
// them.
const json::Record& json_decl(json::Tag<RiskStatusOutput>) {
  static const json::Record r =
      json::record<RiskStatusOutput>("RiskStatusOutput", "`portfolio.get_risk_status` output.")
          .field("risk", &RiskStatusOutput::risk,
                 "The rules the account's prop firm's platform reports, as reported; `null` without them.\n"
                 "Informational unless the user holds the account to them (`useFirmLimits`).")
          .field("limits", &RiskStatusOutput::limits,
                 "Where the account stands against the trader's own limits; `null` while none is on.");
  return r;
}

// One element of LimitsOutput. status and firm have the types of limits and risk in
// RiskStatusOutput, under other names, so a change to either core type reaches both outputs.
const json::Record& json_decl(json::Tag<AccountLimits>) {
  static const json::Record r =
      json::record<AccountLimits>("AccountLimits", "One account under the trader's limits.")
          .field("accountId", &AccountLimits::account_id, kAccountId).max_bytes(kIdBytes)
          .field("displayName", &AccountLimits::display_name, "Its name as shown.")
          .field("own", &AccountLimits::own, "It has limits of its own (else every account's).")
          .field("status", &AccountLimits::status,
                 "Where it stands against the limits it is held to; `null` while none is on.")
          .field("firm", &AccountLimits::firm,
                 "The rules its prop firm's platform reports (informational unless `useFirmLimits`).");
  return r;
}

// setting is what the user entered, accounts is how each account measures up to it. An account may
// follow limits of its own, which its `own` flag shows.
const json::Record& json_decl(json::Tag<LimitsOutput>) {
  static const json::Record r =
      json::record<LimitsOutput>("LimitsOutput", "`risk.get_limits` output.")
          .field("setting", &LimitsOutput::setting, "The limits as the user set them (the setting `risk.limits`).")
          .field("accounts", &LimitsOutput::accounts, "Each account, with where it stands.");
  return r;
}

// Used three times: for the lock in force in AccountLockOutput and LockAccountOutput, and for the
// one removed in UnlockAccountOutput. until is a plain timestamp, so a lock in this form has an
// end. by and span are null for a lock that is not manual. liftable starts false, so a lock is
// shown as not liftable unless the code filling it says otherwise.
const json::Record& json_decl(json::Tag<LockState>) {
  static const json::Record r =
      json::record<LockState>("LockState", "A lock on an account's new entries.")
          .field("kind", &LockState::kind, "What holds it.")
          .field("since", &LockState::since, "Set at.")
          .field("until", &LockState::until, "New entries work again at.")
          .field("by", &LockState::by, "Who set it, for a manual lock.")
          .field("span", &LockState::span, "The span it was set for, for a manual lock.")
          .field("words", &LockState::words,
                 "The lock in the trader's words, times in the user's time zone. Relay it as is.")
          .field("liftable", &LockState::liftable,
                 "The trader may lift it now, in the app, by typing RELENT: a manual lock while early unlock\n"
                 "is allowed (`risk.limits` `allowEarlyUnlock`). Never by an agent.");
  return r;
}

// until and unavailable complement each other: an option that can be set has an end time and no
// reason, one that cannot has a reason and a null end. For example, a 15 minute span asked for at
// 10:00 would show 10:15.
const json::Record& json_decl(json::Tag<LockOption>) {
  static const json::Record r =
      json::record<LockOption>("LockOption", "One way to lock the account now.")
          .field("span", &LockOption::span, "The span to pass to `risk.lock_account`.")
          .field("label", &LockOption::label, "As the app labels it (`15 min`, `Rest of the New York session`).")
          .field("until", &LockOption::until, "When the lock would end if set now; null when it cannot be set now.")
          .field("unavailable", &LockOption::unavailable, "Why it cannot be set now, when not.");
  return r;
}

// The end times in options are reckoned from the moment of the call, so they grow stale; asOf
// tells which moment that was. copy is a sentence, not the CopyReport of the order tools, and
// without skip_if_none it is written as null when there is nothing to say.
const json::Record& json_decl(json::Tag<AccountLockOutput>) {
  static const json::Record r =
      json::record<AccountLockOutput>("AccountLockOutput", "`risk.get_lock` output.")
          .field("accountId", &AccountLockOutput::account_id, "Account.")
          .field("displayName", &AccountLockOutput::display_name, "Its name as shown.")
          .field("lock", &AccountLockOutput::lock,
                 "The lock holding now (the one ending last when two hold); null when entries are open.")
          .field("options", &AccountLockOutput::options, "What each span would lock until, set now.")
          .field("exchangeZone", &AccountLockOutput::exchange_zone,
                 "The time zone the spans' clock times are in (the exchange's: `America/New_York` for CME).")
          .field("copy", &AccountLockOutput::copy,
                 "What a lock does to the account's copy group, when it is in one that is on.")
          .field("asOf", &AccountLockOutput::as_of, "As of.");
  return r;
}

// scope_record does not fit, because the required span stands between the account and the
// instrument, also by position in the array form. The clock chosen by instrument matters for spans
// that end at a session time.
const json::Record& json_decl(json::Tag<LockAccountInput>) {
  static const json::Record r =
      json::record<LockAccountInput>("LockAccountInput", "`risk.lock_account` input.")
          .field("accountId", &LockAccountInput::account_id, kAccountId).max_bytes(kIdBytes)
          .field("span", &LockAccountInput::span, "How long (from `risk.get_lock` `options`).")
          .field("instrument", &LockAccountInput::instrument,
                 "The contract whose exchange's clock the span follows (`NQZ6.CME`); CME equity index\n"
                 "futures' (New York) when left out.").max_bytes(kIdBytes)
          .defaulted()
          .refuse_unknown();
  return r;
}

// lock is the one in force after the call, whether or not the call changed it. If a lock has an
// hour left and 15 minutes are asked for, extended is false and lock still shows the later end.
// cancelled holds order ids here, where the order tools return whole orders.
const json::Record& json_decl(json::Tag<LockAccountOutput>) {
  static const json::Record r =
      json::record<LockAccountOutput>("LockAccountOutput", "`risk.lock_account` output.")
          .field("accountId", &LockAccountOutput::account_id, "Account.")
          .field("lock", &LockAccountOutput::lock, "The lock holding now.")
          .field("extended", &LockAccountOutput::extended,
                 "False when a lock already held as long or longer: nothing changed (a lock is never\nshortened).")
          .field("cancelled", &LockAccountOutput::cancelled,
                 "Working entry orders it cancelled (with their copies on followers). Stops, targets and\n"
                 "other exits stay.")
          .field("copy", &LockAccountOutput::copy,
                 "What it does to the account's copy group, when it is in one that is on.")
          .field("summary", &LockAccountOutput::summary, "The outcome in one sentence.");
  return r;
}

// Both keys are required. The record just reads confirm as text; it does not compare it with the
// expected word.
const json::Record& json_decl(json::Tag<UnlockAccountInput>) {
  static const json::Record r =
      json::record<UnlockAccountInput>("UnlockAccountInput", "`risk.unlock_account` input.")
          .field("accountId", &UnlockAccountInput::account_id, kAccountId).max_bytes(kIdBytes)
          .field("confirm", &UnlockAccountInput::confirm, "The trader's typed confirmation: `RELENT`.")
          .refuse_unknown();
  return r;
}

// lifted describes a lock that no longer holds, so its until is the end it would have had, not a
// time still to wait for.
const json::Record& json_decl(json::Tag<UnlockAccountOutput>) {
  static const json::Record r =
      json::record<UnlockAccountOutput>("UnlockAccountOutput", "`risk.unlock_account` output.")
          .field("accountId", &UnlockAccountOutput::account_id, "Account.")
          .field("lifted", &UnlockAccountOutput::lifted, "The lock lifted.");
  return r;
}

// The chain ends without refuse_unknown, so parameters that also carry other keys can still be
// read. Adding it would turn those down.
const json::Record& json_decl(json::Tag<AccountParams>) {
  static const json::Record r =
      json::record<AccountParams>("AccountParams", "The snapshot parameters of the broker topics.")
          .field("accountId", &AccountParams::account_id, "One account; every account when absent.").max_bytes(kIdBytes)
          .defaulted();
  return r;
}

namespace {
// Words for one leg, or an empty string when it has neither a price nor a distance; bracket_words
// relies on that empty string to leave the leg out. When both are set, the price wins and the
// ticks are not mentioned.
std::string leg_words(std::string_view label, const std::optional<core::Price>& price,
                      const std::optional<std::uint32_t>& ticks, const PriceText& price_text) {
  // price_text may be an empty std::function, as it is by default in bracket_words, and calling
  // one throws. The test picks the plain decimal text instead.
  if (price) return fmt::format("{} {}", label, price_text ? price_text(*price) : price->to_string());
  // A distance has no price until the entry fills, hence the wording. Only 1 takes the singular: 1
  // gives "1 tick", while 0 and 8 give "0 ticks" and "8 ticks".
  if (ticks) return fmt::format("{} {} tick{} from the fill", label, *ticks, *ticks == 1 ? "" : "s");
  return {};
}
}  // namespace

// The stop comes first whatever the side of the order. With stop_ticks 4 and no target the result
// is "stop 4 ticks from the fill".
std::string bracket_words(const core::Bracket& bracket, const PriceText& price_text) {
  // Each leg has its own pair of members, stop_loss with stop_ticks and take_profit with
  // target_ticks. The pairs have the same types, so a mix-up would compile and give wrong words.
  auto stop = leg_words("stop", bracket.stop_loss, bracket.stop_ticks, price_text);
  auto target = leg_words("target", bracket.take_profit, bracket.target_ticks, price_text);
  // Also covers a bracket with neither leg: target is then empty too and the result is an empty
  // string, which a caller building a sentence has to expect.
  if (stop.empty()) return target;
  if (target.empty()) return stop;
  return stop + " and " + target;
}

}  // namespace corvane::broker::orders::io
