#include "runtime/connections/credentials_file.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include <fmt/format.h>

#include "core/text.hpp"
#include "rithmic/gateway_url.hpp"

namespace corvane::runtime::connections {

namespace {
std::string_view unquote(std::string_view v) {
  if (v.size() >= 2 && ((v.front() == '\'' && v.back() == '\'') || (v.front() == '"' && v.back() == '"')))
    return v.substr(1, v.size() - 2);
  return v;
}
}  // namespace

std::expected<StoredLogin, std::string> parse_credentials(std::string_view text) {
  std::map<std::string, std::string, std::less<>> values;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = core::trim_unicode_whitespace(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.starts_with("export ")) line.remove_prefix(7);
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    values.insert_or_assign(std::string(core::trim_unicode_whitespace(line.substr(0, eq))),
                            std::string(unquote(core::trim_unicode_whitespace(line.substr(eq + 1)))));
  }
  StoredLogin login;
  const std::pair<const char*, std::string*> keys[] = {{"RITHMIC_USERNAME", &login.user},
                                                       {"RITHMIC_PASSWORD", &login.password},
                                                       {"RITHMIC_SYSTEM", &login.system},
                                                       {"RITHMIC_GATEWAY", &login.gateway}};
  for (const auto& [key, slot] : keys) {
    auto it = values.find(key);
    if (it == values.end()) return std::unexpected(fmt::format("the credentials file has no {}", key));
    *slot = it->second;
  }
  if (!rithmic::is_allowed_gateway_url(login.gateway))
    return std::unexpected(std::string("RITHMIC_GATEWAY must be a wss:// URL"));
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
