#include "runtime/connections/credentials_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "rithmic/credentials_file.hpp"

namespace corvane::runtime::connections {

std::expected<StoredLogin, std::string> parse_credentials(std::string_view text) {
  auto read = rithmic::rithmic_credentials_from_map(rithmic::parse_credentials_text(text));
  if (!read) return std::unexpected(read.error().text());
  StoredLogin login;
  login.user = std::move(read->user);
  login.password = std::move(read->password);
  login.system = std::move(read->system);
  login.gateway = std::move(read->gateway);
  return login;
}

std::expected<StoredLogin, std::string> read_credentials_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot read the credentials file {}: {}", path.string(), std::strerror(errno)));
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return std::unexpected(fmt::format("cannot read the credentials file {}: read failed", path.string()));
  return parse_credentials(buffer.str());
}

}  // namespace corvane::runtime::connections
