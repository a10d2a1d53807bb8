#pragma once
// The subcommands that run on the main thread with JSON on stdin/stdout.
#include <filesystem>
#include <vector>

#include "runtime/cli/command_line.hpp"
#include "runtime/env.hpp"

namespace corvane::runtime::cli {

// Writes {"checkouts":[...],"version":"0.1.0"} and a line end; answers 0.
int build_info(const std::vector<std::filesystem::path>& checkouts);

// The stdio bridge to the running runtime's /mcp; answers the exit code.
int mcp_stdio(const McpStdioArgs& args, const EnvLookup& env);

// Keeps the secrets an earlier build hands over on stdin; answers the code.
int adopt_secrets_command(const EnvLookup& env);

}  // namespace corvane::runtime::cli
