#pragma once
// How an analyst session may use Modify and Financial tools. Only the user sets it (when
// starting a session and through `agent.set_mode`); the tool invoker applies it to every
// call that comes from the session, and the setting `agent.defaultMode` holds one.
// Plain value, safe from any thread.
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/json/fwd.hpp"

namespace corvane::protocol {

namespace json = core::json;

enum class SessionMode : std::uint8_t { supervised, auto_modify, read_only, full_access };
const json::Enum& json_decl(json::Tag<SessionMode>);

// The mode whose word is exactly `word` (no trimming, no case folding), else none.
std::optional<SessionMode> session_mode_named(std::string_view word);

}  // namespace corvane::protocol
