#pragma once
// Where the main window goes on its monitor: its configured size times the monitor's
// scale, at most 94 % of the monitor, never below the minimum, never above the monitor,
// centred. All in physical pixels. Pure; safe from any thread.
#include <cstdint>

namespace corvane::desktop {

struct LogicalSize {
  double width = 0;
  double height = 0;
};

struct MonitorArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  double scale = 1;
};

struct WindowPlacement {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int64_t x = 0;
  std::int64_t y = 0;
  bool operator==(const WindowPlacement&) const = default;
};

WindowPlacement place_main_window(LogicalSize configured, LogicalSize minimum, const MonitorArea& monitor);

}  // namespace corvane::desktop
