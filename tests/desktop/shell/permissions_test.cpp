// The access decision of the windows' service operations over the shell's fixed table.
#include <gtest/gtest.h>

#include <string>

#include "desktop/shell/permissions.hpp"

namespace corvane::desktop {
namespace {

// Asks the shell's permission table whether a window may run an operation, varying one part of the
// request at a time: label, page or operation. The helper `ask` builds the identifier and passes
// it to check_access, which gives a decision or a refusal text. The first test fixes the table's
// contents, and the later ones check the decisions drawn from it. Commands of the shell itself are
// asked for directly, since they carry no service name.
constexpr std::string_view kPage = "corvane://localhost/index.html?window=chart-1";

std::expected<AccessDecision, std::string> ask(std::string_view service, std::string_view op,
                                               std::string_view label, std::string_view page = kPage) {
  // An identifier has the form "plugin:window|is_maximized". The label fills two fields of the
  // request, so these tests cover only requests in which both agree.
  const std::string id = operation_identifier(service, op);
  return check_access(shell_permission_table(), AccessRequest{id, label, label, page});
}

TEST(Permissions, TableHoldsTheCapabilityWhole) {
  const auto& t = shell_permission_table();
  EXPECT_EQ(t.allowed.size(), 105u);
  // There is one grant more than there are identifiers, 106 against 105, because is_maximized is
  // granted twice, as the last check of this test shows.
  EXPECT_EQ(t.grant_count(), 106u);
  EXPECT_TRUE(t.denied.empty());
  EXPECT_TRUE(t.operation_scopes.empty());
  EXPECT_TRUE(t.service_scopes.empty());
  EXPECT_FALSE(t.has_app_table);
  for (const auto& [id, grants] : t.allowed)
    for (const auto& g : grants) {
      EXPECT_FALSE(g.scope) << id;
      // The size is asserted before the two patterns are read by index.
      ASSERT_EQ(g.windows.size(), 2u) << id;
      EXPECT_EQ(g.windows[0].text, "main");
      EXPECT_EQ(g.windows[1].text, "tile-*");
      EXPECT_TRUE(g.webviews.empty());
      EXPECT_EQ(g.context, ExecutionContext::local);
    }
  EXPECT_EQ(t.allowed.at("plugin:window|is_maximized").size(), 2u);
}

TEST(Permissions, WindowLabels) {
  struct Case {
    std::string_view label;
    bool granted;
  };
  // "main" matches only as a whole and in this case, while the star in "tile-*" takes any rest,
  // including an empty one ("tile-") and one with a slash or colon ("tile-a/b:c"). "tile" and
  // "tiles-x" fail for want of the dash in its place.
  const Case cases[] = {{"main", true},      {"tile-", true},    {"tile-7", true},   {"tile-a/b:c", true},
                        {"Main", false},     {"MAIN", false},    {"tile", false},    {"tiles-x", false},
                        {"main2", false},    {"main ", false},   {"", false},        {"Tile-7", false},
                        {"other", false},    {"xtile-7", false}};
  for (const auto& c : cases)
    for (auto op : {"start_dragging", "toggle_maximize"}) {
      auto d = ask("window", op, c.label);
      EXPECT_EQ(d.has_value(), c.granted) << c.label << " " << op;
      if (!c.granted) {
        // The refusal names the operation but not the label, so a wrong window and an operation
        // that was not granted read alike.
        EXPECT_EQ(d.error(), "Command plugin:window|" + std::string(op) + " not allowed by ACL") << c.label;
      }
    }
}

TEST(Permissions, OnlyTheShellsOwnPageIsLocal) {
  for (auto page : {"http://localhost:5173/", "https://example.com/", "corvane://other/", "corvane://localhost",
                    "about:blank", "", "file:///tmp/index.html"}) {
    auto d = ask("window", "start_dragging", "main", page);
    // The loop must stop here if access was granted, because an expected that holds a value has no
    // error to read.
    ASSERT_FALSE(d) << page;
    EXPECT_EQ(d.error(), "Command plugin:window|start_dragging not allowed by ACL");
  }
  EXPECT_TRUE(ask("window", "start_dragging", "main", "corvane://localhost/"));
}

TEST(Permissions, OperationsGrantedAndRefused) {
  struct Case {
    std::string_view service, op;
    bool granted;
  };
  // Several refusals sit beside a granted neighbour: maximize is refused though toggle_maximize is
  // granted, and create_webview is refused though create_webview_window is granted. An unknown
  // service gets the same kind of refusal text as a known one.
  const Case cases[] = {
      {"window", "maximize", false},
      {"window", "unmaximize", false},
      {"window", "hide", false},
      {"window", "create", false},
      {"window", "set_size", false},
      {"window", "start_resize_dragging", false},
      {"webview", "create_webview", false},
      {"webview", "webview_close", false},
      {"webview", "print", false},
      {"app", "exit", false},
      {"app", "default_window_icon", false},
      {"window", "toggle_maximize", true},
      {"window", "minimize", true},
      {"window", "show", true},
      {"window", "close", true},
      {"window", "set_fullscreen", true},
      {"webview", "create_webview_window", true},
      {"event", "listen", true},
      {"app", "version", true},
      {"menu", "set_as_app_menu", true},
      {"tray", "set_show_menu_on_left_click", true},
      {"dialog", "message", false},
      {"dialog", "open", false},
      {"dialog", "save", false},
      {"notification", "notify", false},
      {"notification", "is_permission_granted", false},
      {"opener", "open_url", false},
      {"opener", "open_path", false},
      {"opener", "reveal_item_in_dir", false},
      {"updater", "check", false},
      {"updater", "download", false},
      {"updater", "install", false},
      {"updater", "download_and_install", false},
      {"nosuch", "thing", false},
  };
  for (const auto& c : cases)
    for (auto label : {"main", "tile-chart-1"}) {
      // Both labels match the table's patterns, so the outcome depends on the operation alone.
      auto d = ask(c.service, c.op, label);
      EXPECT_EQ(d.has_value(), c.granted) << c.service << "|" << c.op << " in " << label;
      if (!c.granted) {
        EXPECT_EQ(d.error(), "Command " + operation_identifier(c.service, c.op) + " not allowed by ACL");
      }
    }
}

TEST(Permissions, ShellCommandsPassWithoutTheTable) {
  for (auto name : {"save_file", "pick_files", "notify", "open_external", "update_check", "update_download",
                    "update_install", "quit", "Quit"})
    for (auto label : {"main", "tile-7", "other"}) {
      // The label "other" and the foreign page would each be refused for a service operation, yet
      // these names pass. "Quit" passes as well as "quit", so a pass here does not show that a
      // command of that name exists.
      auto d = check_access(shell_permission_table(), AccessRequest{name, label, label, "https://example.com/"});
      ASSERT_TRUE(d) << name;
      EXPECT_EQ(d->kind, AccessKind::shell_command);
    }
}

TEST(Permissions, TwoGrantsDecideAsOne) {
  for (auto label : {"main", "tile-1", "tiles-1", "Main"})
    for (auto page : {kPage, std::string_view("https://example.com/")}) {
      // is_minimized is the yardstick for is_maximized with its two grants: a second grant must
      // neither widen nor narrow the outcome for any of these labels and pages.
      const bool one = ask("window", "is_minimized", label, page).has_value();
      auto two = ask("window", "is_maximized", label, page);
      EXPECT_EQ(two.has_value(), one) << label << " " << page;
      if (two) {
        EXPECT_EQ(two->kind, AccessKind::granted);
      }
    }
}

}  // namespace
}  // namespace corvane::desktop
