#pragma once
// A Rithmic login given in a small KEY=VALUE text file (CORVANE_RITHMIC_CREDENTIALS or
// `serve --rithmic-credentials`): RITHMIC_USERNAME, RITHMIC_PASSWORD, RITHMIC_SYSTEM and
// RITHMIC_GATEWAY. Blank lines and "#" lines are skipped, "export " is allowed before a
// key, one pair of matching quotes around a value is removed; nothing else is
// interpreted. The file holds a password; whether others may read it is the caller's
// check (the connections module warns and still uses the file).
// Pure functions and one blocking file read; safe from any thread.
#include <expected>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "rithmic/credentials.hpp"

namespace corvane::rithmic {

struct CredentialsFileError {
  enum class Kind : std::uint8_t {
    read,         // path, reason
    missing,      // key
    bad_gateway,
  };
  Kind kind = Kind::read;
  std::string path;
  std::string reason;
  std::string key;

  // "cannot read the credentials file {}: {}", "the credentials file has no {}",
  // "RITHMIC_GATEWAY must be a wss:// URL".
  std::string text() const;
  friend bool operator==(const CredentialsFileError&, const CredentialsFileError&) = default;
};

using CredentialsMap = std::map<std::string, std::string, std::less<>>;

// The keys and values of the text; the last line of a key counts. Never fails.
CredentialsMap parse_credentials_text(std::string_view text);

// The trimmed value of a key; the key itself when it is missing or blank.
std::expected<std::string, std::string> required_value(const CredentialsMap& map, std::string_view key);

// The four required values, the first missing one reported; the gateway must be wss://
// (or ws:// to this machine).
std::expected<RithmicCredentials, CredentialsFileError> rithmic_credentials_from_map(const CredentialsMap& map);

// Reads and parses the file at `path` (as given); the path names it in a read error.
std::expected<RithmicCredentials, CredentialsFileError> parse_rithmic_credentials(const std::filesystem::path& path);

}  // namespace corvane::rithmic
