/*
 * Declares the JSON of the messages that tell subscribers about alerts. Each payload struct has
 * its own record, and the union at the end ties each one to the word its `type` key carries. The
 * payloads reuse the declarations of `Alert` and `AlertFire`, so a key added to either shows up
 * here without a change.
 */
#include "alerts/io/alerts_event.hpp"

#include "core/json/declare.hpp"

namespace corvane::alerts::io {

// The `discord` flag gives the starting value that later `discord` messages replace through
// `configured`.
const json::Record& json_decl(json::Tag<AlertsSnapshot>) {
  static const json::Record r = json::struct_variant<AlertsSnapshot>("AlertsEvent", "Snapshot")
                                    .field("alerts", &AlertsSnapshot::alerts, "Every alert.")
                                    .field("recent", &AlertsSnapshot::recent, "The latest firings, newest first.")
                                    .field("discord", &AlertsSnapshot::discord, "A Discord webhook is configured.");
  return r;
}

// Carries the whole alert rather than a difference, so a reader can replace its copy by id.
const json::Record& json_decl(json::Tag<AlertChanged>) {
  static const json::Record r = json::struct_variant<AlertChanged>("AlertsEvent", "Changed")
                                    .field("alert", &AlertChanged::alert, "The alert after the change.");
  return r;
}

const json::Record& json_decl(json::Tag<AlertRemoved>) {
  static const json::Record r = json::struct_variant<AlertRemoved>("AlertsEvent", "Removed")
                                    .field("id", &AlertRemoved::id, "The id of an alert that no longer exists.");
  return r;
}

const json::Record& json_decl(json::Tag<AlertFired>) {
  static const json::Record r = json::struct_variant<AlertFired>("AlertsEvent", "Fired")
                                    .field("fire", &AlertFired::fire, "A firing just recorded.");
  return r;
}

// Has the same shape as `fired`, so the `type` word alone tells them apart; the `id` inside `fire`
// links the two.
const json::Record& json_decl(json::Tag<AlertDelivered>) {
  static const json::Record r = json::struct_variant<AlertDelivered>("AlertsEvent", "Delivered")
                                    .field("fire", &AlertDelivered::fire, "The firing after its deliveries.");
  return r;
}

const json::Record& json_decl(json::Tag<DiscordChanged>) {
  static const json::Record r =
      json::struct_variant<DiscordChanged>("AlertsEvent", "Discord")
          .field("configured", &DiscordChanged::configured, "A Discord webhook URL is stored after the change.");
  return r;
}

// A new message needs its struct in the variant, a record above and a `variant` line here.
const json::Union& json_decl(json::Tag<AlertsEvent>) {
  static const json::Union u = json::tagged_union<AlertsEvent>("AlertsEvent", "type", "A message of the topic alerts.")
                                   .variant<AlertsSnapshot>("snapshot")
                                   .variant<AlertChanged>("changed")
                                   .variant<AlertRemoved>("removed")
                                   .variant<AlertFired>("fired")
                                   .variant<AlertDelivered>("delivered")
                                   .variant<DiscordChanged>("discord");
  return u;
}

}  // namespace corvane::alerts::io
