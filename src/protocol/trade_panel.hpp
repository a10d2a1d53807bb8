#pragma once
// The Trade panel's records: the ticket every chart carries (account, size, sizing, stop
// limit offset, which contract of the family it trades) and the OCO bracket its entries
// carry. The workspace keeps the setup as a JSON value the desk owns; these are the typed
// view trade.get_panel and trade.set_panel give callers. The change records only read:
// their ranges are the tool's to enforce. Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/instrument.hpp"
#include "core/json/fwd.hpp"
#include "core/json/value.hpp"

namespace corvane::protocol {

namespace json = core::json;

enum class TicketSizing { qty, risk };
const json::Enum& json_decl(json::Tag<TicketSizing>);

enum class ExecuteAs { chart, full, micro };
const json::Enum& json_decl(json::Tag<ExecuteAs>);

enum class OcoUnit { ticks, points, usd, pct };
const json::Enum& json_decl(json::Tag<OcoUnit>);

// The change records: what is not given keeps its value, and null never clears one.
struct OcoLegInput {
  std::optional<bool> on;
  std::optional<OcoUnit> unit;
  std::optional<double> value;
  friend bool operator==(const OcoLegInput&, const OcoLegInput&) = default;
};
const json::Record& json_decl(json::Tag<OcoLegInput>);

struct BreakevenInput {
  std::optional<bool> on;
  std::optional<std::uint32_t> trigger;
  std::optional<std::int32_t> offset;
  friend bool operator==(const BreakevenInput&, const BreakevenInput&) = default;
};
const json::Record& json_decl(json::Tag<BreakevenInput>);

struct TrailInput {
  std::optional<bool> on;
  std::optional<std::uint32_t> ticks;
  std::optional<std::uint32_t> trigger;
  std::optional<std::uint32_t> step;
  friend bool operator==(const TrailInput&, const TrailInput&) = default;
};
const json::Record& json_decl(json::Tag<TrailInput>);

struct OcoInput {
  std::optional<bool> on;
  std::optional<OcoLegInput> stop;
  std::optional<OcoLegInput> target;
  std::optional<BreakevenInput> breakeven;
  std::optional<TrailInput> trail;
  friend bool operator==(const OcoInput&, const OcoInput&) = default;
};
const json::Record& json_decl(json::Tag<OcoInput>);

// The most money at risk a chart's panel sizes by.
inline constexpr double kMaxPanelRisk = 10'000'000;

struct TradeSetPanelInput {
  std::optional<std::string> tile_id;
  std::optional<std::string> layout_id;
  std::optional<std::string> account_id;
  std::optional<std::uint32_t> qty;
  std::optional<TicketSizing> sizing;
  std::optional<double> risk;
  std::optional<std::uint32_t> stop_limit_ticks;
  std::optional<ExecuteAs> execute;
  std::optional<bool> bracket_open;
  std::optional<bool> rules_open;
  std::optional<OcoInput> oco;
  friend bool operator==(const TradeSetPanelInput&, const TradeSetPanelInput&) = default;
};
const json::Record& json_decl(json::Tag<TradeSetPanelInput>);

// A chart's ticket as trade.get_panel reads it.
struct TicketView {
  std::optional<std::string> account_id;  // none: the account new tickets start with
  std::uint32_t qty = 1;
  TicketSizing sizing = TicketSizing::qty;
  double risk = 0;
  std::uint32_t stop_limit_ticks = 0;
  ExecuteAs execute = ExecuteAs::chart;
  bool bracket_open = true;
  bool rules_open = false;
  bool own = false;  // the chart has a ticket of its own
};
const json::Record& json_decl(json::Tag<TicketView>);

// A bracket the workspace keeps for an account and an instrument root, passed on as stored.
struct OcoEntry {
  std::string account_id;
  std::string root;
  json::Value oco;
};
const json::Record& json_decl(json::Tag<OcoEntry>);

struct TradePanelOutput {
  std::string layout_id;
  std::string tile_id;
  core::InstrumentId instrument;
  TicketView ticket;
  std::vector<OcoEntry> brackets;  // a pair without an entry has the default bracket
};
const json::Record& json_decl(json::Tag<TradePanelOutput>);

}  // namespace corvane::protocol
