/*
 * Works out what to launch and with which environment. Settings win over environment variables,
 * which win over defaults, and the variables are read through the given EnvReader. The order
 * matters: agent_child_env builds the child's variables first, and resolve_program then searches
 * the PATH in that list, so the answer fits what the child will see.
 */
#include "agent/provider/environment.hpp"

#include <cstdlib>
#include <system_error>

#include "core/text.hpp"

namespace corvane::agent {

namespace {

// U+FFFD marks a decoding failure but is also a real character. Only its genuine three-byte form,
// EF BF BD, passes; any other bytes that decode to it make the text invalid. Empty text is valid.
bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    std::size_t len = 0;
    const char32_t c = core::decode_utf8(text, i, len);
    if (c == U'\uFFFD' && !(len == 3 && text.substr(i, 3) == "\xEF\xBF\xBD")) return false;
    i += len;
  }
  return true;
}

bool is_file(const std::filesystem::path& p) {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable path answer false instead of throwing.
  return std::filesystem::is_regular_file(p, ec);  // follows links
}

}  // namespace

EnvReader process_env_reader() {
  return [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    if (v == nullptr) return std::nullopt;
    // Copied at once, because the pointer from getenv may stop being valid when the environment
    // changes. A variable set to nothing gives an empty string, not none.
    return std::string(v);
  };
}

std::optional<std::string> env_text(const EnvReader& env, const std::string& name) {
  auto v = env(name);
  if (!v || !valid_utf8(*v) || core::trim_unicode_whitespace(*v).empty()) return std::nullopt;
  return v;
}

std::filesystem::path expand_home(const EnvReader& env, std::string_view text) {
  if (!text.starts_with("~/")) return std::filesystem::path(text);
  auto home = env_text(env, "HOME");
  if (!home) return std::filesystem::path(text);
  // Both characters of "~/" are dropped: a right-hand side starting with a slash would replace
  // HOME instead of being joined to it.
  return std::filesystem::path(*home) / std::filesystem::path(text.substr(2));
}

std::string resolve_command(const EnvReader& env, const ProviderSettings& settings, const std::string& variable,
                            const std::string& fallback) {
  if (settings.binary_path) return expand_home(env, *settings.binary_path).string();
  if (auto v = env_text(env, variable)) return *v;
  return fallback;
}

std::optional<std::filesystem::path> resolve_home(const EnvReader& env, const ProviderSettings& settings,
                                                  const std::string& variable) {
  if (settings.config_dir) return expand_home(env, *settings.config_dir);
  // The variable's value has its "~/" spelled out too, unlike in resolve_command, which does so
  // only for the setting.
  if (auto v = env_text(env, variable)) return expand_home(env, *v);
  return std::nullopt;
}

const std::vector<std::string>& standard_env_names() {
  // The Windows names stay for a program that reads them; the Linux ones follow. The
  // session bus, the runtime folder and the SSH agent are left out: through them a
  // program reaches the keyring and the keys that hold the user's other logins.
  static const std::vector<std::string> names{
      "HOME",          "PATH",          "PATHEXT",       "SystemRoot",      "SystemDrive",
      "windir",        "ComSpec",       "USERPROFILE",   "HOMEDRIVE",       "HOMEPATH",
      "APPDATA",       "LOCALAPPDATA",  "ProgramData",   "ProgramFiles",    "ProgramFiles(x86)",
      "CommonProgramFiles", "TEMP",     "TMP",           "USERNAME",        "USERDOMAIN",
      "COMPUTERNAME",  "NUMBER_OF_PROCESSORS", "PROCESSOR_ARCHITECTURE", "OS", "LANG",
      "TERM",          "SSL_CERT_FILE", "USER",          "LOGNAME",         "TMPDIR",
      "LC_ALL",        "LC_CTYPE",      "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME"};
  return names;
}

EnvPairs agent_child_env(const EnvReader& env, const std::vector<std::string>& extra) {
  EnvPairs out;
  auto add = [&](const std::string& name) {
    const std::string upper = core::ascii_upper(name);
    // Tested on the upper-cased name, so "corvane_x" is blocked as well, and the test holds for
    // names passed in extra.
    if (upper.starts_with("CORVANE_") || upper.starts_with("RITHMIC_")) return;
    for (const auto& [k, v] : out)
      if (k == name) return;
    auto value = env(name);
    // Blank values pass here, though env_text would drop them.
    if (!value || !valid_utf8(*value)) return;
    out.emplace_back(name, std::move(*value));
  };
  // Standard names go first, so one repeated in extra keeps its earlier place and is not added
  // twice.
  for (const auto& n : standard_env_names()) add(n);
  for (const auto& n : extra) add(n);
  return out;
}

std::string resolve_program(const EnvReader& env, const std::string& program, const EnvPairs& child_env) {
  const std::filesystem::path path(program);
  if (program.empty() || program.find('/') != std::string::npos) return program;
  for (const auto& [k, v] : child_env) {
    if (k != "PATH") continue;
    std::string_view rest = v;
    while (true) {
      // For "/usr/bin::/opt" the passes see "/usr/bin", an empty entry that is skipped, then
      // "/opt", where no colon is left and the loop ends after the test.
      const auto colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      if (!dir.empty() && is_file(std::filesystem::path(dir) / program)) return program;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  const auto local = expand_home(env, "~/.local/bin") / program;
  // Without a usable HOME the path still begins with "~" and is relative; the absolute test keeps
  // it from matching a folder of that name in the working directory.
  if (local.is_absolute() && is_file(local)) return local.string();
  return program;
}

}  // namespace corvane::agent
