/*
 * Describes, cleans and checks the setting that keeps one theme for dark mode and one for light.
 * check_theme_scheme reads the saved themes once and passes each slot present in the change to
 * check_slot, which works out the theme the slot stands for, resolves it and compares its mode
 * with the slot's. The first error ends the check and is prefixed with the mode's name.
 */
#include "protocol/theme/theme_scheme.hpp"

#include <fmt/format.h>

#include "core/json/messages.hpp"
#include "protocol/theme/resolve.hpp"
#include "protocol/theme/saved_themes.hpp"
#include "protocol/theme/theme_value.hpp"

namespace corvane::protocol {
namespace {

using json::Object;
using json::Value;

// The built-in an unset slot stands for.
std::string_view default_builtin(ThemeMode mode) { return mode == ThemeMode::light ? "corvane-light" : "corvane"; }

std::expected<void, std::string> check_slot(ThemeMode mode, const Value& slot, const SavedThemes& list,
                                            const Value& document, std::string_view up_down) {
  const std::string_view name = theme_mode_name(mode);
  auto fail = [&](const std::string& message) { return std::unexpected(fmt::format("{}: {}", name, message)); };
  const Value* saved = slot.is_object() ? slot.find("saved") : nullptr;
  const bool names_saved = saved != nullptr && saved->is_string();
  if (names_saved) {
    bool found = false;
    // A slot refers to a saved theme by its exact id. A name is not accepted here, although the
    // tools that use find_saved_theme take either.
    for (const SavedTheme& e : list.themes) found = found || e.id == saved->as_string();
    if (!found)
      return fail(fmt::format("saved: no saved theme {} ({})", json::msg::quoted(saved->as_string()),
                              saved_theme_list_text(list)));
  }
  // A null slot clears it, so it stands for its mode's own built-in, as an unset one does.
  const Value theme = slot.is_null() ? theme_base_for(default_builtin(mode)) : theme_in_force(slot, document).value;
  // Runs before the theme is resolved, so an unreadable colour is reported ahead of a wrong mode
  // or poor contrast.
  if (auto ok = stored_colors_valid(theme); !ok) return fail(ok.error());
  const ResolvedTheme r = resolve_theme(theme, up_down);
  // The mode is that of the resolved colours, so a saved theme recoloured from dark to light no
  // longer fits the dark slot. The error lists the built-ins that would fit.
  if (r.mode() != mode) {
    const std::string who = names_saved ? std::string("that saved theme") : std::string(r.builtin->label);
    return fail(fmt::format("{} is a {} theme; {} themes: {}", who, theme_mode_name(r.mode()), name,
                            builtin_theme_list(mode)));
  }
  if (auto ok = check_theme_contrast(theme, up_down); !ok) return fail(ok.error());
  return {};
}

}  // namespace

Value theme_slot_schema(ThemeMode mode) {
  Value s = theme_object_schema();
  Value saved = Value::object();
  saved["type"] = "string";
  saved["minLength"] = 1;
  // The same limit as for an id in saved_themes_schema, since this member holds one.
  saved["maxLength"] = 64;
  saved["description"] = "A saved theme (appearance.themes) kept for this mode.";
  s["properties"]["saved"] = std::move(saved);
  const std::string_view name = theme_mode_name(mode);
  s["description"] = fmt::format(
      "The theme shown in {} mode, stored as appearance.theme stores one; Corvane's own {} built-in when unset.", name,
      name);
  return s;
}

Value theme_scheme_schema() {
  Value s = Value::object();
  s["type"] = "object";
  s["additionalProperties"] = false;
  Value appearance = Value::object();
  appearance["type"] = "string";
  for (const char* word : {"light", "dark", "system"}) appearance["enum"].push_back(Value(word));
  appearance["description"] =
      "light or dark: the app stays in that mode. system: it follows the computer's light or dark mode, live.";
  s["properties"]["appearance"] = std::move(appearance);
  s["properties"]["dark"] = theme_slot_schema(ThemeMode::dark);
  s["properties"]["light"] = theme_slot_schema(ThemeMode::light);
  return s;
}

Value clean_theme_scheme(const Value& value) {
  if (!value.is_object()) return value;
  Object out;
  for (const auto& [name, v] : value.as_object()) {
    // These names must match the properties in theme_scheme_schema: one added there but not here
    // would be dropped by the cleaning. A null slot survives, because clean_theme_object answers a
    // non-object unchanged.
    if (name == "appearance") out.insert_or_assign(name, v);
    else if (name == "dark" || name == "light") out.insert_or_assign(name, clean_theme_object(v));
  }
  return Value(std::move(out));
}

std::expected<void, std::string> check_theme_scheme(const Value& change, const Value& document,
                                                    std::string_view up_down) {
  const SavedThemes list = SavedThemes::from_json(document);
  if (!change.is_object()) return {};
  for (ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
    const Value* slot = change.find(theme_mode_name(mode));
    // A slot absent from the change is not checked. One sent as null is present, so it goes on to
    // check_slot and is judged as its mode's built-in.
    if (slot == nullptr) continue;
    if (auto ok = check_slot(mode, *slot, list, document, up_down); !ok) return ok;
  }
  return {};
}

}  // namespace corvane::protocol
