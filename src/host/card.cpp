/*
 * Describes how chat cards are written to and read from JSON, from a single coverage day up to the
 * whole card. The tables nest: a card holds a tagged body, the body is a coverage or a session
 * report, and those hold lists of days, trades and issues with tables of their own. A
 * `defaulted()` call marks the field declared just before it as one a reader may find left out, so
 * its place in the chain matters. The order of the fields matters too, because it sets the order
 * of the keys and the positions in the array form. As static locals, the tables are built on first
 * use and stay valid until the program ends.
 */
#include "host/card.hpp"

#include "core/value_codecs.hpp"

namespace corvane::host {

namespace json = core::json;

// The third argument describes the word for readers of the schema; the second is what stands in
// the JSON.
const json::Enum& json_decl(json::Tag<Held>) {
  static const json::Enum e = json::enumeration<Held>("Held", "How much of a day is held.")
                                  .word(Held::saved, "saved", "All of the day's part.")
                                  .word(Held::partial, "partial", "Some of it.")
                                  .word(Held::missing, "missing", "None of it.");
  return e;
}

// The two defaulted fields come last so that an array form can stop before them. A day given as
// date, contract, `saved`, `partial` reads with `out_of_reach` false and no note, the values the
// struct starts with.
const json::Record& json_decl(json::Tag<CoverageDay>) {
  static const json::Record r =
      json::record<CoverageDay>("CoverageDay", "One trading day's data on this machine.")
          .field("date", &CoverageDay::date, "The trade date, `YYYY-MM-DD`.")
          .field("contract", &CoverageDay::contract, "The dated contract that day (the front month, for a root).")
          .field("prints", &CoverageDay::prints, "Its prints (each trade with its aggressor side).")
          .field("bars", &CoverageDay::bars, "Its 1-minute bars.")
          .field("outOfReach", &CoverageDay::out_of_reach, "Older than the connection keeps: no download can fetch it.")
          .defaulted()
          .field("note", &CoverageDay::note, "Why its prints are not saved whole, in a few plain words (`older than Rithmic keeps`,\n`today's session is still open`).")
          .defaulted();
  return r;
}

// The five defaulted fields close the list of 16. An array of 11 items thus ends at `waitingFor`,
// and the rest keep their initial values: no reason, three zero counters and `auto_started` false.
// A field put in among the first 11 would shift the later positions, so a new one belongs at the
// end, marked defaulted. `outOfReach` is a count here but a flag in `CoverageDay`. The key `auto`
// has a differently named member because `auto` is a C++ keyword.
const json::Record& json_decl(json::Tag<CoverageDownload>) {
  static const json::Record r =
      json::record<CoverageDownload>("CoverageDownload",
                                "A download of a market's missing prints through the connection's tick replay, one day at a\n"
                                "time in the background, following the roll for a root.")
          .field("pullId", &CoverageDownload::pull_id, "The pull it is (`market.list_pulls`, `market.cancel_pull`).")
          .field("state", &CoverageDownload::state, "Where the download stands.")
          .field("days", &CoverageDownload::days, "Trading days it covers.")
          .field("done", &CoverageDownload::done, "Days with an answer: fetched, found already saved, or without trades.")
          .field("failed", &CoverageDownload::failed, "Days that failed (a resume asks them once more).")
          .field("outOfReach", &CoverageDownload::out_of_reach, "Days older than the connection keeps history for.")
          .field("current", &CoverageDownload::current, "The day being fetched, `YYYY-MM-DD`.")
          .field("piecesDone", &CoverageDownload::pieces_done, "Its half-hour pieces answered so far.")
          .field("pieces", &CoverageDownload::pieces, "The pieces it needs.")
          .field("etaSeconds", &CoverageDownload::eta_seconds, "Seconds left at the pace so far.")
          .field("waitingFor", &CoverageDownload::waiting_for, "The connection it waits for, while it waits.")
          .field("waitingWhy", &CoverageDownload::waiting_why, "Why that connection cannot answer now, in a few plain words; none while it is only not\nconnected yet.")
          .defaulted()
          .field("fetching", &CoverageDownload::fetching, "Days of the span it fetches: the days not saved whole when it reached them.")
          .defaulted()
          .field("fetched", &CoverageDownload::fetched, "Of those, the days fetched and saved.")
          .defaulted()
          .field("later", &CoverageDownload::later, "Days the connection has not sent all of yet (asked again later).")
          .defaulted()
          .field("auto", &CoverageDownload::auto_started, "Started by Corvane itself (setting `market.autoDownload`), not by a press.")
          .defaulted();
  return r;
}

// `days` is the list of days itself, while the key of the same name inside `download` is a number.
// `scope`, `from` and `to` are plain strings, and this table does not check them: whoever fills
// the record must supply a known scope and well-formed dates. A missing `download` reads the same
// as null, meaning that none has been asked for.
const json::Record& json_decl(json::Tag<DataCoverage>) {
  static const json::Record r =
      json::record<DataCoverage>("DataCoverage", "Saved and missing days of one market over a span of trade dates.")
          .field("symbol", &DataCoverage::symbol, "The market as asked (`NQ` follows the roll; `NQZ6.CME` is one contract).")
          .field("scope", &DataCoverage::scope, "The part of each day counted: `rth` or `session`.")
          .field("from", &DataCoverage::from, "First trade date, `YYYY-MM-DD`.")
          .field("to", &DataCoverage::to, "Last trade date.")
          .field("days", &DataCoverage::days, "Every trading day of the span, oldest first.")
          .field("download", &DataCoverage::download, "The download of its missing prints, once one is asked for.")
          .defaulted();
  return r;
}

// Prices are written as the doubles they are; `priceDecimals` travels beside them for display and
// rounds nothing here. An open trade has null for `exitPrice` and `closedAt`, but `netPnl` is not
// optional and still carries a number, 0 unless the maker set it.
const json::Record& json_decl(json::Tag<SessionTrade>) {
  static const json::Record r =
      json::record<SessionTrade>("SessionTrade", "One trade of a trading session, as the journal has it.")
          .field("id", &SessionTrade::id, "The journal's trade id.")
          .field("symbol", &SessionTrade::symbol, "What it is grouped by (`MNQ`).")
          .field("side", &SessionTrade::side, "`buy` for a long, `sell` for a short.")
          .field("qty", &SessionTrade::qty, "Contracts entered.")
          .field("entryPrice", &SessionTrade::entry_price, "Average entry.")
          .field("exitPrice", &SessionTrade::exit_price, "Average exit; none while open.")
          .field("priceDecimals", &SessionTrade::price_decimals, "Decimals its prices show with.")
          .field("netPnl", &SessionTrade::net_pnl, "Net P&L.")
          .field("rMultiple", &SessionTrade::r_multiple, "Net P&L in units of its risk at the stop.")
          .field("openedAt", &SessionTrade::opened_at, "First entry.")
          .field("closedAt", &SessionTrade::closed_at, "Last exit.");
  return r;
}

// `url` and `notFiled` are independent optionals, and nothing here makes them exclude each other.
// The maker of the issue has to fill the one that applies. `from` names a finder, not a start date
// as in `DataCoverage`.
const json::Record& json_decl(json::Tag<SessionIssue>) {
  static const json::Record r =
      json::record<SessionIssue>("SessionIssue", "A failure or a friction of a trading session.")
          .field("title", &SessionIssue::title, "One line.")
          .field("detail", &SessionIssue::detail, "What happened.")
          .field("from", &SessionIssue::from, "Who found it: `analyst` (its log) or `corvane` (a tool that failed, the runner itself).")
          .field("url", &SessionIssue::url, "The GitHub issue it was filed as, or added to.")
          .field("notFiled", &SessionIssue::not_filed, "Why it was not filed.");
  return r;
}

// `netPnl` is stored, not summed from `trades` on writing, so the maker must keep the two in step:
// trades of 120 and -45 call for 75. `endedAt` is not optional, as the report is made when the
// session ends. None of the ten fields is defaulted, so one added later needs `defaulted()` if
// reports written before it are still to be read.
const json::Record& json_decl(json::Tag<TradingSessionReport>) {
  static const json::Record r =
      json::record<TradingSessionReport>("TradingSessionReport",
          "The report of one trading session the analyst ran for the user (Settings › Analyst › Trading\n"
          "sessions): written into the session's chat and the journal's day when it ends.")
          .field("date", &TradingSessionReport::date, "The trade date, `YYYY-MM-DD`.")
          .field("accountId", &TradingSessionReport::account_id, "The account it traded.")
          .field("accountName", &TradingSessionReport::account_name, "The account as the user knows it.")
          .field("environment", &TradingSessionReport::environment, "Its environment.")
          .field("startedAt", &TradingSessionReport::started_at, "When it started.")
          .field("endedAt", &TradingSessionReport::ended_at, "When it ended.")
          .field("trades", &TradingSessionReport::trades, "The trades it opened, from the journal, oldest first.")
          .field("netPnl", &TradingSessionReport::net_pnl, "Their net P&L, in the account's currency.")
          .field("log", &TradingSessionReport::log, "What the analyst did and why, in its own words (Markdown).")
          .field("issues", &TradingSessionReport::issues, "What went wrong or slowed it down, each filed as an issue when the user named a repository.");
  return r;
}

// The tag stands in the same object as the body's own fields, so neither record may declare a key
// called `kind`. A type added to the `CardBody` variant needs its entry here as well. A card whose
// body was not set holds an empty `DataCoverage`, the variant's first type, and is therefore
// tagged `data_coverage`.
const json::Union& json_decl(json::Tag<CardBody>) {
  static const json::Union u = json::tagged_union<CardBody>("CardBody", "kind", "A card's content, by kind.")
                                   .variant<DataCoverage>("data_coverage",
                                             "Which trading days of a market have their prints and bars on this machine.")
                                   .variant<TradingSessionReport>("trading_session",
                                                     "A trading session the analyst ran on its own: its trades, its log and what went wrong.");
  return u;
}

// `tool` is a bare name and `input` a raw JSON value; neither is checked against the tool here, so
// a mismatch shows up only when the action is pressed. Several actions could carry `primary`, as
// this table sets no limit.
const json::Record& json_decl(json::Tag<CardAction>) {
  static const json::Record r = json::record<CardAction>("CardAction", "One thing a card offers: a tool call made as the user when pressed.")
                                    .field("label", &CardAction::label, "Its words (`Download 12 days`).")
                                    .field("tool", &CardAction::tool, "The tool it calls.")
                                    .field("input", &CardAction::input, "The tool's input.")
                                    .field("primary", &CardAction::primary, "The card's main action.")
                                    .defaulted();
  return r;
}

// `actions` may be left out of an object, which reads as a card with no actions. In the array form
// it must be present, even if empty, because `updatedAt` follows it and is not defaulted: a
// three-item array would put the timestamp in the place of the actions.
const json::Record& json_decl(json::Tag<Card>) {
  static const json::Record r = json::record<Card>("Card",
                                    "A card the chat shows where a tool call made it, kept and updated by the runtime: its body\n"
                                    "changes live (topic `cards`), and each action is a tool call that goes through the same\n"
                                    "permission gate as any other.")
                                    .field("id", &Card::id, "Its id (`card-…`): the same card updates in place.")
                                    .field("body", &Card::body, "What it shows.")
                                    .field("actions", &Card::actions, "What can be done from it, in order.")
                                    .defaulted()
                                    .field("updatedAt", &Card::updated_at, "When it last changed.");
  return r;
}

}  // namespace corvane::host
