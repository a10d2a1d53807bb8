/*
 * Turns a KEY=VALUE file into a login in stages: the bytes are read and checked as UTF-8, split
 * into a key map, and the map is made into credentials. The first failure ends the work with an
 * error that fills only the fields its kind needs. Splitting has no failure of its own: a line
 * without "=" is dropped, so a mistyped line shows up later as a missing key.
 */
#include "rithmic/credentials_file.hpp"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/text.hpp"
#include "rithmic/gateway_url.hpp"

namespace corvane::rithmic {

namespace {

std::string_view trim(std::string_view s) { return core::trim_unicode_whitespace(s); }

// A malformed sequence is the only thing that decodes as U+FFFD in a single byte.
bool is_utf8(std::string_view text) {
  // decode_utf8 sets len to the bytes it consumed, which is the loop's step. A U+FFFD really
  // written in the text takes three bytes and so passes.
  for (std::size_t i = 0, len = 0; i < text.size(); i += len)
    if (core::decode_utf8(text, i, len) == U'\uFFFD' && len == 1) return false;
  return true;
}

std::string_view unquote(std::string_view v) {
  // The size check keeps a lone quote from counting as both ends of a pair. Quotes that do not
  // match, as in 'abc", stay part of the value.
  if (v.size() >= 2 && ((v.front() == '\'' && v.back() == '\'') || (v.front() == '"' && v.back() == '"')))
    return v.substr(1, v.size() - 2);
  return v;
}

// The short description of a file error, not the operating system's own message.
std::string reason_of(std::errc e) {
  switch (e) {
    case std::errc::no_such_file_or_directory: return "entity not found";
    case std::errc::permission_denied: return "permission denied";
    case std::errc::is_a_directory: return "is a directory";
    default: return "other error";
  }
}

}  // namespace

std::string CredentialsFileError::text() const {
  switch (kind) {
    case Kind::read: return fmt::format("cannot read the credentials file {}: {}", path, reason);
    case Kind::missing: return fmt::format("the credentials file has no {}", key);
    case Kind::bad_gateway: return "RITHMIC_GATEWAY must be a wss:// URL";
  }
  return {};
}

CredentialsMap parse_credentials_text(std::string_view text) {
  CredentialsMap out;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = trim(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.size() >= 7 && line.starts_with("export ")) line.remove_prefix(7);
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // Only the first "=" splits the line, so a value may hold more of them: KEY='a=b' gives a=b.
    // The value is trimmed before its quotes are looked for, because a space after the closing
    // quote would hide the pair.
    out.insert_or_assign(std::string(trim(line.substr(0, eq))), std::string(unquote(trim(line.substr(eq + 1)))));
  }
  return out;
}

std::expected<std::string, std::string> required_value(const CredentialsMap& map, std::string_view key) {
  const auto it = map.find(key);
  if (it == map.end()) return std::unexpected(std::string(key));
  // Trimmed again because unquoting can expose blanks: a value written as " " is reported as
  // missing.
  const auto value = trim(it->second);
  if (value.empty()) return std::unexpected(std::string(key));
  return std::string(value);
}

std::expected<RithmicCredentials, CredentialsFileError> rithmic_credentials_from_map(const CredentialsMap& map) {
  RithmicCredentials login;
  // Each slot points into login, so the loop fills it in place. The order here decides which
  // missing key is named: without a user name and a system, the error says RITHMIC_USERNAME.
  const std::pair<const char*, std::string*> keys[] = {{"RITHMIC_USERNAME", &login.user},
                                                       {"RITHMIC_PASSWORD", &login.password},
                                                       {"RITHMIC_SYSTEM", &login.system},
                                                       {"RITHMIC_GATEWAY", &login.gateway}};
  for (const auto& [key, slot] : keys) {
    auto value = required_value(map, key);
    if (!value) {
      CredentialsFileError e{CredentialsFileError::Kind::missing};
      e.key = key;
      return std::unexpected(std::move(e));
    }
    *slot = std::move(*value);
  }
  // Checked after the loop, so a missing key is reported ahead of a bad gateway.
  if (!is_allowed_gateway_url(login.gateway))
    return std::unexpected(CredentialsFileError{CredentialsFileError::Kind::bad_gateway});
  return login;
}

std::expected<RithmicCredentials, CredentialsFileError> parse_rithmic_credentials(const std::filesystem::path& path) {
  const auto read_error = [&path](std::string reason) {
    CredentialsFileError e{CredentialsFileError::Kind::read};
    e.path = path.string();
    e.reason = std::move(reason);
    return std::unexpected(std::move(e));
  };
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec) return read_error(reason_of(static_cast<std::errc>(ec.value())));
  // On Linux a directory can be opened for reading and fails only at the read. Without this check
  // the text would come out empty and the error would name a missing key.
  if (std::filesystem::is_directory(status)) return read_error("is a directory");
  std::ifstream in(path, std::ios::binary);
  if (!in) return read_error(reason_of(static_cast<std::errc>(errno)));
  std::ostringstream buffer;
  // An empty file inserts no characters and sets the buffer's failbit, but str() still gives an
  // empty text. The caller then gets a missing RITHMIC_USERNAME, not a read error.
  buffer << in.rdbuf();
  const std::string text = buffer.str();
  if (!is_utf8(text)) return read_error("invalid data");
  return rithmic_credentials_from_map(parse_credentials_text(text));
}

}  // namespace corvane::rithmic
