#pragma once
// The shell's start-up and exit, over a small platform seam so the logic runs without a
// display: find the runtime program, size and centre the hidden main window, start the
// supervisor; and the dispatch of the commands the interface calls by name.
// Threading: call on the window thread (the platform's), except where noted.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/shell/window_size.hpp"
#include "desktop/sidecar/sidecar.hpp"

namespace corvane::desktop {

// What the shell uses of its window toolkit.
class ShellPlatform {
 public:
  virtual ~ShellPlatform() = default;
  // The main window exists (it is created hidden from the configuration).
  virtual bool has_main_window() = 0;
  // The main window's current monitor, else the primary one; none when neither is known.
  virtual std::optional<MonitorArea> main_window_monitor() = 0;
  virtual void place_main_window(const WindowPlacement& placement) = 0;
  virtual void show_main_window() = 0;
};

inline constexpr std::string_view kShellVersion = "0.2.0-alpha.27";
inline constexpr LogicalSize kMainWindowSize{1600, 1000};
inline constexpr LogicalSize kMainWindowMinimum{1100, 680};

// `CORVANE_RUNTIME_BIN` as given when set; else "corvane-runtime" beside the shell's own
// executable when that is a regular file after links; else the not-found message.
std::expected<std::filesystem::path, std::string> find_runtime_program(
    const char* runtime_bin_env, const std::optional<std::filesystem::path>& self_exe);

// Sizes, centres and shows the main window; finds and starts the runtime (writing
// "[corvane-desktop] runtime {path}" or the not-found line through `seams.log`).
std::shared_ptr<Sidecar> setup_shell(ShellPlatform& platform, const char* runtime_bin_env,
                                     const std::optional<std::filesystem::path>& self_exe, SidecarSeams seams);

// The shell's own commands, in the order the interface knows them.
inline constexpr std::string_view kShellCommands[] = {"quit",         "notify",         "save_file",
                                                      "pick_files",   "update_check",   "open_external",
                                                      "update_install", "update_download", "runtime_connection"};
bool is_shell_command(std::string_view name);
// "Command {name} not found".
std::string command_not_found(std::string_view name);

}  // namespace corvane::desktop
