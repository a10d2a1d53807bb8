/*
 * Keeps the trader's saved themes as one JSON document and works out what that document becomes
 * after a change. A change reads the document leniently into a SavedThemes, edits that copy and
 * writes the whole list out again, so entries the reader skipped are absent from the new document.
 * Errors come back as text and the caller's document stays as it was. Rename, remove and the
 * source of a save find their theme through find_saved_theme, while clean_theme_object trims the
 * stored theme objects on a save and at load.
 */
#include "protocol/theme/saved_themes.hpp"

#include <fmt/format.h>

#include "core/generated_id.hpp"
#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/json/messages.hpp"
#include "core/text.hpp"
#include "core/unicode_space.hpp"
#include "protocol/theme/color_keys.hpp"
#include "protocol/theme/theme_value.hpp"

namespace corvane::protocol {
namespace {

using json::Object;
using json::Value;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

bool same_name(std::string_view stored, std::string_view name) { return core::equals_ascii_ci(stored, name); }

// The entry's place in the list, by find_saved_theme's rule.
std::optional<std::size_t> find_index(const SavedThemes& list, std::string_view key) {
  const SavedTheme* e = find_saved_theme(list, key);
  if (e == nullptr) return std::nullopt;
  // The pointer aims into this list's own vector, so its distance from the first element is the
  // index. It holds only until the vector is changed.
  return static_cast<std::size_t>(e - list.themes.data());
}

std::string no_saved_theme(const SavedThemes& list, std::string_view key) {
  return fmt::format("no saved theme {} ({})", json::msg::quoted(key), saved_theme_list_text(list));
}

}  // namespace

const json::Record& json_decl(json::Tag<SavedTheme>) {
  // These names are the stored JSON keys, and from_json and to_json both go through this record.
  // Renaming one would make existing entries unreadable, and from_json would skip them.
  static const json::Record r = json::record<SavedTheme>("SavedTheme", "A theme the trader saved under a name.")
                                    .field("id", &SavedTheme::id, "Its id (`saved` names it).")
                                    .field("name", &SavedTheme::name, "Its name.")
                                    .field("theme", &SavedTheme::theme, "The theme, as appearance.theme stores one.");
  return r;
}

SavedThemes SavedThemes::from_json(const Value& document) {
  SavedThemes out;
  const Value* list = document.is_object() ? document.find("themes") : nullptr;
  if (list == nullptr || !list->is_array()) return out;
  for (const Value& item : list->as_array()) {
    // An entry must hold `theme`, even if only null.
    if (item.is_object() && !item.as_object().contains("theme")) continue;
    // One bad entry does not spoil the list: it is passed over and the others keep their order. Of
    // three entries whose second has no name, the first and third remain.
    if (auto entry = json::from_value<SavedTheme>(item)) out.themes.push_back(std::move(*entry));
  }
  return out;
}

// An empty list still writes `themes` as an empty array, so removing the last theme leaves a
// document of the usual shape.
Value SavedThemes::to_json() const {
  Value list = Value::array();
  for (const SavedTheme& t : themes) list.push_back(json::to_value(t));
  Value out = Value::object();
  out["themes"] = std::move(list);
  return out;
}

std::string new_saved_theme_id() { return core::new_prefixed_id("th_"); }

std::expected<std::string, std::string> check_theme_name(std::string_view name) {
  const std::string_view trimmed = core::trim_unicode_space(name);
  if (trimmed.empty()) return fail("a theme needs a name");
  // The count comes after the trim, so 60 letters with a space on either side pass. The 60 in the
  // message is written out and must change together with kMaxThemeNameChars.
  if (core::utf8_char_count(trimmed) > kMaxThemeNameChars) return fail("a theme name has at most 60 characters");
  return std::string(trimmed);
}

const SavedTheme* find_saved_theme(const SavedThemes& list, std::string_view key) {
  // All ids are tried before any name, so a theme named "th_1" cannot hide a later one whose id is
  // "th_1". The key is compared untrimmed here; the name search below trims it. The pointer
  // returned belongs to `list` and must not outlive it or a change to its vector.
  for (const SavedTheme& e : list.themes)
    if (e.id == key) return &e;
  const std::string_view wanted = core::trim_unicode_space(key);
  for (const SavedTheme& e : list.themes)
    if (same_name(core::trim_unicode_space(e.name), wanted)) return &e;
  return nullptr;
}

std::string saved_theme_list_text(const SavedThemes& list) {
  if (list.themes.empty()) return "none saved yet";
  std::string out;
  // `out` is empty only before the first entry, which is how the separator is left off there:
  // "Dusk (th_1), Noon (th_2)".
  for (const SavedTheme& e : list.themes) out += fmt::format("{}{} ({})", out.empty() ? "" : ", ", e.name, e.id);
  return out;
}

std::expected<SavedThemeSave, std::string> SavedThemes::save(const Value& document, std::string_view name,
                                                             const Value& theme) {
  auto checked = check_theme_name(name);
  if (!checked) return fail(std::move(checked.error()));
  // A theme that is not an object is saved as an empty one, which also makes the as_object call
  // below valid.
  Value object = theme.is_object() ? theme : Value::object();
  // clean_theme_object keeps `saved`, so it has to be taken out here; otherwise a stored theme
  // could point at another saved theme.
  object.as_object().erase("saved");
  object = clean_theme_object(object);
  SavedThemes list = from_json(document);
  for (SavedTheme& e : list.themes) {
    if (!same_name(e.name, *checked)) continue;
    e.theme = std::move(object);
    SavedTheme entry = e;
    return SavedThemeSave{list.to_json(), std::move(entry), true};
  }
  // Reached when no name matched, so a full list can still have its themes replaced and only a new
  // name is refused. The 64 in the message is written out and must follow kMaxSavedThemes.
  if (list.themes.size() >= kMaxSavedThemes) return fail("64 themes are saved already; delete one first");
  list.themes.push_back(SavedTheme{new_saved_theme_id(), std::move(*checked), std::move(object)});
  // Copied back from the list because the name and the object were moved into it.
  SavedTheme entry = list.themes.back();
  return SavedThemeSave{list.to_json(), std::move(entry), false};
}

std::expected<SavedThemeEdit, std::string> SavedThemes::rename(const Value& document, std::string_view key,
                                                               std::string_view new_name) {
  auto checked = check_theme_name(new_name);
  if (!checked) return fail(std::move(checked.error()));
  SavedThemes list = from_json(document);
  auto target = find_index(list, key);
  if (!target) return fail(no_saved_theme(list, key));
  const std::string id = list.themes[*target].id;
  // The entry being renamed is left out of the clash test, so changing "Dusk" to "dusk" is
  // allowed. The test runs before the edit, and a clash therefore yields no document.
  for (const SavedTheme& e : list.themes)
    if (e.id != id && same_name(e.name, *checked)) return fail(fmt::format("a theme named {} is saved already", *checked));
  for (SavedTheme& e : list.themes) {
    if (e.id != id) continue;
    e.name = std::move(*checked);
    SavedTheme entry = e;
    return SavedThemeEdit{list.to_json(), std::move(entry)};
  }
  return fail(no_saved_theme(list, key));  // unreachable: the target has this id
}

std::expected<SavedThemeEdit, std::string> SavedThemes::remove(const Value& document, std::string_view key) {
  SavedThemes list = from_json(document);
  auto target = find_index(list, key);
  if (!target) return fail(no_saved_theme(list, key));
  // A copy, not a reference: the erase below moves elements within the vector while its test still
  // reads this id.
  SavedTheme entry = list.themes[*target];
  std::erase_if(list.themes, [&](const SavedTheme& e) { return e.id == entry.id; });
  return SavedThemeEdit{list.to_json(), std::move(entry)};
}

std::expected<ThemeImport, std::string> read_theme_import(const Value& value) {
  ThemeImport out;
  Value object = value;
  // The wrapped form is recognised by a `theme` member that is itself an object; otherwise the
  // value is taken as the theme object alone. A name is read from the wrapper only, and a blank
  // one counts as none.
  if (const Value* inner = value.is_object() ? value.find("theme") : nullptr; inner != nullptr && inner->is_object()) {
    if (const Value* name = value.find("name"); name != nullptr && name->is_string()) {
      const std::string_view trimmed = core::trim_unicode_space(name->as_string());
      if (!trimmed.empty()) out.name = std::string(trimmed);
    }
    object = *inner;
  }
  if (!object.is_object()) return fail("theme: expected a theme object, as Export writes it");
  for (std::string_view member : {"saved", "reset", "mode", "format", "name"}) object.as_object().erase(member);
  // Applied over an empty object, so the result rests on the import and not on the theme shown
  // now.
  auto theme = apply_theme_change(Value::object(), object);
  if (!theme) return fail(std::move(theme.error()));
  out.theme = std::move(*theme);
  return out;
}

std::expected<Value, std::string> resolve_save_source(const Value& theme_setting, const Value& document,
                                                      const std::optional<std::string>& from) {
  if (!from) return theme_in_force(theme_setting, document).value;
  const SavedThemes list = SavedThemes::from_json(document);
  // Saved themes come before built-ins, so one the trader named "corvane" is found ahead of the
  // built-in with that id.
  if (const SavedTheme* e = find_saved_theme(list, *from)) return e->theme;
  if (const BuiltinTheme* b = find_builtin_theme(*from)) return theme_base_for(b->id);
  return fail(fmt::format("from: no saved or built-in theme {} (built-ins: {}; saved: {})", json::msg::quoted(*from),
                          builtin_theme_ids(), saved_theme_list_text(list)));
}

std::expected<void, std::string> check_saved_themes(const Value& document, std::string_view up_down) {
  const SavedThemes list = SavedThemes::from_json(document);
  for (std::size_t i = 0; i < list.themes.size(); ++i) {
    const SavedTheme& e = list.themes[i];
    // Comparing with the earlier entries meets each pair once. Ids and contrast are checked entry
    // by entry, so the error reported is the first in list order.
    for (std::size_t j = 0; j < i; ++j)
      if (list.themes[j].id == e.id) return fail(fmt::format("themes: the id {} is used twice", e.id));
    if (auto ok = check_theme_contrast(e.theme, up_down); !ok) return fail(fmt::format("{}: {}", e.name, ok.error()));
  }
  return {};
}

Value normalise_saved_themes(const Value& document) {
  SavedThemes list = SavedThemes::from_json(document);
  for (SavedTheme& e : list.themes) e.theme = clean_theme_object(e.theme);
  return list.to_json();
}

Value clean_theme_object(const Value& value) {
  if (!value.is_object()) return value;
  Object out;
  for (const auto& [name, v] : value.as_object()) {
    if (name == "preset" || name == "saved" || name == "chartPreset" || name == "fonts") {
      out.insert_or_assign(name, v);
    } else if (is_color_group(name) && v.is_object()) {
      Object group;
      // The key is looked up in its full form, `group.key`, so a key known in one group does not
      // pass in another. Only names are judged: the colour under a known key is copied whatever it
      // holds.
      for (const auto& [key, color] : v.as_object())
        if (find_color_key(fmt::format("{}.{}", name, key)) != nullptr) group.insert_or_assign(key, color);
      if (!group.empty()) out.insert_or_assign(name, Value(std::move(group)));
    }
  }
  return Value(std::move(out));
}

Value saved_themes_schema() {
  Value entry = Value::object();
  entry["type"] = "object";
  entry["additionalProperties"] = false;
  entry["required"] = Value(Value::Array{Value("id"), Value("name"), Value("theme")});
  auto text = [](std::size_t max) {
    Value s = Value::object();
    s["type"] = "string";
    s["minLength"] = 1;
    s["maxLength"] = max;
    return s;
  };
  entry["properties"]["id"] = text(64);
  // Takes its limit from the constant check_theme_name uses, so the two move together. JSON Schema
  // counts characters here, not bytes, as that check does.
  entry["properties"]["name"] = text(kMaxThemeNameChars);
  entry["properties"]["theme"] = theme_object_schema();
  Value themes = Value::object();
  themes["type"] = "array";
  themes["maxItems"] = kMaxSavedThemes;
  themes["items"] = std::move(entry);
  Value s = Value::object();
  s["type"] = "object";
  s["additionalProperties"] = false;
  s["properties"]["themes"] = std::move(themes);
  return s;
}

}  // namespace corvane::protocol
