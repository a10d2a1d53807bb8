/*
 * Turns the record of a finished call into an event by looking its tool name up in kRows.
 * tool_event first writes the properties for the caller and the outcome, then the row's constants,
 * then what read() takes from the input under each key the row names. An input field that its row
 * does not name never reaches the event, so the table decides what is shared.
 */
#include "runtime/telemetry/tool_events.hpp"

#include <array>
#include <initializer_list>
#include <variant>

namespace corvane::runtime::telemetry {
namespace {

using core::json::Value;

// How much of an input field goes out: `value` copies it, `present` tells only whether it is
// non-null, and `count` gives an array's length. The last two suit free text and ids: a trade's
// notes go out as true or false, never as their words.
enum class Read : std::uint8_t { value, present, count };

struct Input {
  std::string_view key;
  Read read;
};

struct Constant {
  std::string_view key;
  std::string_view text;
};

// The two lists only point at arrays that live as long as the row they were written in, so rows
// belong in the static table and not in one built inside a function and returned.
struct Row {
  std::string_view tool;
  std::string_view event;
  std::initializer_list<Input> inputs;
  std::initializer_list<Constant> constants;
};

constexpr auto V = Read::value;
constexpr auto P = Read::present;
constexpr auto C = Read::count;

const Row kRows[] = {
    {"orders.submit", "order placed", {{"instrument", V}, {"orderType", V}, {"tif", V}, {"bracket", P}}, {}},
    {"orders.modify", "order modified", {}, {}},
    {"orders.cancel", "order cancelled", {}, {{"scope", "one"}}},
    {"orders.cancel_all", "order cancelled", {{"instrument", V}}, {{"scope", "all"}}},
    {"orders.flatten", "position flattened", {{"instrument", P}}, {}},
    {"orders.reverse", "position reversed", {{"instrument", V}, {"bracket", P}}, {}},
    {"orders.breakeven", "stop moved to breakeven", {}, {}},
    {"connections.add_rithmic", "connection added", {}, {{"kind", "rithmic"}}},
    {"connections.add_level_source", "connection added", {{"builtin", V}}, {{"kind", "levels"}}},
    {"connections.remove", "connection removed", {}, {}},
    {"mcp.add_client", "agent client connected", {{"kind", V}}, {}},
    {"agent.start_session", "analyst session started",
     {{"provider", V}, {"model", V}, {"effort", V}, {"mode", V}}, {{"kind", "chat"}}},
    {"agent.start_trading_session", "analyst session started", {}, {{"kind", "trading"}}},
    {"research.save_study", "study saved", {}, {}},
    {"research.run_study", "research run", {}, {}},
    {"copy.create", "copy group created", {{"followers", C}, {"enabled", V}}, {}},
    {"copy.update", "copy group changed", {{"followers", P}}, {}},
    {"copy.enable", "copy group enabled", {}, {}},
    {"copy.disable", "copy group disabled", {}, {}},
    {"copy.flatten", "copy group flattened", {}, {}},
    {"copy.resync", "copy group resynced", {}, {}},
    {"copy.delete", "copy group deleted", {}, {}},
    {"journal.import_csv", "journal imported", {{"platform", V}}, {}},
    {"journal.log_trade", "journal trade logged", {{"symbol", V}}, {}},
    {"journal.update_trade", "journal trade reviewed",
     {{"notes", P}, {"setupId", P}, {"rating", P}, {"reviewed", V}, {"emotion", P}, {"exitReason", P},
      {"tagIds", P}, {"rules", P}},
     {}},
    {"journal.bulk_update", "journal trades edited", {{"ids", C}}, {}},
    {"journal.save_day", "journal day reviewed", {{"content", P}, {"checks", P}}, {}},
    {"journal.save_setup", "journal setup saved", {}, {}},
    {"journal.save_tag", "journal tag saved", {}, {}},
    {"journal.save_checklist", "journal checklist saved", {}, {}},
    {"journal.add_attachment", "journal attachment added", {}, {}},
    {"journal.export_trades", "journal exported", {}, {}},
    {"alerts.create", "alert created", {{"instrument", V}, {"steps", C}, {"askAnalyst", V}}, {}},
    {"alerts.set_discord", "discord connected", {}, {}},
    {"indicators.create_custom", "custom indicator created", {}, {}},
    {"market.open_replay", "replay opened", {{"instrument", V}, {"source", V}}, {}},
    {"market.pull_trades", "trades pulled", {{"instrument", V}}, {}},
    {"watchlists.create", "watchlist created", {}, {}},
    {"workspace.apply_preset", "workspace preset applied", {{"preset", V}}, {}},
};

std::optional<Value> read(const Value& input, const Input& how) {
  const Value* member = input.find(how.key);
  if (member == nullptr) return std::nullopt;
  switch (how.read) {
    case Read::value:
      // A number, array, object or null is left out, so V on a numeric field would send nothing.
      if (member->is_bool() || member->is_string()) return *member;
      return std::nullopt;
    // An absent key has already returned none, so false here means an explicit null. For
    // journal.update_trade, {"rating": null, "notes": "x"} gives rating false and notes true, and
    // no property at all for tagIds.
    case Read::present: return Value(!member->is_null());
    case Read::count:
      if (member->is_array()) return Value(static_cast<std::uint64_t>(member->as_array().size()));
      return std::nullopt;
  }
  return std::nullopt;
}

std::string_view origin_text(const core::Origin& origin) {
  // The order sets the result: the user is tested first, then an agent, and whatever is neither
  // counts as external.
  if (origin.is_user()) return "user";
  if (origin.agent() != nullptr) return "agent";
  return "external";
}

}  // namespace

std::optional<ToolEvent> tool_event(const host::ToolCallRecord& record) {
  const auto row = std::ranges::find(kRows, record.tool, &Row::tool);
  if (row == std::end(kRows)) return std::nullopt;
  Value props = Value::object();
  props["origin"] = std::string(origin_text(record.origin));
  props["outcome"] = std::string(host::tool_call_status_text(record.status));
  if (const auto* agent = record.origin.agent()) props["agent_provider"] = agent->provider;
  // Later writes replace earlier ones under the same key, so a row must not reuse origin, outcome
  // or agent_provider, nor give an input the key of one of its constants.
  for (const auto& constant : row->constants) props[constant.key] = std::string(constant.text);
  if (record.input.is_object())
    for (const auto& input : row->inputs)
      if (auto value = read(record.input, input)) props[input.key] = std::move(*value);
  // The event name views a string literal in the table, so it stays valid after the return.
  return ToolEvent{row->event, std::move(props)};
}

}  // namespace corvane::runtime::telemetry
