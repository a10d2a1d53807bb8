/*
 * Cleans, compares and reads one provider's launch settings. read_provider_settings parses a JSON
 * value through the record json_decl declares and then normalizes it, so its callers get blank
 * paths as unset. The registry uses same_launch to decide whether a change needs a new provider
 * object.
 */
#include "agent/provider/settings.hpp"

#include "core/json/declare.hpp"
#include "core/json/json.hpp"
#include "core/text.hpp"

namespace corvane::agent {

namespace {

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string t(core::trim_unicode_whitespace(*text));
  if (t.empty()) return std::nullopt;
  return t;
}

}  // namespace

ProviderSettings ProviderSettings::normalize() const {
  ProviderSettings out;
  out.enabled = enabled;
  out.binary_path = trimmed_or_none(binary_path);
  out.config_dir = trimmed_or_none(config_dir);
  // The trimmed copy serves the blank test alone, since spaces in an argument may matter: "--a "
  // and "  " become just "--a ".
  for (const auto& a : args)
    if (!core::trim_unicode_whitespace(a).empty()) out.args.push_back(a);
  return out;
}

// Leaves out `enabled`, so turning a provider on or off does not by itself make apply_settings
// rebuild it.
bool ProviderSettings::same_launch(const ProviderSettings& a, const ProviderSettings& b) {
  return a.binary_path == b.binary_path && a.config_dir == b.config_dir && a.args == b.args;
}

const core::json::Record& json_decl(core::json::Tag<ProviderSettings>) {
  namespace json = core::json;
  // Built on the first call and kept for the program's life, so the returned reference stays
  // valid.
  static const json::Record r =
      json::record<ProviderSettings>("ProviderSettings", "How one agent provider runs.")
          .field("enabled", &ProviderSettings::enabled, "Turned on by the user.")
          .defaulted()
          .field("binaryPath", &ProviderSettings::binary_path, "The program to run.")
          .field("configDir", &ProviderSettings::config_dir, "The program's home.")
          .field("args", &ProviderSettings::args, "Extra launch arguments.")
          .defaulted();
  return r;
}

std::optional<ProviderSettings> read_provider_settings(const core::json::Value& value) {
  auto read = core::json::from_value<ProviderSettings>(value);
  if (!read) return std::nullopt;
  return read->normalize();
}

}  // namespace corvane::agent
