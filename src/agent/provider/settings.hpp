#pragma once
// One provider's entry of the setting `agent.providers`: whether the user turned it on
// and how its program is started. Plain values, safe from any thread.
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"

namespace corvane::agent {

struct ProviderSettings {
  bool enabled = false;
  std::optional<std::string> binary_path;  // the program; none: the environment, then the default name
  std::optional<std::string> config_dir;   // the program's home; none: the environment, then its own
  std::vector<std::string> args;           // extra launch arguments

  // Paths trimmed, a blank one unset; blank arguments dropped (the others untrimmed).
  ProviderSettings normalize() const;
  // Program, home and arguments equal; `enabled` not compared.
  static bool same_launch(const ProviderSettings& a, const ProviderSettings& b);
  friend bool operator==(const ProviderSettings&, const ProviderSettings&) = default;
};
const core::json::Record& json_decl(core::json::Tag<ProviderSettings>);

// One setting member read and normalised; none when it does not read as settings.
std::optional<ProviderSettings> read_provider_settings(const core::json::Value& value);

}  // namespace corvane::agent
