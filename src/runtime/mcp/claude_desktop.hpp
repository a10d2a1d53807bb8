#pragma once
// Putting a client's server entry (`mcpServers.corvane`) into Claude Desktop's own config
// file: everything else in the file stays as it was, in its order; the old file is copied
// to a backup beside it first; the new one is written to a temporary file and renamed
// over the old, so the file is always either the old or the whole new one. A file the
// edit does not understand is left alone, and the error says so in a sentence. A config
// that is a symbolic link is edited at its target (the link stays); members the edit does
// not change keep the text they were written in; the newest 5 backups are kept.
// Blocking file work: run it on the blocking pool. Two edits must not run at once (they
// share the temporary file's name); the caller serialises them.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/env.hpp"
#include "runtime/mcp/setup_snippets.hpp"

namespace corvane::runtime::mcp {

// $XDG_CONFIG_HOME/Claude/claude_desktop_config.json (XDG_CONFIG_HOME when it is an
// absolute path), else ~/.config/Claude/...; none without either.
std::optional<std::filesystem::path> claude_desktop_config_path(const EnvLookup& env);

struct ClaudeDesktopEdit {
  std::filesystem::path path;
  std::optional<std::filesystem::path> backup;
};

struct ClaudeDesktopError {
  enum class Kind { not_set_up, invalid_json, unexpected_layout, file_error };
  Kind kind = Kind::file_error;
  std::string path;    // the folder (not_set_up), the config file or the backup
  std::string detail;  // the parser's message, the layout reason or the file system's error
  // The sentence the user reads.
  std::string message() const;
};

// `stamp` names the backup ("%Y%m%d-%H%M%S" of the local time, made by the caller).
std::expected<ClaudeDesktopEdit, ClaudeDesktopError> add_to_claude_desktop_config(
    const std::filesystem::path& config, const StdioLaunch& launch, std::string_view token, std::string_view stamp);

}  // namespace corvane::runtime::mcp
