// JSON declarations of a vendor's history API.
#include "intel/source/spec/history_api.hpp"

#include "core/json/declare.hpp"

namespace corvane::intel {

namespace json = core::json;

// Neither field has a default, so both must be given. They are both strings, and the array form
// goes by position: ["NQ_NDX", "NQ"] files the ticker NQ_NDX under NQ, and swapping the fields
// here would reverse that without any reading error.
const json::Record& json_decl(json::Tag<HistoryTicker>) {
  static const json::Record r =
      json::record<HistoryTicker>(
          "HistoryTicker",
          "One ticker a vendor's history API serves and the instrument its values are filed under.")
          .field("ticker", &HistoryTicker::ticker,
                 "The vendor's ticker (`NDX`, a futures-scale `NQ_NDX`).")
          .field("instrument", &HistoryTicker::instrument,
                 "The Corvane root or symbol it is filed under (`NDX`, `NQ`), its price space kept.");
  return r;
}

// A .defaulted() applies to the field before it, so `path`, `daysBack` and `dailyCap` must be
// given; the zeros in the struct serve specs built in code. The array form may leave out trailing
// defaults alone, so one that reaches `dailyCap` has to fill `query`, `link` and `pool` too. An
// absent `pool` stays empty here, the name in its description being applied by whoever uses it.
const json::Record& json_decl(json::Tag<HistoryApiSpec>) {
  static const json::Record r =
      json::record<HistoryApiSpec>(
          "HistoryApiSpec",
          "A vendor's history API: one file per ticker, package and day, a list of snapshots each "
          "shaped\nlike the live response of the package's request (JSON list, JSON lines, or gzip "
          "of either).")
          .field("path", &HistoryApiSpec::path,
                 "Path, joined to the base URL (`/hist/{ticker}/{endpoint}/{date}`). Templates: "
                 "`{ticker}`,\n`{package}` (the request's package, lower case), `{endpoint}` (the "
                 "request's endpoint),\n`{request}` (its id) and `{date}` (`YYYY-MM-DD`).")
          .field("query", &HistoryApiSpec::query, "Query parameters, sent as written.")
          .defaulted()
          .field("link", &HistoryApiSpec::link,
                 "Selector of a download link in the answer, when the vendor answers with a link "
                 "to the file\ninstead of the file (`url`). The link must be `https://`; it is "
                 "fetched without the secret.")
          .defaulted()
          .field("daysBack", &HistoryApiSpec::days_back, "How many days back the vendor keeps.")
          .field("pool", &HistoryApiSpec::pool, "Quota pool it counts against (default `history`).")
          .defaulted()
          .field("dailyCap", &HistoryApiSpec::daily_cap, "Requests a day Corvane allows itself on it.")
          .field("tickers", &HistoryApiSpec::tickers,
                 "Tickers it serves besides the instruments' own (`NQ_NDX`), with the instrument "
                 "each is filed\nunder.")
          .defaulted()
          .refuse_unknown();
  return r;
}

}  // namespace corvane::intel
