#pragma once
// How the analyst's agent programs are found and what environment they get: the
// program and home of a provider from its settings and the runtime's environment, the
// spelling out of "~/", and the filtered environment every agent child starts with
// (emptied, then refilled from a fixed list of names; the runtime's own configuration,
// the broker's secrets and the session bus that reaches the user's keyring never pass).
//
// The environment is read through an EnvReader so tests can hand in their own.
// Pure functions, safe from any thread.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/provider/settings.hpp"

namespace corvane::agent {

// A variable's value, or none when it is unset.
using EnvReader = std::function<std::optional<std::string>(const std::string& name)>;
// The runtime process's own environment.
EnvReader process_env_reader();

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

// The value when it is set, valid UTF-8 and not blank; returned untrimmed.
std::optional<std::string> env_text(const EnvReader& env, const std::string& name);

// "~/rest" becomes HOME joined with "rest" when HOME is set and not blank; any other
// text ("~", "~\x", "~user/x") and any text without a home stays as it is.
std::filesystem::path expand_home(const EnvReader& env, std::string_view text);

// `binaryPath` spelled out; else `env_text` of `variable`, unchanged; else `fallback`.
std::string resolve_command(const EnvReader& env, const ProviderSettings& settings, const std::string& variable,
                            const std::string& fallback);
// `configDir`, else `env_text` of `variable`, spelled out; else none.
std::optional<std::filesystem::path> resolve_home(const EnvReader& env, const ProviderSettings& settings,
                                                  const std::string& variable);

// The names an agent child may get from the runtime's environment, in order.
const std::vector<std::string>& standard_env_names();

// The standard names, then `extra`, each at most once (exact case), skipping every name
// that begins with CORVANE_ or RITHMIC_ in any case and those unset or not valid UTF-8.
EnvPairs agent_child_env(const EnvReader& env, const std::vector<std::string>& extra = {});

// A bare program name (one path component) looked up where the child will look: each
// folder of the child's PATH, then "~/.local/bin". A regular file or a link to one
// counts. Found on PATH: the name unchanged; in ~/.local/bin: its full path; nowhere:
// the name unchanged. A path of more components is used unchanged, untested.
std::string resolve_program(const EnvReader& env, const std::string& program, const EnvPairs& child_env);

}  // namespace corvane::agent
