/*
 * Checks what a tool asks of a tile before a layout is edited, and reads and queues the tile
 * requests kept in a dock. validate_tile_settings picks the field list for the tile's kind, then
 * check_field judges each value and may return a tidied form of it; the first refusal ends the
 * check. maximize_target turns away tiles in windows of their own before it resolves the target.
 * Refusals made here are worded from the templates below and carry invalid_input. Nothing is
 * stored by these functions: queue_tile_request returns a dock value, and the caller has to save
 * it.
 */
#include "runtime/layout/desk/tile_checks.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"
#include "runtime/layout/desk/dock_tiles.hpp"

namespace corvane::runtime::layout {

namespace json = core::json;
using host::ToolErrorCode;
using protocol::OpenTileKind;

namespace {

// ---- messages ----
constexpr std::string_view kTakesNo = "{} takes no {}: {}";
// Fills the last place of kTakesNo for a chart; kDeskShowsReason fills it for the other kinds that
// are refused.
constexpr std::string_view kChartLinkReason = "chart.set_link puts it in a group once it is open";
constexpr std::string_view kDeskShowsReason = "it shows what the desk shows";
constexpr std::string_view kOwnWindow = "{} is in its own window: only a tile on the desk maximizes";
constexpr std::string_view kSettingsObject = "settings must be an object with the fields to change";
constexpr std::string_view kChartSettings =
    "a chart's settings are its own tools: chart.set_symbol, chart.set_timeframe, chart.set_chart_type, "
    "chart.set_hours, chart.set_drawing_sources, chart.set_link, chart.add_layer and chart.update_layer";
constexpr std::string_view kNoSettings = "a {} tile has no settings of its own";
constexpr std::string_view kNoSetting = "a {} tile has no setting {} (it has {})";
constexpr std::string_view kRowTicks = "rowTicks must be 1, 2, 4, 5 or 10, not {}";
constexpr std::string_view kPullStack = "pullStack must be 0 (off), 5, 10 or 30 seconds, not {}";
constexpr std::string_view kChoice = "{} must be one of {}, not {}";
constexpr std::string_view kTrueOrFalse = "{} must be true or false, not {}";
constexpr std::string_view kSize = "{} must be a size above 0, not {}";
constexpr std::string_view kLink = "link must be 1, 2, 3, 4 or null, not {}";
constexpr std::string_view kInstrument = "instrument must be an id, a symbol or null, not {}";
constexpr std::string_view kAccount = "account must be an account id (portfolio.get_accounts) or all, not {}";

ToolErrorInfo refused(std::string text) { return ToolErrorInfo(ToolErrorCode::invalid_input, std::move(text)); }

// These lists decide which fields a kind accepts and are also quoted in the refusal of an unknown
// one. A field added here needs its own branch in check_field unless it is true or false, because
// that is what a field without a branch is taken to be.
constexpr std::array<std::string_view, 11> kDomSettings = {"rowTicks", "volumeColumn", "autoCentre", "orders",
                                                           "traded",   "pullStack",    "pnl",        "refills",
                                                           "queue",    "link",         "instrument"};
constexpr std::array<std::string_view, 7> kTapeSettings = {"minSize", "highlight", "side",      "aggregate",
                                                           "millis",  "link",      "instrument"};
constexpr std::array<std::string_view, 1> kPositionsSettings = {"account"};

// Only the unsigned kind can match, so a value held as a double, such as 5.0, is refused even when
// it equals an allowed number, and so is the text "5".
bool whole_in(const json::Value& v, std::initializer_list<std::uint64_t> allowed) {
  return v.kind() == json::Kind::unsigned_int && std::ranges::find(allowed, v.as_uint()) != allowed.end();
}

// The signed kind is refused without looking at its value. A double has to be finite as well as
// positive: 0.5 passes, while 0, NaN and infinity do not.
bool size_above_zero(const json::Value& v) {
  if (!v.is_number()) return false;
  switch (v.kind()) {
    case json::Kind::unsigned_int: return v.as_uint() > 0;
    case json::Kind::signed_int: return false;
    default: return std::isfinite(v.as_double()) && v.as_double() > 0;
  }
}

// Text made only of white space counts as no text, so " ES " gives "ES" and "  " gives nothing.
std::optional<std::string> trimmed_text(const json::Value& v) {
  if (!v.is_string()) return std::nullopt;
  auto t = core::trim_unicode_whitespace(v.as_string());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// One field's check: the value kept, or the refusal.
Answer<json::Value> check_field(std::string_view field, const json::Value& v) {
  const std::string shown = json::to_text(v);
  // The match is exact, case included: "buy" is a side and "Buy" is refused with the list of
  // choices.
  auto choice = [&](std::initializer_list<std::string_view> choices) -> Answer<json::Value> {
    if (v.is_string() && std::ranges::find(choices, v.as_string()) != choices.end()) return v;
    return std::unexpected(refused(fmt::format(fmt::runtime(kChoice), field, fmt::join(choices, ", "), shown)));
  };
  if (field == "rowTicks") {
    if (whole_in(v, {1, 2, 4, 5, 10})) return v;
    return std::unexpected(refused(fmt::format(fmt::runtime(kRowTicks), shown)));
  }
  if (field == "pullStack") {
    if (whole_in(v, {0, 5, 10, 30})) return v;
    return std::unexpected(refused(fmt::format(fmt::runtime(kPullStack), shown)));
  }
  if (field == "volumeColumn" || field == "traded") return choice({"session", "recent", "off"});
  if (field == "side") return choice({"all", "buy", "sell"});
  // Highlight takes either the text "auto" or a size. "auto" skips this branch and is accepted by
  // the next test for highlight; anything else, such as 50 or "big", is judged as a size here.
  if (field == "minSize" || (field == "highlight" && !(v.is_string() && v.as_string() == "auto"))) {
    if (size_above_zero(v)) return v;
    return std::unexpected(refused(fmt::format(fmt::runtime(kSize), field, shown)));
  }
  if (field == "highlight") return v;
  if (field == "link") return check_link_setting(v);
  if (field == "instrument") {
    // Null has to pass before trimming, because trimmed_text gives nothing for it and the setting
    // would be refused.
    if (v.is_null()) return v;
    if (auto t = trimmed_text(v)) return json::Value(std::move(*t));
    return std::unexpected(refused(fmt::format(fmt::runtime(kInstrument), shown)));
  }
  // Null is refused here, unlike for instrument, since trimmed_text accepts text only. Whether
  // such an account exists is not looked up.
  if (field == "account") {
    if (auto t = trimmed_text(v)) return json::Value(std::move(*t));
    return std::unexpected(refused(fmt::format(fmt::runtime(kAccount), shown)));
  }
  // autoCentre, orders, pnl, refills, queue, aggregate, millis
  if (v.is_bool()) return v;
  return std::unexpected(refused(fmt::format(fmt::runtime(kTrueOrFalse), field, shown)));
}

}  // namespace

// A dom or tape tile passes whatever the field. For other kinds a missing or blank text counts as
// not given and passes too, so only a real value is refused; a chart still takes an instrument.
Answer<void> check_kind_takes_field(OpenTileKind kind, std::string_view field, const std::optional<std::string>& text) {
  if (kind == OpenTileKind::dom || kind == OpenTileKind::tape) return {};
  if (!text || core::trim_unicode_whitespace(*text).empty()) return {};
  if (kind == OpenTileKind::chart) {
    if (field == "instrument") return {};
    return std::unexpected(refused(fmt::format(fmt::runtime(kTakesNo), "chart", field, kChartLinkReason)));
  }
  return std::unexpected(refused(fmt::format(fmt::runtime(kTakesNo), tile_kind_label(kind), field, kDeskShowsReason)));
}

Answer<TileTarget> maximize_target(const Layout& layout, const std::optional<std::string>& tile_id,
                                   std::optional<OpenTileKind> kind) {
  // A tile in a window of its own may have no panel in the dock at all: it is told
  // apart before the id is looked for among the panels.
  auto in_own_window = [&](const std::string& id) {
    // dock_tiles lists a pop-out only when the dock has no panel with its id, so a tile that does
    // have a panel is found at that place and is not refused here.
    const auto listed = dock_tiles(layout.dock, layout.charts);
    auto it = std::ranges::find(listed.tiles, id, &protocol::TileInfo::tile_id);
    return it != listed.tiles.end() && it->place == protocol::TilePlace::popout;
  };
  // Applies to an id given alone. With a kind, without an id or with a blank one, the decision is
  // left to resolve_tile_target.
  if (tile_id && !kind) {
    const std::string id(core::trim_unicode_whitespace(*tile_id));
    if (!id.empty() && in_own_window(id)) return std::unexpected(refused(fmt::format(fmt::runtime(kOwnWindow), id)));
  }
  return resolve_tile_target(layout, tile_id, kind);
}

// An entry that does not convert to a TileRequest is skipped and the others keep their order, so
// one bad entry does not hide the rest. A dock without the array gives an empty list.
std::vector<protocol::TileRequest> pending_tile_requests(const json::Value& dock) {
  std::vector<protocol::TileRequest> out;
  const auto* corvane = dock.is_object() ? dock.find("corvane") : nullptr;
  const auto* open = corvane && corvane->is_object() ? corvane->find("open") : nullptr;
  if (!open || !open->is_array()) return out;
  for (const auto& entry : open->as_array())
    if (auto request = json::from_value<protocol::TileRequest>(entry)) out.push_back(std::move(*request));
  return out;
}

// Uses the key that pending_tile_requests reads, so the name and the JSON form of a request must
// stay the same on both sides.
json::Value queue_tile_request(const json::Value& dock, const protocol::TileRequest& request) {
  return push_namespaced_item(dock, "open", json::to_value(request));
}

// A group is kept as trimmed text: " 3 " becomes "3", while "5" and "12" are refused.
Answer<json::Value> check_link_setting(const json::Value& value) {
  if (value.is_null()) return value;
  if (value.is_string()) {
    auto t = core::trim_unicode_whitespace(value.as_string());
    // The size test comes first, so t[0] is not read from an empty text.
    if (t.size() == 1 && t[0] >= '1' && t[0] <= '4') return json::Value(std::string(t));
  }
  return std::unexpected(refused(fmt::format(fmt::runtime(kLink), json::to_text(value))));
}

// All or nothing: the changes are returned only once every field has passed. For a tape tile,
// {"minSize":10,"side":"up"} keeps minSize, then fails on side, and the caller gets only the
// refusal.
Answer<json::Value> validate_tile_settings(std::string_view kind, const json::Value& settings) {
  if (!settings.is_object() || settings.as_object().empty()) return std::unexpected(refused(std::string(kSettingsObject)));
  // A view of the constant lists above, so nothing is copied. The kinds that leave it empty return
  // before it is searched.
  std::span<const std::string_view> takes;
  if (kind == "dom") takes = kDomSettings;
  else if (kind == "tape") takes = kTapeSettings;
  else if (kind == "positions") takes = kPositionsSettings;
  else if (kind == "chart") return std::unexpected(refused(std::string(kChartSettings)));
  else if (kind == "markets" || kind == "watchlist") return std::unexpected(refused(std::string(kMarketsIsAnArea)));
  else return std::unexpected(refused(fmt::format(fmt::runtime(kNoSettings), kind)));
  json::Object changes;
  // An object's entries stand in byte order of their keys.
  for (const auto& [field, value] : settings.as_object()) {
    if (std::ranges::find(takes, std::string_view(field)) == takes.end())
      return std::unexpected(refused(fmt::format(fmt::runtime(kNoSetting), kind, field, fmt::join(takes, ", "))));
    auto kept = check_field(field, value);
    if (!kept) return std::unexpected(std::move(kept).error());
    // Stores what check_field returned and not the input, so trimmed texts reach the tile.
    changes.insert_or_assign(field, std::move(*kept));
  }
  return json::Value(std::move(changes));
}

}  // namespace corvane::runtime::layout
