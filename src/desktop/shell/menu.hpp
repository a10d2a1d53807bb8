#pragma once
// The application menu's three items, known by their identifiers: quit, close the
// focused window, ask the interface for an update check. The shell creates no items; it
// only acts on these identifiers, compared byte for byte.
// Threading: on the window's thread; close and exit are requests to its event loop.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/shell/commands.hpp"

namespace corvane::desktop {

// What the menu and the updater use of the shell's windows.
class ShellWindows {
 public:
  virtual ~ShellWindows() = default;
  virtual std::vector<std::string> window_labels() = 0;
  // Sends the window the close request its close button sends; false when there is no
  // such window or the request could not be delivered.
  virtual bool close_window(std::string_view label) = 0;
  // None when the window could not answer.
  virtual std::optional<bool> is_focused(std::string_view label) = 0;
  // Sends an event to every window; failures are ignored.
  virtual void emit(std::string_view event, const std::string& payload_json) = 0;
};

inline constexpr std::string_view kMenuQuit = "corvane.quit";
inline constexpr std::string_view kMenuCloseWindow = "corvane.close-window";
inline constexpr std::string_view kMenuCheckUpdates = "corvane.check-updates";

void handle_menu_event(ShellWindows& windows, CommandPlatform& app, std::string_view identifier);

}  // namespace corvane::desktop
