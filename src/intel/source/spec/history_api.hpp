#pragma once
// A vendor's history API, from which past days of levels are downloaded: one file per
// ticker, package and day, each a list of snapshots shaped like the live answer of the
// package's request. Plain values with their JSON forms and schemas, safe from any thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"

namespace corvane::intel {

// One ticker a history API serves beyond the instruments' own, and the instrument its
// values are filed under. Passes over unknown keys.
struct HistoryTicker {
  std::string ticker;
  std::string instrument;
  friend bool operator==(const HistoryTicker&, const HistoryTicker&) = default;
};

// `path` is a template over {ticker}, {package}, {endpoint}, {request} and {date};
// `query` goes out as written. Refuses unknown keys.
struct HistoryApiSpec {
  std::string path;
  std::map<std::string, std::string> query;
  std::optional<std::string> link;  // selector of a download link in the answer
  std::uint32_t days_back = 0;
  std::optional<std::string> pool;  // none: "history"
  std::uint32_t daily_cap = 0;
  std::vector<HistoryTicker> tickers;
  friend bool operator==(const HistoryApiSpec&, const HistoryApiSpec&) = default;
};

const core::json::Record& json_decl(core::json::Tag<HistoryTicker>);
const core::json::Record& json_decl(core::json::Tag<HistoryApiSpec>);

}  // namespace corvane::intel
