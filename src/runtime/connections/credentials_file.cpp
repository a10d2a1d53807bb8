/*
 * Turns Rithmic credentials, given as text or as a file path, into a StoredLogin. The Rithmic
 * library does the parsing, and its error is passed on as plain text.
 */
#include "runtime/connections/credentials_file.hpp"

#include "rithmic/credentials_file.hpp"

namespace corvane::runtime::connections {

namespace {
// Takes its argument by value so the strings are moved, not copied; fields not set here, such as
// the gateway name, keep their defaults.
StoredLogin stored_login(rithmic::RithmicCredentials read) {
  StoredLogin login;
  login.user = std::move(read.user);
  login.password = std::move(read.password);
  login.system = std::move(read.system);
  login.gateway = std::move(read.gateway);
  return login;
}
}  // namespace

std::expected<StoredLogin, std::string> parse_credentials(std::string_view text) {
  auto read = rithmic::rithmic_credentials_from_map(rithmic::parse_credentials_text(text));
  if (!read) return std::unexpected(read.error().text());
  return stored_login(std::move(*read));
}

std::expected<StoredLogin, std::string> read_credentials_file(const std::filesystem::path& path) {
  auto read = rithmic::parse_rithmic_credentials(path);
  if (!read) return std::unexpected(read.error().text());
  return stored_login(std::move(*read));
}

}  // namespace corvane::runtime::connections
