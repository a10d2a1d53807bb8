#pragma once
// Per-origin policies: for each origin key ("user", "agent:" and a session id,
// "external:" and a client id) the tools the origin may never call, the tools it may
// call at all, and the session mode that governs its modify and financial calls.
// Threading: OriginPolicies is safe from any thread; its lock is held for one look-up
// or update, never across an await.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/origin.hpp"
#include "protocol/session_mode.hpp"

namespace corvane::host {

using protocol::SessionMode;

struct OriginPolicy {
  std::vector<std::string> blocked;                // tool-name patterns never allowed
  std::optional<std::vector<std::string>> allowed; // when present, only these (empty: none)
  SessionMode mode = SessionMode::supervised;
  friend bool operator==(const OriginPolicy&, const OriginPolicy&) = default;
};

// The tool lists of an analyst session's preset.
enum class AgentPreset { trader, quant, risk, researcher, custom };
OriginPolicy preset_policy(AgentPreset preset, SessionMode mode);

class OriginPolicies {
 public:
  OriginPolicy get(const core::Origin& origin) const { return get(origin.key()); }
  void set(const core::Origin& origin, OriginPolicy policy) { set(origin.key(), std::move(policy)); }

  // A copy of the stored policy, else the default (nothing blocked, everything allowed,
  // supervised).
  OriginPolicy get(std::string_view origin_key) const;
  // Stores the policy, replacing any earlier one.
  void set(std::string origin_key, OriginPolicy policy);
  void drop(std::string_view origin_key);

 private:
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, OriginPolicy, Hash, std::equal_to<>> policies_;
};

}  // namespace corvane::host
