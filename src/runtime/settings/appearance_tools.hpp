#pragma once
// The five appearance tools: appearance.get_chart_theme, appearance.get_theme,
// appearance.save_theme, appearance.rename_theme and appearance.delete_theme. They read the
// stored appearance.theme, appearance.themes and appearance.upDownColors afresh on every
// call and change colours only through Settings::set, which validates and publishes.
//
// The three that change the saved list hold SettingsTools::themes_lock from their read of
// appearance.themes to their last write, so two saves at once each land on the other's
// result instead of one losing the other. The lock is the tools' own: settings.set on
// appearance.themes does not take it.
//
// Threading: the tools are shared read-only and may run on any thread.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/tool.hpp"
#include "protocol/theme/chart_theme.hpp"
#include "protocol/theme/theme_records.hpp"
#include "runtime/settings/settings_tools.hpp"

namespace corvane::runtime::settings {

// "{name}, {mode}, {n} own colours": the shown saved theme's name, else the built-in's id.
std::string theme_summary(const protocol::ThemeOutput& out);
// "{preset} theme, {n} overrides".
std::string chart_theme_summary(const protocol::ChartThemeOutput& out);
// "saved {name}", or "replaced {name}" when it replaced one.
std::string theme_saved_summary(const protocol::ThemeSavedOutput& out);

// The tools in their registration order: get_chart_theme, get_theme, save_theme,
// rename_theme, delete_theme.
std::vector<std::shared_ptr<host::Tool>> make_appearance_tools(std::shared_ptr<SettingsTools> state,
                                                               OriginOf origin_of);

}  // namespace corvane::runtime::settings
