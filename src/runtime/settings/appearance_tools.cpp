/*
 * Lets tool callers read the colours in force and save, rename or delete named themes in the
 * settings. Each handler reads the stored values, leaves the judging and editing of theme
 * documents to the protocol functions, and passes their refusals back as tool errors. The handlers
 * that write build the new list in memory under the lock, store it through Settings::set, and
 * answer with the theme as it stands after the writes. make_appearance_tools hands all the
 * handlers one shared SettingsTools, which is what makes the lock common to them.
 */
#include "runtime/settings/appearance_tools.hpp"

#include <fmt/format.h>

#include "protocol/theme/theme_value.hpp"
#include "runtime/tools/module_tool_specs.hpp"

namespace corvane::runtime::settings {
namespace {

using host::ToolContext;
using host::ToolErrorCode;
using host::ToolFuture;
using protocol::ThemeOutput;
using protocol::ThemeSavedOutput;

constexpr std::string_view kTheme = "appearance.theme";
constexpr std::string_view kThemes = "appearance.themes";
constexpr std::string_view kUpDown = "appearance.upDownColors";

// For refusals of what the caller sent. Errors from Settings::set are passed on as they come, with
// their own code.
ToolErrorInfo refused(std::string message) { return ToolErrorInfo(ToolErrorCode::invalid_input, std::move(message)); }

// A setting that was never stored reads as an empty object, so the theme functions get an object
// instead of a missing value.
Value stored_or_empty(const Settings& settings, std::string_view key) {
  auto v = settings.get_stored(key);
  return v ? std::move(*v) : Value::object();
}

// The save, rename and delete handlers call this after their last write and still under the lock,
// so their answer shows the result of the change.
ThemeOutput current_theme(const Settings& settings) {
  return protocol::theme_output(stored_or_empty(settings, kTheme), stored_or_empty(settings, kThemes),
                                settings.get_string(kUpDown));
}

// The change written to appearance.theme: {"saved": id} points it at a list entry, {"saved": null}
// lets go of the entry. The member is present in both cases, since a null is what asks for the
// detaching.
Value saved_reference(std::optional<std::string> id) {
  Value v = Value::object();
  v["saved"] = id ? Value(std::move(*id)) : Value();
  return v;
}

class GetChartThemeHandler {
 public:
  using Input = protocol::ChartThemeGetInput;
  using Output = protocol::ChartThemeOutput;
  explicit GetChartThemeHandler(std::shared_ptr<SettingsTools> state) : state_(std::move(state)) {}
  ToolFuture<Output> run(Input, ToolContext&) const {
    const Settings& s = *state_->settings;
    // Resolves the theme against the saved list first, because appearance.theme may hold only a
    // reference to an entry there. The chart colours are then derived from the resolved value.
    Value shown = protocol::theme_in_force(stored_or_empty(s, kTheme), stored_or_empty(s, kThemes)).value;
    co_return protocol::chart_theme_output(shown, s.get_string(kUpDown));
  }
  std::optional<std::string> summary(const Output& out) const { return chart_theme_summary(out); }

 private:
  std::shared_ptr<SettingsTools> state_;
};

class GetThemeHandler {
 public:
  using Input = protocol::ThemeGetInput;
  using Output = ThemeOutput;
  explicit GetThemeHandler(std::shared_ptr<SettingsTools> state) : state_(std::move(state)) {}
  ToolFuture<Output> run(Input, ToolContext&) const { co_return current_theme(*state_->settings); }
  std::optional<std::string> summary(const Output& out) const { return theme_summary(out); }

 private:
  std::shared_ptr<SettingsTools> state_;
};

class SaveThemeHandler {
 public:
  using Input = protocol::ThemeSaveInput;
  using Output = ThemeSavedOutput;
  SaveThemeHandler(std::shared_ptr<SettingsTools> state, OriginOf origin_of)
      : state_(std::move(state)), origin_of_(std::move(origin_of)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    // This copy lives in the coroutine's frame, so the settings and the lock outlast the waits
    // below whatever becomes of the handler. The guard is declared after it and so is released
    // before it.
    auto state = state_;
    // Taken before the first wait; ctx is not touched after it.
    core::Origin origin = origin_of_(ctx);
    auto guard = co_await state->themes_lock.lock();
    Settings& s = *state->settings;
    // Read only once the lock is held. Reading before it could build the new list on one that
    // another save has since replaced.
    const Value theme_setting = stored_or_empty(s, kTheme);
    const Value themes = stored_or_empty(s, kThemes);
    const std::string up_down = s.get_string(kUpDown);

    Value theme;
    // A theme passed in wins: `from` is looked at only when there is none.
    if (input.theme) {
      auto imported = protocol::read_theme_import(*input.theme);
      if (!imported) co_return std::unexpected(refused(std::move(imported.error())));
      theme = std::move(imported->theme);
    } else {
      auto source = protocol::resolve_save_source(theme_setting, themes, input.from);
      if (!source) co_return std::unexpected(refused(std::move(source.error())));
      theme = std::move(*source);
    }
    // Checked against the up and down colours in use, and before anything is written, so a theme
    // refused here leaves both settings as they were.
    if (auto ok = protocol::check_theme_contrast(theme, up_down); !ok)
      co_return std::unexpected(refused(std::move(ok.error())));
    // Builds the whole new list in memory; `themes` is const and nothing is stored until the set
    // below.
    auto saved = protocol::SavedThemes::save(themes, input.name, theme);
    if (!saved) co_return std::unexpected(refused(std::move(saved.error())));

    // The list goes first, so that the entry exists by the time appearance.theme refers to its id.
    // If this write fails, the shown theme is not touched.
    auto list = co_await s.set(std::string(kThemes), std::move(saved->document), origin);
    if (!list) co_return std::unexpected(std::move(list.error()));
    auto shown = co_await s.set(std::string(kTheme), saved_reference(saved->entry.id), origin);
    if (!shown) co_return std::unexpected(std::move(shown.error()));
    // Only `document` was moved out of `saved`; its entry and replaced flag are still whole here.
    co_return ThemeSavedOutput{saved->entry.id, saved->entry.name, saved->replaced, current_theme(s)};
  }
  std::optional<std::string> summary(const Output& out) const { return theme_saved_summary(out); }

 private:
  std::shared_ptr<SettingsTools> state_;
  OriginOf origin_of_;
};

class RenameThemeHandler {
 public:
  using Input = protocol::ThemeRenameInput;
  using Output = ThemeSavedOutput;
  RenameThemeHandler(std::shared_ptr<SettingsTools> state, OriginOf origin_of)
      : state_(std::move(state)), origin_of_(std::move(origin_of)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto state = state_;
    core::Origin origin = origin_of_(ctx);
    auto guard = co_await state->themes_lock.lock();
    Settings& s = *state->settings;
    auto renamed = protocol::SavedThemes::rename(stored_or_empty(s, kThemes), input.id, input.name);
    if (!renamed) co_return std::unexpected(refused(std::move(renamed.error())));
    // Only the list is written. appearance.theme refers to a saved theme by id, not by name, so a
    // rename has no need to change it.
    auto list = co_await s.set(std::string(kThemes), std::move(renamed->document), origin);
    if (!list) co_return std::unexpected(std::move(list.error()));
    co_return ThemeSavedOutput{renamed->entry.id, renamed->entry.name, false, current_theme(s)};
  }
  std::optional<std::string> summary(const Output& out) const { return "renamed " + out.name; }

 private:
  std::shared_ptr<SettingsTools> state_;
  OriginOf origin_of_;
};

class DeleteThemeHandler {
 public:
  using Input = protocol::ThemeDeleteInput;
  using Output = ThemeSavedOutput;
  DeleteThemeHandler(std::shared_ptr<SettingsTools> state, OriginOf origin_of)
      : state_(std::move(state)), origin_of_(std::move(origin_of)) {}

  ToolFuture<Output> run(Input input, ToolContext& ctx) const {
    auto state = state_;
    core::Origin origin = origin_of_(ctx);
    auto guard = co_await state->themes_lock.lock();
    Settings& s = *state->settings;
    const Value themes = stored_or_empty(s, kThemes);
    // An id that cannot be removed is refused here, before either write. The shortened list is
    // only held in memory until the shown theme has been dealt with.
    auto removed = protocol::SavedThemes::remove(themes, input.id);
    if (!removed) co_return std::unexpected(refused(std::move(removed.error())));
    // The shown theme keeps its colours as unsaved ones first, so nothing on screen changes.
    const auto shown = protocol::theme_in_force(stored_or_empty(s, kTheme), themes);
    // `saved` is empty when the theme in force is not a list entry; then, or when another entry is
    // shown, appearance.theme is left alone.
    if (shown.saved && shown.saved->id == removed->entry.id) {
      auto unsaved = co_await s.set(std::string(kTheme), saved_reference(std::nullopt), origin);
      if (!unsaved) co_return std::unexpected(std::move(unsaved.error()));
    }
    // Must come after the detaching above: once the entry is gone from the list, a reference to it
    // would have no colours to resolve to.
    auto list = co_await s.set(std::string(kThemes), std::move(removed->document), origin);
    if (!list) co_return std::unexpected(std::move(list.error()));
    // The entry was kept from before the deletion, so the answer and its summary can still name
    // it.
    co_return ThemeSavedOutput{removed->entry.id, removed->entry.name, false, current_theme(s)};
  }
  std::optional<std::string> summary(const Output& out) const { return "deleted " + out.name; }

 private:
  std::shared_ptr<SettingsTools> state_;
  OriginOf origin_of_;
};

}  // namespace

std::string theme_summary(const ThemeOutput& out) {
  // With no saved theme shown there is no name to give, so the preset stands in.
  const std::string& name = out.saved ? out.saved->name : out.preset;
  // With a preset "p", dark mode and 3 overridden colours this gives "p, dark, 3 own colours".
  return fmt::format("{}, {}, {} own colours", name, out.mode == protocol::ThemeMode::light ? "light" : "dark",
                     out.overridden.size());
}

std::string chart_theme_summary(const protocol::ChartThemeOutput& out) {
  return fmt::format("{} theme, {} overrides", out.preset, out.overridden.size());
}

std::string theme_saved_summary(const ThemeSavedOutput& out) {
  return (out.replaced ? "replaced " : "saved ") + out.name;
}

std::vector<std::shared_ptr<host::Tool>> make_appearance_tools(std::shared_ptr<SettingsTools> state,
                                                               OriginOf origin_of) {
  // `state` is copied into each handler, not moved, as the next one needs it too. Giving a handler
  // a SettingsTools of its own would give it a separate lock, and its writes could then cross with
  // the others'.
  return {
      host::make_tool(tools::appearance_get_chart_theme_spec(), std::make_shared<const GetChartThemeHandler>(state)),
      host::make_tool(tools::appearance_get_theme_spec(), std::make_shared<const GetThemeHandler>(state)),
      host::make_tool(tools::appearance_save_theme_spec(), std::make_shared<const SaveThemeHandler>(state, origin_of)),
      host::make_tool(tools::appearance_rename_theme_spec(),
                      std::make_shared<const RenameThemeHandler>(state, origin_of)),
      host::make_tool(tools::appearance_delete_theme_spec(),
                      std::make_shared<const DeleteThemeHandler>(state, origin_of)),
  };
}

}  // namespace corvane::runtime::settings
