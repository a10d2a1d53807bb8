/*
 * Builds the JSON declarations of the session-list messages: a record for each payload struct, and
 * a union that picks one of them by the member `type`. The unnamed tag argument carries no data
 * and serves to select the overload. Each declaration is a function-local static, built once on
 * the first call, even when threads race for it, and the returned reference stays good until the
 * program exits.
 */
#include "agent/sessions_message.hpp"

#include "core/json/declare.hpp"
#include "core/value_codecs.hpp"

namespace corvane::agent {

namespace json = core::json;

const json::Record& json_decl(json::Tag<SessionsSnapshot>) {
  static const json::Record r = json::struct_variant<SessionsSnapshot>("AgentSessionsMessage", "Snapshot")
                                    .field("sessions", &SessionsSnapshot::sessions, "Every session, newest first.");
  return r;
}
const json::Record& json_decl(json::Tag<SessionUpsert>) {
  static const json::Record r = json::struct_variant<SessionUpsert>("AgentSessionsMessage", "Upsert")
                                    .field("session", &SessionUpsert::session, "The session as it is now.");
  return r;
}
const json::Record& json_decl(json::Tag<SessionRemoved>) {
  // The JSON name is sessionId although the C++ member is session_id, so renaming the member
  // leaves the messages unchanged.
  static const json::Record r = json::struct_variant<SessionRemoved>("AgentSessionsMessage", "Removed")
                                    .field("sessionId", &SessionRemoved::session_id, "The session that went.");
  return r;
}
const json::Union& json_decl(json::Tag<SessionsMessage>) {
  // A new alternative of SessionsMessage needs its own record above and a variant with its own tag
  // here.
  static const json::Union u =
      json::tagged_union<SessionsMessage>("AgentSessionsMessage", "type", "A message of the session list.")
          .variant<SessionsSnapshot>("snapshot", "The list, for a subscriber that joins.")
          .variant<SessionUpsert>("upsert", "A session was made or changed.")
          .variant<SessionRemoved>("removed", "A session was deleted.");
  return u;
}

}  // namespace corvane::agent
