// The application menu's items over scripted windows.
#include <gtest/gtest.h>

#include <map>

#include "desktop/shell/menu.hpp"
#include "desktop/shell/update_event.hpp"

namespace corvane::desktop {
namespace {

// Feeds menu identifiers to handle_menu_event and compares what two recording doubles collected.
// The window double answers from its `open` map, and the platform double collects exit codes.
// Closing a window only records its label and leaves the map as it was, so a test sets `open` anew
// for each situation. The records add up across calls unless a test clears them. A last test
// compares the JSON text of the update events.
struct ScriptedWindows final : ShellWindows {
  std::map<std::string, std::optional<bool>> open;  // label to its focus answer
  bool deliver = true;
  std::vector<std::string> closed;
  std::vector<std::pair<std::string, std::string>> events;

  std::vector<std::string> window_labels() override {
    std::vector<std::string> out;
    for (const auto& [l, f] : open) out.push_back(l);
    return out;
  }
  bool close_window(std::string_view label) override {
    // An unknown label and an undeliverable request both give false and leave no record.
    if (!open.contains(std::string(label)) || !deliver) return false;
    closed.emplace_back(label);
    return true;
  }
  // at() throws for a label outside the map, so a handler may ask only about labels that
  // window_labels listed.
  std::optional<bool> is_focused(std::string_view label) override { return open.at(std::string(label)); }
  void emit(std::string_view event, const std::string& payload) override { events.emplace_back(event, payload); }
};

// Quitting must go through request_exit; a call to exit_now fails the test.
struct ExitOnly final : CommandPlatform {
  std::vector<int> exits;
  bool request_exit(int code) override {
    exits.push_back(code);
    return true;
  }
  void exit_now(int) override { ADD_FAILURE() << "exit_now"; }
  void show_notification(const std::string&, const std::optional<std::string>&) override {}
  std::expected<void, std::string> open_url(const std::string&) override { return {}; }
  std::optional<std::vector<Entry>> pick_files(bool, const std::vector<FileFilter>&) override { return {}; }
  std::optional<Entry> save_file(const std::string&, const std::vector<FileFilter>&) override { return {}; }
  void log(std::string_view) override {}
};

TEST(Menu, QuitClosesTheMainWindowOrEnds) {
  ScriptedWindows w;
  ExitOnly app;
  // The tile has the focus here, yet main is the one closed: quit chooses by label, not by focus.
  w.open = {{"main", false}, {"tile-1", true}};
  handle_menu_event(w, app, "corvane.quit");
  EXPECT_EQ(w.closed, std::vector<std::string>{"main"});
  EXPECT_TRUE(app.exits.empty());

  w.open = {{"tile-1", true}};
  w.closed.clear();
  handle_menu_event(w, app, "corvane.quit");
  EXPECT_TRUE(w.closed.empty());
  EXPECT_EQ(app.exits, std::vector<int>{0});

  // A close request that cannot be delivered ends the application too.
  w.open = {{"main", true}};
  w.deliver = false;
  handle_menu_event(w, app, "corvane.quit");
  // The first 0 is left from the step before, the second comes from the undelivered close.
  EXPECT_EQ(app.exits, (std::vector<int>{0, 0}));
}

TEST(Menu, CloseWindowClosesOnlyTheFocusedOne) {
  ScriptedWindows w;
  ExitOnly app;
  w.open = {{"main", false}, {"tile-chart-1", true}};
  handle_menu_event(w, app, "corvane.close-window");
  EXPECT_EQ(w.closed, std::vector<std::string>{"tile-chart-1"});

  w.closed.clear();
  // A focus answer without a value counts as not focused, so nothing closes and the application
  // goes on.
  w.open = {{"main", false}, {"tile-a", std::nullopt}, {"tile-b", false}};
  handle_menu_event(w, app, "corvane.close-window");
  EXPECT_TRUE(w.closed.empty());
  EXPECT_TRUE(app.exits.empty());
}

TEST(Menu, CheckUpdatesSendsTheCheckEventAndOtherIdentifiersDoNothing) {
  ScriptedWindows w;
  ExitOnly app;
  w.open = {{"main", true}};
  handle_menu_event(w, app, "corvane.check-updates");
  ASSERT_EQ(w.events.size(), 1u);
  EXPECT_EQ(w.events[0].first, "corvane://update");
  EXPECT_EQ(w.events[0].second, R"({"kind":"check"})");
  // Near misses in case, a trailing space or a missing letter must not match, so the event count
  // stays at 1.
  for (auto id : {"CORVANE.QUIT", "corvane.quit ", "corvane.Close-Window", "", "corvane.check-update"})
    handle_menu_event(w, app, id);
  EXPECT_EQ(w.events.size(), 1u);
  EXPECT_TRUE(w.closed.empty());
  EXPECT_TRUE(app.exits.empty());
}

TEST(UpdateEvent, KeysInOrder) {
  // The whole text is compared, so key order matters, and an unknown total is written as null
  // instead of being left out.
  EXPECT_EQ(update_event_json(UpdateDownloadingEvent{"0.2.0", 0, std::nullopt}),
            R"({"kind":"downloading","version":"0.2.0","downloaded":0,"total":null})");
  EXPECT_EQ(update_event_json(UpdateDownloadingEvent{"1.0.0-\"x\"", 1000000, 1000000}),
            R"({"kind":"downloading","version":"1.0.0-\"x\"","downloaded":1000000,"total":1000000})");
}

}  // namespace
}  // namespace corvane::desktop
