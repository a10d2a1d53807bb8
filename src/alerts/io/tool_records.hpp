#pragma once
// The inputs and outputs of the alerts tools. Inputs are closed (an unknown key is
// refused) and take every optional field as absent or null alike, in `alerts.update`
// too: there, 0 or the empty text asks for a removal where the field's description says
// so. Outputs write every field. Each record's reader, writer and schema follow from its
// declaration.
//
// Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "alerts/io/alert.hpp"
#include "alerts/io/alert_fire.hpp"

namespace corvane::alerts::io {

struct AlertsCreateInput {
  std::string instrument;  // plain text: a root such as NQ passes as written
  std::vector<AlertStep> steps;
  std::optional<core::Timeframe> interval;
  std::optional<std::uint32_t> within_bars;
  std::optional<AlertRepeat> repeat;
  std::optional<std::uint32_t> cooldown_secs;
  std::optional<core::Timestamp> expires_at;
  std::optional<std::string> message;
  std::optional<AlertDelivery> deliver;
  std::optional<bool> ask_analyst;
  friend bool operator==(const AlertsCreateInput&, const AlertsCreateInput&) = default;
};
const json::Record& json_decl(json::Tag<AlertsCreateInput>);

struct AlertsUpdateInput {
  std::string id;
  std::optional<std::string> instrument;
  std::optional<std::vector<AlertStep>> steps;
  std::optional<core::Timeframe> interval;
  std::optional<std::uint32_t> within_bars;  // 0 removes the window
  std::optional<AlertRepeat> repeat;
  std::optional<std::uint32_t> cooldown_secs;
  std::optional<core::Timestamp> expires_at;  // the timestamp 0 removes the expiry
  std::optional<std::string> message;         // empty removes the message
  std::optional<AlertDelivery> deliver;
  std::optional<bool> ask_analyst;
  std::optional<double> price;
  friend bool operator==(const AlertsUpdateInput&, const AlertsUpdateInput&) = default;
};
const json::Record& json_decl(json::Tag<AlertsUpdateInput>);

struct AlertsPauseInput {
  std::string id;
  std::optional<bool> paused;  // none pauses
  friend bool operator==(const AlertsPauseInput&, const AlertsPauseInput&) = default;
};
const json::Record& json_decl(json::Tag<AlertsPauseInput>);

struct AlertsDeleteInput {
  std::string id;
  friend bool operator==(const AlertsDeleteInput&, const AlertsDeleteInput&) = default;
};
const json::Record& json_decl(json::Tag<AlertsDeleteInput>);

struct AlertsDeleteOutput {
  bool deleted = false;
  friend bool operator==(const AlertsDeleteOutput&, const AlertsDeleteOutput&) = default;
};
const json::Record& json_decl(json::Tag<AlertsDeleteOutput>);

struct AlertsListInput {
  std::optional<std::string> instrument;
  std::optional<AlertStatus> status;
  friend bool operator==(const AlertsListInput&, const AlertsListInput&) = default;
};
const json::Record& json_decl(json::Tag<AlertsListInput>);

struct AlertsListOutput {
  std::vector<Alert> alerts;
  bool discord = false;
  friend bool operator==(const AlertsListOutput&, const AlertsListOutput&) = default;
};
const json::Record& json_decl(json::Tag<AlertsListOutput>);

struct AlertsHistoryInput {
  std::optional<std::string> alert_id;
  std::optional<std::uint32_t> limit;
  friend bool operator==(const AlertsHistoryInput&, const AlertsHistoryInput&) = default;
};
const json::Record& json_decl(json::Tag<AlertsHistoryInput>);

struct AlertsHistoryOutput {
  std::vector<AlertFire> fires;
  friend bool operator==(const AlertsHistoryOutput&, const AlertsHistoryOutput&) = default;
};
const json::Record& json_decl(json::Tag<AlertsHistoryOutput>);

struct AlertsSetDiscordInput {
  std::optional<std::string> url;  // absent, null or empty removes the webhook
  friend bool operator==(const AlertsSetDiscordInput&, const AlertsSetDiscordInput&) = default;
};
const json::Record& json_decl(json::Tag<AlertsSetDiscordInput>);

struct AlertsTestDiscordInput {
  friend bool operator==(const AlertsTestDiscordInput&, const AlertsTestDiscordInput&) = default;
};
const json::Record& json_decl(json::Tag<AlertsTestDiscordInput>);

struct AlertsDiscordOutput {
  bool configured = false;
  bool sent = false;
  friend bool operator==(const AlertsDiscordOutput&, const AlertsDiscordOutput&) = default;
};
const json::Record& json_decl(json::Tag<AlertsDiscordOutput>);

}  // namespace corvane::alerts::io
