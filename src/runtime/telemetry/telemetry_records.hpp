/*
 * Declares the plain values that the telemetry tools take and answer, each with a json_decl
 * overload that describes it to the JSON layer. The overloads are told apart by their Tag
 * argument, and argument-dependent lookup finds them because the tagged type lives in this
 * namespace, so they must stay beside the types. Replay settings, questions and surveys compare by
 * value, member by member.
 */
#pragma once
// The records of the telemetry tools: the sharing status, the project's flags, replay
// setting and surveys, and the window's captured events. Plain values; safe to share.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json/fwd.hpp"
#include "core/json/value.hpp"

namespace corvane::runtime::telemetry {

namespace json = core::json;

struct TelemetryStatusInput {};
struct TelemetryStatusOutput {
  bool available = false;
};

struct TelemetryConfigInput {};

struct TelemetryReplay {
  // None and 0 differ: none means that no rate was given, while 0 is a rate like any other, so
  // check that a value is there before reading it.
  std::optional<double> sample_rate;
  std::optional<std::uint64_t> minimum_duration_ms;
  friend bool operator==(const TelemetryReplay&, const TelemetryReplay&) = default;
};

enum class TelemetrySurveyKind : std::uint8_t { open, single_choice };

struct TelemetrySurveyQuestion {
  std::string id;
  TelemetrySurveyKind kind = TelemetrySurveyKind::open;
  std::string question;
  std::optional<std::string> description;
  std::vector<std::string> choices;
  bool optional = false;
  friend bool operator==(const TelemetrySurveyQuestion&, const TelemetrySurveyQuestion&) = default;
};

struct TelemetrySurvey {
  std::string id;
  std::string name;
  // Order counts in comparisons: the same questions in another order make an unequal survey.
  std::vector<TelemetrySurveyQuestion> questions;
  friend bool operator==(const TelemetrySurvey&, const TelemetrySurvey&) = default;
};

struct TelemetryConfigOutput {
  bool asked = false;
  // Starts as an empty object rather than null, so an output without flags still has the shape of
  // one with flags.
  json::Value flags = json::Value::object();
  std::optional<TelemetryReplay> replay;
  std::vector<TelemetrySurvey> surveys;
};

struct TelemetryWindowEvent {
  std::string event;
  json::Value properties = json::Value::object();
  std::optional<std::string> timestamp;
};

struct TelemetryCaptureInput {
  std::vector<TelemetryWindowEvent> events;
};

struct TelemetryCaptureOutput {
  std::uint32_t sent = 0;
};

const json::Record& json_decl(json::Tag<TelemetryStatusInput>);
const json::Record& json_decl(json::Tag<TelemetryStatusOutput>);
const json::Record& json_decl(json::Tag<TelemetryConfigInput>);
const json::Record& json_decl(json::Tag<TelemetryReplay>);
const json::Enum& json_decl(json::Tag<TelemetrySurveyKind>);
const json::Record& json_decl(json::Tag<TelemetrySurveyQuestion>);
const json::Record& json_decl(json::Tag<TelemetrySurvey>);
const json::Record& json_decl(json::Tag<TelemetryConfigOutput>);
const json::Record& json_decl(json::Tag<TelemetryWindowEvent>);
const json::Record& json_decl(json::Tag<TelemetryCaptureInput>);
const json::Record& json_decl(json::Tag<TelemetryCaptureOutput>);

}  // namespace corvane::runtime::telemetry
