// JSON declarations of provider health and login phases.
#include "core/health.hpp"

namespace corvane::core {

// The tag parameter carries no data; its type selects this overload, and argument-dependent lookup
// can find it because HealthStatus lives in this namespace. The declaration is built on the first
// call, with initialisation that is safe across threads, and the same object is returned by
// reference afterwards. Each of the six enumerators is paired with its own word, so a new
// enumerator needs a word here too.
const json::Enum& json_decl(json::Tag<HealthStatus>) {
  static const json::Enum e =
      json::enumeration<HealthStatus>("HealthStatus",
                                      "Coarse health state that drives the status-bar dots.")
          .word(HealthStatus::ok, "ok", "Connected and current.")
          .word(HealthStatus::degraded, "degraded",
                "Working with problems (lag, partial data, retrying).")
          .word(HealthStatus::down, "down", "Expected to work but failing.")
          .word(HealthStatus::disconnected, "disconnected",
                "Not connected (by choice or not configured).")
          .word(HealthStatus::unknown, "unknown", "Not yet known.")
          .word(HealthStatus::disabled, "disabled",
                "Turned off by the user: nothing of it runs or is checked (an agent provider the "
                "user has not turned on).");
  return e;
}

// Follows the same build-once pattern. The words are written out separately from the enumerator
// names, so renaming an enumerator in C++ leaves the JSON word as it is, while editing a string
// here changes the format that readers and writers share.
const json::Enum& json_decl(json::Tag<ProviderKind>) {
  static const json::Enum e =
      json::enumeration<ProviderKind>("ProviderKind",
                                      "What kind of provider a health record describes.")
          .word(ProviderKind::market_data, "market_data")
          .word(ProviderKind::intelligence, "intelligence", "Market intelligence (levels, gamma).")
          .word(ProviderKind::broker, "broker", "Broker / order routing.")
          .word(ProviderKind::agent, "agent", "AI agent provider.")
          .word(ProviderKind::mcp, "mcp", "MCP server or client.")
          .word(ProviderKind::runtime, "runtime",
                "The Corvane runtime itself (storage, event bus, tool pipeline).");
  return e;
}

// Binds each JSON name to a struct member through a member pointer, so the camelCase names stay
// independent of the C++ ones. The chain is order-sensitive where skip_if_none() appears, as it
// belongs to the field declared just before it: here `connection` and `accounts`. The other
// optional members, latency, last message time and message, are declared without it. A field
// inserted between one of these two and its skip_if_none() would take the setting over.
const json::Record& json_decl(json::Tag<ProviderHealth>) {
  static const json::Record r =
      json::record<ProviderHealth>("ProviderHealth", "Health of one provider instance.")
          .field("providerId", &ProviderHealth::provider_id,
                 "Stable provider id (`rithmic-apex`, `paper`, `acme`).")
          .field("kind", &ProviderHealth::kind, "Provider kind.")
          .field("displayName", &ProviderHealth::display_name,
                 "Display name (`Apex \u00b7 Rithmic`).")
          .field("status", &ProviderHealth::status, "Health state.")
          .field("latencyMs", &ProviderHealth::latency_ms,
                 "Recent round-trip or feed latency in milliseconds, if measured.")
          .field("lastMessageAt", &ProviderHealth::last_message_at,
                 "When the provider last delivered data (provider timestamp when available).")
          .field("message", &ProviderHealth::message,
                 "Human-readable detail the status and the connection phase do not already say "
                 "(`No depth for NQZ6.CME: \u2026`).")
          .field("connection", &ProviderHealth::connection,
                 "Where the provider's login stands, for a provider that logs in and keeps a "
                 "session open.")
          .skip_if_none()
          .field("accounts", &ProviderHealth::accounts,
                 "For a login that serves both prices and accounts: where its account connection "
                 "stands, when that differs from `connection` and is not live.")
          .skip_if_none()
          .field("checkedAt", &ProviderHealth::checked_at, "When this record was produced.");
  return r;
}

namespace connection_phase_json {

// Describes the fields that this state carries besides its tag. The two names passed to
// struct_variant place the record under ConnectionPhase, and the union declaration below refers to
// the same type through variant<Reconnecting>. The struct starts `attempt` at 1, in line with the
// counting described here.
const json::Record& json_decl(json::Tag<Reconnecting>) {
  static const json::Record r =
      json::struct_variant<Reconnecting>("ConnectionPhase", "Reconnecting")
          .field("attempt", &Reconnecting::attempt, "The try under way, counted from 1.")
          .field("reason", &Reconnecting::reason,
                 "Why the connection dropped, in the provider's words.");
  return r;
}

// Has the same single field as Unreachable but remains a separate type, because the union tells
// its alternatives apart by type and gives each its own state word.
const json::Record& json_decl(json::Tag<Refused>) {
  static const json::Record r = json::struct_variant<Refused>("ConnectionPhase", "Refused")
                                    .field("reason", &Refused::reason, "The provider's reason.");
  return r;
}

// The text comes from the transport and not from the provider, which is what separates this reason
// from the one in Refused.
const json::Record& json_decl(json::Tag<Unreachable>) {
  static const json::Record r =
      json::struct_variant<Unreachable>("ConnectionPhase", "Unreachable")
          .field("reason", &Unreachable::reason, "What failed, in the transport's words.");
  return r;
}

// Maps each alternative of Form to a value of `state`. The six empty structs use unit, since the
// word alone says everything, and the three that hold data use variant, which goes with their
// record declarations above. An alternative that gains a field therefore has to move from unit to
// variant and needs a record of its own. The words are snake_case, as in "logged_out" for
// LoggedOut, and are the part that stored or exchanged JSON depends on.
const json::Union& json_decl(json::Tag<Form>) {
  static const json::Union u =
      json::tagged_union<Form>("ConnectionPhase", "state",
                               "Where a provider's login stands, for a provider that logs in and "
                               "keeps a session open.")
          .unit<Stopped>("stopped",
                         "Not started, or stopped by the user; nothing logs in until it is "
                         "started again.")
          .unit<Connecting>("connecting", "Logging in for the first time since it was started.")
          .unit<Live>("live", "Logged in and serving.")
          .variant<Reconnecting>("reconnecting",
                                 "The connection dropped and is logging in again by itself.")
          .unit<Waiting>("waiting",
                         "Logged out together with another connection of the same login; logs in "
                         "again once that one is back.")
          .unit<LoggedOut>("logged_out",
                           "The provider ended the session; it stays logged out until the user "
                           "reconnects.")
          .unit<TakenOver>("taken_over",
                           "Another session of the same login took over; it stays logged out "
                           "until the user reconnects.")
          .variant<Refused>("refused",
                            "The provider refused the login; it stays logged out until the user "
                            "reconnects.")
          .variant<Unreachable>("unreachable",
                                "The provider could not be reached; it stays logged out until the "
                                "user reconnects.");
  return u;
}

// Used by the ConnectionPhase codec when writing. Inside the visitor, P:: names the alternatives
// nested in ConnectionPhase and the bare names are the twins in this namespace. There is one
// overload per alternative and no catch-all, so adding a state to ConnectionPhase stops this from
// compiling until it is mapped.
Form to_form(const ConnectionPhase& phase) {
  using P = ConnectionPhase;
  struct Visit {
    Form operator()(const P::Stopped&) const { return Stopped{}; }
    Form operator()(const P::Connecting&) const { return Connecting{}; }
    Form operator()(const P::Live&) const { return Live{}; }
    // The braces fill members by position, so attempt must stay ahead of reason in the twin; the
    // text is copied because the phase is only read.
    Form operator()(const P::Reconnecting& r) const { return Reconnecting{r.attempt, r.reason}; }
    Form operator()(const P::Waiting&) const { return Waiting{}; }
    Form operator()(const P::LoggedOut&) const { return LoggedOut{}; }
    Form operator()(const P::TakenOver&) const { return TakenOver{}; }
    Form operator()(const P::Refused& r) const { return Refused{r.reason}; }
    Form operator()(const P::Unreachable& r) const { return Unreachable{r.reason}; }
  };
  return std::visit(Visit{}, phase.state);
}

// The inverse of to_form, used after a union has been read. The two must pair the same states, or
// a phase would come back changed after a round trip: Reconnecting with attempt 3 has to return as
// attempt 3 with its reason.
ConnectionPhase from_form(const Form& form) {
  using P = ConnectionPhase;
  struct Visit {
    // The outer braces wrap the nested alternative in a ConnectionPhase, whose `state` member is
    // what to_form visits.
    P operator()(const Stopped&) const { return P{P::Stopped{}}; }
    P operator()(const Connecting&) const { return P{P::Connecting{}}; }
    P operator()(const Live&) const { return P{P::Live{}}; }
    P operator()(const Reconnecting& r) const { return P{P::Reconnecting{r.attempt, r.reason}}; }
    P operator()(const Waiting&) const { return P{P::Waiting{}}; }
    P operator()(const LoggedOut&) const { return P{P::LoggedOut{}}; }
    P operator()(const TakenOver&) const { return P{P::TakenOver{}}; }
    P operator()(const Refused& r) const { return P{P::Refused{r.reason}}; }
    P operator()(const Unreachable& r) const { return P{P::Unreachable{r.reason}}; }
  };
  return std::visit(Visit{}, form);
}

}  // namespace connection_phase_json
}  // namespace corvane::core
