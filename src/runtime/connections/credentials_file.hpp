#pragma once
// The development Rithmic credentials file (`serve --rithmic-credentials`) read as a
// saved login; the text rules are the Rithmic library's (rithmic/credentials_file.hpp).
// Whether others may read the file is the caller's check: it warns and goes on.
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
