#pragma once
// The command line of corvane-runtime: exactly one subcommand, its options
// with their environment fallbacks, and the parser's handling of bad input.
// A help or version request prints to `out` and ends with 0; any parse error
// prints "corvane-runtime[ <subcommand>]: <message>" and a hint to `err` and
// ends with 2; no subcommand (or `ticks` alone) prints that command's help to
// `err` and ends with 2.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/time.hpp"
#include "runtime/env.hpp"

namespace corvane::runtime::cli {

struct ServeArgs {
  std::uint16_t port = 0;
  std::optional<std::filesystem::path> data_dir;
  std::optional<std::filesystem::path> ui_dir;
  bool detached = false;
  bool launch_tickets = false;
  std::vector<std::string> review_origins;
  std::optional<std::filesystem::path> rithmic_credentials;
  bool no_rithmic = false;
};

struct McpStdioArgs {
  std::optional<std::filesystem::path> data_dir;
};

struct BuildInfoArgs {};

struct TicksExportArgs {
  std::optional<std::filesystem::path> data_dir;
  std::string instrument;
  core::CalendarDate from;
  core::CalendarDate to;
  bool rth = false;
  std::optional<std::string> source;
  std::filesystem::path out;
};

struct AdoptSecretsArgs {};

using CliCommand = std::variant<ServeArgs, McpStdioArgs, BuildInfoArgs, TicksExportArgs, AdoptSecretsArgs>;

struct Cli {
  CliCommand command;
};

// The parser ended the process's work: print nothing more, exit with `code`.
struct ParseExit {
  int code;
};

// `args` are the process arguments after the program name. Options with an
// environment variable read it when absent from the command line (CLI11 reads
// CORVANE_DATA_DIR, CORVANE_REVIEW_ORIGIN and CORVANE_RITHMIC_CREDENTIALS from
// the process; CORVANE_NO_RITHMIC is read through `env`).
std::variant<Cli, ParseExit> parse_command_line(const std::vector<std::string>& args, std::ostream& out,
                                                std::ostream& err, const EnvLookup& env = process_env());

// CORVANE_NO_RITHMIC's on/off reading: off for the empty value and (any case)
// n, no, f, false, off, 0; on for anything else.
bool env_switch_on(std::string_view value);

}  // namespace corvane::runtime::cli
