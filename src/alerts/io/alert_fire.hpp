#pragma once
// One firing of an alert: which alert, on which contract, at what price and time, and
// what became of its Discord and analyst deliveries. Made once per firing and kept in
// the collection `alert_fires` under its alert's id; only `discord` and `analyst` are
// filled in later, as the deliveries end.
//
// JSON: as the alert's (value form in byte order, text form in declaration order);
// `size` and `side` are the only keys left out when absent, the other optionals are
// written null. Unknown keys are ignored.
//
// Plain values, safe from any thread.
#include <optional>
#include <string>

#include "alerts/io/alert.hpp"

namespace corvane::alerts::io {

struct AlertFire {
  std::string id;  // "af_" and 32 hex digits
  std::string alert_id;
  std::string symbol;
  core::InstrumentId instrument;
  std::string title;
  std::optional<std::string> message;
  double price = 0;
  std::optional<double> target;
  core::Timestamp at;
  std::optional<core::Timestamp> bar_time;
  std::string source;  // the connection's display name
  AlertDelivery deliver;
  std::optional<std::string> discord;  // "sent", or why not
  std::optional<std::string> analyst;  // "asked", or why not
  std::optional<double> size;          // order-flow firings only
  std::optional<FlowSide> side;        // order-flow firings only
  friend bool operator==(const AlertFire&, const AlertFire&) = default;
};
const json::Record& json_decl(json::Tag<AlertFire>);

}  // namespace corvane::alerts::io
