/*
 * Computes what a theme change means for the stored keys and leaves the writing to the caller. A
 * change is brought to one form, applied to the stored values, checked for contrast and against
 * the schemas, and only then returned as a list of writes. The other functions hand single checks,
 * reads and upgrades to the theme model.
 */
#include "runtime/settings/themes.hpp"

#include "protocol/theme/builtin_themes.hpp"
#include "protocol/theme/chart_theme.hpp"
#include "protocol/theme/saved_themes.hpp"
#include "protocol/theme/theme_scheme.hpp"
#include "protocol/theme/theme_value.hpp"
#include "runtime/chart_stores/chart_store_documents.hpp"
#include "runtime/settings/schema_validator.hpp"

namespace corvane::runtime::settings {
namespace {

// An unset key arrives as null and is replaced by an empty object; other kinds pass through
// unchanged.
Value object_or_empty(const Value& v) { return v.is_null() ? Value::object() : v; }

}  // namespace

std::expected<std::vector<std::pair<std::string, Value>>, std::string> theme_setting_writes(
    std::string_view key, const Value& stored_theme, const Value& stored_themes, const Value& change,
    std::string_view up_down) {
  const Value theme = object_or_empty(stored_theme);
  const Value themes = object_or_empty(stored_themes);
  Value theme_change = change;
  // A chart theme change never becomes a write of its own key: it is converted to a theme change
  // and shares the path below.
  if (key == "appearance.chartTheme") {
    auto converted = protocol::chart_theme_change(change);
    if (!converted) return std::unexpected(std::move(converted.error()));
    theme_change = std::move(*converted);
  }
  auto applied = protocol::apply_theme_setting_change(theme, themes, theme_change);
  if (!applied) return std::unexpected(std::move(applied.error()));
  // Contrast is judged on the outcome of the change, so a part missing from `applied` is filled in
  // from the stored value. This has to come before the moves below, which empty `applied`.
  const auto in_force = protocol::theme_in_force(applied->theme ? *applied->theme : theme,
                                                 applied->themes ? *applied->themes : themes);
  if (auto ok = protocol::check_theme_contrast(in_force.value, up_down); !ok)
    return std::unexpected(std::move(ok.error()));

  std::vector<std::pair<std::string, Value>> writes;
  if (applied->themes) {
    // The validator answers a message on failure, so a value here means refusal. A refusal returns
    // before the list is handed out, so the caller never gets half of the writes.
    if (auto m = validate_against_schema(saved_themes_key_schema(), *applied->themes)) return std::unexpected(*m);
    writes.emplace_back("appearance.themes", std::move(*applied->themes));
  }
  if (applied->theme) {
    if (auto m = validate_against_schema(theme_key_schema(), *applied->theme)) return std::unexpected(*m);
    writes.emplace_back("appearance.theme", std::move(*applied->theme));
  }
  return writes;
}

Value chart_theme_of(const Value& theme, const Value& themes) {
  return protocol::chart_theme_value(protocol::theme_in_force(theme, themes).value);
}

std::optional<std::string> check_saved_themes(const Value& saved, std::string_view up_down) {
  // The result is turned round for the caller: a text means refused, nullopt means passed.
  if (auto ok = protocol::check_saved_themes(saved, up_down); !ok) return std::move(ok.error());
  return std::nullopt;
}

std::optional<std::string> check_scheme(const Value& change, const Value& saved, std::string_view up_down) {
  // Only the stored side gets the empty object for null; the change goes in as it was sent.
  if (auto ok = protocol::check_theme_scheme(change, object_or_empty(saved), up_down); !ok)
    return std::move(ok.error());
  return std::nullopt;
}

Value upgrade_stored_setting(std::string_view key, Value stored) {
  if (key == "appearance.theme") return protocol::clean_theme_object(stored);
  if (key == "appearance.themes") return protocol::normalise_saved_themes(stored);
  if (key == "appearance.scheme") return protocol::clean_theme_scheme(stored);
  if (key == "appearance.upDownColors") return protocol::migrate_up_down_colors(std::move(stored));
  if (key == "chart.templates") return chart_stores::drop_unknown_template_layers(stored);
  return stored;
}

// The schema is built on the first call. C++ makes the initialisation of a local static
// thread-safe, and the object lives until the program exits, so callers may keep the reference.
const Value& theme_key_schema() {
  static const Value s = protocol::theme_setting_schema();
  return s;
}
const Value& chart_theme_key_schema() {
  static const Value s = protocol::chart_theme_schema();
  return s;
}
const Value& saved_themes_key_schema() {
  static const Value s = protocol::saved_themes_schema();
  return s;
}
const Value& scheme_key_schema() {
  static const Value s = protocol::theme_scheme_schema();
  return s;
}

}  // namespace corvane::runtime::settings
