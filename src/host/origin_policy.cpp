/*
 * Builds the tool policy of a session preset and keeps one policy per origin key in a map under a
 * mutex. An origin with no entry is answered with the default policy, so dropping an entry returns
 * that origin to the default.
 */
#include "host/origin_policy.hpp"

namespace corvane::host {

OriginPolicy preset_policy(AgentPreset preset, SessionMode mode) {
  OriginPolicy p;
  p.mode = mode;
  switch (preset) {
    case AgentPreset::trader:
      p.blocked = {"research.open_window"};
      break;
    case AgentPreset::quant:
      p.blocked = {"research.open_window"};
      p.allowed = std::vector<std::string>{"market.*", "chart.*", "levels.*", "intel.*", "research.*", "strategy.*",
                                           "concepts.*", "indicators.*", "workspace.*", "alerts.*", "agent.*"};
      break;
    case AgentPreset::risk:
      // No `research.*` pattern is listed, so this preset needs no block on
      // `research.open_window`; the presets that do list it carve that one tool out through
      // `blocked`.
      p.allowed = std::vector<std::string>{"market.*", "portfolio.*", "journal.*", "levels.*", "alerts.*", "agent.*"};
      break;
    case AgentPreset::researcher:
      p.blocked = {"research.open_window"};
      p.allowed = std::vector<std::string>{"market.*", "chart.get_state", "levels.*", "intel.*", "research.*",
                                           "concepts.*", "indicators.*", "workspace.*", "agent.*"};
      break;
    case AgentPreset::custom:
      // Both lists stay as constructed: nothing blocked, and an absent `allowed`, which unlike an
      // empty one permits every tool.
      break;
  }
  return p;
}

OriginPolicy OriginPolicies::get(std::string_view origin_key) const {
  std::lock_guard lock(mutex_);
  auto it = policies_.find(origin_key);
  return it == policies_.end() ? OriginPolicy{} : it->second;
}

void OriginPolicies::set(std::string origin_key, OriginPolicy policy) {
  std::lock_guard lock(mutex_);
  policies_.insert_or_assign(std::move(origin_key), std::move(policy));
}

void OriginPolicies::drop(std::string_view origin_key) {
  std::lock_guard lock(mutex_);
  if (auto it = policies_.find(origin_key); it != policies_.end()) policies_.erase(it);
}

}  // namespace corvane::host
