#pragma once
// The three kinds of caller a tool call can have, as events and policies name them.
#include <string_view>

namespace corvane::host {

enum class OriginKind { user, agent, external };

constexpr std::string_view origin_kind_text(OriginKind k) {
  switch (k) {
    case OriginKind::user: return "user";
    case OriginKind::agent: return "agent";
    case OriginKind::external: return "external";
  }
  return "user";
}

}  // namespace corvane::host
