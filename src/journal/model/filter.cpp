/*
 * Declares the JSON form of choosing, listing, saving, exporting and searching trades. TradeFilter
 * is the shared part: the list, export and saved-filter records hold it as a member, so a change
 * to its fields reaches all of them. Inputs refuse unknown keys and mark what may be left out;
 * outputs do neither. The defaults and limits named in the descriptions are text, and only
 * modifiers such as min_length or defaulted(false) put a rule into the declaration.
 */
#include "journal/model/filter.hpp"

#include "core/json/declare.hpp"

namespace corvane::journal {

const json::Record& json_decl(json::Tag<TradeFilter>) {
  using F = TradeFilter;
  // Every field is defaulted, so `{}` is a valid filter that keeps all trades. Refusing unknown
  // keys matters most here: `symbol` written for `symbols` would otherwise be skipped and the
  // filter would cover more trades than asked. Different fields narrow together, while a list such
  // as `tags` accepts a trade with any of its entries. Both date bounds are inclusive, so equal
  // `from` and `to` cover one day. `weekdays` goes by the trade date but `hours` by the entry
  // time, so the two need not describe the same calendar day.
  static const json::Record r =
      json::record<F>("TradeFilter",
                      "Which trades a list, a report or an export covers. Every field narrows; absent fields keep\n"
                      "everything.")
          .field("accounts", &F::accounts, "Account ids.").defaulted()
          .field("symbols", &F::symbols, "Symbols (`NQ`, `QQQ`).").defaulted()
          .field("side", &F::side, "Long (`buy`) or short (`sell`).").defaulted()
          .field("status", &F::status, "Open or closed.").defaulted()
          .field("from", &F::from, "First trade date (inclusive, `YYYY-MM-DD`).").defaulted()
          .field("to", &F::to, "Last trade date (inclusive).").defaulted()
          .field("outcome", &F::outcome, "Win, loss or breakeven.").defaulted()
          .field("results", &F::results, "How they ended.").defaulted()
          .field("setups", &F::setups, "Setup ids (`none`: trades without a setup).").defaulted()
          .field("tags", &F::tags, "Tag ids (a trade with any of them).").defaulted()
          .field("weekdays", &F::weekdays, "Weekdays of the trade date (1 Monday … 7 Sunday).").defaulted()
          .field("hours", &F::hours, "Entry hours (0–23, in the journal's time zone).").defaulted()
          .field("sessions", &F::sessions, "Session names (by entry time).").defaulted()
          .field("minPnl", &F::min_pnl, "Least net P&L.").defaulted()
          .field("maxPnl", &F::max_pnl, "Most net P&L.").defaulted()
          .field("minR", &F::min_r, "Least R (trades without a stop are left out when set).").defaulted()
          .field("maxR", &F::max_r, "Most R.").defaulted()
          .field("minQty", &F::min_qty, "Least quantity.").defaulted()
          .field("maxQty", &F::max_qty, "Most quantity.").defaulted()
          .field("reviewed", &F::reviewed, "Reviewed or not.").defaulted()
          .field("minRating", &F::min_rating, "Least rating.").defaulted()
          .field("emotions", &F::emotions, "Moods.").defaulted()
          .field("search", &F::search, "Words in the symbol, setup, tags or notes.").defaulted()
          .field("ids", &F::ids, "These trades only.").defaulted()
          .refuse_unknown();
  return r;
}

// Ties each enumerator to the word used for it in JSON. Callers send these words, so an enumerator
// can be renamed freely but its word can't, and a new sort column needs a word here before JSON
// can name it. `r` and `r_initial` are separate columns: the second measures against the risk at
// the first stop.
const json::Enum& json_decl(json::Tag<TradeSortKey>) {
  using K = TradeSortKey;
  static const json::Enum e = json::enumeration<K>("TradeSortKey", "A column to sort trades by.")
                                  .word(K::opened, "opened", "Entry time.")
                                  .word(K::closed, "closed", "Exit time.")
                                  .word(K::symbol, "symbol")
                                  .word(K::side, "side")
                                  .word(K::qty, "qty", "Quantity.")
                                  .word(K::pnl, "pnl", "Net P&L.")
                                  .word(K::r, "r", "R multiple.")
                                  .word(K::initial_risk, "initial_risk", "Initial risk (money at the first stop).")
                                  .word(K::r_initial, "r_initial", "R on the initial risk.")
                                  .word(K::stop_moves, "stop_moves")
                                  .word(K::unprotected, "unprotected", "Time without a working stop.")
                                  .word(K::hold, "hold", "Time held.")
                                  .word(K::rating, "rating")
                                  .word(K::setup, "setup", "Setup name.")
                                  .word(K::account, "account", "Account name.")
                                  .word(K::fees, "fees");
  return e;
}

const json::Record& json_decl(json::Tag<ListTradesInput>) {
  using I = ListTradesInput;
  // All fields may be left out, so `{}` asks for the first page of every trade in the default
  // order. `offset` counts rows, not pages: with a limit of 200, the second page starts at offset
  // 200. The page size's default and ceiling stand in the description only; this declaration sets
  // neither.
  static const json::Record r =
      json::record<I>("ListTradesInput", "`journal.list_trades` input.")
          .field("filter", &I::filter, "Which trades.").defaulted()
          .field("sort", &I::sort, "Sort column (default entry time).").defaulted()
          .field("ascending", &I::ascending, "Ascending (default newest / largest first).").defaulted()
          .field("limit", &I::limit, "Page size (default 200, at most 2000; agents should ask for less).").defaulted()
          .field("offset", &I::offset, "Rows to skip.").defaulted()
          .refuse_unknown();
  return r;
}

// `total` and `summary` cover the whole filtered set, so they stay the same from page to page.
// With a total of 450 and a limit of 200, the pages hold 200, 200 and 50 trades; `total`, not the
// length of `trades`, tells when to stop.
const json::Record& json_decl(json::Tag<ListTradesOutput>) {
  using O = ListTradesOutput;
  static const json::Record r =
      json::record<O>("ListTradesOutput", "`journal.list_trades` output.")
          .field("trades", &O::trades, "The page.")
          .field("total", &O::total, "Trades the filter keeps.")
          .field("summary", &O::summary, "Measured over every trade the filter keeps (not only the page).");
  return r;
}

const json::Record& json_decl(json::Tag<SavedFilter>) {
  using S = SavedFilter;
  // `isDefault` is the one key that may be missing, and it then reads as false. Unknown keys
  // beside it are skipped, but those inside `filter` are refused by TradeFilter's own declaration,
  // so removing a field there makes a saved filter that still carries it unreadable.
  static const json::Record r = json::record<S>("SavedFilter")
                                    .field("id", &S::id, "Id.")
                                    .field("name", &S::name, "Name.")
                                    .field("filter", &S::filter, "The filter.")
                                    .field("isDefault", &S::is_default, "The trades list opens with it (one at most).")
                                    .defaulted(false);
  return r;
}

const json::Record& json_decl(json::Tag<SaveFilterInput>) {
  using I = SaveFilterInput;
  // `isDefault` is defaulted without a value, unlike in SavedFilter: absent has to stay distinct
  // from false, since it keeps the current choice while false gives it up. `filter` is required
  // because a save replaces the filter whole, so a caller who only renames one must send its
  // filter again.
  static const json::Record r =
      json::record<I>("SaveFilterInput", "`journal.save_filter` input.")
          .field("id", &I::id, "Id of the filter to replace (new without).")
          .defaulted()
          .field("name", &I::name, "Name.")
          .min_length(1)
          .field("filter", &I::filter, "The filter.")
          .field("isDefault", &I::is_default,
                 "Make it the default (the others stop being it) or not; absent keeps what it was.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// A missing filter narrows nothing, just as `{}` does, so an empty input asks for every trade.
const json::Record& json_decl(json::Tag<ExportInput>) {
  static const json::Record r = json::record<ExportInput>("ExportInput", "`journal.export_trades` input.")
                                    .field("filter", &ExportInput::filter, "Which trades.")
                                    .defaulted()
                                    .refuse_unknown();
  return r;
}

// The CSV travels as a string inside the answer, and `filename` is only a suggestion for whoever
// writes it to disk.
const json::Record& json_decl(json::Tag<ExportOutput>) {
  using O = ExportOutput;
  static const json::Record r = json::record<O>("ExportOutput", "`journal.export_trades` output.")
                                    .field("filename", &O::filename, "Suggested file name.")
                                    .field("csv", &O::csv, "The CSV.")
                                    .field("trades", &O::trades, "Trades in it.");
  return r;
}

const json::Record& json_decl(json::Tag<SearchInput>) {
  using I = SearchInput;
  // The minimum binds to `query`: `NQ` passes and `N` is refused before any search is made.
  static const json::Record r = json::record<I>("SearchInput", "`journal.search` input.")
                                    .field("query", &I::query, "Words (two letters or more).")
                                    .min_length(2)
                                    .field("limit", &I::limit, "Most hits (default 20).")
                                    .defaulted()
                                    .refuse_unknown();
  return r;
}

// `kind` decides how to read `id`: for `trade` it is a trade id, for `day` it is the date itself,
// so a receiver must look at `kind` before opening the hit.
const json::Record& json_decl(json::Tag<SearchHit>) {
  using H = SearchHit;
  static const json::Record r = json::record<H>("SearchHit", "A note that matched.")
                                    .field("kind", &H::kind, "`trade` or `day`.")
                                    .field("id", &H::id, "Trade id, or the date.")
                                    .field("title", &H::title, "What it is (`NQ long · 2 Oct`, `Fri 2 Oct`).")
                                    .field("snippet", &H::snippet, "The words around the match.")
                                    .field("date", &H::date, "Trade date.");
  return r;
}

// The hits are wrapped in an object, which leaves room for further keys beside them; a search
// without a match has an empty `hits` array.
const json::Record& json_decl(json::Tag<SearchOutput>) {
  static const json::Record r = json::record<SearchOutput>("SearchOutput", "`journal.search` output.")
                                    .field("hits", &SearchOutput::hits, "Hits, newest first.");
  return r;
}

}  // namespace corvane::journal
