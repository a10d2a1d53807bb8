#include "desktop/shell/menu.hpp"

#include "desktop/shell/update_event.hpp"

namespace corvane::desktop {

void handle_menu_event(ShellWindows& windows, CommandPlatform& app, std::string_view identifier) {
  if (identifier == kMenuQuit) {
    // As the main window's close button would; without it the application ends.
    if (windows.close_window("main")) return;
    (void)run_quit(app);
  } else if (identifier == kMenuCloseWindow) {
    for (const auto& label : windows.window_labels()) {
      if (windows.is_focused(label).value_or(false)) {
        windows.close_window(label);
        return;
      }
    }
  } else if (identifier == kMenuCheckUpdates) {
    windows.emit(kUpdateEventName, update_event_json(UpdateCheckEvent{}));
  }
}

}  // namespace corvane::desktop
