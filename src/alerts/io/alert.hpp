#pragma once
// The alert record: a watch on one instrument, one condition or a sequence of up to four
// that must happen in order, tested on every trade or at each bar close, that fires once
// or every time and is delivered by sound, desktop notice, Discord and the analyst. The
// same record is what the store keeps (collection `alerts`), what the tools answer, what
// the engine evaluates and what the `alerts` topic carries.
//
// JSON: two writers from one declaration. `json::to_value` gives the value form (keys in
// byte order: stored bodies, tool results); `json::to_text` the text form (declaration
// order, `id` first: topic messages). Every key is always written, an absent optional as
// null. Readers take the object (unknown keys ignored, except in a step, which refuses
// them) or the array of fields in declaration order.
//
// Plain values, safe from any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "alerts/io/operand.hpp"
#include "core/instrument.hpp"
#include "core/json/fwd.hpp"
#include "core/time.hpp"
#include "core/timeframe.hpp"
#include "core/value_codecs.hpp"

namespace corvane::alerts::io {

// How a step compares its subject with its target.
enum class AlertOp : std::uint8_t { crosses_above, crosses_below, crosses, above, below, at_least };
const json::Enum& json_decl(json::Tag<AlertOp>);

// What a step is evaluated on.
enum class EvaluateOn : std::uint8_t { trade, bar_close };
const json::Enum& json_decl(json::Tag<EvaluateOn>);

enum class AlertRepeat : std::uint8_t { once, every };
const json::Enum& json_decl(json::Tag<AlertRepeat>);

enum class AlertStatus : std::uint8_t { active, paused, triggered, expired };
const json::Enum& json_decl(json::Tag<AlertStatus>);

// Where a firing is delivered. The defaults are those of a trader who set nothing.
struct AlertDelivery {
  bool sound = true;
  bool desktop = true;
  bool discord = false;
  friend bool operator==(const AlertDelivery&, const AlertDelivery&) = default;
};
const json::Record& json_decl(json::Tag<AlertDelivery>);

// One condition of an alert. Read without `subject` it compares the price; without `on`
// it is evaluated on every trade.
struct AlertStep {
  Operand subject = Operand::Price{};
  AlertOp op = AlertOp::crosses_above;
  Operand target = Operand::Price{};
  EvaluateOn on = EvaluateOn::trade;
  friend bool operator==(const AlertStep&, const AlertStep&) = default;
};
const json::Record& json_decl(json::Tag<AlertStep>);

// What the evaluator knows of an alert now; kept in memory only (every stored change
// writes the empty view).
struct AlertLive {
  std::optional<double> price;
  std::uint32_t step = 0;
  std::uint32_t bars = 0;
  std::optional<std::string> problem;
  friend bool operator==(const AlertLive&, const AlertLive&) = default;
};
const json::Record& json_decl(json::Tag<AlertLive>);

// An alert's status changes set `updatedAt` and empty the live view of the record they
// change.
struct Alert {
  static constexpr std::uint32_t kDefaultCooldownSecs = 60;

  // What judging an event reads comes first, side by side (the engine judges every armed
  // alert on every print); the JSON order is the record declaration's, not this one.
  std::vector<AlertStep> steps;
  std::optional<core::Timestamp> expires_at;
  std::optional<std::uint32_t> within_bars;  // only on two or more steps
  std::uint32_t cooldown_secs = kDefaultCooldownSecs;
  AlertRepeat repeat = AlertRepeat::once;
  AlertStatus status = AlertStatus::active;
  std::string id;  // "al_" and 32 hex digits
  std::string symbol;  // as given, trimmed: NQ follows the front month
  core::InstrumentId instrument;  // the contract it watches now
  core::Timeframe interval;
  std::optional<std::string> message;
  AlertDelivery deliver;
  bool ask_analyst = false;
  std::string title;
  std::string created_by;  // "user", "agent" or "external"
  std::optional<std::string> session_id;
  core::Timestamp created_at;
  core::Timestamp updated_at;
  std::optional<core::Timestamp> fired_at;
  std::uint32_t fire_count = 0;
  AlertLive live;

  // Whether the alert keeps a sequence's window: two or more steps and `withinBars` set.
  bool keeps_window() const { return steps.size() >= 2 && within_bars.has_value(); }

  // Every field, the live view included; a NaN never equals itself.
  friend bool operator==(const Alert&, const Alert&) = default;
};
const json::Record& json_decl(json::Tag<Alert>);

}  // namespace corvane::alerts::io
