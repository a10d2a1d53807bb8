#pragma once
// The messages of the topic `alerts`, tagged by "type": the snapshot a new subscriber
// gets first, then each change, removal, firing, delivery and Discord switch as it
// happens. Published as compact text in declaration order (`type` first).
//
// Plain values, safe from any thread.
#include <string>
#include <variant>
#include <vector>

#include "alerts/io/alert.hpp"
#include "alerts/io/alert_fire.hpp"

namespace corvane::alerts::io {

struct AlertsSnapshot {
  std::vector<Alert> alerts;
  std::vector<AlertFire> recent;  // newest first
  bool discord = false;
};
struct AlertChanged {
  Alert alert;
};
struct AlertRemoved {
  std::string id;
};
struct AlertFired {
  AlertFire fire;
};
struct AlertDelivered {
  AlertFire fire;
};
struct DiscordChanged {
  bool configured = false;
};
using AlertsEvent = std::variant<AlertsSnapshot, AlertChanged, AlertRemoved, AlertFired, AlertDelivered, DiscordChanged>;

const json::Record& json_decl(json::Tag<AlertsSnapshot>);
const json::Record& json_decl(json::Tag<AlertChanged>);
const json::Record& json_decl(json::Tag<AlertRemoved>);
const json::Record& json_decl(json::Tag<AlertFired>);
const json::Record& json_decl(json::Tag<AlertDelivered>);
const json::Record& json_decl(json::Tag<DiscordChanged>);
const json::Union& json_decl(json::Tag<AlertsEvent>);

}  // namespace corvane::alerts::io
