/*
 * Merges partial theme changes into stored theme values, decides where the result is stored, and
 * checks it for readability. A change is validated member by member on a working copy, so a fault
 * returns before the caller receives anything half merged. apply_theme_setting_change sits on top
 * of apply_theme_change and picks the target: the theme setting, an entry of the saved themes, or
 * both. The merge doesn't test contrast; check_theme_contrast is a separate step on a finished
 * value. The schema builders at the end read the same tables of built-ins, looks, colour groups
 * and fonts that the merge checks against.
 */
#include "protocol/theme/theme_value.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "core/json/messages.hpp"
#include "protocol/theme/color_keys.hpp"
#include "protocol/theme/resolve.hpp"
#include "protocol/theme/rgba.hpp"

namespace corvane::protocol {
namespace {

using json::Object;
using json::Value;

std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

std::string quote_text(std::string_view text) { return json::msg::quoted(text); }

// The keys come in table order and without their group prefix, as a change spells them; a group
// with no entry in the table gives an empty text.
std::string group_keys_text(std::string_view group) {
  std::string out;
  for (const ColorKey& k : color_keys()) {
    if (k.group() != group) continue;
    if (!out.empty()) out += ", ";
    out += k.key();
  }
  return out;
}

// fonts of a change merged into the working value.
std::expected<void, std::string> apply_fonts(Object& work, const Value& change) {
  // null for the whole member drops both sizes at once, unlike null for one key, which is handled
  // in the loop.
  if (change.is_null()) {
    work.erase("fonts");
    return {};
  }
  if (!change.is_object()) return fail(R"(fonts: expected {"size": px, "priceSize": px}, or null)");
  const Value* current = work.find("fonts");
  // Starting from a copy keeps the sizes the change doesn't mention: {"size": null} on a value
  // that holds both sizes leaves priceSize alone. A stored member that isn't an object counts as
  // empty.
  Object fonts = current != nullptr && current->is_object() ? current->as_object() : Object{};
  for (const auto& [key, v] : change.as_object()) {
    const FontSize* font = find_theme_font(key);
    if (font == nullptr) return fail(fmt::format("fonts: unknown key {} (known: size, priceSize)", key));
    // Comes after the key lookup, so an unknown key is refused even when its value is null.
    if (v.is_null()) {
      fonts.erase(key);
      continue;
    }
    auto px = number_value(v);
    if (!px) return fail(fmt::format("fonts.{}: expected a number of px, or null", key));
    // Written as a negated "inside" test so that NaN is refused too: both comparisons are false
    // for it, and a plain "outside" test would let it pass. Both bounds are allowed values.
    if (!(*px >= font->min_px && *px <= font->max_px))
      return fail(fmt::format("fonts.{}: {} is outside {}–{} px", key, *px, font->min_px, font->max_px));
    // Stores the JSON value as it was given; px serves only the range check and its error text.
    fonts.insert_or_assign(key, v);
  }
  // An object emptied by nulls is removed, so "no own sizes" has one stored form: no fonts member.
  if (fonts.empty()) work.erase("fonts");
  else work.insert_or_assign("fonts", Value(std::move(fonts)));
  return {};
}

// One colour group of a change merged into the working value.
std::expected<void, std::string> apply_group(Object& work, std::string_view group, const Value& change) {
  if (change.is_null()) {
    work.erase(group);
    return {};
  }
  if (!change.is_object()) return fail(fmt::format("{}: expected an object of colours, or null", group));
  const Value* current = work.find(group);
  Object colors = current != nullptr && current->is_object() ? current->as_object() : Object{};
  for (const auto& [key, v] : change.as_object()) {
    // The lookup takes the full name, so key "t1" in group "ink" is searched as "ink.t1"; a key of
    // another group is therefore unknown here.
    if (find_color_key(fmt::format("{}.{}", group, key)) == nullptr)
      return fail(fmt::format("{}: unknown key {} (known: {})", group, key, group_keys_text(group)));
    if (v.is_null()) {
      colors.erase(key);
      continue;
    }
    if (!v.is_string()) return fail(fmt::format(R"({}.{}: expected a colour such as "#2fd3b4", or null)", group, key));
    auto color = parse_color(v.as_string());
    if (!color)
      return fail(fmt::format("{}.{}: {} is not a colour (#rrggbb, or #rrggbbaa with alpha)", group, key,
                              quote_text(v.as_string())));
    // The text is written anew from the parsed colour, so two spellings that parse to the same
    // colour are stored alike.
    colors.insert_or_assign(key, Value(format_color(*color)));
  }
  if (colors.empty()) work.erase(group);
  else work.insert_or_assign(std::string(group), Value(std::move(colors)));
  return {};
}

// Null stands for a non-object, an absent member and a non-string alike. The pointer leads into v,
// so v must stay alive and unchanged while it is used.
const std::string* string_member(const Value& v, std::string_view name) {
  const Value* m = v.is_object() ? v.find(name) : nullptr;
  return m != nullptr && m->is_string() ? &m->as_string() : nullptr;
}

// Works on a copy and turns a non-object into {}, so callers can go on treating the result as an
// object.
Value without(const Value& value, std::string_view member) {
  Value out = value.is_object() ? value : Value::object();
  out.as_object().erase(member);
  return out;
}

// One pair below its threshold. bg is the colour actually compared, after any blending over the
// ground. The keys are views of the string literals in check_theme_contrast, so storing them in a
// vector is fine.
struct ContrastFailure {
  std::string_view fg_key;
  Rgba fg;
  std::string_view bg_key;
  Rgba bg;
  double ratio;
};

std::string ratio_text(double ratio) { return fmt::format("{:.1f}", ratio); }

}  // namespace

std::string builtin_theme_ids() {
  std::string out;
  for (const BuiltinTheme& b : builtin_themes()) out += (out.empty() ? "" : ", ") + std::string(b.id);
  return out;
}

std::string chart_look_ids() {
  std::string out;
  for (const ChartLook& l : chart_looks()) out += (out.empty() ? "" : ", ") + std::string(l.id);
  return out;
}

// Names what apply_theme_change accepts. `saved` isn't listed because apply_theme_setting_change
// takes it out before the merge.
std::string known_theme_fields() {
  std::string out = "preset, reset, mode, chartPreset";
  for (std::string_view g : color_groups()) out += fmt::format(", {}", g);
  return out + ", fonts";
}

// An absent, non-string or unknown preset all lead to the first built-in, so the table must never
// be empty and its first entry is the default.
const BuiltinTheme& builtin_of(const Value& value) {
  const std::string* preset = string_member(value, "preset");
  const BuiltinTheme* b = preset != nullptr ? find_builtin_theme(*preset) : nullptr;
  return b != nullptr ? *b : builtin_themes().front();
}

// The default built-in is stored as the absence of `preset`, which builtin_of reads back as the
// first entry.
Value theme_base_for(std::string_view id) {
  Value out = Value::object();
  if (id != builtin_themes().front().id) out["preset"] = id;
  return out;
}

// Works in a fixed order: the control members, the starting value, the chart look, then colours
// and fonts. Each stage may wipe what an earlier one left, so moving one changes which colours
// survive.
std::expected<Value, std::string> apply_theme_change(const Value& base, const Value& change) {
  if (!change.is_object())
    return fail(R"(expected an object such as {"preset": "solarized-light"} or {"surfaces": {"ground": "#101418"}})");
  const Object& c = change.as_object();

  // null and false both act as if `reset` were absent; another type is refused.
  bool reset = false;
  if (const Value* r = c.find("reset"); r != nullptr && !r->is_null()) {
    if (!r->is_bool()) return fail("reset: expected true");
    reset = r->as_bool();
  }
  std::optional<ThemeMode> mode;
  if (const Value* m = c.find("mode"); m != nullptr && !m->is_null()) {
    if (!m->is_string()) return fail(R"(mode: expected "dark" or "light")");
    if (m->as_string() == "dark") mode = ThemeMode::dark;
    else if (m->as_string() == "light") mode = ThemeMode::light;
    else return fail(fmt::format("mode: {} is not dark or light", quote_text(m->as_string())));
  }

  // Picks what to start from. A named preset wins over `reset`; `preset: null` or `reset: true`
  // gives the first built-in; a mode that differs from the base's gives the base's built-in.
  // Otherwise start stays null and the base is kept. On a light base, {"mode": "light"} thus keeps
  // its own colours, while {"mode": "dark"} begins afresh.
  const BuiltinTheme* start = nullptr;
  const Value* preset = c.find("preset");
  if (preset != nullptr && !preset->is_null()) {
    if (!preset->is_string()) return fail("preset: expected a built-in theme's id");
    start = find_builtin_theme(preset->as_string());
    if (start == nullptr)
      return fail(fmt::format("preset: no built-in theme {} (built-ins: {})", quote_text(preset->as_string()),
                              builtin_theme_ids()));
  } else if (preset != nullptr || reset) {
    start = &builtin_themes().front();
  } else if (mode && *mode != builtin_of(base).mode) {
    start = &builtin_of(base);
  }
  Object work;
  if (start != nullptr) {
    // Also covers a preset and a mode in one change, such as a light preset asked for in dark; it
    // can fail, and that error refuses the change.
    auto in_mode = builtin_in_mode(*start, mode);
    if (!in_mode) return fail(std::move(in_mode.error()));
    // Only the preset goes into the new value, so the base's own colours, fonts and chart look are
    // all gone from here on.
    work = theme_base_for((*in_mode)->id).as_object();
  } else if (base.is_object()) {
    work = base.as_object();
  }

  // Must run before the colour groups below: chart colours given in the same change then land on
  // top of the look instead of being erased with the old ones.
  if (const Value* look = c.find("chartPreset")) {
    const ChartLook* found = nullptr;
    if (!look->is_null()) {
      if (!look->is_string()) return fail("chartPreset: expected a chart look's id");
      found = find_chart_look(look->as_string());
      if (found == nullptr)
        return fail(fmt::format("chartPreset: no chart look {} (looks: {})", quote_text(look->as_string()),
                                chart_look_ids()));
    }
    // Happens for null as well, so dropping the look also drops the chart colours laid over it.
    for (std::string_view g : chart_color_groups()) work.erase(g);
    // The first look is the theme's own chart and, like the default preset, is stored as absence.
    if (found == nullptr || found == &chart_looks().front()) work.erase("chartPreset");
    else work.insert_or_assign("chartPreset", Value(found->id));
  }

  // Takes the remaining members in the object's own order. The first fault returns, and work with
  // its earlier merges is discarded.
  for (const auto& [key, v] : c) {
    if (key == "preset" || key == "reset" || key == "mode" || key == "chartPreset") continue;
    std::expected<void, std::string> applied;
    if (key == "fonts") applied = apply_fonts(work, v);
    else if (is_color_group(key)) applied = apply_group(work, key, v);
    else return fail(fmt::format("unknown field {} (known: {})", key, known_theme_fields()));
    if (!applied) return fail(std::move(applied.error()));
  }
  return Value(std::move(work));
}

ThemeInForce theme_in_force(const Value& theme, const Value& themes) {
  // A `saved` id without a matching entry isn't an error: the lookup falls through to the other
  // members of the theme.
  if (const std::string* saved = string_member(theme, "saved")) {
    SavedThemes list = SavedThemes::from_json(themes);
    // The braces evaluate left to right, so entry.theme is copied before the entry is moved;
    // swapping the two would read a moved-from value. Moving is possible because list is a local
    // parse of the document.
    for (SavedTheme& entry : list.themes)
      if (entry.id == *saved) return ThemeInForce{entry.theme, std::move(entry)};
  }
  return ThemeInForce{without(theme, "saved"), std::nullopt};
}

// Replaces the first entry with this id and keeps its other members. An id that isn't in the list
// changes nothing, and the list is written out as it was.
Value write_saved_theme(const SavedThemes& list, std::string_view id, Value value) {
  SavedThemes out = list;
  for (SavedTheme& entry : out.themes) {
    if (entry.id == id) {
      entry.theme = std::move(value);
      break;
    }
  }
  return out.to_json();
}

// Routes a change three ways. A `saved` text shows that theme; other changes without a base member
// go into the shown saved theme; the rest produce a theme value of its own. With "a" shown,
// {"ink": {…}} fills themes only, while {"saved": null, "ink": {…}} fills theme only.
std::expected<ThemeSettingChange, std::string> apply_theme_setting_change(const Value& theme, const Value& themes,
                                                                          const Value& change) {
  const SavedThemes list = SavedThemes::from_json(themes);
  // Called just for its error text: the merge refuses a non-object in its first check, so error()
  // does hold a value here.
  if (!change.is_object()) return fail(apply_theme_change(Value::object(), change).error());
  Value rest = change;
  // Keeps three cases apart: no value means `saved` wasn't given, null means leave the saved
  // theme, and a text names one to show.
  std::optional<Value> saved;
  if (const Value* s = change.find("saved")) saved = *s;
  rest.as_object().erase("saved");
  const Object& r = rest.as_object();
  // Presence counts, not the value: these members choose a new starting point, so the result
  // belongs in the setting and not in the saved theme.
  const bool has_base = r.contains("preset") || r.contains("reset") || r.contains("mode");

  // Points into list, which is const and lives to the end of the function. Stays null when the
  // setting names no saved theme or one that isn't in the list.
  const SavedTheme* shown = nullptr;
  if (const std::string* id = string_member(theme, "saved"))
    for (const SavedTheme& e : list.themes)
      if (e.id == *id) {
        shown = &e;
        break;
      }

  ThemeSettingChange out;
  if (saved && saved->is_string()) {
    const SavedTheme* e = find_saved_theme(list, saved->as_string());
    if (e == nullptr)
      return fail(fmt::format("saved: no saved theme {} ({})", quote_text(saved->as_string()), saved_theme_list_text(list)));
    Value next = Value::object();
    // Stores the entry's id rather than the text given, since the lookup in theme_in_force
    // compares ids.
    next["saved"] = e->id;
    out.theme = std::move(next);
    // Further members in the same change edit the theme being shown. Without them themes stays
    // unset and the document isn't rewritten.
    if (!r.empty()) {
      auto x = apply_theme_change(e->theme, rest);
      if (!x) return fail(std::move(x.error()));
      out.themes = write_saved_theme(list, e->id, std::move(*x));
    }
    return out;
  }
  if (saved && !saved->is_null()) return fail("saved: expected a saved theme's id or name, or null");
  if (!saved && !has_base && shown != nullptr) {
    auto x = apply_theme_change(shown->theme, rest);
    if (!x) return fail(std::move(x.error()));
    out.themes = write_saved_theme(list, shown->id, std::move(*x));
    return out;
  }
  // Leaving a saved theme starts from a copy of its value, so {"saved": null} alone keeps the look
  // on screen and leaves the saved entry as it was.
  const Value base = shown != nullptr ? shown->theme : without(theme, "saved");
  auto x = apply_theme_change(base, rest);
  if (!x) return fail(std::move(x.error()));
  out.theme = std::move(*x);
  return out;
}

// Looks at the colours only: a missing or non-object group is passed over, and key names aren't
// compared with the table.
std::expected<void, std::string> stored_colors_valid(const Value& value) {
  if (!value.is_object()) return {};
  for (std::string_view g : color_groups()) {
    const Value* group = value.find(g);
    if (group == nullptr || !group->is_object()) continue;
    for (const auto& [key, v] : group->as_object())
      if (!v.is_string() || !parse_color(v.as_string()))
        return fail(fmt::format("{}.{}: {} is not a colour (#rrggbb or #rrggbbaa)", g, key, json::print(v)));
  }
  return {};
}

std::expected<void, std::string> check_theme_contrast(const Value& value, std::string_view up_down) {
  // Comes first so that a malformed colour is reported under its own key before anything is
  // resolved.
  if (auto ok = stored_colors_valid(value); !ok) return ok;
  const ResolvedTheme r = resolve_theme(value, up_down);
  const std::optional<Rgba> ground = r.color("surfaces.ground");

  // Measures one pair and records it if it falls short. A pair with an unresolved colour is
  // skipped, and a ratio equal to the threshold passes.
  auto test = [&](std::vector<ContrastFailure>& failures, std::string_view fg_key, std::string_view bg_key,
                  double threshold) {
    auto fg = r.color(fg_key);
    auto bg = r.color(bg_key);
    if (!fg || !bg) return;
    // A translucent background is judged as seen over the ground. With alpha 128, a channel of 200
    // over a ground channel of 16 comes to about 108.4 before round_channel.
    if (bg->a < 255 && ground) {
      const double a = bg->a / 255.0;
      auto over = [a](std::uint8_t g, std::uint8_t b) { return round_channel(g * (1 - a) + b * a); };
      *bg = Rgba{over(ground->r, bg->r), over(ground->g, bg->g), over(ground->b, bg->b), 255};
    }
    const double ratio = contrast_ratio(*fg, *bg);
    if (ratio < threshold) failures.push_back({fg_key, *fg, bg_key, *bg, ratio});
  };

  std::vector<ContrastFailure> text;
  // Every ink is tried on every listed surface, 16 pairs in all; selection and hover below are
  // tried with ink.t1 alone.
  for (std::string_view fg : {"ink.t1", "ink.t2", "ink.t3", "ink.t4"})
    for (std::string_view bg : {"surfaces.ground", "surfaces.panel", "surfaces.raise", "surfaces.menu"})
      test(text, fg, bg, kTextContrast);
  test(text, "ink.t1", "surfaces.selection", kTextContrast);
  test(text, "ink.t1", "surfaces.hover", kTextContrast);
  test(text, "accents.onDeep", "accents.deep", kTextContrast);
  test(text, "accents.onDeep", "accents.teal", kTextContrast);

  // All five pairs share one background, which is why the message can take it once from the first
  // failure.
  std::vector<ContrastFailure> orders;
  for (std::string_view fg : {"orders.position", "orders.working", "orders.stop", "orders.target", "orders.draft"})
    test(orders, fg, "palette.background", kOrderContrast);

  std::vector<std::string> parts;
  if (!orders.empty()) {
    std::string items;
    for (const ContrastFailure& f : orders)
      items += fmt::format("{}{} {} ({}:1)", items.empty() ? "" : ", ", f.fg_key, format_color(f.fg), ratio_text(f.ratio));
    // The doubled braces are format escapes, so the example is printed with single ones.
    parts.push_back(fmt::format(
        "unreadable order colours on the background {}: {}. Orders must keep at least 3:1 against the background so "
        "a stop, a target or a position never disappears; change those colours in the same change (e.g. "
        R"({{"orders": {{"stop": "#…"}}}}) or pick another background)",
        format_color(orders.front().bg), items));
  }
  if (!text.empty()) {
    std::string items;
    for (const ContrastFailure& f : text)
      items += fmt::format("{}{} {} on {} {} ({}:1)", items.empty() ? "" : ", ", f.fg_key, format_color(f.fg), f.bg_key,
                           format_color(f.bg), ratio_text(f.ratio));
    parts.push_back(fmt::format(
        "unreadable text: {}. Text must keep at least 4.5:1 on every surface it sits on; change those colours in the "
        "same change, or start from a built-in theme (preset: {})",
        items, builtin_theme_ids()));
  }
  if (parts.empty()) return {};
  // At this point parts holds one or two texts, the order colours first.
  return fail(parts.size() == 1 ? parts[0] : parts[0] + "; " + parts[1]);
}

Value theme_schema_properties() {
  Value props = Value::object();
  Value preset = Value::object();
  preset["type"] = "string";
  for (const BuiltinTheme& b : builtin_themes()) preset["enum"].push_back(Value(b.id));
  preset["description"] = "The built-in theme everything starts from; setting it drops your own colours.";
  props["preset"] = std::move(preset);
  Value look = Value::object();
  look["type"] = "string";
  for (const ChartLook& l : chart_looks()) look["enum"].push_back(Value(l.id));
  look["description"] =
      "A chart look over the theme (corvane: the theme's own chart); setting it drops your own chart colours.";
  props["chartPreset"] = std::move(look);

  // Each key's default is Corvane's own colour of it.
  const ResolvedTheme corvane = resolve_theme(Value::object(), "corvane");
  for (std::string_view g : color_groups()) {
    Value group = Value::object();
    group["type"] = "object";
    group["additionalProperties"] = false;
    group["properties"] = Value::object();
    const auto keys = color_keys();
    // The index serves two lists at once: corvane.colors[i] is the colour of keys[i], so both must
    // keep the same order.
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].group() != g) continue;
      Value key = Value::object();
      key["type"] = "string";
      key["description"] = fmt::format("{}: {}", keys[i].label, keys[i].about);
      // A key that resolves to no colour gets no default.
      if (corvane.colors[i]) key["default"] = format_color(*corvane.colors[i]);
      group["properties"][keys[i].key()] = std::move(key);
    }
    props[g] = std::move(group);
  }

  Value fonts = Value::object();
  fonts["type"] = "object";
  fonts["additionalProperties"] = false;
  fonts["properties"] = Value::object();
  // The bounds are those apply_fonts enforces, so the schema and the merge change together when
  // the table does.
  for (const FontSize& f : theme_fonts()) {
    Value font = Value::object();
    font["type"] = "number";
    font["minimum"] = f.min_px;
    font["maximum"] = f.max_px;
    font["default"] = f.default_px;
    font["description"] = fmt::format("{}: {}", f.label, f.about);
    fonts["properties"][f.key] = std::move(font);
  }
  props["fonts"] = std::move(fonts);
  return props;
}

// Leaves out `saved`, `reset` and `mode`, which belong to the setting and not to a theme's value.
Value theme_object_schema() {
  Value s = Value::object();
  s["type"] = "object";
  s["additionalProperties"] = false;
  s["properties"] = theme_schema_properties();
  return s;
}

Value theme_setting_schema() {
  Value s = theme_object_schema();
  // A reference into s: the three members below are added in place, and s must get no new members
  // of its own while it is in use.
  Value& props = s["properties"];
  Value saved = Value::object();
  saved["type"] = "string";
  saved["minLength"] = 1;
  saved["maxLength"] = 64;
  saved["description"] = "A saved theme (appearance.themes) to show; changes then save into it.";
  props["saved"] = std::move(saved);
  Value reset = Value::object();
  reset["type"] = "boolean";
  reset["description"] = "true: back to Corvane (only in a change, never stored).";
  props["reset"] = std::move(reset);
  Value mode = Value::object();
  mode["type"] = "string";
  mode["enum"].push_back(Value("dark"));
  mode["enum"].push_back(Value("light"));
  mode["description"] =
      "In a change: the same built-in in that mode (solarized-dark \u2194 solarized-light); never stored, a theme's "
      "mode follows its colours.";
  props["mode"] = std::move(mode);
  return s;
}

}  // namespace corvane::protocol
