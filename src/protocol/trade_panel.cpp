/*
 * Declares the JSON forms of a chart's trade panel: the change that trade.set_panel takes and the
 * state that trade.get_panel returns. The input records mark their fields as defaulted and refuse
 * unknown keys, so a change can be partial but not misspelt. The output records use neither.
 * Modifiers such as defaulted or minimum apply to the field declared just before them, so their
 * place in a chain matters. Each declaration is a static built on first use.
 */
#include "protocol/trade_panel.hpp"

#include "core/json/declare.hpp"
#include "protocol/chart_target_decl.hpp"
#include "core/value_codecs.hpp"

namespace corvane::protocol {

// Decides which number counts: `qty` directly, or `risk` divided by what one contract loses at the
// stop. With 300 at risk and a stop that loses 150 per contract, the size is 2.
const json::Enum& json_decl(json::Tag<TicketSizing>) {
  static const json::Enum e =
      json::enumeration<TicketSizing>("TicketSizing", "How a ticket sizes its entries.")
          .word(TicketSizing::qty, "qty", "A number of contracts (`qty`).")
          .word(TicketSizing::risk, "risk",
                "The money at risk at the stop (`risk`): the size comes from the stop the user clicks.");
  return e;
}

// The choice is relative to the chart: on an MNQ chart, chart means MNQ and full means NQ; on an
// NQ chart, micro means MNQ.
const json::Enum& json_decl(json::Tag<ExecuteAs>) {
  static const json::Enum e =
      json::enumeration<ExecuteAs>("ExecuteAs", "Which contract of the chart's family a ticket trades.")
          .word(ExecuteAs::chart, "chart", "The charted contract.")
          .word(ExecuteAs::full, "full", "The family's full-size contract (NQ on an MNQ chart).")
          .word(ExecuteAs::micro, "micro", "The family's micro (MNQ on an NQ chart).");
  return e;
}

// ticks and points measure price directly, while usd and pct are amounts of money that must be
// turned into a distance. A usd value covers the whole position, so 200 on two contracts is 100
// each; a pct of 1 on a balance of 50000 is 500.
const json::Enum& json_decl(json::Tag<OcoUnit>) {
  static const json::Enum e = json::enumeration<OcoUnit>("OcoUnit", "How a bracket leg's distance is written.")
                                  .word(OcoUnit::ticks, "ticks")
                                  .word(OcoUnit::points, "points")
                                  .word(OcoUnit::usd, "usd", "Dollars for the whole position.")
                                  .word(OcoUnit::pct, "pct", "Percent of the account's balance.");
  return e;
}

// Serves both the stop and the target of OcoInput. A change can carry `value` without `unit`, in
// which case the number is read in the unit the leg already has.
const json::Record& json_decl(json::Tag<OcoLegInput>) {
  static const json::Record r =
      json::record<OcoLegInput>(
          "OcoLegInput",
          "A bracket leg (the stop loss or the take profit), as a change: what is absent keeps its value.")
          .field("on", &OcoLegInput::on, "The leg goes with entries.")
          .defaulted()
          .field("unit", &OcoLegInput::unit, "The unit `value` is in.")
          .defaulted()
          .field("value", &OcoLegInput::value, "Its distance from the entry, in `unit` (above 0).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The texts of trigger and offset form one sentence across the two fields, so keep them in this
// order. With trigger 20 and offset 2 on a long trade, 20 ticks of profit move the stop to 2 ticks
// above the entry; a negative offset leaves it below.
const json::Record& json_decl(json::Tag<BreakevenInput>) {
  static const json::Record r =
      json::record<BreakevenInput>("BreakevenInput", "The stop's breakeven rule, as a change.")
          .field("on", &BreakevenInput::on, "On.")
          .defaulted()
          .field("trigger", &BreakevenInput::trigger, "Once the trade is this many ticks in profit (1–1000)…")
          .defaulted()
          .field("offset", &BreakevenInput::offset,
                 "…the stop moves to the entry plus this many ticks (−100–100), once.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// ticks, trigger and step also read as one running sentence. With ticks 12, trigger 20 and step 4,
// the stop begins to follow at 20 ticks of profit, stays 12 behind the best price and moves 4 at a
// time.
const json::Record& json_decl(json::Tag<TrailInput>) {
  static const json::Record r =
      json::record<TrailInput>("TrailInput", "The stop's trailing rule, as a change.")
          .field("on", &TrailInput::on, "On.")
          .defaulted()
          .field("ticks", &TrailInput::ticks,
                 "The stop follows the best price this many ticks behind it, only ever tighter (1–1000)…")
          .defaulted()
          .field("trigger", &TrailInput::trigger,
                 "…once the trade is this many ticks in profit (0–1000; 0 is from the fill)…")
          .defaulted()
          .field("step", &TrailInput::step, "…moving this many ticks at a time (1–1000; 1 is every tick).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// Each part is a partial change in itself, so {"stop": {"value": 30}} touches one number and
// leaves the target and both rules alone. This `on` governs the whole bracket, apart from the `on`
// of each leg.
const json::Record& json_decl(json::Tag<OcoInput>) {
  static const json::Record r =
      json::record<OcoInput>("OcoInput", "The bracket (OCO) every entry from the panel carries, as a change.")
          .field("on", &OcoInput::on, "The bracket goes with entries at all.")
          .defaulted()
          .field("stop", &OcoInput::stop, "The stop loss.")
          .defaulted()
          .field("target", &OcoInput::target, "The take profit.")
          .defaulted()
          .field("breakeven", &OcoInput::breakeven, "The stop's breakeven rule.")
          .defaulted()
          .field("trail", &OcoInput::trail, "The stop's trailing rule.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The closing any_of_keys asks for at least one of the nine members that change something. tileId
// and layoutId only say which panel is meant, so {"tileId": "a"} alone is refused and {"tileId":
// "a", "qty": 2} passes. A new changeable field must be added to that list too, or a change
// holding nothing else is turned away. Limits differ at zero: risk must be above 0, while
// stopLimitTicks may be 0. The top bounds 1000, 99 and kMaxPanelRisk are themselves allowed.
const json::Record& json_decl(json::Tag<TradeSetPanelInput>) {
  using I = TradeSetPanelInput;
  static const json::Record r =
      json::record<I>("TradeSetPanelInput", "`trade.set_panel` input: the fields to change, the others keep their value.")
          .field("tileId", &I::tile_id, "The chart whose panel this is (default: the active chart).")
          .defaulted()
          .field("layoutId", &I::layout_id, kLayoutIdText)
          .defaulted()
          .field("accountId", &I::account_id, "The account the chart trades (portfolio.get_accounts).")
          .defaulted()
          .min_length(1)
          .field("qty", &I::qty, "Contracts per entry (1–1000), when sizing by quantity.")
          .defaulted()
          .minimum(1)
          .maximum(1000)
          .field("sizing", &I::sizing, "Size by quantity, or by the money at risk at the stop.")
          .defaulted()
          .field("risk", &I::risk,
                 "The money at risk at the stop when sizing by risk, in the account's currency (above 0).")
          .defaulted()
          .exclusive_minimum(0)
          .maximum(kMaxPanelRisk)
          .field("stopLimitTicks", &I::stop_limit_ticks, "A stop limit's limit, in whole ticks past its stop (0–99).")
          .defaulted()
          .minimum(0)
          .maximum(99)
          .field("execute", &I::execute, "Which contract of the family the panel trades.")
          .defaulted()
          .field("bracketOpen", &I::bracket_open, "The bracket section open (true) or folded to its row (false).")
          .defaulted()
          .field("rulesOpen", &I::rules_open,
                 "The breakeven and trailing rules shown under the legs (true) or folded (false).")
          .defaulted()
          .field("oco", &I::oco, "The bracket for the chart's account and instrument.")
          .defaulted()
          .any_of_keys({{"accountId"}, {"qty"}, {"sizing"}, {"risk"}, {"stopLimitTicks"}, {"execute"}, {"bracketOpen"},
                        {"rulesOpen"}, {"oco"}})
          .refuse_unknown();
  return r;
}

// Read-only counterpart of TradeSetPanelInput, with the same wire names for the fields they share,
// so a value read here can be sent back under its own key. `own` appears only here: it tells
// whether the other values belong to this chart or are inherited.
const json::Record& json_decl(json::Tag<TicketView>) {
  using T = TicketView;
  static const json::Record r =
      json::record<T>("TicketView", "A chart's ticket as `trade.get_panel` reads it.")
          .field("accountId", &T::account_id,
                 "The account it trades; null: the account new tickets start with (the one last picked), else the first.")
          .field("qty", &T::qty, "Contracts per entry.")
          .field("sizing", &T::sizing, "How it sizes.")
          .field("risk", &T::risk, "The money at risk when sizing by risk.")
          .field("stopLimitTicks", &T::stop_limit_ticks, "A stop limit's offset in ticks.")
          .field("execute", &T::execute, "Which contract of the family it trades.")
          .field("bracketOpen", &T::bracket_open, "The bracket section open.")
          .field("rulesOpen", &T::rules_open, "The breakeven and trailing rules shown.")
          .field("own", &T::own, "The chart has a ticket of its own (else it starts from the workspace's, or the defaults).");
  return r;
}

// Kept per account and instrument root, so NQ and MNQ have separate brackets even in one account.
// The expiry plays no part in the key.
const json::Record& json_decl(json::Tag<OcoEntry>) {
  static const json::Record r =
      json::record<OcoEntry>("OcoEntry", "A bracket the workspace keeps for an account and an instrument root, as stored.")
          .field("accountId", &OcoEntry::account_id, "The account.")
          .field("root", &OcoEntry::root, "The instrument root (`NQ`, `MNQ`).")
          .field("oco", &OcoEntry::oco,
                 "`{on, stop: {on, unit, value}, target: {on, unit, value}, breakeven: {on, trigger, offset}, trail: {on,\n"
                 "ticks, trigger, step}}`.");
  return r;
}

// `ticket` and `brackets` use the TicketView and OcoEntry declarations above. The bracket list
// holds what the workspace has stored, so a reader must match account and root itself and fall
// back to the default when no entry fits.
const json::Record& json_decl(json::Tag<TradePanelOutput>) {
  using O = TradePanelOutput;
  static const json::Record r =
      json::record<O>("TradePanelOutput", "`trade.get_panel` output.")
          .field("layoutId", &O::layout_id, "Layout id.")
          .field("tileId", &O::tile_id, "The chart.")
          .field("instrument", &O::instrument, "What the chart shows.")
          .field("ticket", &O::ticket, "Its ticket.")
          .field("brackets", &O::brackets,
                 "The brackets the workspace keeps, per account and root (an entry absent: the default, a 40-tick stop and an\n"
                 "80-tick target).");
  return r;
}

}  // namespace corvane::protocol
