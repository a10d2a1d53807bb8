#pragma once
// The development Rithmic credentials file (`serve --rithmic-credentials`):
// KEY=value lines naming RITHMIC_USERNAME, RITHMIC_PASSWORD, RITHMIC_SYSTEM and
// RITHMIC_GATEWAY. Blank lines and "#" lines are skipped, "export " may lead a
// line, one pair of enclosing quotes is taken off a value, and a later line of
// a key replaces an earlier one.
// Blocking (one file read); safe from any thread.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "runtime/connections/connection_records.hpp"

namespace corvane::runtime::connections {

// The file's login (no gateway name), or "cannot read the credentials file
// {path}: {reason}", "the credentials file has no {KEY}",
// "RITHMIC_GATEWAY must be a wss:// URL".
std::expected<StoredLogin, std::string> read_credentials_file(const std::filesystem::path& path);
std::expected<StoredLogin, std::string> parse_credentials(std::string_view text);

}  // namespace corvane::runtime::connections
