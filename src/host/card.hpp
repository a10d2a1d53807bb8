#pragma once
// The records of a chat card: a live panel that a tool call produced, kept by the card
// store and followed by the window on the topic `cards`. Plain values; copies are deep.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "core/time.hpp"
#include "core/accounts.hpp"
#include "core/orders.hpp"
#include "core/pulls.hpp"

namespace corvane::host {

enum class Held { saved, partial, missing };
using core::PullState;

struct CoverageDay {
  std::string date;  // YYYY-MM-DD
  std::string contract;
  Held prints = Held::missing;
  Held bars = Held::missing;
  bool out_of_reach = false;
  std::optional<std::string> note;
};

struct CoverageDownload {
  std::string pull_id;
  PullState state = PullState::running;
  std::uint32_t days = 0;
  std::uint32_t done = 0;
  std::uint32_t failed = 0;
  std::uint32_t out_of_reach = 0;
  std::optional<std::string> current;
  std::uint32_t pieces_done = 0;
  std::uint32_t pieces = 0;
  std::optional<std::uint64_t> eta_seconds;
  std::optional<std::string> waiting_for;
  std::optional<std::string> waiting_why;
  std::uint32_t fetching = 0;
  std::uint32_t fetched = 0;
  std::uint32_t later = 0;
  bool auto_started = false;  // JSON key "auto"
};

struct DataCoverage {
  std::string symbol;
  std::string scope;  // "rth" or "session"
  std::string from;
  std::string to;
  std::vector<CoverageDay> days;
  std::optional<CoverageDownload> download;
};

struct SessionTrade {
  std::string id;
  std::string symbol;
  core::Side side = core::Side::buy;
  double qty = 0;
  double entry_price = 0;
  std::optional<double> exit_price;
  std::uint32_t price_decimals = 0;
  double net_pnl = 0;
  std::optional<double> r_multiple;
  core::Timestamp opened_at;
  std::optional<core::Timestamp> closed_at;
};

struct SessionIssue {
  std::string title;
  std::string detail;
  std::string from;  // "analyst" or "corvane"
  std::optional<std::string> url;
  std::optional<std::string> not_filed;
};

struct TradingSessionReport {
  std::string date;
  std::string account_id;
  std::string account_name;
  core::Environment environment = core::Environment::paper;
  core::Timestamp started_at;
  core::Timestamp ended_at;
  std::vector<SessionTrade> trades;
  double net_pnl = 0;
  std::string log;
  std::vector<SessionIssue> issues;
};

// Tagged by "kind": "data_coverage" or "trading_session".
using CardBody = std::variant<DataCoverage, TradingSessionReport>;

struct CardAction {
  std::string label;
  std::string tool;
  core::json::Value input;  // the tool's input, passed as it is
  bool primary = false;
};

struct Card {
  std::string id;  // "card-" and the maker's id
  CardBody body;
  std::vector<CardAction> actions;
  core::Timestamp updated_at;
};

// JSON forms: every field always written, in the order above, absent values as null;
// non-finite numbers as null; timestamps as integer nanoseconds. Readers skip unknown
// keys; the defaulted keys (a card's actions, an action's primary flag, a day's
// outOfReach and note, a coverage's download, a download's waitingWhy and last four
// counters) may be left out, also off the end of an array form. A card body is read
// buffered, so its records' plain enums also take {"word": {}}.
const core::json::Enum& json_decl(core::json::Tag<Held>);
const core::json::Record& json_decl(core::json::Tag<CoverageDay>);
const core::json::Record& json_decl(core::json::Tag<CoverageDownload>);
const core::json::Record& json_decl(core::json::Tag<DataCoverage>);
const core::json::Record& json_decl(core::json::Tag<SessionTrade>);
const core::json::Record& json_decl(core::json::Tag<SessionIssue>);
const core::json::Record& json_decl(core::json::Tag<TradingSessionReport>);
const core::json::Union& json_decl(core::json::Tag<CardBody>);
const core::json::Record& json_decl(core::json::Tag<CardAction>);
const core::json::Record& json_decl(core::json::Tag<Card>);

}  // namespace corvane::host
