/*
 * Carries a trade query into the journal and its result back out as plain structs, with a
 * json_decl overload giving each type its JSON shape. TradeFilter is the shared piece: listing and
 * exporting take it as an option, while a saved filter holds it by value beside a name. Listing
 * wraps it with sort, direction and paging; the search takes only a query string and a limit. The
 * structs check nothing themselves, so one can hold contradictory criteria such as a minimum above
 * its maximum.
 */
#pragma once
// Which trades a list, a report or an export covers, the columns a list sorts by, one
// page of the trades list, saved filters, the export and the notes search. Inputs refuse
// keys they do not have and may stop early in their array form; outputs write every key.
// Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/orders.hpp"
#include "core/time.hpp"
#include "core/value_codecs.hpp"
#include "journal/model/bucket.hpp"
#include "journal/model/trade.hpp"

namespace corvane::journal {

// Every criterion narrows; one not set (or an empty list) keeps every trade.
struct TradeFilter {
  // A list that is absent and one that is present but empty select the same trades yet compare
  // unequal, so == on filters is stricter than "selects the same trades".
  std::optional<std::vector<std::string>> accounts;
  std::optional<std::vector<std::string>> symbols;
  std::optional<core::Side> side;
  std::optional<TradeStatus> status;
  std::optional<core::CalendarDate> from;
  std::optional<core::CalendarDate> to;
  std::optional<Outcome> outcome;
  std::optional<std::vector<TradeResult>> results;
  std::optional<std::vector<std::string>> setups;
  std::optional<std::vector<std::string>> tags;
  // A byte admits 0 to 255, far more than there are weekdays or hours, so the type alone does not
  // keep these in range.
  std::optional<std::vector<std::uint8_t>> weekdays;
  std::optional<std::vector<std::uint8_t>> hours;
  std::optional<std::vector<std::string>> sessions;
  // Optional rather than defaulted to 0, because 0 is a real bound: a minimum P&L of 0 drops
  // losing trades, no minimum keeps them.
  std::optional<double> min_pnl;
  std::optional<double> max_pnl;
  std::optional<double> min_r;
  std::optional<double> max_r;
  std::optional<double> min_qty;
  std::optional<double> max_qty;
  // Three states: false is itself a criterion, not the same as leaving it unset.
  std::optional<bool> reviewed;
  std::optional<std::uint8_t> min_rating;
  std::optional<std::vector<Emotion>> emotions;
  std::optional<std::string> search;
  std::optional<std::vector<std::string>> ids;
  friend bool operator==(const TradeFilter&, const TradeFilter&) = default;
};

// The values follow declaration order, opened 0 to fees 15, so a key inserted in the middle
// renumbers those after it.
enum class TradeSortKey : std::uint8_t {
  opened,
  closed,
  symbol,
  side,
  qty,
  pnl,
  r,
  initial_risk,
  r_initial,
  stop_moves,
  unprotected,
  hold,
  rating,
  setup,
  account,
  fees,
};

struct ListTradesInput {
  std::optional<TradeFilter> filter;
  std::optional<TradeSortKey> sort;
  std::optional<bool> ascending;
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
  friend bool operator==(const ListTradesInput&, const ListTradesInput&) = default;
};

struct ListTradesOutput {
  std::vector<JournalTrade> trades;
  std::uint32_t total = 0;
  Bucket summary;
  friend bool operator==(const ListTradesOutput&, const ListTradesOutput&) = default;
};

struct SavedFilter {
  std::string id;
  std::string name;
  TradeFilter filter;
  bool is_default = false;
  friend bool operator==(const SavedFilter&, const SavedFilter&) = default;
};

struct SaveFilterInput {
  // Optional here but required in SavedFilter, so a filter can be sent before it has an id.
  std::optional<std::string> id;
  std::string name;
  TradeFilter filter;
  std::optional<bool> is_default;
  friend bool operator==(const SaveFilterInput&, const SaveFilterInput&) = default;
};

struct ExportInput {
  std::optional<TradeFilter> filter;
  friend bool operator==(const ExportInput&, const ExportInput&) = default;
};

struct ExportOutput {
  std::string filename;
  std::string csv;
  std::uint32_t trades = 0;
  friend bool operator==(const ExportOutput&, const ExportOutput&) = default;
};

struct SearchInput {
  std::string query;
  std::optional<std::uint32_t> limit;
  friend bool operator==(const SearchInput&, const SearchInput&) = default;
};

struct SearchHit {
  std::string kind;
  std::string id;
  std::string title;
  std::string snippet;
  std::string date;
  friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

struct SearchOutput {
  std::vector<SearchHit> hits;
  friend bool operator==(const SearchOutput&, const SearchOutput&) = default;
};

// The tag carries only a type, so overload resolution picks the declaration at compile time.
const json::Record& json_decl(json::Tag<TradeFilter>);
const json::Enum& json_decl(json::Tag<TradeSortKey>);
const json::Record& json_decl(json::Tag<ListTradesInput>);
const json::Record& json_decl(json::Tag<ListTradesOutput>);
const json::Record& json_decl(json::Tag<SavedFilter>);
const json::Record& json_decl(json::Tag<SaveFilterInput>);
const json::Record& json_decl(json::Tag<ExportInput>);
const json::Record& json_decl(json::Tag<ExportOutput>);
const json::Record& json_decl(json::Tag<SearchInput>);
const json::Record& json_decl(json::Tag<SearchHit>);
const json::Record& json_decl(json::Tag<SearchOutput>);

}  // namespace corvane::journal
