/*
 * Decides whether a page in a given window or webview may run an operation. `build_table` turns
 * the lists below into grants keyed by operation identifier, and `shell_permission_table` keeps
 * the result. `check_access` looks up a request's identifier, lets `grant_matches` test each grant
 * against the page and labels, and refuses unless an allowing grant fits. A decision points at
 * grants inside the table, so the table must outlive it and stay unchanged meanwhile.
 */
#include "desktop/shell/permissions.hpp"

#include <fmt/format.h>

namespace corvane::desktop {
namespace {

struct ServiceSet {
  std::string_view service;
  std::vector<std::string_view> operations;
};

// The default sets of the nine core services.
const ServiceSet kDefaultSets[] = {
    {"app",
     {"version", "name", "identifier", "bundle_type", "supports_multiple_windows", "register_listener",
      "remove_listener", "framework_version"}},
    {"event", {"listen", "unlisten", "emit", "emit_to"}},
    {"image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"menu",
     {"new", "append", "prepend", "insert", "remove", "remove_at", "items", "get", "popup", "create_default",
      "set_as_app_menu", "set_as_window_menu", "text", "set_text", "is_enabled", "set_enabled", "set_accelerator",
      "set_as_windows_menu_for_nsapp", "set_as_help_menu_for_nsapp", "is_checked", "set_checked", "set_icon"}},
    {"path",
     {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"resources", {"close"}},
    {"tray",
     {"new", "get_by_id", "remove_by_id", "set_icon", "set_menu", "set_tooltip", "set_title", "set_visible",
      "set_temp_dir_path", "set_icon_as_template", "set_icon_with_as_template", "set_show_menu_on_left_click"}},
    {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
    {"window",
     {"get_all_windows", "scale_factor", "inner_position", "outer_position", "inner_size", "outer_size",
      "is_fullscreen", "is_minimized", "is_maximized", "is_focused", "is_decorated", "is_resizable",
      "is_maximizable", "is_minimizable", "is_closable", "is_visible", "is_enabled", "title", "current_monitor",
      "primary_monitor", "monitor_from_point", "available_monitors", "cursor_position", "theme",
      "is_always_on_top", "activity_name", "scene_identifier", "internal_toggle_maximize"}},
};

// The operations named one by one; `is_maximized` is named although its default set holds it.
const ServiceSet kNamed[] = {
    {"webview", {"create_webview_window"}},
    {"window",
     {"start_dragging", "minimize", "unminimize", "toggle_maximize", "set_fullscreen", "close", "destroy", "show",
      "set_focus", "set_title", "set_theme", "set_background_color", "is_maximized"}},
};

// Names no webview pattern, so grants built here can match only through the window's label.
Grant window_grant() {
  Grant g;
  g.windows = {LabelPattern{"main"}, LabelPattern{"tile-*"}};
  return g;
}

PermissionTable build_table() {
  PermissionTable t;
  auto add = [&](const ServiceSet& set) {
    // Appends rather than replaces: "plugin:window|is_maximized" is in both lists and ends up with
    // two grants. No denials are added.
    for (auto op : set.operations) t.allowed[operation_identifier(set.service, op)].push_back(window_grant());
  };
  for (const auto& set : kDefaultSets) add(set);
  for (const auto& set : kNamed) add(set);
  return t;
}

bool grant_matches(const Grant& g, const AccessRequest& r) {
  const bool local = is_shell_page(r.page_url);
  // The page must fit before any label counts. A local grant needs a shell page; any other needs a
  // page outside the shell whose URL matches `remote_url`.
  if (g.context == ExecutionContext::local ? !local : (local || !LabelPattern{g.remote_url}.matches(r.page_url)))
    return false;
  // One matching label of either kind is enough, and a grant with no patterns matches nothing.
  for (const auto& p : g.windows)
    if (p.matches(r.window_label)) return true;
  for (const auto& p : g.webviews)
    if (p.matches(r.webview_label)) return true;
  return false;
}

}  // namespace

// Counts allowing grants, not identifiers, so an operation granted twice adds two; denials are
// left out.
std::size_t PermissionTable::grant_count() const {
  std::size_t n = 0;
  for (const auto& [id, grants] : allowed) n += grants.size();
  return n;
}

const PermissionTable& shell_permission_table() {
  // Built on the first call, once even if threads race, and kept at one address until the program
  // ends, so pointers in decisions stay valid.
  static const PermissionTable table = build_table();
  return table;
}

// Builds the table's key, such as "plugin:window|close". Requests must use the same form, since
// lookup compares whole strings and `check_access` tests for the "plugin:" prefix.
std::string operation_identifier(std::string_view service, std::string_view operation) {
  return fmt::format("plugin:{}|{}", service, operation);
}

bool is_shell_page(std::string_view url) { return url.starts_with(kShellOrigin); }

std::expected<AccessDecision, std::string> check_access(const PermissionTable& table, const AccessRequest& r) {
  // A bare name is one of the shell's own commands, which no table governs while the
  // application has none of its own.
  if (!r.identifier.starts_with("plugin:") && !table.has_app_table)
    return AccessDecision{AccessKind::shell_command, {}};
  // The same text serves a denial, an unknown identifier and a grant that does not fit, so callers
  // cannot tell them apart.
  auto refused = [&] { return std::unexpected(fmt::format("Command {} not allowed by ACL", r.identifier)); };
  // Denials come first: one that matches refuses the request whatever the allowed grants say.
  if (auto d = table.denied.find(r.identifier); d != table.denied.end())
    for (const auto& g : d->second)
      if (grant_matches(g, r)) return refused();
  AccessDecision decision;
  // Collects every matching grant instead of stopping at the first, so the caller sees them all.
  if (auto a = table.allowed.find(r.identifier); a != table.allowed.end())
    for (const auto& g : a->second)
      if (grant_matches(g, r)) decision.grants.push_back(&g);
  if (decision.grants.empty()) return refused();
  return decision;
}

}  // namespace corvane::desktop
