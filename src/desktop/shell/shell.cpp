/*
 * Starts the shell: the main window is placed and shown first, then the runtime program is looked
 * up and handed to a Sidecar. A failed lookup does not stop the start: the caller still gets a
 * Sidecar, created in the failed state with the message. Two small functions recognise the shell's
 * own commands by name and word the answer for an unknown one.
 */
#include "desktop/shell/shell.hpp"

#include <algorithm>
#include <system_error>

#include <fmt/format.h>

namespace corvane::desktop {

std::expected<std::filesystem::path, std::string> find_runtime_program(
    const char* runtime_bin_env, const std::optional<std::filesystem::path>& self_exe) {
  if (runtime_bin_env) return std::filesystem::path(runtime_bin_env);
  if (self_exe) {
    auto beside = self_exe->parent_path() / "corvane-runtime";
    std::error_code ec;
    // The error_code overload makes a path that cannot be examined count as not there, instead of
    // throwing.
    if (std::filesystem::is_regular_file(beside, ec)) return beside;
  }
  return std::unexpected(std::string(
      "corvane-runtime not found: build it (cmake --build build --target corvane-runtime) or set CORVANE_RUNTIME_BIN"));
}

std::shared_ptr<Sidecar> setup_shell(ShellPlatform& platform, const char* runtime_bin_env,
                                     const std::optional<std::filesystem::path>& self_exe, SidecarSeams seams) {
  if (platform.has_main_window()) {
    // With no known monitor the window is still shown, only without being placed.
    if (auto monitor = platform.main_window_monitor())
      platform.place_main_window(place_main_window(kMainWindowSize, kMainWindowMinimum, *monitor));
    platform.show_main_window();
  }
  auto log = seams.log;
  auto program = find_runtime_program(runtime_bin_env, self_exe);
  if (!program) {
    if (log) log(program.error());
    return Sidecar::create(SidecarConfig{}, SidecarFailed{program.error()}, std::move(seams));
  }
  if (log) log(fmt::format("runtime {}", program->string()));
  auto sidecar = Sidecar::create(SidecarConfig{*program, {"serve", "--port", "0"}, {}, std::chrono::seconds(60), 5},
                                 SidecarStarting{}, std::move(seams));
  sidecar->spawn_runtime();
  return sidecar;
}

bool is_shell_command(std::string_view name) {
  return std::find(std::begin(kShellCommands), std::end(kShellCommands), name) != std::end(kShellCommands);
}

std::string command_not_found(std::string_view name) { return fmt::format("Command {} not found", name); }

}  // namespace corvane::desktop
