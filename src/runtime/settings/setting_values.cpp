/*
 * Supplies defaults and value schemas for the settings, each from a small function that a table
 * can hold as a plain function pointer. Values are built directly or parsed from JSON text by
 * json_literal; where a limit or a list of names is shared, the text is parsed first and the rest
 * is filled in by subscript. The functions keep no state and can be called in any order. The
 * schemas are written for validate_against_schema, so a `pattern` in them informs the reader and
 * restricts nothing.
 */
#include "runtime/settings/setting_values.hpp"

#include <cassert>
#include <string>

#include "core/json/json.hpp"
#include "core/time_zone.hpp"

namespace corvane::runtime::settings {

// A literal that does not parse stops a build with asserts on; with NDEBUG the result is null
// instead. Run an edited literal once with asserts on.
Value json_literal(std::string_view text) {
  auto parsed = core::json::parse(text);
  assert(parsed && "a JSON literal of the settings does not parse");
  return parsed ? std::move(*parsed) : Value();
}

Value empty_object_default() { return Value::object(); }
Value empty_text_default() { return Value(""); }
Value sixty_default() { return Value(60); }
Value true_default() { return Value(true); }

// There is no minLength, so "" passes and a text setting of this kind can be emptied. The limit
// counts Unicode scalars, not bytes.
Value json_schema_string_max(std::uint64_t n) {
  Value s = Value::object();
  s["type"] = "string";
  s["maxLength"] = n;
  return s;
}

// Maps an exchange name to a text of 1 to n characters. 64 entries pass; a 65th is refused with
// "at most 64 fields".
Value exchange_map_schema(std::uint64_t n) {
  Value s = json_literal(R"({"type": "object", "maxProperties": 64,
      "propertyNames": {"type": "string", "pattern": "^[A-Z0-9][A-Z0-9 ._-]{0,23}$"},
      "additionalProperties": {"type": "string", "minLength": 1}})");
  // Filled in after parsing because the limit differs by caller: 128 for the accounts, 64 for the
  // data sources.
  s["additionalProperties"]["maxLength"] = n;
  return s;
}

Value short_name_schema() { return json_literal(R"({"type": "string", "minLength": 1, "maxLength": 64})"); }
Value boolean_schema() { return json_literal(R"({"type": "boolean"})"); }

// ---- Analyst and approvals ----

Value max_steps_default() { return Value(20); }
// The validator goes by how a number is written, so integer refuses 20.0 as well as 20.5.
Value max_steps_schema() { return json_literal(R"({"type": "integer", "minimum": 1, "maximum": 200})"); }
Value max_tool_calls_default() { return Value(40); }
Value max_tool_calls_schema() { return json_literal(R"({"type": "integer", "minimum": 1, "maximum": 500})"); }
Value dedup_window_default() { return Value(10000); }
// 0 is a valid window, unlike the step and call limits above, which start at 1.
Value dedup_window_schema() { return json_literal(R"({"type": "integer", "minimum": 0, "maximum": 600000})"); }
Value custom_instructions_schema() { return json_schema_string_max(4000); }
Value default_mode_default() { return Value("auto_modify"); }
// The default above has to stay one of these words, or the key's own default would fail its
// schema.
Value default_mode_schema() {
  return json_literal(
      R"({"type": "string", "enum": ["supervised", "auto_modify", "read_only", "full_access"]})");
}

// One entry schema is repeated for each id of kAgentProviderIds, so those ids are the only names
// allowed and all of them take the same fields. Nothing is required: {} passes, and so does an
// entry with only "enabled".
Value providers_schema() {
  Value entry = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "enabled": {"type": "boolean"},
      "args": {"type": "array", "maxItems": 32, "items": {"type": "string", "maxLength": 512}}}})");
  Value path = json_schema_string_max(1024);
  // Copied, not moved, because the next line needs path again.
  entry["properties"]["binaryPath"] = path;
  entry["properties"]["configDir"] = path;
  Value s = json_literal(R"({"type": "object", "additionalProperties": false})");
  Value& props = s["properties"];
  // Makes properties an object even if the loop adds nothing to it.
  props = Value::object();
  for (auto id : kAgentProviderIds) props[id] = entry;
  return s;
}

// No field is required, and the texts have only an upper limit, so "" passes for each of them.
Value session_runner_schema() {
  Value s = json_literal(R"({"type": "object", "additionalProperties": false,
      "properties": {"enabled": {"type": "boolean"}}})");
  Value& props = s["properties"];
  props["accountId"] = json_schema_string_max(128);
  props["provider"] = json_schema_string_max(64);
  props["model"] = json_schema_string_max(128);
  props["effort"] = json_schema_string_max(32);
  props["instructionsPath"] = json_schema_string_max(1024);
  props["issuesRepo"] = json_schema_string_max(200);
  props["studyId"] = json_schema_string_max(200);
  return s;
}

// A field that is given may not be empty, unlike in session_runner_schema: an unset provider,
// model or effort is left out, not stored as "".
Value default_model_schema() {
  return json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "provider": {"type": "string", "minLength": 1, "maxLength": 64},
      "model": {"type": "string", "minLength": 1, "maxLength": 128},
      "effort": {"type": "string", "minLength": 1, "maxLength": 32}}})");
}

Value follow_up_default() { return Value("steer"); }
Value follow_up_schema() { return json_literal(R"({"type": "string", "enum": ["steer", "queue"]})"); }
Value stale_after_seconds_schema() {
  return json_literal(R"({"type": "integer", "minimum": 5, "maximum": 600})");
}
Value stale_after_ticks_default() { return Value(1000); }
Value stale_after_ticks_schema() {
  return json_literal(R"({"type": "integer", "minimum": 0, "maximum": 1000000})");
}

// ---- Trading, risk, paper, sounds, alerts ----

// The nearest doubles of the exact rates 2.87 and 0.94.
Value commission_standard_default() { return Value(2.87); }
Value commission_micro_default() { return Value(0.94); }
// Both bounds are inclusive, so a commission of 0 passes and any negative one is refused.
Value commission_schema() { return json_literal(R"({"type": "number", "minimum": 0, "maximum": 100})"); }
Value position_bracket_default() { return Value("per_entry"); }
Value position_bracket_schema() {
  return json_literal(R"({"type": "string", "enum": ["grow", "per_entry"]})");
}
Value account_by_exchange_schema() { return exchange_map_schema(128); }

// Stores no keys of its own; effective_hotkeys still gives one key for each action.
Value order_hotkeys_default() { return json_literal(R"({"enabled": false, "keys": {}})"); }
// Only the actions of HOTKEY_DEFAULTS are allowed as names, each with a text of 1 to 40
// characters. Two actions on the same key pass here, since no keyword compares members; the change
// rules look for collisions.
Value order_hotkeys_schema() {
  Value keys = json_literal(R"({"type": "object", "additionalProperties": false})");
  Value& props = keys["properties"];
  props = Value::object();
  for (const auto& h : HOTKEY_DEFAULTS)
    props[h.action] = json_literal(R"({"type": "string", "minLength": 1, "maxLength": 40})");
  Value s = json_literal(R"({"type": "object", "additionalProperties": false,
      "properties": {"enabled": {"type": "boolean"}}})");
  s["properties"]["keys"] = std::move(keys);
  return s;
}

// Account names have 1 to 128 characters, and each maps to one of four words. {"A1": "demo"} is
// refused with a message that starts "A1: must be one of".
Value account_types_schema() {
  return json_literal(R"({"type": "object", "maxProperties": 500,
      "propertyNames": {"type": "string", "minLength": 1, "maxLength": 128},
      "additionalProperties": {"type": "string", "enum": ["sim", "eval", "funded", "live"]}})");
}

// One set of limits is used twice, under "every" and for each member of "accounts", so both take
// the same fields. No limit is required. A limit that is not wanted has to be left out, because 0
// lies below both minimums.
Value risk_limits_schema() {
  // Amounts may have a fraction, while counts must be whole: a maxOrderQty of 2.5 is refused with
  // "expected integer".
  Value money = json_literal(R"({"type": "number", "minimum": 0.01, "maximum": 100000000})");
  Value count = json_literal(R"({"type": "integer", "minimum": 1, "maximum": 1000000})");
  Value set = json_literal(R"({"type": "object", "additionalProperties": false})");
  Value& props = set["properties"];
  props["dailyLossLimit"] = money;
  props["maxRiskPerTrade"] = money;
  props["maxOrderQty"] = count;
  props["maxPositionQty"] = count;
  props["maxTradesPerDay"] = count;
  Value s = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "accounts": {"type": "object"},
      "useFirmLimits": {"type": "boolean"},
      "allowEarlyUnlock": {"type": "boolean"}}})");
  // This copy has to come before the move in the next statement, after which set can no longer be
  // used.
  s["properties"]["every"] = set;
  s["properties"]["accounts"]["additionalProperties"] = std::move(set);
  return s;
}

// Lists the same seven events as sounds_schema. A new event belongs in both places: in the schema
// alone it has no default, and in the default alone it makes the default fail its own schema.
Value sounds_default() {
  return json_literal(R"({"muted": false, "volume": 0.6, "events": {"fill": true, "stop": true,
      "target": true, "rejected": true, "cancelled": true, "connection": true, "alert": true}})");
}
// voice has no default and is not required. Having no voice means leaving the field out, because
// "" is too short.
Value sounds_schema() {
  Value events = json_literal(R"({"type": "object", "additionalProperties": false})");
  Value& props = events["properties"];
  for (auto name : {"fill", "stop", "target", "rejected", "cancelled", "connection", "alert"})
    props[name] = boolean_schema();
  Value s = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "muted": {"type": "boolean"},
      "volume": {"type": "number", "minimum": 0, "maximum": 1},
      "voice": {"type": "string", "minLength": 1, "maxLength": 64}}})");
  s["properties"]["events"] = std::move(events);
  return s;
}

Value alert_delivery_default() { return json_literal(R"({"sound": true, "desktop": true, "discord": false})"); }
// All three fields are required, so {"discord": true} passes only once it is merged with the
// stored value; on its own it is refused with "missing field sound".
Value alert_delivery_schema() {
  return json_literal(R"({"type": "object", "additionalProperties": false,
      "required": ["sound", "desktop", "discord"],
      "properties": {"sound": {"type": "boolean"}, "desktop": {"type": "boolean"},
                     "discord": {"type": "boolean"}}})");
}

// ---- Chart, market, display, appearance ----

Value up_down_colors_default() { return Value("corvane"); }
Value up_down_colors_schema() { return json_literal(R"({"type": "string", "enum": ["corvane", "jade_coral"]})"); }
Value reduced_motion_default() { return Value(false); }
Value density_default() { return Value(24); }
// The enum narrows the type: 22 is an integer and still refused.
Value density_schema() { return json_literal(R"({"type": "integer", "enum": [20, 24, 28]})"); }
// The default depends on the machine. The name is looked up at each call and copied into a string
// that the value owns.
Value display_time_zone_default() { return Value(std::string(core::local_time_zone().name())); }
Value saved_themes_default() { return json_literal(R"({"themes": []})"); }
Value scheme_default() { return json_literal(R"({"appearance": "dark"})"); }
Value default_timeframe_default() { return Value("5m"); }
Value default_timeframe_schema() {
  // By the pattern "5m" and "15m" are well formed, while "05m" and "0m" are not, since the first
  // digit may not be 0.
  return json_literal(R"({"type": "string", "pattern": "^[1-9][0-9]*(s|m|h|D)$"})");
}
Value initial_balance_default() { return Value(30); }
Value initial_balance_schema() { return json_literal(R"({"type": "integer", "enum": [30, 60]})"); }
Value default_instrument_default() { return Value(); }
// null is both allowed and the default. The length limits apply to strings alone, so null passes
// while "" is too short.
Value default_instrument_schema() {
  return json_literal(R"({"type": ["string", "null"], "minLength": 1, "maxLength": 64})");
}
Value data_source_default() { return Value("auto"); }
Value data_by_exchange_schema() { return exchange_map_schema(64); }
Value saved_trade_sessions_schema() {
  return json_literal(R"({"type": "integer", "minimum": 2, "maximum": 1000})");
}

// ---- Window, view, workspace ----

namespace {
// Keep the size in step with the words: a tenth word does not compile, but a size set too high
// does, and it would add an empty name to the market lists.
constexpr std::array<std::string_view, 9> kMarketLists = {"all",   "watchlist", "futures", "index",    "stocks",
                                                          "crypto", "other",    "recent",  "positions"};
}

// No member is required, but unknown ones are refused, so dropping an older member here would make
// a document that still carries it fail. panelWidth has an empty schema and takes any value.
Value ui_preferences_schema() {
  // The members of the older build first, then the current three.
  Value props = json_literal(R"({
      "newChartLayers": {"type": "array", "items": {"type": "string", "enum": ["volume", "vwap"]}},
      "panel": {"type": "string", "enum": ["analyst", "markets", "trade"]},
      "panelOpen": {"type": "boolean"},
      "panelWidth": {},
      "watchlist": {"type": "array", "items": {"type": "string"}},
      "marketList": {"type": "string"},
      "marketSort": {"type": "object", "additionalProperties": false}})");
  Value lists = Value::array();
  Value sorts = Value::object();
  // One pass fills both uses of the names, so each list that marketList can select can also have
  // an entry in marketSort. An entry needs both fields: {"key": "last"} is refused for its missing
  // dir.
  for (auto name : kMarketLists) {
    lists.push_back(Value(name));
    sorts[name] = json_literal(R"({"type": "object", "additionalProperties": false, "required": ["key", "dir"],
        "properties": {"key": {"type": "string", "enum": ["symbol", "last", "chg", "pct", "vol"]},
                       "dir": {"type": "string", "enum": ["asc", "desc"]}}})");
  }
  props["marketList"]["enum"] = std::move(lists);
  props["marketSort"]["properties"] = std::move(sorts);
  props["favouriteIntervals"] = json_literal(R"({"type": "array", "maxItems": 64,
      "items": {"type": "string", "pattern": "^[1-9][0-9]*(s|m|h|D|T|R|V|\u0394|Rk)$"}})");
  props["defaultChartType"] = json_literal(R"({"type": "string", "enum": ["candles", "bars", "line"]})");
  // A ninth symbol makes the whole document fail, so a caller that adds one to a full list has to
  // drop another first.
  props["recentSymbols"] = json_literal(R"({"type": "array", "maxItems": 8, "items": {"type": "string"}})");
  Value s = json_literal(R"({"type": "object", "additionalProperties": false})");
  s["properties"] = std::move(props);
  return s;
}

Value active_layout_default() { return Value("default"); }
Value ui_area_default() { return Value("desk"); }
Value ui_area_schema() {
  Value areas = Value::array();
  // The allowed areas come from kUiAreas alone, so a new area is added there and not here.
  for (auto a : kUiAreas) areas.push_back(Value(a));
  Value s = json_literal(R"({"type": "string"})");
  s["enum"] = std::move(areas);
  return s;
}
Value ui_workspace_schema() { return json_schema_string_max(64); }
// markets and journal take any object, and their contents are not checked. The other four are
// texts of at most 128 characters, which may be empty.
Value ui_view_schema() {
  Value s = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "markets": {"type": "object"}, "journal": {"type": "object"}}})");
  for (auto name : {"settings", "agents", "indicators", "research"}) s["properties"][name] = json_schema_string_max(128);
  return s;
}

// ---- Chart levels and drawing tools ----

Value chart_levels_default() { return json_literal(R"({"sources": {}, "levels": {}})"); }

// sources and levels accept any name as a key, so a misspelt level name is not caught here. The
// fields of a style are closed: {"levels": {"x": {"colour": "up"}}} is refused with a message that
// starts "levels: x: unknown field colour".
Value levels_setting_schema() {
  Value style = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "on": {"type": "boolean"},
      "color": {"type": "string", "enum": ["mist", "t2", "up", "down", "brass", "teal"]},
      "line": {"type": "string", "enum": ["solid", "dash", "dot"]},
      "label": {"type": "string", "enum": ["name", "short", "none"]},
      "distance": {"type": "boolean"}}})");
  Value s = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "sources": {"type": "object", "additionalProperties": {"type": "boolean"}},
      "levels": {"type": "object"},
      "vwapBands": {"type": "boolean"}}})");
  s["properties"]["levels"]["additionalProperties"] = std::move(style);
  return s;
}

namespace {
// Has the same limits for color, width, line and extend as the style in drawing_templates_schema,
// but requires nothing, so a style may set only a color. The two texts are separate; a changed
// limit has to be edited in both.
Value drawing_style_schema() {
  Value style = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "color": {"type": "string", "minLength": 1, "maxLength": 32},
      "width": {"type": "number", "minimum": 0.5, "maximum": 4},
      "line": {"type": "string", "enum": ["solid", "dash", "dot"]},
      "extend": {"type": "string", "enum": ["none", "left", "right", "both"]}}})");
  style["properties"]["label"] = drawing_label_schema();
  style["properties"]["levels"] = fibonacci_levels_schema();
  return style;
}
}  // namespace

Value drawing_tools_setting_schema() {
  Value style = drawing_style_schema();
  Value kinds = json_literal(R"({"type": "object", "additionalProperties": false})");
  Value& props = kinds["properties"];
  props = Value::object();
  // Each kind gets its own copy of the one style schema. Label and levels are therefore accepted
  // for any kind, whether or not it draws them.
  for (auto kind : kDrawingKinds) props[kind] = style;
  Value s = json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "magnet": {"type": "boolean"}, "toolbarFolded": {"type": "boolean"}}})");
  s["properties"]["styles"] = std::move(kinds);
  return s;
}

Value drawing_templates_default() { return json_literal(R"({"templates": []})"); }

// Used by the drawing tool styles here and by the templates in neighbour_values.cpp, so a change
// affects both. No field is required; text may be empty, but a color that is given may not.
Value drawing_label_schema() {
  return json_literal(R"({"type": "object", "additionalProperties": false, "properties": {
      "text": {"type": "string", "maxLength": 500},
      "color": {"type": "string", "minLength": 1, "maxLength": 32},
      "size": {"type": "integer", "minimum": 8, "maximum": 40},
      "bold": {"type": "boolean"},
      "italic": {"type": "boolean"},
      "align": {"type": "string", "enum": ["left", "center", "right"]},
      "position": {"type": "string", "enum": ["above", "on", "below"]},
      "showPrice": {"type": "boolean"},
      "showLevels": {"type": "boolean"}}})");
}

// The bounds hold for each number alone: an empty list, duplicates and unsorted levels pass. [0,
// 0.5, 11] is refused at its third item, with a message that starts "[2]:".
Value fibonacci_levels_schema() {
  return json_literal(R"({"type": "array", "maxItems": 24, "items": {"type": "number", "minimum": -5, "maximum": 10}})");
}

}  // namespace corvane::runtime::settings
