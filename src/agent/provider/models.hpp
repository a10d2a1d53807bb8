#pragma once
// The providers' model catalogues: the labels of reasoning-effort levels, the version
// reading of a program's output, Claude Code's built-in catalogue filtered by the
// program's version, and Codex's built-in list. Every call builds fresh records.
// Pure functions, safe from any thread.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/agent/providers.hpp"

namespace corvane::agent {

// major, minor, patch; compared number by number from the left.
struct ProgramVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::string text() const;  // "2.1.283"
  friend auto operator<=>(const ProgramVersion&, const ProgramVersion&) = default;
};

// The first run of digits and dots in `output` that is exactly three 32-bit decimal
// numbers joined by single dots ("claude 2.1.3 (Claude Code)" reads 2.1.3).
std::optional<ProgramVersion> read_version(std::string_view output);

// "xhigh" → "Extra high"; an unknown level its id with the first character upper-cased.
std::string effort_label(std::string_view id);

// `text` with its first character upper-cased (the rest unchanged).
std::string upper_first(std::string_view text);

// Codex's own list, for when its program lists none: three models, `medium` effort.
std::vector<protocol::AgentModel> codex_models();

// Claude Code's models that `version` runs (all four when it is unknown), in order.
std::vector<protocol::AgentModel> claude_models(const std::optional<ProgramVersion>& version);

}  // namespace corvane::agent
