/*
 * Plain structs that carry tool arguments in and answers out. The handlers in the saved_trades
 * module fill or read them, and the json_decl functions at the end give the JSON layer a record
 * for each, plus two for the history-use types. A new member reaches callers only once its record
 * lists it too.
 */
#pragma once
// The inputs and outputs of the saved-trades and pull tools (the `saved_trades`
// module), declared once for their readers, writers and schemas. Inputs refuse keys
// they do not list.
//
// Threading: plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/declare.hpp"
#include "core/pulls.hpp"
#include "core/scope.hpp"
#include "core/time.hpp"
#include "host/card.hpp"
#include "market/history_meter.hpp"
#include "market/provider.hpp"

namespace corvane::market {

struct SavedTradesInput {
  friend bool operator==(const SavedTradesInput&, const SavedTradesInput&) = default;
};

// The listing handler builds this by position, so the order of members matters: swapping prints
// and bytes, both 64-bit, would still compile and mix up the numbers.
struct SavedContractInfo {
  std::string source;
  std::string instrument;
  std::uint32_t days = 0;
  std::uint64_t prints = 0;
  std::uint64_t bytes = 0;
  // Unset, with last, when the store's coverage has no days for the contract.
  std::optional<core::CalendarDate> first;
  std::optional<core::CalendarDate> last;
  friend bool operator==(const SavedContractInfo&, const SavedContractInfo&) = default;
};

struct SavedTradesOutput {
  std::optional<std::string> path;
  std::uint64_t disk_bytes = 0;
  std::uint32_t keep_sessions = 0;
  std::vector<SavedContractInfo> contracts;
  std::vector<HistoryUseTotals> pulled;
  friend bool operator==(const SavedTradesOutput&, const SavedTradesOutput&) = default;
};

struct ListPullsOutput {
  std::vector<core::PullSummary> pulls;
  // Counts matches cut by the limit, not pulls turned away by a filter: 12 matches with a limit of
  // 10 give 2.
  std::uint32_t omitted = 0;
  friend bool operator==(const ListPullsOutput&, const ListPullsOutput&) = default;
};

struct PullIdInput {
  std::string id;
  friend bool operator==(const PullIdInput&, const PullIdInput&) = default;
};

struct ReleasePullOutput {
  std::string id;
  friend bool operator==(const ReleasePullOutput&, const ReleasePullOutput&) = default;
};

struct DataCoverageInput {
  std::string instrument;
  std::optional<core::CalendarDate> from;
  std::optional<core::CalendarDate> to;
  std::optional<core::Scope> scope;
  friend bool operator==(const DataCoverageInput&, const DataCoverageInput&) = default;
};

// The one struct here without operator==, so two answers cannot be compared as a whole.
struct DataCoverageOutput {
  host::Card card;
  std::uint32_t days = 0;
  std::uint32_t prints_saved = 0;
  std::vector<core::CalendarDate> prints_missing;
  std::vector<core::CalendarDate> bars_missing;
  bool downloading = false;
};

// Each overload declared here needs its definition in the .cpp; adding only the declaration fails
// at link time.
const core::json::Record& json_decl(core::json::Tag<HistoryUse>);
const core::json::Record& json_decl(core::json::Tag<HistoryUseTotals>);
const core::json::Record& json_decl(core::json::Tag<SavedTradesInput>);
const core::json::Record& json_decl(core::json::Tag<SavedContractInfo>);
const core::json::Record& json_decl(core::json::Tag<SavedTradesOutput>);
const core::json::Record& json_decl(core::json::Tag<ListPullsOutput>);
const core::json::Record& json_decl(core::json::Tag<PullIdInput>);
const core::json::Record& json_decl(core::json::Tag<ReleasePullOutput>);
const core::json::Record& json_decl(core::json::Tag<DataCoverageInput>);
const core::json::Record& json_decl(core::json::Tag<DataCoverageOutput>);

}  // namespace corvane::market
