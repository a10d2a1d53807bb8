/*
 * Describes, for JSON, the questions and answers of the tools that look up instruments, contract
 * specs and sessions. Each overload builds its table once, on the first call, and returns a
 * reference to that same static object afterwards. The input records end in refuse_unknown() and
 * mark optional keys with defaulted(), while the output records use neither. Modifiers act on the
 * field chained just before them, so a new field must not be slipped between a field and its
 * defaulted().
 */
#include "market/io/instrument_records.hpp"

#include "core/value_codecs.hpp"

namespace corvane::market {

namespace json = core::json;

// All three keys may be left out. defaulted() is given no value, so the limit of 20 exists here
// only as text: an omitted `limit` leaves the member empty, and whoever runs the search has to
// supply the number. Changing it means changing both places.
const json::Record& json_decl(json::Tag<SearchInstrumentsInput>) {
  static const json::Record r =
      json::record<SearchInstrumentsInput>("SearchInstrumentsInput", "`market.search_instruments` input.")
          .field("query", &SearchInstrumentsInput::query,
                 "Free text: symbol, root, name or exchange. Empty lists everything.")
          .defaulted()
          .field("assetClass", &SearchInstrumentsInput::asset_class, "Restrict to an asset class.")
          .defaulted()
          .field("limit", &SearchInstrumentsInput::limit, "Maximum results (default 20).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// The order of `results` carries the ranking; there is no score field, so sorting the list again
// loses it.
const json::Record& json_decl(json::Tag<SearchInstrumentsOutput>) {
  static const json::Record r =
      json::record<SearchInstrumentsOutput>("SearchInstrumentsOutput", "`market.search_instruments` output.")
          .field("results", &SearchInstrumentsOutput::results, "Matches, best first.");
  return r;
}

// The limit counts per connection, not for the whole answer: with a limit of 500 and three
// connections, up to 1500 instruments can come back. As with the search, the default and the range
// are stated in the description and not attached to the field.
const json::Record& json_decl(json::Tag<ListInstrumentsInput>) {
  static const json::Record r =
      json::record<ListInstrumentsInput>("ListInstrumentsInput", "`market.list_instruments` input.")
          .field("connection", &ListInstrumentsInput::connection,
                 "Only this connection (an id from connections.list); default: every market-data connection.")
          .defaulted()
          .field("assetClass", &ListInstrumentsInput::asset_class, "Restrict to an asset class.")
          .defaulted()
          .field("limit", &ListInstrumentsInput::limit, "Most instruments per connection (default 500, 1–2000).")
          .defaulted()
          .refuse_unknown();
  return r;
}

// An empty `instruments` has two meanings, and `error` tells them apart: null means the connection
// answered and lists nothing, a text means it could not answer. `feedsDesk` does not promise every
// exchange, since those named in market.dataByExchange are served by their own connection.
const json::Record& json_decl(json::Tag<ListedConnection>) {
  static const json::Record r =
      json::record<ListedConnection>("ListedConnection", "One market-data connection and the instruments it serves.")
          .field("id", &ListedConnection::id, "Connection id (`rithmic-apex`).")
          .field("displayName", &ListedConnection::display_name, "Its display name.")
          .field("feedsDesk", &ListedConnection::feeds_desk,
                 "True when the desk's market data comes from this connection now: the connection named by\n"
                 "market.dataSource, which serves every exchange without a connection of its own in market.dataByExchange.")
          .field("instruments", &ListedConnection::instruments,
                 "What the connection serves, as it lists them (for a futures connection, each product's\n"
                 "front month); empty when it lists nothing or failed to answer.")
          .field("error", &ListedConnection::error,
                 "Why it could not answer (still logging in, down), when it could not.");
  return r;
}

const json::Record& json_decl(json::Tag<ListInstrumentsOutput>) {
  static const json::Record r =
      json::record<ListInstrumentsOutput>("ListInstrumentsOutput", "`market.list_instruments` output.")
          .field("connections", &ListInstrumentsOutput::connections,
                 "Each market-data connection with what it serves, the one feeding the desk first.");
  return r;
}

// `instrument` has no defaulted(), so it is the one key a caller must give.
const json::Record& json_decl(json::Tag<GetContractSpecInput>) {
  static const json::Record r =
      json::record<GetContractSpecInput>("GetContractSpecInput", "`market.get_contract_spec` input.")
          .field("instrument", &GetContractSpecInput::instrument, "Instrument id or symbol.")
          .refuse_unknown();
  return r;
}

// Carries the whole instrument next to its spec, so a caller who asked by symbol also sees what
// the symbol resolved to.
const json::Record& json_decl(json::Tag<ContractSpecOutput>) {
  static const json::Record r =
      json::record<ContractSpecOutput>("ContractSpecOutput", "`market.get_contract_spec` output.")
          .field("instrument", &ContractSpecOutput::instrument, "The instrument.")
          .field("spec", &ContractSpecOutput::spec, "Its contract spec.");
  return r;
}

// Both ends count, so a `to` equal to `from` asks for one date and a `to` 366 days later covers
// 367 calendar dates. With neither given, the range runs from the trade date before the current
// one to the one after it.
const json::Record& json_decl(json::Tag<GetSessionsInput>) {
  static const json::Record r =
      json::record<GetSessionsInput>("GetSessionsInput", "`market.get_sessions` input.")
          .field("instrument", &GetSessionsInput::instrument, "Instrument id or symbol.")
          .field("from", &GetSessionsInput::from,
                 "First trade date, `YYYY-MM-DD`. Default: the trade date before the current one.")
          .defaulted()
          .field("to", &GetSessionsInput::to,
                 "Last trade date, inclusive, at most 366 days after `from`. Default: the trade date after the current one.")
          .defaulted()
          .refuse_unknown();
  return r;
}

// A weekend day without a session appears in neither list, because `holidays` names weekdays only;
// a caller cannot find every closed day by reading `holidays` alone.
const json::Record& json_decl(json::Tag<SessionsOutput>) {
  static const json::Record r =
      json::record<SessionsOutput>("SessionsOutput", "`market.get_sessions` output.")
          .field("instrument", &SessionsOutput::instrument, "The instrument.")
          .field("hours", &SessionsOutput::hours, "The hours of its calendar.")
          .field("sessions", &SessionsOutput::sessions,
                 "The instrument's trading sessions from `from` to `to`, oldest first, each with its open,\n"
                 "its close, the windows it trades in and its regular session (RTH).")
          .field("holidays", &SessionsOutput::holidays, "Weekdays in the range with no session of their own.");
  return r;
}

}  // namespace corvane::market
