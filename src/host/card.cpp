#include "host/card.hpp"

#include "core/value_codecs.hpp"

namespace corvane::host {

namespace json = core::json;

const json::Enum& json_decl(json::Tag<Held>) {
  static const json::Enum e = json::enumeration<Held>("Held", "How much of a day's part is saved.")
                                  .word(Held::saved, "saved", "All of it.")
                                  .word(Held::partial, "partial", "Some of it.")
                                  .word(Held::missing, "missing", "None of it.");
  return e;
}

const json::Record& json_decl(json::Tag<CoverageDay>) {
  static const json::Record r =
      json::record<CoverageDay>("CoverageDay", "One trading day's data on this machine.")
          .field("date", &CoverageDay::date, "Trade date, YYYY-MM-DD.")
          .field("contract", &CoverageDay::contract, "The dated contract of that day.")
          .field("prints", &CoverageDay::prints, "How much of the day's prints is saved.")
          .field("bars", &CoverageDay::bars, "How much of the day's 1-minute bars is saved.")
          .field("outOfReach", &CoverageDay::out_of_reach, "Older than the connection keeps.")
          .defaulted()
          .field("note", &CoverageDay::note, "Why its prints are not saved whole, or null.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<CoverageDownload>) {
  static const json::Record r =
      json::record<CoverageDownload>("CoverageDownload", "A download of a market's missing prints.")
          .field("pullId", &CoverageDownload::pull_id, "The pull it is.")
          .field("state", &CoverageDownload::state, "Where the download stands.")
          .field("days", &CoverageDownload::days, "Trading days it covers.")
          .field("done", &CoverageDownload::done, "Days with an answer.")
          .field("failed", &CoverageDownload::failed, "Days that failed.")
          .field("outOfReach", &CoverageDownload::out_of_reach, "Days older than the connection keeps.")
          .field("current", &CoverageDownload::current, "The day being fetched, or null.")
          .field("piecesDone", &CoverageDownload::pieces_done, "Pieces of the current day answered.")
          .field("pieces", &CoverageDownload::pieces, "Pieces the current day needs.")
          .field("etaSeconds", &CoverageDownload::eta_seconds, "Seconds left at the pace so far, or null.")
          .field("waitingFor", &CoverageDownload::waiting_for, "The connection it waits for, or null.")
          .field("waitingWhy", &CoverageDownload::waiting_why, "Why that connection cannot answer now, or null.")
          .defaulted()
          .field("fetching", &CoverageDownload::fetching, "Days of the span it fetches.")
          .defaulted()
          .field("fetched", &CoverageDownload::fetched, "Of those, the days fetched and saved.")
          .defaulted()
          .field("later", &CoverageDownload::later, "Days to be asked again later.")
          .defaulted()
          .field("auto", &CoverageDownload::auto_started, "Started by the runtime itself.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<DataCoverage>) {
  static const json::Record r =
      json::record<DataCoverage>("DataCoverage", "Saved and missing days of one market.")
          .field("symbol", &DataCoverage::symbol, "The market as asked.")
          .field("scope", &DataCoverage::scope, "The part of each day counted: rth or session.")
          .field("from", &DataCoverage::from, "First trade date, YYYY-MM-DD.")
          .field("to", &DataCoverage::to, "Last trade date, YYYY-MM-DD.")
          .field("days", &DataCoverage::days, "Every trading day of the span, oldest first.")
          .field("download", &DataCoverage::download, "The download of the missing prints, or null.")
          .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<SessionTrade>) {
  static const json::Record r =
      json::record<SessionTrade>("SessionTrade", "One trade of a trading session.")
          .field("id", &SessionTrade::id, "The journal's trade id.")
          .field("symbol", &SessionTrade::symbol, "What the trade is grouped by.")
          .field("side", &SessionTrade::side, "buy for a long, sell for a short.")
          .field("qty", &SessionTrade::qty, "Contracts entered.")
          .field("entryPrice", &SessionTrade::entry_price, "Average entry.")
          .field("exitPrice", &SessionTrade::exit_price, "Average exit; null while open.")
          .field("priceDecimals", &SessionTrade::price_decimals, "Decimals its prices show with.")
          .field("netPnl", &SessionTrade::net_pnl, "Net P&L.")
          .field("rMultiple", &SessionTrade::r_multiple, "Net P&L in units of its risk at the stop, or null.")
          .field("openedAt", &SessionTrade::opened_at, "First entry.")
          .field("closedAt", &SessionTrade::closed_at, "Last exit, or null.");
  return r;
}

const json::Record& json_decl(json::Tag<SessionIssue>) {
  static const json::Record r =
      json::record<SessionIssue>("SessionIssue", "A failure or a friction of a trading session.")
          .field("title", &SessionIssue::title, "One line.")
          .field("detail", &SessionIssue::detail, "What happened.")
          .field("from", &SessionIssue::from, "Who found it: analyst or corvane.")
          .field("url", &SessionIssue::url, "The issue it was filed as, or null.")
          .field("notFiled", &SessionIssue::not_filed, "Why it was not filed, or null.");
  return r;
}

const json::Record& json_decl(json::Tag<TradingSessionReport>) {
  static const json::Record r =
      json::record<TradingSessionReport>("TradingSessionReport", "A trading session the analyst ran on its own.")
          .field("date", &TradingSessionReport::date, "Trade date, YYYY-MM-DD.")
          .field("accountId", &TradingSessionReport::account_id, "The account it traded.")
          .field("accountName", &TradingSessionReport::account_name, "The account as the user knows it.")
          .field("environment", &TradingSessionReport::environment, "The kind of account.")
          .field("startedAt", &TradingSessionReport::started_at, "When it started.")
          .field("endedAt", &TradingSessionReport::ended_at, "When it ended.")
          .field("trades", &TradingSessionReport::trades, "The trades it opened, oldest first.")
          .field("netPnl", &TradingSessionReport::net_pnl, "Their net P&L in the account's currency.")
          .field("log", &TradingSessionReport::log, "What the analyst did and why (Markdown).")
          .field("issues", &TradingSessionReport::issues, "What went wrong or slowed it down.");
  return r;
}

const json::Union& json_decl(json::Tag<CardBody>) {
  static const json::Union u = json::tagged_union<CardBody>("CardBody", "kind", "What a card shows.")
                                   .variant<DataCoverage>("data_coverage", "Data coverage of a market.")
                                   .variant<TradingSessionReport>("trading_session", "A trading session report.");
  return u;
}

const json::Record& json_decl(json::Tag<CardAction>) {
  static const json::Record r = json::record<CardAction>("CardAction", "What can be done from a card.")
                                    .field("label", &CardAction::label, "Its words.")
                                    .field("tool", &CardAction::tool, "The dotted name of the tool it calls.")
                                    .field("input", &CardAction::input, "The tool's input, passed as it is.")
                                    .field("primary", &CardAction::primary, "Whether it is the card's main action.")
                                    .defaulted();
  return r;
}

const json::Record& json_decl(json::Tag<Card>) {
  static const json::Record r = json::record<Card>("Card", "A live panel in the chat.")
                                    .field("id", &Card::id, "card- and the maker's id.")
                                    .field("body", &Card::body, "What the card shows.")
                                    .field("actions", &Card::actions, "What can be done from it, in display order.")
                                    .defaulted()
                                    .field("updatedAt", &Card::updated_at, "When it last changed.");
  return r;
}

}  // namespace corvane::host
