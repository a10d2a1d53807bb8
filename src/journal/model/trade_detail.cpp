/*
 * Binds each TradeDetail member to its JSON key and description in one record.
 */
#include "journal/model/trade_detail.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

// The key strings are what readers of the answer see, so they stay put when a member is renamed:
// `prev_id` goes out as `prevId`. A member added to TradeDetail has no key until it gets a `field`
// line here.
const json::Record& json_decl(json::Tag<TradeDetail>) {
  using D = TradeDetail;
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid; C++ runs this initialisation once even when threads race to it.
  static const json::Record r =
      json::record<D>("TradeDetail",
                      "`journal.get_trade` output: the trade with its executions, notes, files and its setup's rules.")
          .field("trade", &D::trade, "The trade.")
          .field("executions", &D::executions, "Executions in time order.")
          .field("notes", &D::notes, "Notes (Markdown).")
          .field("attachments", &D::attachments, "The trade's files.")
          .field("rules", &D::rules, "Its setup's rules and whether each was followed.")
          .field("prevId", &D::prev_id, "The trade before it (by entry time, among those the filter keeps).")
          .field("nextId", &D::next_id, "The trade after it.")
          .field("pointValue", &D::point_value, "Point value per unit (money per 1.0 of price).")
          .field("tickSize", &D::tick_size, "Tick size.")
          .field("excursionNote", &D::excursion_note, "Why MAE/MFE are missing (no saved prints or whole bars for its time), when they are.")
          .field("activity", &D::activity,
                 "Its order activity: the stop and target over time, each change and who made it.")
          .field("drawings", &D::drawings,
                 "What the trader drew on the trade's chart, the chart's own JSON kept as given; empty when "
                 "nothing is saved.");
  return r;
}

}  // namespace corvane::journal
