#pragma once
// The shell's own commands that end the application, show notices, open links and move
// files, over a platform seam (dialogs, notices, the URL opener, the exit request) so
// they run without a display. Arguments arrive as one JSON object; a command answers
// one JSON result or an error text.
// Threading: `quit`, `notify` and `open_external` run on the window's thread;
// `pick_files` and `save_file` block while their dialog is open, so they run off it.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/value.hpp"

namespace corvane::desktop {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

class CommandPlatform {
 public:
  virtual ~CommandPlatform() = default;
  // Asks the event loop to end the application with `code`; false when the request
  // could not be handed to it.
  virtual bool request_exit(int code) = 0;
  // Runs the clean-up before exit and ends the process at once.
  virtual void exit_now(int code) = 0;
  // Failures are the platform's to ignore.
  virtual void show_notification(const std::string& title, const std::optional<std::string>& body) = 0;
  // Opens `url` with the system's default handler; the opener's error text on failure.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;
  // Waits for the file-open dialog; none when cancelled. Each chosen entry is a local
  // path or the dialog's error text.
  using Entry = std::expected<std::filesystem::path, std::string>;
  virtual std::optional<std::vector<Entry>> pick_files(bool multiple, const std::vector<FileFilter>& filters) = 0;
  // Waits for the file-save dialog; none when cancelled.
  virtual std::optional<Entry> save_file(const std::string& suggested_name, const std::vector<FileFilter>& filters) = 0;
  virtual void log(std::string_view line) = 0;
};

using CommandResult = std::expected<core::json::Value, std::string>;

inline constexpr std::uintmax_t kMaxPickedFileBytes = 64ull << 20;

CommandResult run_quit(CommandPlatform& platform);
CommandResult run_notify(CommandPlatform& platform, const core::json::Value& args);
CommandResult run_open_external(CommandPlatform& platform, const core::json::Value& args);
CommandResult run_pick_files(CommandPlatform& platform, const core::json::Value& args);
CommandResult run_save_file(CommandPlatform& platform, const core::json::Value& args);

// The five commands above by name; none for any other name.
std::optional<CommandResult> run_plain_command(CommandPlatform& platform, std::string_view name,
                                               const core::json::Value& args);
// The commands that wait (a dialog, the network, the runtime) and so run as a task.
bool runs_as_task(std::string_view name);

// A path as UTF-8 text; a byte sequence with no UTF-8 form becomes U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace corvane::desktop
