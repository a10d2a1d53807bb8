/*
 * Gives each session mode its JSON word and description, and turns a word back into a mode through
 * that same declaration, so the two directions cannot drift apart.
 */
#include "protocol/session_mode.hpp"

#include "core/json/declare.hpp"

namespace corvane::protocol {

const json::Enum& json_decl(json::Tag<SessionMode>) {
  static const json::Enum e =
      json::enumeration<SessionMode>(
          "SessionMode", "How an agent session is allowed to use Modify and Financial tools. Only the user sets it.")
          .word(SessionMode::supervised, "supervised", "Modify tools ask for approval.")
          .word(SessionMode::auto_modify, "auto_modify", "Modify tools run without asking.")
          .word(SessionMode::read_only, "read_only", "Modify tools are denied.")
          .word(SessionMode::full_access, "full_access",
                "Modify tools run without asking, and so do Financial ones (orders, changes, cancels,\n"
                "flattens): no per-action approval, under the trader's own limits (decision 0018). A draft\n"
                "tool still drafts.");
  return e;
}

std::optional<SessionMode> session_mode_named(std::string_view word) {
  // A word that matches no mode gives none instead of a fallback mode, and the reason is dropped;
  // the caller decides what an unknown word means.
  auto mode = json::from_word<SessionMode>(word);
  if (!mode) return std::nullopt;
  return *mode;
}

}  // namespace corvane::protocol
