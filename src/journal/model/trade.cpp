/*
 * Describes the trade records and their enumerations for JSON: an enumeration ties each enumerator
 * to the word that stands for it, and a record ties keys to members. The tag parameter selects the
 * overload by type alone. Each description is a static local, built once on first use and handed
 * out by reference from then on. Nothing is calculated or validated here, so the rules in the
 * texts, such as where a stop price comes from, are kept by the code that fills the records.
 */
#include "journal/model/trade.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

// The words are part of the JSON format: an enumerator can be renamed in C++ without effect
// outside, but changing its quoted word changes what readers and writers of the JSON must use.
const json::Enum& json_decl(json::Tag<TradeStatus>) {
  static const json::Enum e =
      json::enumeration<TradeStatus>("TradeStatus", "Open while the position is held, closed once flat.")
          .word(TradeStatus::open, "open", "Still held.")
          .word(TradeStatus::closed, "closed", "Flat again.");
  return e;
}

// Judged on net money, so fees count. With a band of 3, a net of 2.50 is breakeven, 3.01 a win and
// −3.01 a loss. The word `open` covers trades that have no final net yet.
const json::Enum& json_decl(json::Tag<Outcome>) {
  static const json::Enum e =
      json::enumeration<Outcome>(
          "Outcome",
          "A closed trade's outcome against the breakeven band (net P&L within ±threshold is breakeven).")
          .word(Outcome::win, "win", "Net above the band.")
          .word(Outcome::loss, "loss", "Net below the band.")
          .word(Outcome::breakeven, "breakeven", "Inside the band.")
          .word(Outcome::open, "open", "Not closed.");
  return e;
}

// Separate from Outcome although both have the word `breakeven`: here it says that the exit was at
// a stop moved to the entry, there that the net lies in the band. A trade stopped at its entry
// with 5 in fees and a band of 3 has the result breakeven and the outcome loss.
const json::Enum& json_decl(json::Tag<TradeResult>) {
  // The text gives an order of precedence: the trader's own reason wins, then the kind of the
  // closing order, and the position of the exit price decides only when neither is known. The
  // literal pieces are joined without a separator, so each needs its trailing space.
  static const json::Enum e =
      json::enumeration<TradeResult>("TradeResult",
                                     "How a trade ended: the trader's own exit reason when given, else what the "
                                     "closing order was (a bracket's stop or target), else where the exit stood "
                                     "against the stop and target.")
          .word(TradeResult::target, "target", "At the target.")
          .word(TradeResult::stop, "stop", "At the original stop.")
          .word(TradeResult::trailed, "trailed", "At a stop trailed into profit.")
          .word(TradeResult::breakeven, "breakeven", "At a stop moved to the entry.")
          .word(TradeResult::manual, "manual", "Closed by hand.")
          .word(TradeResult::open, "open", "Still open.");
  return e;
}

// These words overlap with those of TradeResult but are not the same set: `stop_loss` here
// corresponds to `stop` there, `take_profit` to `target` and `trailing_stop` to `trailed`, while
// `time_based` has no word of its own there. The two cannot be exchanged as text.
const json::Enum& json_decl(json::Tag<ExitReason>) {
  static const json::Enum e = json::enumeration<ExitReason>("ExitReason", "The trader's reason for the exit.")
                                  .word(ExitReason::manual, "manual", "Closed by hand.")
                                  .word(ExitReason::stop_loss, "stop_loss", "The original stop.")
                                  .word(ExitReason::trailing_stop, "trailing_stop", "A trailed stop.")
                                  .word(ExitReason::take_profit, "take_profit", "The target.")
                                  .word(ExitReason::time_based, "time_based", "Time (end of session).")
                                  .word(ExitReason::breakeven, "breakeven", "Stopped at the entry.");
  return e;
}

// There is no word for a trade that was not measured; in JournalTrade that case is the absence of
// a basis. The two words are also quoted in the help text of `excursionBasis` and have to be
// changed together with it.
const json::Enum& json_decl(json::Tag<ExcursionBasis>) {
  static const json::Enum e = json::enumeration<ExcursionBasis>("ExcursionBasis", "What MAE and MFE were measured from.")
                                  .word(ExcursionBasis::bars, "bars",
                                        "The 1-minute bars wholly inside the trade, its first and last part minutes "
                                        "from the saved prints where they were saved.")
                                  .word(ExcursionBasis::prints, "prints", "The saved prints of the whole trade.");
  return e;
}

// The words carry no help text, since word() is also callable with just the enumerator and its
// word. An enumerator added to Emotion needs a line here too; the compiler does not report one
// left out of the chain.
const json::Enum& json_decl(json::Tag<Emotion>) {
  static const json::Enum e = json::enumeration<Emotion>("Emotion", "The trader's state of mind.")
                                  .word(Emotion::confident, "confident")
                                  .word(Emotion::neutral, "neutral")
                                  .word(Emotion::anxious, "anxious")
                                  .word(Emotion::fearful, "fearful")
                                  .word(Emotion::greedy, "greedy")
                                  .word(Emotion::frustrated, "frustrated")
                                  .word(Emotion::excited, "excited");
  return e;
}

// Tells the broad kind of origin only. The finer one, such as which import format was used, is the
// separate `source` text of JournalTrade.
const json::Enum& json_decl(json::Tag<FillOrigin>) {
  static const json::Enum e = json::enumeration<FillOrigin>("FillOrigin", "Where a trade's fills came from.")
                                  .word(FillOrigin::broker, "broker", "A connection's own fills (Corvane Paper, Rithmic).")
                                  .word(FillOrigin::import, "import", "An imported export.")
                                  .word(FillOrigin::manual, "manual", "Logged by hand.");
  return e;
}

// Carries the tag's name, colour and group beside its id, so a reader can show the tag on a trade
// without a second lookup.
const json::Record& json_decl(json::Tag<TagRef>) {
  static const json::Record r = json::record<TagRef>("TagRef", "A tag on a trade.")
                                    .field("id", &TagRef::id, "Id.")
                                    .field("name", &TagRef::name, "Name.")
                                    .field("color", &TagRef::color, "Colour (`#rrggbb`).")
                                    .field("group", &TagRef::group, "Its group (`Mistake`), or empty.");
  return r;
}

// The category's four words are given only in its help text, as this declaration ties the key to
// no enumeration of them here; a fifth category means changing that text by hand. The rule's text
// travels with its id, so the check can be read on its own.
const json::Record& json_decl(json::Tag<RuleCheck>) {
  static const json::Record r =
      json::record<RuleCheck>("RuleCheck", "A setup rule as checked on a trade.")
          .field("ruleId", &RuleCheck::rule_id, "Rule id.")
          .field("text", &RuleCheck::text, "Its text.")
          .field("category", &RuleCheck::category, "`entry`, `exit`, `risk` or `management`.")
          .field("checked", &RuleCheck::checked, "Followed on this trade.");
  return r;
}

// Describes the file without its contents; `size` gives the bytes and `id` is what identifies it.
// An id in the stated form is 5 + 32 = 37 characters long. The form of the id and the limit on the
// name are passed on as text, so this declaration does not check them.
const json::Record& json_decl(json::Tag<AttachmentInfo>) {
  using A = AttachmentInfo;
  static const json::Record r =
      json::record<A>("AttachmentInfo", "A file attached to a trade or a day.")
          .field("id", &A::id, "The file's id: `file-` followed by 32 lower-case hex digits.")
          .field("filename", &A::filename, "File name, at most 200 characters.")
          .field("mediaType", &A::media_type, "Media type (`image/png`).")
          .field("size", &A::size, "Bytes.")
          .field("caption", &A::caption, "Caption.")
          .field("createdAt", &A::created_at, "When attached.");
  return r;
}

// Several fields change meaning with `status`: while a trade is open, the exit price averages the
// partial exits, the trade date comes from the entry and the gross is what has been realized so
// far. Code that sums or groups trades has to look at the status first.
const json::Record& json_decl(json::Tag<JournalTrade>) {
  using T = JournalTrade;
  // Worked values for the derived fields: buying 2, selling 1 and buying 2 more gives qty 4 but
  // maxQty 3. A short from 100 to 97 has points +3, which is 12 ticks at a tick of 0.25. Entry
  // 100, stop 98 and target 106 give plannedRr 6 / 2 = 3, and the absolute values make the same
  // formula serve shorts. A net of 150 on a risk of 100 is an rMultiple of 1.5.
  static const json::Record r =
      json::record<T>("JournalTrade", "A trade as the journal lists it: built from its fills, with what the trader added.")
          .field("id", &T::id, "Stable id (from the account, the instrument and the trade's first fill).")
          .field("accountId", &T::account_id, "The account id of the fills.")
          .field("accountName", &T::account_name, "The account as the trader knows it.")
          .field("instrument", &T::instrument, "Exact instrument (`NQZ6.CME`).")
          .field("symbol", &T::symbol, "What it is grouped and shown by: a future's root (`NQ`), a stock's ticker.")
          .field("side", &T::side, "`buy` for a long, `sell` for a short.")
          .field("status", &T::status, "Open or closed.")
          .field("qty", &T::qty, "Quantity entered (all adds).")
          .field("maxQty", &T::max_qty, "Largest position held.")
          .field("entryPrice", &T::entry_price, "Average entry price.")
          .field("exitPrice", &T::exit_price, "Average exit price (of the partial exits while open).")
          .field("openedAt", &T::opened_at, "First entry.")
          .field("closedAt", &T::closed_at, "Last exit.")
          .field("tradeDate", &T::trade_date, "Trade date: the session date of the exit (of the entry while open).")
          .field("holdSecs", &T::hold_secs, "Seconds held (to the exit).")
          .field("grossPnl", &T::gross_pnl, "P&L before fees, from the contract spec (realized so far while open).")
          .field("fees", &T::fees, "Fees and commissions.")
          .field("netPnl", &T::net_pnl, "Net P&L.")
          .field("points", &T::points, "Points per unit, signed by direction.")
          .field("ticks", &T::ticks, "Ticks per unit.")
          .field("priceDecimals", &T::price_decimals, "Decimals to show prices with.")
          .field("outcome", &T::outcome, "Win, loss, breakeven or open.")
          .field("result", &T::result, "How it ended.")
          .field("stopPrice", &T::stop_price,
                 "The stop it was planned with: the trader's own, else the first stop that covered it according "
                 "to its recorded order activity, else the entry order's bracket stop.")
          .field("targetPrice", &T::target_price, "The target it was planned with.")
          .field("planFrom", &T::plan_from,
                 "Where the stop and target came from: `you` (the trader's), `activity` (the first stop and target "
                 "that covered it) or `order` (the entry order's bracket).")
          .field("risk", &T::risk, "Money at risk at the stop.")
          .field("rMultiple", &T::r_multiple, "Net P&L in units of that risk; none without a risk.")
          .field("plannedRr", &T::planned_rr, "Planned reward to risk (|target − entry| / |entry − stop|).")
          .field("mae", &T::mae,
                 "Largest move against the trade while held, in money (from the prices printed while it was open; "
                 "`excursionBasis` says which).")
          .field("mfe", &T::mfe,
                 "Largest move in its favour while held, in money (from the prices printed while it was open; "
                 "hindsight).")
          .field("maePrice", &T::mae_price, "The price of the largest adverse move.")
          .field("mfePrice", &T::mfe_price, "The price of the largest favourable move.")
          .field("excursionBasis", &T::excursion_basis,
                 "What MAE and MFE were measured from: `prints` (the saved prints of the whole trade) or `bars` (the "
                 "1-minute bars wholly inside it, its first and last part minutes from saved prints where there "
                 "were any); none while they are not measured.")
          .field("setupId", &T::setup_id, "Setup (playbook) id.")
          .field("setupName", &T::setup_name, "Setup name.")
          .field("tags", &T::tags, "The tags on the trade.")
          .field("rating", &T::rating, "The trader's rating, 1 to 5 when set.")
          .field("reviewed", &T::reviewed, "Reviewed by the trader.")
          .field("emotion", &T::emotion, "The trader's mood.")
          .field("exitReason", &T::exit_reason, "The trader's exit reason.")
          .field("hasNotes", &T::has_notes, "The trade has notes.")
          .field("attachments", &T::attachments, "Screenshots and files attached.")
          .field("origin", &T::origin, "Where its fills came from.")
          .field("source", &T::source, "The fills' source (`paper`, `rithmic`, `csv:projectx`).")
          .field("reportedPnl", &T::reported_pnl,
                 "The platform's own P&L (imports that report one), for reconciliation.")
          .field("executions", &T::executions, "Number of executions.")
          .field("activity", &T::activity,
                 "What its recorded order activity measures: the initial stop and risk, R on that risk, stop "
                 "moves, time without a stop, how it ended; null when none of its orders is known.");
  return r;
}

// `realized` is before fees and `fee` stands beside it, so adding up `realized` over the rows
// gives a gross figure, not the net. The role is known only when the connection supplied it and
// cannot be relied on for every row.
const json::Record& json_decl(json::Tag<ExecutionRow>) {
  using E = ExecutionRow;
  // `kind` tells what the execution did to the position and `side` which way it traded, so both
  // are needed: a sell is an entry or add for a short but an exit for a long.
  static const json::Record r =
      json::record<E>("ExecutionRow", "One execution of a trade.")
          .field("fillId", &E::fill_id, "Fill id.")
          .field("kind", &E::kind, "Entry, add, partial exit or exit.")
          .field("side", &E::side, "Side of the fill.")
          .field("qty", &E::qty, "Quantity.")
          .field("price", &E::price, "Price.")
          .field("ts", &E::ts, "Time.")
          .field("fee", &E::fee, "Its share of fees.")
          .field("realized", &E::realized, "Gross P&L this part realized.")
          .field("role", &E::role, "The order it filled (`stop_loss`, `take_profit`), when the connection said.");
  return r;
}

}  // namespace corvane::journal
