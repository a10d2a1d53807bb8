/*
 * Gives the appearance tools' inputs and answers their JSON form and fills the answers from the
 * stored settings. The json_decl functions tie members to JSON names, limits and descriptions.
 * theme_output first finds the theme in force, resolves it and takes the preset, mode, colours and
 * fonts from that one result, then adds the lists of built-ins, saved themes and chart looks.
 * saved_theme_info describes both the saved theme shown and those in the list, so the two agree.
 */
#include "protocol/theme/theme_records.hpp"

#include "core/json/declare.hpp"
#include "protocol/theme/color_keys.hpp"
#include "protocol/theme/resolve.hpp"
#include "protocol/theme/saved_themes.hpp"
#include "protocol/theme/theme_value.hpp"

namespace corvane::protocol {

const json::Record& json_decl(json::Tag<ThemeBuiltInInfo>) {
  // Built on the first call and shared from then on. C++ guards the initialisation of a local
  // static, so first calls from several threads at once are fine, and the reference returned stays
  // valid.
  static const json::Record r =
      json::record<ThemeBuiltInInfo>("ThemeBuiltInInfo", "A built-in theme, as the tools list it.")
          .field("id", &ThemeBuiltInInfo::id, "Its id (`preset`).")
          .field("label", &ThemeBuiltInInfo::label, "Its name.")
          .field("mode", &ThemeBuiltInInfo::mode, "dark or light.")
          .field("family", &ThemeBuiltInInfo::family,
                 "Its family: the built-ins of one family are one theme in its two modes.")
          .field("about", &ThemeBuiltInInfo::about, "One line on it.");
  return r;
}

const json::Record& json_decl(json::Tag<ThemeSavedInfo>) {
  static const json::Record r = json::record<ThemeSavedInfo>("ThemeSavedInfo", "A saved theme, as the tools list it.")
                                    .field("id", &ThemeSavedInfo::id, "Its id (`saved`).")
                                    .field("name", &ThemeSavedInfo::name, "Its name.")
                                    .field("mode", &ThemeSavedInfo::mode, "dark or light, from its colours.")
                                    .field("preset", &ThemeSavedInfo::preset, "The built-in it starts from.");
  return r;
}

const json::Record& json_decl(json::Tag<ThemeGetInput>) {
  // A record with no fields that refuses unknown members: `{}` is accepted, and a stray argument
  // is an error instead of being ignored.
  static const json::Record r =
      json::record<ThemeGetInput>("ThemeGetInput", "`appearance.get_theme` input.").refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ThemeOutput>) {
  // Several JSON names differ from their members (`chartPreset` for chart_preset, `builtIns` for
  // built_ins), so the pairs are tied by hand. A member added to the struct stays out of the
  // answer until it has a field here.
  static const json::Record r =
      json::record<ThemeOutput>("ThemeOutput",
                                "`appearance.get_theme` output: the theme the whole app draws with now, app and charts "
                                "alike.")
          .field("preset", &ThemeOutput::preset, "The built-in it starts from.")
          .field("saved", &ThemeOutput::saved, "The saved theme it shows (its changes save into it), if any.")
          .field("mode", &ThemeOutput::mode, "dark or light, from its ground and text.")
          .field("chartPreset", &ThemeOutput::chart_preset, "The chart look over it (corvane: the theme's own chart).")
          .field("colors", &ThemeOutput::colors,
                 "Every colour key (`group.key`: the app's surfaces, ink, lines, accents, semantics, card and\n"
                 "categorical groups, then the chart's) and the colour it draws in (`#rrggbb[aa]`), null where the\n"
                 "chart picks.")
          .field("overridden", &ThemeOutput::overridden, "The keys set over the built-in (the theme's own colours).")
          .field("fonts", &ThemeOutput::fonts, "`fonts.size` and `fonts.priceSize` in px.")
          .field("builtIns", &ThemeOutput::built_ins, "The built-in themes, always there and read-only.")
          .field("savedThemes", &ThemeOutput::saved_themes, "The themes the trader saved.")
          .field("chartPresets", &ThemeOutput::chart_presets, "The chart looks `chartPreset` may name.")
          .field("value", &ThemeOutput::value,
                 "The theme's own value: what Export writes and appearance.save_theme's `theme` takes.");
  return r;
}

const json::Record& json_decl(json::Tag<ThemeSaveInput>) {
  // A modifier such as min_length or defaulted applies to the field just before it, so moving a
  // line changes which member it governs. `from` and `theme` are defaulted and may be left out;
  // `name` may not. `theme` holds a free JSON value, so its types are stated by hand.
  static const json::Record r =
      json::record<ThemeSaveInput>("ThemeSaveInput", "`appearance.save_theme` input.")
          .field("name", &ThemeSaveInput::name, "Its name. A saved theme of the same name is replaced.")
          .min_length(1)
          .max_length(kMaxThemeNameChars)
          .field("from", &ThemeSaveInput::from,
                 "What to save: a saved theme's id or name, or a built-in's id. Default: the theme shown now.")
          .defaulted()
          .min_length(1)
          .field("theme", &ThemeSaveInput::theme,
                 R"(A theme as Export writes it (`{"name", "theme"}`, or the theme object alone), to import.)")
          .defaulted()
          .states("type", json::Value(json::Value::Array{json::Value("object"), json::Value("null")}))
          .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ThemeRenameInput>) {
  // `id` has no upper limit here; it may be a name as well as an id, and SavedThemes::rename
  // settles which. The new name shares its limit with check_theme_name.
  static const json::Record r = json::record<ThemeRenameInput>("ThemeRenameInput", "`appearance.rename_theme` input.")
                                    .field("id", &ThemeRenameInput::id, "The saved theme's id or name.")
                                    .min_length(1)
                                    .field("name", &ThemeRenameInput::name, "Its new name.")
                                    .min_length(1)
                                    .max_length(kMaxThemeNameChars)
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ThemeDeleteInput>) {
  static const json::Record r = json::record<ThemeDeleteInput>("ThemeDeleteInput", "`appearance.delete_theme` input.")
                                    .field("id", &ThemeDeleteInput::id, "The saved theme's id or name.")
                                    .min_length(1)
                                    .refuse_unknown();
  return r;
}

const json::Record& json_decl(json::Tag<ThemeSavedOutput>) {
  // Carries the whole theme answer, so the caller sees what a save, rename or delete did to the
  // theme shown without asking again. `replaced` has meaning for a save; SavedThemeEdit has no
  // such flag.
  static const json::Record r =
      json::record<ThemeSavedOutput>("ThemeSavedOutput", "A saved theme after it was saved, renamed or deleted.")
          .field("id", &ThemeSavedOutput::id, "Its id.")
          .field("name", &ThemeSavedOutput::name, "Its name.")
          .field("replaced", &ThemeSavedOutput::replaced, "true when a saved theme of that name was replaced.")
          .field("theme", &ThemeSavedOutput::theme, "The theme the app draws with now.");
  return r;
}

ThemeSavedInfo saved_theme_info(const SavedTheme& entry, std::string_view up_down) {
  // The mode comes from the resolved colours and not from the built-in's own mode, so a theme that
  // starts from a dark built-in but sets a light ground and dark text can be listed as light. The
  // code relies on resolve_theme to supply a built-in, as the pointer is used untested.
  const ResolvedTheme r = resolve_theme(entry.theme, up_down);
  return ThemeSavedInfo{entry.id, entry.name, r.mode(), std::string(r.builtin->id)};
}

ThemeOutput theme_output(const json::Value& theme, const json::Value& themes, std::string_view up_down) {
  // The setting may name a saved theme, so the saved list is needed to find the value really
  // shown. Everything about the current theme below is read from this value and not from `theme`.
  ThemeInForce shown = theme_in_force(theme, themes);
  const ResolvedTheme r = resolve_theme(shown.value, up_down);
  ThemeOutput out;
  out.preset = r.builtin->id;
  if (shown.saved) out.saved = saved_theme_info(*shown.saved, up_down);
  out.mode = r.mode();
  out.chart_preset = r.chart_look->id;
  // The range covers the whole key table. The overridden keys are taken over the same range, so
  // the two answers speak of the same keys.
  out.colors = written_colors(r, 0, kColorKeyCount);
  out.overridden = own_color_keys(r, 0, kColorKeyCount);
  out.fonts = written_fonts(r);
  for (const BuiltinTheme& b : builtin_themes())
    out.built_ins.push_back(
        ThemeBuiltInInfo{std::string(b.id), std::string(b.label), b.mode, std::string(b.family), std::string(b.about)});
  // The loop binds to a member of the temporary list, which keeps the whole temporary alive until
  // the loop ends. Every entry is resolved on its own, so the work grows with the number of saved
  // themes.
  for (const SavedTheme& e : SavedThemes::from_json(themes).themes) out.saved_themes.push_back(saved_theme_info(e, up_down));
  out.chart_presets = chart_theme_presets();
  // Moved last, once nothing below reads `shown` or what was resolved from it.
  out.value = std::move(shown.value);
  return out;
}

}  // namespace corvane::protocol
