/*
 * Describes the saved-trades structs to the JSON layer: for each one, a record ties key names to
 * members and gives the text shown for them. The Tag argument picks the overload for a type. Each
 * record is a function-local static, built on the first call and returned by reference from then
 * on; C++ runs that step once even when several threads arrive together. Keys are what callers
 * see, so renaming a member is harmless while renaming a key changes the format. Input records end
 * in refuse_unknown, output records do not.
 */
#include "market/pull/saved_trades_records.hpp"

#include "core/value_codecs.hpp"

namespace corvane::market {

namespace json = core::json;

// The key names match the members here, which is not so in the totals record below.
const json::Record& json_decl(json::Tag<HistoryUse>) {
  static const json::Record r =
      json::record<HistoryUse>("HistoryUse",
                               "What a connection's history replays have sent: requests asked and the bytes of their "
                               "answers.")
          .field("requests", &HistoryUse::requests, "Requests to the history service.")
          .field("bytes", &HistoryUse::bytes, "Bytes of their answers.");
  return r;
}

// Three names differ from the C++ side: the record is called HistoryPulled, week reads
// last_seven_days and total reads all_days. The week is a rolling one: on a Wednesday it reaches
// back to the Thursday before.
const json::Record& json_decl(json::Tag<HistoryUseTotals>) {
  static const json::Record r =
      json::record<HistoryUseTotals>("HistoryPulled",
                                     "What one connection's history service sent, so a login's data allowance can be "
                                     "watched.")
          .field("source", &HistoryUseTotals::source, "The connection.")
          .field("today", &HistoryUseTotals::today, "Today (UTC).")
          .field("week", &HistoryUseTotals::last_seven_days, "The last seven days (UTC), today included.")
          .field("total", &HistoryUseTotals::all_days, "Every day this machine counted.");
  return r;
}

// With no fields listed, refuse_unknown turns away an object with any key in it, so a caller who
// tries to filter gets an error and not an unfiltered list.
const json::Record& json_decl(json::Tag<SavedTradesInput>) {
  static const json::Record r =
      json::record<SavedTradesInput>("SavedTradesInput",
                                     "`market.saved_trades` input. It takes no parameters; `{}` is the only valid "
                                     "value.")
          .refuse_unknown();
  return r;
}

// days, prints and bytes come from the store's series summary, while first and last come from its
// coverage list and stay unset when that list is empty.
const json::Record& json_decl(json::Tag<SavedContractInfo>) {
  static const json::Record r =
      json::record<SavedContractInfo>("SavedContractInfo", "The prints saved of one dated contract from one connection.")
          .field("source", &SavedContractInfo::source, "The connection that served them.")
          .field("instrument", &SavedContractInfo::instrument, "The dated contract (`NQZ6.CME`).")
          .field("days", &SavedContractInfo::days, "Trade dates with something saved.")
          .field("prints", &SavedContractInfo::prints, "Prints saved.")
          .field("bytes", &SavedContractInfo::bytes, "Their compressed size, in bytes.")
          .field("first", &SavedContractInfo::first, "The oldest trade date saved.")
          .field("last", &SavedContractInfo::last, "The newest trade date saved.");
  return r;
}

// path is left unset when the store has no file path, and pulled is empty when the state has no
// meter. The line break inside the text for pulled is part of the description that readers get.
const json::Record& json_decl(json::Tag<SavedTradesOutput>) {
  static const json::Record r =
      json::record<SavedTradesOutput>("SavedTradesOutput", "`market.saved_trades` output.")
          .field("path", &SavedTradesOutput::path, "The tick store file (`<data dir>/ticks/ticks.db`).")
          .field("diskBytes", &SavedTradesOutput::disk_bytes,
                 "What it takes on disk, in bytes (with its write-ahead log).")
          .field("keepSessions", &SavedTradesOutput::keep_sessions,
                 "How many sessions of each contract are kept (setting `market.savedTradeSessions`).")
          .field("contracts", &SavedTradesOutput::contracts, "Every saved contract.")
          .field("pulled", &SavedTradesOutput::pulled,
                 "What each connection's history service sent: requests and bytes today, this week and in\n"
                 "all, so a login's data allowance can be watched.");
  return r;
}

// filter_pulls and take_pulls both keep the order they are given, so "newest first" rests on the
// order in which Pulls::summaries lists them.
const json::Record& json_decl(json::Tag<ListPullsOutput>) {
  static const json::Record r =
      json::record<ListPullsOutput>("ListPullsOutput", "`market.list_pulls` output.")
          .field("pulls", &ListPullsOutput::pulls, "The pulls asked for that are not released, newest first.")
          .field("omitted", &ListPullsOutput::omitted, "Pulls that matched past the limit, left out.");
  return r;
}

// One record serves cancel, resume and release, so a key added here would be accepted by all three
// tools.
const json::Record& json_decl(json::Tag<PullIdInput>) {
  static const json::Record r = json::record<PullIdInput>("PullIdInput", "Names one date-range pull.")
                                    .field("id", &PullIdInput::id, "The pull's id, as `market.list_pulls` lists it.")
                                    .refuse_unknown();
  return r;
}

// Echoes the id from the request. It is sent only after pruning has succeeded too, so getting it
// means both steps are done.
const json::Record& json_decl(json::Tag<ReleasePullOutput>) {
  static const json::Record r = json::record<ReleasePullOutput>("ReleasePullOutput", "`market.release_pull` output.")
                                    .field("id", &ReleasePullOutput::id, "The pull released.");
  return r;
}

// instrument is the one field without defaulted(). The defaults are stated in words here, not set:
// data_coverage passes the input on to coverage_check. By the text, a to of 2026-10-29 with no
// from starts at 2026-10-01.
const json::Record& json_decl(json::Tag<DataCoverageInput>) {
  static const json::Record r =
      json::record<DataCoverageInput>("DataCoverageInput", "`market.data_coverage` input.")
          .field("instrument", &DataCoverageInput::instrument,
                 "A futures root (`NQ`: each day is the contract that was the front month that day) or a dated "
                 "contract (`NQZ6`).")
          .field("from", &DataCoverageInput::from,
                 "First trade date, `YYYY-MM-DD` (default: four weeks before `to`).")
          .defaulted()
          .field("to", &DataCoverageInput::to, "Last trade date (default: today).")
          .defaulted()
          .field("scope", &DataCoverageInput::scope,
                 "`rth` (default) for regular trading hours, `session` for the whole session.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// printsSaved is a count, but printsMissing and barsMissing are lists of dates. A day saved in
// part is listed as missing, so of 20 days with 17 whole, 1 partial and 2 empty, printsSaved is 17
// and printsMissing has 3 dates.
const json::Record& json_decl(json::Tag<DataCoverageOutput>) {
  static const json::Record r =
      json::record<DataCoverageOutput>("DataCoverageOutput", "`market.data_coverage` output.")
          .field("card", &DataCoverageOutput::card,
                 "The card the chat shows, every trading day with its prints and bars.")
          .field("days", &DataCoverageOutput::days, "Trading days in the span that have ended.")
          .field("printsSaved", &DataCoverageOutput::prints_saved, "Days whose prints are all saved.")
          .field("printsMissing", &DataCoverageOutput::prints_missing,
                 "Days with no prints or only some of them saved, oldest first (`YYYY-MM-DD`).")
          .field("barsMissing", &DataCoverageOutput::bars_missing,
                 "Days with no 1-minute bars or only some of them saved, oldest first.")
          .field("downloading", &DataCoverageOutput::downloading,
                 "The missing days are downloading in the background now; the card shows their progress.");
  return r;
}

}  // namespace corvane::market
