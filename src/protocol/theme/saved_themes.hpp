#pragma once
// The trader's saved themes: the appearance.themes document {"themes": [{id, name,
// theme}]}, its lenient reader and its writer, names and ids, and the operations of the
// appearance tools (save, rename, delete, import, the source of a save), with the check run
// on every write of the document and the cleaning run on every stored theme object at load.
//
// Every operation is a function of JSON values: given the current document (and where
// needed appearance.theme and the up/down pair) it answers a new document or an error
// text; reading and writing the settings is the caller's. Pure, safe from any thread
// (new_saved_theme_id draws on the process-wide id generator, itself thread-safe).
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"

namespace corvane::protocol {

namespace json = core::json;

inline constexpr std::size_t kMaxSavedThemes = 64;
inline constexpr std::size_t kMaxThemeNameChars = 60;

struct SavedTheme {
  std::string id;    // generated once, compared byte for byte
  std::string name;  // as shown
  json::Value theme;
  friend bool operator==(const SavedTheme&, const SavedTheme&) = default;
};
const json::Record& json_decl(json::Tag<SavedTheme>);

struct SavedThemeSave;
struct SavedThemeEdit;

struct SavedThemes {
  std::vector<SavedTheme> themes;

  // Entries that do not read (no string id or name, no theme) are skipped; anything but
  // an object with a `themes` array is an empty list. Never fails.
  static SavedThemes from_json(const json::Value& document);
  // {"themes": [{"id", "name", "theme"}, …]} in list order.
  json::Value to_json() const;

  // Saves `theme` (cleaned, without `saved`) under `name`: a saved theme of that name
  // (ASCII case ignored) keeps its id, place and name and takes the new theme; otherwise a
  // new entry is appended, at most 64 in all.
  static std::expected<SavedThemeSave, std::string> save(const json::Value& document, std::string_view name,
                                                         const json::Value& theme);
  // `key` is an id or a name (find_saved_theme).
  static std::expected<SavedThemeEdit, std::string> rename(const json::Value& document, std::string_view key,
                                                           std::string_view new_name);
  static std::expected<SavedThemeEdit, std::string> remove(const json::Value& document, std::string_view key);
};

struct SavedThemeSave {
  json::Value document;
  SavedTheme entry;
  bool replaced = false;
};
struct SavedThemeEdit {
  json::Value document;
  SavedTheme entry;  // renamed, or the one removed
};

// "th_" and the 32 hex digits of a new version-7 UUID.
std::string new_saved_theme_id();

// The name trimmed of Unicode white space, or "a theme needs a name" / "a theme name has
// at most 60 characters" (characters, not bytes).
std::expected<std::string, std::string> check_theme_name(std::string_view name);

// The entry whose id is `key` byte for byte, else the first whose name equals it, both
// trimmed, ASCII case ignored.
const SavedTheme* find_saved_theme(const SavedThemes& list, std::string_view key);

// "{name} ({id}), …", or "none saved yet".
std::string saved_theme_list_text(const SavedThemes& list);

// A theme as Export writes it: {"name", "theme": {…}} or the theme object alone.
struct ThemeImport {
  std::optional<std::string> name;
  json::Value theme;
};
std::expected<ThemeImport, std::string> read_theme_import(const json::Value& value);

// The theme a save stores without an import: the one shown now (`from` none), else the
// saved theme `from` names, else the built-in whose id it is.
std::expected<json::Value, std::string> resolve_save_source(const json::Value& theme_setting,
                                                            const json::Value& document,
                                                            const std::optional<std::string>& from);

// Every write of the document: ids unique and every saved theme readable.
std::expected<void, std::string> check_saved_themes(const json::Value& document, std::string_view up_down);

// At load: the document re-read and written, each theme through clean_theme_object.
json::Value normalise_saved_themes(const json::Value& document);

// Keeps `preset`, `saved`, `chartPreset` and `fonts` as they are and, of each colour
// group that is an object, only its known keys (an emptied group goes); drops the rest.
// A value that is not an object is answered unchanged.
json::Value clean_theme_object(const json::Value& value);

json::Value saved_themes_schema();

}  // namespace corvane::protocol
