/*
 * Holds the rules a settings change must meet beyond its shape: how a partial change is merged
 * into the present value, which values are refused, and who may turn order hotkeys on. The merge
 * functions build a complete value, while the check functions look at one key's rules and let keys
 * they do not know pass. Nothing here writes a setting; results and refusals go back to the
 * caller. Hotkeys are compared through effective_hotkeys, so defaults and different spellings
 * count the same in the clash check and the origin check.
 */
#include "runtime/settings/change_rules.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/time_zone.hpp"
#include "core/timeframe.hpp"
#include "runtime/settings/schema_validator.hpp"
#include "runtime/settings/setting_values.hpp"
#include "runtime/settings/settings.hpp"
#include "runtime/settings/themes.hpp"
#include "runtime/watchlists/watchlists_document.hpp"

namespace corvane::runtime::settings {
namespace {

using core::json::Object;
using host::ToolErrorCode;

// Returns the bare unexpected, which converts to whichever std::expected the calling function
// returns.
std::unexpected<ToolErrorInfo> refuse(std::string message, ToolErrorCode code = ToolErrorCode::invalid_input) {
  return std::unexpected(ToolErrorInfo(code, std::move(message)));
}

// A missing value and one that is not an object both become an empty object, so a patch always has
// something to merge into.
Object object_or_empty(const std::optional<Value>& v) {
  return v && v->is_object() ? v->as_object() : Object{};
}

// Each member of `change` in name order: null removes it, an object merges one level
// further into the base's member (when `deep` says so for that name), anything else
// replaces it.
Value merge_two_levels(Object base, const Object& change, bool (*deep)(std::string_view)) {
  // With `deep` true for "a", base {"a":{"x":1,"y":2}} and change {"a":{"x":null,"z":3}} give
  // {"a":{"y":2,"z":3}}. With `deep` false, "a" would be replaced whole, null included.
  for (const auto& [name, v] : change) {
    if (v.is_null()) {
      base.erase(name);
    } else if (v.is_object() && deep(name)) {
      const Value* inner = base.find(name);
      // A copy, so replacing the member in `base` on the next line cannot disturb what is being
      // merged. A member that is absent or not an object starts empty.
      Object target = inner != nullptr && inner->is_object() ? inner->as_object() : Object{};
      base.insert_or_assign(name, Value(merge_object_patch(std::move(target), v.as_object())));
    } else {
      base.insert_or_assign(name, v);
    }
  }
  return Value(std::move(base));
}

// Written out by hand because std::isspace depends on the locale and is undefined for negative
// char values, which bytes of non-ASCII text can be.
bool ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Lowers A to Z only; bytes of non-ASCII characters pass through unchanged.
std::string trim_lower(std::string_view s) {
  while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// One to 24 characters, starting with an upper-case letter or a digit. "NYSE ARCA" passes; "Cme"
// fails at its second character. The empty check must come first, as front() and begin() + 1 need
// a character.
bool is_exchange_name(std::string_view name) {
  if (name.empty() || name.size() > 24) return false;
  auto upper_or_digit = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!upper_or_digit(name.front())) return false;
  return std::all_of(name.begin() + 1, name.end(), [&](char c) {
    return upper_or_digit(c) || c == ' ' || c == '.' || c == '_' || c == '-';
  });
}

}  // namespace

bool is_known_time_zone(std::string_view name) { return !name.empty() && core::ExchangeTz::find(name).has_value(); }

// Merges one level only: {"a":1,"b":2} patched with {"a":null,"c":3} gives {"b":2,"c":3}, and an
// object in the patch replaces the old member whole. Removing a name that is not there does
// nothing.
Object merge_object_patch(Object target, const Object& patch) {
  for (const auto& [name, v] : patch) {
    if (v.is_null()) target.erase(name);
    else target.insert_or_assign(name, v);
  }
  return target;
}

// Turns a partial change into the full value for its key. A change that is not an object, or is
// for a key not listed here, is the new value as it stands.
Value merge_setting_change(const Settings& settings, std::string_view key, const Value& change) {
  if (!change.is_object()) return change;
  const Object& patch = change.as_object();
  if (key == "ui.preferences" || key == "appearance.scheme" || key == "chart.drawingTools") {
    return Value(merge_object_patch(object_or_empty(settings.get_stored(key)), patch));
  }
  if (key == "agent.providers") {
    // Every member merges a level deeper, so changing one field of a provider keeps its other
    // fields.
    return merge_two_levels(object_or_empty(settings.get_stored(key)), patch, [](std::string_view) { return true; });
  }
  if (key == "trade.orderHotkeys") {
    // Only "keys" merges deeper, so one binding can change without the rest being sent. A null for
    // an action removes its binding, and effective_hotkeys then falls back to the default.
    return merge_two_levels(object_or_empty(settings.get(key)), patch,
                            [](std::string_view name) { return name == "keys"; });
  }
  if (key == "telemetry.consent") {
    // merge_object_patch is not used here because it would erase the members set to null.
    Object base = object_or_empty(settings.get(key));
    for (const auto& [name, v] : patch) base.insert_or_assign(name, v);  // a null is kept as null
    return Value(std::move(base));
  }
  return change;
}

std::expected<std::vector<std::pair<std::string, Value>>, ToolErrorInfo> apply_theme_change(
    const Settings& settings, std::string_view key, const Value& change) {
  // The theme and the saved list are both passed in whichever of them is changing, and the outcome
  // is a list of writes, each with its own key, rather than one value.
  auto writes = theme_setting_writes(key, settings.get_stored("appearance.theme").value_or(Value()),
                                     settings.get_stored("appearance.themes").value_or(Value()), change,
                                     settings.get_string("appearance.upDownColors"));
  if (!writes) return refuse(fmt::format("{}: {}", key, writes.error()));
  return std::move(*writes);
}

std::expected<void, ToolErrorInfo> check_scheme_change(const Settings& settings, std::string_view key,
                                                       const Value& change) {
  if (key != "appearance.scheme") return {};
  Value saved = settings.get_stored("appearance.themes").value_or(Value::object());
  // The check hands back a message when it refuses and nothing when it accepts, so a value here
  // means failure, the reverse of std::expected.
  if (auto m = check_scheme(change, saved, settings.get_string("appearance.upDownColors")))
    return refuse(fmt::format("appearance.scheme: {}", *m));
  return {};
}

// Expects the complete value, not a patch: the hotkey rule, for one, would take a binding left out
// of a patch to be at its default. The first broken rule is the one reported.
std::expected<void, ToolErrorInfo> check_setting_rules(const Settings& settings, std::string_view key,
                                                       const Value& value) {
  if (key == "ui.preferences") {
    const Value* intervals = value.is_object() ? value.find("favouriteIntervals") : nullptr;
    if (intervals != nullptr && intervals->is_array()) {
      for (const Value& v : intervals->as_array()) {
        // Entries that are not strings are passed over; this loop judges only the text of
        // intervals.
        if (!v.is_string()) continue;
        if (auto ok = core::validate_interval_text(v.as_string()); !ok)
          return refuse(fmt::format("ui.preferences: favouriteIntervals: {}", ok.error()));
      }
    }
  } else if (key == "display.timeZone") {
    if (!value.is_string() || !is_known_time_zone(value.as_string()))
      return refuse(fmt::format(
          "display.timeZone: {} is not an IANA time zone (Europe/London, America/Chicago, Asia/Tokyo, UTC)",
          core::json::print(value)));
  } else if (key == "appearance.themes") {
    if (auto m = check_saved_themes(value, settings.get_string("appearance.upDownColors")))
      return refuse(fmt::format("appearance.themes: {}", *m));
  } else if (key == "markets.watchlists") {
    if (auto m = watchlists::check_watchlist_ids(value)) return refuse(fmt::format("markets.watchlists: {}", *m));
  } else if (key == "trade.orderHotkeys") {
    // Defaults are filled in first, so a new key that clashes with an action the user never
    // rebound is caught too. Each of the 21 pairs of the seven actions is compared once.
    auto keys = effective_hotkeys(value);
    for (std::size_t i = 0; i < keys.size(); ++i)
      for (std::size_t j = 0; j < i; ++j)
        if (keys[i].second == keys[j].second)
          return refuse(fmt::format("trade.orderHotkeys: {} and {} would share {}", keys[i].first, keys[j].first,
                                    keys[i].second));
  } else if (key == "market.dataByExchange" || key == "trade.accountByExchange") {
    if (value.is_object()) {
      // Checks the member names only, not what each exchange is mapped to.
      for (const auto& [name, _] : value.as_object())
        if (!is_exchange_name(name))
          return refuse(fmt::format("{}: {} is not an exchange as instruments name it (upper case, as CME, "
                                    "COMEX, NYSE ARCA)",
                                    key, name));
    }
  } else if (key == "chart.defaultTimeframe") {
    if (!value.is_string()) return refuse("chart.defaultTimeframe: expected string");
    if (auto tf = core::Timeframe::parse_canonical(value.as_string()); !tf)
      return refuse(fmt::format("chart.defaultTimeframe: {}", tf.error()));
  }
  return {};
}

// Keeps anyone but the user from turning order hotkeys on, or from changing the keys while they
// stay on. Turning them off is allowed, with or without new keys in the same change.
std::expected<void, ToolErrorInfo> check_hotkey_origin(const Settings& settings, std::string_view key,
                                                       const Value& value, const core::Origin& origin) {
  if (key != "trade.orderHotkeys" || origin.is_user()) return {};
  auto enabled = [](const Value& v) {
    const Value* e = v.is_object() ? v.find("enabled") : nullptr;
    // A missing or non-boolean "enabled" counts as off.
    return e != nullptr && e->is_bool() && e->as_bool();
  };
  if (!enabled(value)) return {};
  Value current = settings.get(key).value_or(Value());
  if (enabled(current)) {
    // Compares what the keys amount to, not how they are written: "Cmd+K" in place of "meta+k" is
    // no change and passes.
    if (effective_hotkeys(current) == effective_hotkeys(value)) return {};
    return refuse(
        "Order hotkeys are on: their keys change only while they are off (turn them off in the same change), or "
        "by the user in Settings \u203a Trading and risk.",
        ToolErrorCode::permission_denied);
  }
  return refuse(
      "Only the user turns order hotkeys on, in Settings \u203a Trading and risk: a key then sends an order "
      "without a confirm.",
      ToolErrorCode::permission_denied);
}

// Brings the spellings of one key combination to a single form, so that equal combinations compare
// equal as text. "Shift + Cmd+K" becomes "meta+shift+k".
std::string normalize_hotkey(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (true) {
    std::size_t plus = text.find('+', start);
    pieces.push_back(trim_lower(text.substr(start, plus == std::string_view::npos ? std::string_view::npos
                                                                                  : plus - start)));
    // Leaves after the last piece has been added, so there is at least one piece, even for empty
    // text, and back() below is valid.
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }
  // The last piece is the key itself; it is set aside so that the aliases and the sort touch only
  // the modifiers before it.
  std::string key = std::move(pieces.back());
  pieces.pop_back();
  for (auto& m : pieces) {
    if (m == "opt" || m == "option") m = "alt";
    else if (m == "control") m = "ctrl";
    else if (m == "cmd" || m == "command") m = "meta";
  }
  // std::unique drops only neighbouring duplicates, so the sort must come first, and the aliases
  // before both: "control+ctrl+a" then ends as "ctrl+a".
  std::sort(pieces.begin(), pieces.end());
  pieces.erase(std::unique(pieces.begin(), pieces.end()), pieces.end());
  pieces.push_back(std::move(key));
  return fmt::format("{}", fmt::join(pieces, "+"));
}

// The actions come in the order of HOTKEY_DEFAULTS, so two results can be compared with ==
// position by position. Names under "keys" that are not among those actions are ignored.
std::array<std::pair<std::string_view, std::string>, 7> effective_hotkeys(const Value& value) {
  std::array<std::pair<std::string_view, std::string>, 7> out;
  const Value* keys = value.is_object() ? value.find("keys") : nullptr;
  for (std::size_t i = 0; i < HOTKEY_DEFAULTS.size(); ++i) {
    const auto& d = HOTKEY_DEFAULTS[i];
    const Value* k = keys != nullptr && keys->is_object() ? keys->find(d.action) : nullptr;
    // A binding that is missing or not a string falls back to the default, which is normalized as
    // well. The action name is a view of the defaults table and the key an owned string, so the
    // result does not depend on `value` staying alive.
    out[i] = {d.action, normalize_hotkey(k != nullptr && k->is_string() ? std::string_view(k->as_string()) : d.key)};
  }
  return out;
}

}  // namespace corvane::runtime::settings
