/*
 * Holds each tool's question and answer as a plain struct that owns its data, with the json_decl
 * overloads at the end linking the structs to their JSON keys. An empty optional in an input means
 * the caller did not give that key, and the default is chosen later by the code that answers. A
 * member added here reaches the JSON only once its json_decl names it as well.
 */
#pragma once
// Inputs and outputs of the market tools that answer questions about instruments
// rather than prices: market.search_instruments, market.list_instruments,
// market.get_contract_spec and market.get_sessions. Read and written as the records of
// quote_records.hpp are.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/declare.hpp"
#include "core/session_calendar.hpp"
#include "core/time.hpp"

namespace corvane::market {

struct SearchInstrumentsInput {
  std::string query;  // empty when not given
  // Empty means no restriction by asset class.
  std::optional<core::AssetClass> asset_class;
  std::optional<std::uint32_t> limit;
  // Compares member by member, so a new member is included without further work, provided its type
  // has an equality of its own; otherwise this operator becomes deleted.
  friend bool operator==(const SearchInstrumentsInput&, const SearchInstrumentsInput&) = default;
};

struct SearchInstrumentsOutput {
  std::vector<core::Instrument> results;
  friend bool operator==(const SearchInstrumentsOutput&, const SearchInstrumentsOutput&) = default;
};

struct ListInstrumentsInput {
  // Left empty, every market-data connection is asked.
  std::optional<std::string> connection;
  std::optional<core::AssetClass> asset_class;
  std::optional<std::uint32_t> limit;
  friend bool operator==(const ListInstrumentsInput&, const ListInstrumentsInput&) = default;
};

// One market-data connection and the instruments it serves.
struct ListedConnection {
  std::string id;
  std::string display_name;
  bool feeds_desk = false;
  // Instruments are held by value, so the answer does not depend on the connection staying alive.
  std::vector<core::Instrument> instruments;
  std::optional<std::string> error;  // always written, null when it answered
  friend bool operator==(const ListedConnection&, const ListedConnection&) = default;
};

struct ListInstrumentsOutput {
  std::vector<ListedConnection> connections;
  friend bool operator==(const ListInstrumentsOutput&, const ListInstrumentsOutput&) = default;
};

struct GetContractSpecInput {
  // Text and not an InstrumentId, because a caller may give either an id or a symbol; it still has
  // to be resolved.
  std::string instrument;
  friend bool operator==(const GetContractSpecInput&, const GetContractSpecInput&) = default;
};

struct ContractSpecOutput {
  core::Instrument instrument;
  core::ContractSpec spec;
  friend bool operator==(const ContractSpecOutput&, const ContractSpecOutput&) = default;
};

struct GetSessionsInput {
  std::string instrument;
  // The two dates are independent optionals: one may be given without the other, and the missing
  // one takes its own default.
  std::optional<core::CalendarDate> from;
  std::optional<core::CalendarDate> to;
  friend bool operator==(const GetSessionsInput&, const GetSessionsInput&) = default;
};

struct SessionsOutput {
  // Only the id here, unlike ContractSpecOutput, which carries the full instrument.
  core::InstrumentId instrument;
  core::SessionHours hours;
  std::vector<core::TradingSession> sessions;
  std::vector<core::MarketHoliday> holidays;
  friend bool operator==(const SessionsOutput&, const SessionsOutput&) = default;
};

// These overloads sit in the namespace of their types so that an unqualified json_decl(Tag<T>{})
// finds them by argument-dependent lookup. Each returns a reference to a static object that
// callers must not try to free.
const core::json::Record& json_decl(core::json::Tag<SearchInstrumentsInput>);
const core::json::Record& json_decl(core::json::Tag<SearchInstrumentsOutput>);
const core::json::Record& json_decl(core::json::Tag<ListInstrumentsInput>);
const core::json::Record& json_decl(core::json::Tag<ListedConnection>);
const core::json::Record& json_decl(core::json::Tag<ListInstrumentsOutput>);
const core::json::Record& json_decl(core::json::Tag<GetContractSpecInput>);
const core::json::Record& json_decl(core::json::Tag<ContractSpecOutput>);
const core::json::Record& json_decl(core::json::Tag<GetSessionsInput>);
const core::json::Record& json_decl(core::json::Tag<SessionsOutput>);

}  // namespace corvane::market
