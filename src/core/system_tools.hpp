#pragma once
// Running small system tools and knowing the current user, for the private-file
// routines; and the path of the analyst's standing-instructions file.
//
// The tools are found and called the Windows way (System32 path, one command line,
// no console window); the Windows pieces are pure functions here so they can be
// tested anywhere. The runner that actually starts a child is a seam (ToolRunner);
// the one built here uses posix_spawn with pipes and a time limit, so a hung tool
// never hangs its caller. Functions are safe from any thread; ToolRunner
// implementations must be too.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::core {

// CREATE_NO_WINDOW: the process-creation flag that keeps a console window from opening.
inline constexpr std::uint32_t kCreateNoWindow = 0x08000000;

// `tool` inside the System32 folder of the Windows directory, as a Windows path:
// `system_root` (the SystemRoot variable) or "C:\Windows" when unset.
std::string system_tool_path(std::string_view tool, std::optional<std::string_view> system_root);
// The same, reading SystemRoot from the environment.
std::string system_tool_path(std::string_view tool);

// One command line in which each argument reaches the program as exactly one
// argument under the Windows (MSVC runtime) splitting rules.
std::string windows_command_line(std::string_view program, const std::vector<std::string>& args);

// UTF-8 text with every invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// What a child process did.
struct ToolOutput {
  int exit_code = 0;  // 128 + the signal number when a signal ended it
  std::string out;    // standard output, raw bytes
  std::string err;    // standard error, raw bytes
};

struct ToolCommand {
  std::string program;              // a path; no shell, no PATH search
  std::vector<std::string> args;    // each one argument
  std::chrono::milliseconds time_limit{10'000};
};

// Starts a tool and collects what it prints. The error is the start or wait failure
// ("cannot start /x: No such file or directory", "... timed out after 10000 ms").
class ToolRunner {
 public:
  virtual ~ToolRunner() = default;
  virtual std::expected<ToolOutput, std::string> run(const ToolCommand& command) = 0;
};

// posix_spawn with stdin on /dev/null and both outputs on pipes. A tool that outlives
// its time limit is killed (SIGKILL) and reported. Each output keeps at most 1 MiB.
class PosixToolRunner final : public ToolRunner {
 public:
  std::expected<ToolOutput, std::string> run(const ToolCommand& command) override;
};

// Runs `command` and judges its exit: the standard output (lossy UTF-8, untrimmed) on
// exit code 0; else "{tool}: {text}", the text being the standard error (the standard
// output when that is empty), lossy UTF-8 and trimmed. `tool` is the caller's name of it.
std::expected<std::string, std::string> run_system_tool(ToolRunner& runner, std::string_view tool,
                                                        const ToolCommand& command);

// The SID in one line of `whoami /user /fo csv /nh`: the last comma field, quotes
// stripped, when it begins with "S-1-".
std::optional<std::string> parse_whoami_sid(std::string_view output);

// The current user's SID, looked up once. A lookup that fails is not remembered: the
// next call tries again (a transient failure must not disable private files for the
// life of the process). Concurrent first calls run one lookup; the others wait.
class SidCell {
 public:
  // Runs `whoami.exe /user /fo csv /nh` through `runner` until one lookup succeeds.
  std::optional<std::string> get(ToolRunner& runner);

 private:
  std::mutex mutex_;               // held by the one lookup under way
  std::atomic<bool> ready_{false};  // set once `sid_` holds a SID; then reads take no lock
  std::optional<std::string> sid_;
};

// The process-wide cell with the posix runner.
std::optional<std::string> current_user_sid();

// Whether a file or directory is private to its owner, the current user. Answers
// not private whenever it cannot prove privacy (the path cannot be read, another
// owner, any group or other permission bit).
struct OwnerCheck {
  bool is_private = false;
  std::string rules;  // what was found, for logs ("mode 0600, owner uid 1000")
};
OwnerCheck check_owner_acl(const std::filesystem::path& path);

// "~/.config/corvane/analyst-instructions.md"
inline constexpr std::string_view kDefaultInstructionsPath =
    "~/.config/corvane/analyst-instructions.md";

// "~/rest" becomes HOME + "rest" when `home` is given; every other path is returned
// as it is ("~" alone, "~user/x", "~\x").
std::filesystem::path expand_home(std::string_view path, std::optional<std::string_view> home);
// The setting's trimmed path, or the default when it is missing or blank, expanded
// against `home`.
std::filesystem::path analyst_instructions_path(std::optional<std::string_view> instructions_path,
                                                std::optional<std::string_view> home);
// The same, reading HOME from the environment.
std::filesystem::path analyst_instructions_path(std::optional<std::string_view> instructions_path);

}  // namespace corvane::core
