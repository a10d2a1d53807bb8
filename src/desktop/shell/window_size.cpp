/*
 * Works out each side of the main window on its own and then centres the result on the monitor.
 */
#include "desktop/shell/window_size.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::desktop {

namespace {
constexpr double kMonitorShare = 0.94;

// The later limit wins: the minimum over the 94 % share, and the monitor over the minimum. For
// 1600 at scale 1 on a 1280 pixel monitor the share gives 1203.2, rounded to 1203.
std::uint32_t side(double configured, double minimum, double scale, std::uint32_t monitor) {
  const double m = monitor;
  double v = std::min(configured * scale, kMonitorShare * m);
  v = std::max(v, minimum * scale);
  v = std::min(v, m);
  v = std::floor(v + 0.5);
  return static_cast<std::uint32_t>(std::clamp(v, 0.0, 4'294'967'295.0));
}
}  // namespace

WindowPlacement place_main_window(LogicalSize configured, LogicalSize minimum, const MonitorArea& monitor) {
  WindowPlacement p;
  p.width = side(configured.width, minimum.width, monitor.scale, monitor.width);
  p.height = side(configured.height, minimum.height, monitor.scale, monitor.height);
  // Worked in 64 bits so that unsigned widths cannot wrap; 1280 - 1203 leaves 77, so the window
  // starts 38 pixels in.
  p.x = monitor.x + (static_cast<std::int64_t>(monitor.width) - p.width) / 2;
  p.y = monitor.y + (static_cast<std::int64_t>(monitor.height) - p.height) / 2;
  return p;
}

}  // namespace corvane::desktop
