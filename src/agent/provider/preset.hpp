#pragma once
// The role an analyst session plays (Trader, Quant, Risk, Researcher, or a custom one
// with a name) and the tools its agent may call in it. Plain values, safe from any thread.
#include <string>
#include <string_view>

#include "host/origin_policy.hpp"

namespace corvane::agent {

struct Preset {
  host::AgentPreset kind = host::AgentPreset::trader;
  std::string name;  // a custom preset's own

  // The text lower-cased and read as a preset's kind: "trader", "quant", "risk",
  // "researcher"; anything else (a custom kind needs a name) is Trader.
  static Preset from_kind(std::string_view text);
  // "Trader", "Quant", "Risk", "Researcher", or the custom preset's name.
  std::string label() const;
  // The tool lists of the preset, with the session's mode.
  host::OriginPolicy tool_policy(host::SessionMode mode) const { return host::preset_policy(kind, mode); }
  friend bool operator==(const Preset&, const Preset&) = default;
};

}  // namespace corvane::agent
