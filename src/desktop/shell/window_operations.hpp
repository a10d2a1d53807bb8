#pragma once
// The window and web-view operations the interface drives its frameless windows with,
// over the shell's windows as a seam, so they run without a display: the list of
// windows, opening a tile window, showing, focusing, closing and destroying, minimise,
// maximise and full screen, the title, and the window's bounds. An operation names its
// window by `label`, else it acts on the window that called. The appearance (theme and
// background colour) and the list of screens belong here too. The access decision has
// been made before an operation runs.
// Threading: on the window's thread.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"
#include "desktop/shell/commands.hpp"
#include "desktop/shell/menu.hpp"
#include "desktop/shell/window_size.hpp"

namespace corvane::desktop {

// A tile window as the interface asks for it; sizes and positions in logical pixels.
struct TileWindowOptions {
  std::string label;
  std::string url;  // absolute: resolved against the calling page
  std::string title;
  double width = 640, height = 900;
  std::optional<double> x, y;
  bool visible = true;
  bool decorations = true;
};

struct WindowFacts {
  bool maximized = false, minimized = false, fullscreen = false, focused = false, visible = false;
  std::string title;
  double scale = 1;
  // Physical pixels.
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 0, height = 0;
};

enum class WindowTheme : std::uint8_t { light, dark };

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Rgba&) const = default;
};

struct NamedMonitor {
  std::string name;
  MonitorArea area;  // physical pixels
};

enum class WindowAction : std::uint8_t { show, focus, minimize, unminimize, toggle_maximize, start_dragging, destroy };

// The shell's windows as the operations use them; the menu's part is ShellWindows'.
class WindowHost : public ShellWindows {
 public:
  // The window is new: no window has its label.
  virtual void open_tile_window(const TileWindowOptions& options) = 0;
  // For a window that exists.
  virtual void act(std::string_view label, WindowAction action) = 0;
  virtual void set_fullscreen(std::string_view label, bool on) = 0;
  virtual void set_title(std::string_view label, const std::string& title) = 0;
  virtual WindowFacts facts(std::string_view label) = 0;
  // None: follow the system. The toolkit has one theme for all windows.
  virtual void set_theme(std::optional<WindowTheme> theme) = 0;
  // None: the shell's own background.
  virtual void set_background_color(std::string_view label, std::optional<Rgba> color) = 0;
  virtual std::vector<NamedMonitor> monitors() = 0;
};

// "tile-" and the id with every character but ASCII letters, digits, "-", "/", ":" and
// "_" made "_".
std::string tile_window_label(std::string_view tile_id);

struct WindowCaller {
  std::string_view label;     // of the calling window
  std::string_view page_url;  // the page it shows
};

// Runs `identifier` ("plugin:window|close"); none when the shell does not carry it.
std::optional<CommandResult> run_window_operation(WindowHost& host, std::string_view identifier,
                                                  const WindowCaller& caller, const core::json::Value& args);

}  // namespace corvane::desktop
