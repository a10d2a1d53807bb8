#include "runtime/settings/themes.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace corvane::runtime::settings {
namespace {

using core::json::Object;

bool is_chart_group(std::string_view name) {
  const auto& groups = chart_theme_groups();
  return std::find(groups.begin(), groups.end(), name) != groups.end();
}

// The index of the saved theme whose id, else whose name, is `ref`.
std::optional<std::size_t> find_saved(const Value& saved, std::string_view ref) {
  const Value* list = saved.is_object() ? saved.find("themes") : nullptr;
  if (list == nullptr || !list->is_array()) return std::nullopt;
  const auto& themes = list->as_array();
  for (auto field : {"id", "name"}) {
    for (std::size_t i = 0; i < themes.size(); ++i) {
      const Value* v = themes[i].is_object() ? themes[i].find(field) : nullptr;
      if (v != nullptr && v->is_string() && v->as_string() == ref) return i;
    }
  }
  return std::nullopt;
}

// Merges a change of colour groups into `base`: a group set to null goes, a group
// object merges key by key (a null key goes), other members replace.
void merge_groups(Object& base, const Object& change) {
  for (const auto& [name, v] : change) {
    if (v.is_null()) {
      base.erase(name);
    } else if (v.is_object()) {
      Value* group = base.find(name);
      if (group == nullptr || !group->is_object()) {
        base.insert_or_assign(name, Value::object());
        group = base.find(name);
      }
      for (const auto& [k, c] : v.as_object()) {
        if (c.is_null()) group->as_object().erase(k);
        else group->as_object().insert_or_assign(k, c);
      }
    } else {
      base.insert_or_assign(name, v);
    }
  }
}

Value apply_colours(const Value& stored, const Object& change) {
  Object base = stored.is_object() ? stored.as_object() : Object{};
  Object rest = change;
  if (const Value* preset = change.find("preset"); preset != nullptr) {
    base = Object{};
    base.insert_or_assign("preset", *preset);
    rest.erase("preset");
  }
  if (const Value* reset = change.find("reset"); reset != nullptr && reset->is_bool() && reset->as_bool()) {
    base = Object{};
  }
  rest.erase("reset");
  merge_groups(base, rest);
  base.erase("saved");
  return Value(std::move(base));
}

}  // namespace

ResolvedTheme resolve_theme(const Value& theme, const Value& saved) {
  ResolvedTheme out;
  if (!theme.is_object()) return out;
  if (const Value* ref = theme.find("saved"); ref != nullptr && ref->is_string()) {
    if (auto i = find_saved(saved, ref->as_string())) {
      const Value& entry = saved.find("themes")->as_array()[*i];
      const Value* colours = entry.find("theme");
      out.theme = colours != nullptr && colours->is_object() ? *colours : Value::object();
      const Value* id = entry.find("id");
      out.saved_id = id != nullptr && id->is_string() ? id->as_string() : ref->as_string();
      return out;
    }
  }
  out.theme = theme;
  out.theme.as_object().erase("saved");
  return out;
}

Value chart_theme_of(const ResolvedTheme& resolved) {
  Value out = Value::object();
  for (const auto& [name, v] : resolved.theme.as_object()) {
    if (is_chart_group(name)) out[name] = v;
    if (name == "chartPreset" && v.is_string()) out["preset"] = v;
  }
  return out;
}

std::expected<Value, std::string> chart_patch_to_theme_patch(const Value& change) {
  if (!change.is_object()) return std::unexpected(std::string("expected object"));
  Value out = Value::object();
  for (const auto& [name, v] : change.as_object()) {
    if (name == "preset") {
      out["chartPreset"] = v.is_string() && v.as_string() == "corvane" ? Value() : v;
    } else if (name == "reset") {
      if (v.is_bool() && v.as_bool()) {
        out["chartPreset"] = Value();
        for (auto g : chart_theme_groups()) out[g] = Value();
      }
    } else if (is_chart_group(name)) {
      out[name] = v;
    } else {
      return std::unexpected(fmt::format("{} is not a group of the chart's theme", name));
    }
  }
  return out;
}

std::expected<ThemePatch, std::string> apply_theme_patch(const Value& theme, const Value& saved,
                                                         const Value& change) {
  if (!change.is_object()) return std::unexpected(std::string("expected object"));
  const Object& c = change.as_object();
  ThemePatch out;
  if (const Value* ref = c.find("saved")) {
    if (ref->is_string()) {
      auto i = find_saved(saved, ref->as_string());
      if (!i) return std::unexpected(fmt::format("no saved theme is called {}", ref->as_string()));
      Value next = Value::object();
      next["saved"] = *saved.find("themes")->as_array()[*i].find("id");
      out.theme = std::move(next);
      return out;
    }
    if (ref->is_null()) {  // keep the shown colours as unsaved ones
      Object rest = c;
      rest.erase("saved");
      out.theme = apply_colours(resolve_theme(theme, saved).theme, rest);
      return out;
    }
  }
  ResolvedTheme shown = resolve_theme(theme, saved);
  if (shown.saved_id) {  // a saved theme is shown: the change saves into it
    Value themes = saved;
    auto i = find_saved(saved, *shown.saved_id);
    Value& entry = themes["themes"].as_array()[*i];
    entry["theme"] = apply_colours(entry.find("theme") ? *entry.find("theme") : Value::object(), c);
    out.themes = std::move(themes);
    return out;
  }
  out.theme = apply_colours(theme, c);
  return out;
}

std::optional<std::string> read_order_colours(const ResolvedTheme&, std::string_view) { return std::nullopt; }
std::optional<std::string> check_saved_themes(const Value&, std::string_view) { return std::nullopt; }
std::optional<std::string> check_scheme(const Value&, const Value&, std::string_view) { return std::nullopt; }

Value upgrade_stored_setting(std::string_view, Value stored) { return stored; }

}  // namespace corvane::runtime::settings
